// The device record: one instrument on the LAN or USB, copied by value, with its 714-byte image.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>

struct StructDevice {
    // Size of the byte image.
    static constexpr qint32 ciImageSize = 714;

    // Text fields: a getter gives the stored bytes without the zero fill (readers trim them and
    // take them as UTF-8); a setter stores the bytes cut to the field's width, never inside a
    // UTF-8 sequence, and fills the rest with zero bytes. A QString is stored as UTF-8.
    QByteArray sIP() const { return pabIP.Get(); }
    void sIP(const QByteArray& text) { pabIP.Set(text); }
    void sIP(const QString& text) { pabIP.Set(text.toUtf8()); }
    QByteArray sIDN() const { return pabIDN.Get(); }
    void sIDN(const QByteArray& text) { pabIDN.Set(text); }
    void sIDN(const QString& text) { pabIDN.Set(text.toUtf8()); }
    QByteArray sLocalIP() const { return pabLocalIP.Get(); }
    void sLocalIP(const QByteArray& text) { pabLocalIP.Set(text); }
    void sLocalIP(const QString& text) { pabLocalIP.Set(text.toUtf8()); }
    QByteArray sIDNCompany() const { return pabIDNCompany.Get(); }
    void sIDNCompany(const QByteArray& text) { pabIDNCompany.Set(text); }
    void sIDNCompany(const QString& text) { pabIDNCompany.Set(text.toUtf8()); }
    QByteArray sIDNModel() const { return pabIDNModel.Get(); }
    void sIDNModel(const QByteArray& text) { pabIDNModel.Set(text); }
    void sIDNModel(const QString& text) { pabIDNModel.Set(text.toUtf8()); }
    QByteArray sIDNSerial() const { return pabIDNSerial.Get(); }
    void sIDNSerial(const QByteArray& text) { pabIDNSerial.Set(text); }
    void sIDNSerial(const QString& text) { pabIDNSerial.Set(text.toUtf8()); }
    QByteArray sIDNFirmware() const { return pabIDNFirmware.Get(); }
    void sIDNFirmware(const QByteArray& text) { pabIDNFirmware.Set(text); }
    void sIDNFirmware(const QString& text) { pabIDNFirmware.Set(text.toUtf8()); }
    QByteArray sUSBManufactur() const { return pabUSBManufactur.Get(); }
    void sUSBManufactur(const QByteArray& text) { pabUSBManufactur.Set(text); }
    void sUSBManufactur(const QString& text) { pabUSBManufactur.Set(text.toUtf8()); }
    QByteArray sUSBProduct() const { return pabUSBProduct.Get(); }
    void sUSBProduct(const QByteArray& text) { pabUSBProduct.Set(text); }
    void sUSBProduct(const QString& text) { pabUSBProduct.Set(text.toUtf8()); }
    QByteArray sUSBSerialNumber() const { return pabUSBSerialNumber.Get(); }
    void sUSBSerialNumber(const QByteArray& text) { pabUSBSerialNumber.Set(text); }
    void sUSBSerialNumber(const QString& text) { pabUSBSerialNumber.Set(text.toUtf8()); }
    QByteArray sDeviceIsUsedID() const { return pabDeviceIsUsedID.Get(); }
    void sDeviceIsUsedID(const QByteArray& text) { pabDeviceIsUsedID.Set(text); }
    void sDeviceIsUsedID(const QString& text) { pabDeviceIsUsedID.Set(text.toUtf8()); }

    // The raw 16-byte MD5 identity of a USB list row: all 16 bytes, or empty while never set.
    // The setter stores raw bytes, cut to 16 and filled with zero bytes.
    QByteArray sUSBHashMD5() const;
    void sUSBHashMD5(const QByteArray& digest);

    qint32 iPort = 0;
    bool fIDNValid = false;
    bool fUSB = false;
    qint32 iUSBVendorID = 0;
    qint32 iUSBProductID = 0;
    qint32 iUSBBus = 0;
    qint32 iUSBPort = 0;
    qint32 iUSBReleaseNumber = 0;
    qint32 iUSBDeviceClass = 0;
    qint32 iUSBDeviceSubClass = 0;
    bool fFilterMatch = false;
    qint32 iUSBIndexManufactur = 0;
    qint32 iUSBIndexProduct = 0;
    qint32 iUSBIndexSerialNumber = 0;
    bool fUSBOpen = false;
    qint32 iEndpointInterruptIn = 0;
    qint32 iEndpointInterruptOut = 0;
    qint32 iEndpointBulkIn = 0;
    qint32 iEndpointBulkOut = 0;
    qint32 iInterfaceNumber = 0;
    bool fUSB488 = false;
    qint32 iTimeOutMilliseconds = 0;
    bool fRemoveFromArray = false;

    // The libusb device (libusb_device*) and its open handle (libusb_device_handle*), held at
    // full width. In the image each is a 4-byte tag: 0 for none, otherwise a non-zero value
    // folded from all bits of the pointer.
    void* ptrUSBDevice = nullptr;
    void* ptrUSBHandle = nullptr;

    // The byte image; littleEndian False gives the 4-byte fields most significant byte first.
    QByteArray StringValue(bool littleEndian) const;
    // Writes an image over the record (cut to, or zero-filled up to, the image size). An image
    // carries no pointer: each pointer stays only when the image's tag names it, else it is
    // cleared.
    void StringValue(bool littleEndian, const QByteArray& image);

    // Reverses the byte order of the record's 4-byte numbers in place; the pointers stay whole.
    void EndianSwap();

    // Length of the longest start of bytes that fits width bytes without ending inside a UTF-8
    // sequence.
    static qint32 CutLength(const QByteArray& bytes, qint32 width);

private:
    template <std::size_t N> class FixedText {
    public:
        QByteArray Get() const {
            std::size_t size = N;
            while (size > 0 && pab[size - 1] == 0) {
                --size;
            }
            return QByteArray(pab.data(), static_cast<qsizetype>(size));
        }
        void Set(const QByteArray& text) {
            const qint32 length = CutLength(text, static_cast<qint32>(N));
            pab.fill(0);
            std::copy(text.constData(), text.constData() + length, pab.begin());
        }
        std::array<char, N> pab{};
    };

    template <typename Record, typename Visitor>
    static void VisitFields(Record& record, Visitor& visitor);

    FixedText<16> pabIP;
    FixedText<200> pabIDN;
    FixedText<16> pabLocalIP;
    FixedText<48> pabIDNCompany;
    FixedText<48> pabIDNModel;
    FixedText<48> pabIDNSerial;
    FixedText<48> pabIDNFirmware;
    FixedText<48> pabUSBManufactur;
    FixedText<48> pabUSBProduct;
    FixedText<48> pabUSBSerialNumber;
    std::array<char, 16> pabUSBHashMD5{};
    FixedText<48> pabDeviceIsUsedID;
};
