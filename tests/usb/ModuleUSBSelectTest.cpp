// Tests of the USB selection functions against the libusb test double: the dialog's device list,
// the USBTMC interface and endpoint discovery, the hand-over's open and claim, and the automatic
// selection of the stored USB instrument.
#include "USBSelectFixture.h"

#include "config/ModuleAutoSelect.h"
#include "foundation/ClassMD5.h"
#include "usb/ClassUSBTMC.h"
#include "usb/ModuleUSBSelect.h"

#include <libusb-1.0/libusb.h>

#include <set>

namespace {

using namespace ModuleUSBSelect;

// The expected log lines are spelled out here word for word, because the tests compare whole lists
// of lines. A change to a message's wording therefore has to be made here as well.
const QString ksNoUSBTMC =
    QStringLiteral("Fehler - Das USB-Gerät hat kein USBTMC-Interface mit Bulk-IN- und Bulk-OUT-"
                   "Endpoint und wird nicht ausgewählt.");
const QString ksOpenFailed = QStringLiteral("Fehler - Das Gerät konnte nicht geöffnet werden.");
const QString ksClaimFailed =
    QStringLiteral("Fehler - Das USB-Interface konnte nicht reserviert werden.");
// A failed library call gives two lines: first what could not be done, then the libusb code with
// its name and text. A refused open gives ksOpenFailed followed by ksAccess, a refused claim
// ksClaimFailed followed by ksBusy.
const QString ksAccess =
    QStringLiteral("Fehler - (-3) LIBUSB_ERROR_ACCESS - Access denied (insufficient permissions)");
const QString ksBusy = QStringLiteral("Fehler - (-6) LIBUSB_ERROR_BUSY - Resource busy");
const QString ksPipe = QStringLiteral("Fehler - (-9) LIBUSB_ERROR_PIPE - Pipe error");
const QString ksSerialFailed = QStringLiteral(
    "Fehler - Der String-Descriptor zu 'SerialNumber' konnte nicht ermittelt werden.");
// This line comes from looking at an interface whose class is not the configured one. It does not
// end the discovery: the composite logs it for interface 0 and is still accepted through interface
// 1.
const QString ksNotClass =
    QStringLiteral("Fehler - Das USB-Gerät gehört nicht zur Klasse 'Application'.");

// The bus of the list tests, in the library's order:
// 0, 1 instruments; 2 a composite (device class 0/0 here); 3 an instrument of another vendor;
// 4 the maker's device without USBTMC interface; 5 an instrument whose serial cannot be read.
class USBSearchTest : public USBSelectTest {
protected:
    // Only five devices are added here because the base fixture already provides the instrument at
    // index 0. The tests address devices by these indices, so the order of the calls must stay as
    // it is.
    void SetUp() override {
        USBSelectTest::SetUp();
        Api().usbdouble_add_instrument();
        const int composite = Api().usbdouble_add_composite();
        Api().usbdouble_set_ids(composite, USBDOUBLE_VENDOR_ID, 0x3300, 0, 0);
        const int other = Api().usbdouble_add_instrument();
        Api().usbdouble_set_ids(other, 0x1234, 0x2102, 0, 0);
        const int plain = AddBareDevice();
        Api().usbdouble_add_setting(plain, 0, 0, LIBUSB_CLASS_VENDOR_SPEC, 0, 0);
        Api().usbdouble_add_endpoint(plain, 0, 0x01, LIBUSB_TRANSFER_TYPE_BULK);
        Api().usbdouble_add_endpoint(plain, 0, 0x82, LIBUSB_TRANSFER_TYPE_BULK);
        const int noSerial = Api().usbdouble_add_instrument();
        // String 3 is the serial number. Without it the read fails with a pipe error, and the
        // tests expect the device in the list all the same, with an empty serial.
        Api().usbdouble_set_string(noSerial, 3, nullptr);
        // The calls made while building the bus are dropped, so that the call counts in the tests
        // start with the search itself.
        Api().usbdouble_clear_calls();
    }

    void TearDown() override {
        // The list has to be given back before the check, since a held list counts as one
        // outstanding object. After that, anything left over is a handle or descriptor the search
        // did not return.
        SearchUSBDevicesFreeDeviceList(pptrList);
        EXPECT_EQ(Api().usbdouble_outstanding(), 0);
        USBSelectTest::TearDown();
    }

    QVector<QStringList> Rows() const {
        QVector<QStringList> rows;
        for (const StructDevice& device : pauDevices) {
            rows.append(USBDeviceRowTexts(device));
        }
        return rows;
    }

    // Comparing library device pointers tells the listed devices apart even where IDs and strings
    // are alike, and it also checks the order of the list.
    QVector<void*> Pointers() const {
        QVector<void*> pointers;
        for (const StructDevice& device : pauDevices) {
            pointers.append(device.ptrUSBDevice);
        }
        return pointers;
    }

    // The device pointers in these records belong to the list in pptrList, so the two are used as
    // a pair: once the list is freed, the pointers must not be used any more.
    QVector<StructDevice> pauDevices;
    void* pptrList = nullptr;
};

TEST_F(USBSearchTest, ListHoldsExactlyTheMakersUSBTMCInstrumentsWithIDsAndStrings) {
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    // Four of the six devices remain, in bus order. Index 3 drops out because of its vendor ID
    // 1234, index 4 because it has no USBTMC interface. The last row is index 5 with its
    // unreadable serial.
    const QVector<QStringList> expected = {
        {"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000001"},
        {"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000002"},
        {"5A45/3300", "ZDC3300", "ZELVO", "ZD2X000003"},
        {"5A45/2102", "ZDS2102X", "ZELVO", ""},
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Pointers(), (QVector<void*>{Api().usbdouble_device(0), Api().usbdouble_device(1),
                                          Api().usbdouble_device(2), Api().usbdouble_device(5)}));
    for (const StructDevice& device : pauDevices) {
        EXPECT_TRUE(device.fUSB);
        EXPECT_TRUE(device.fFilterMatch);
        EXPECT_FALSE(device.fUSBOpen);
        EXPECT_EQ(device.ptrUSBHandle, nullptr);
        EXPECT_EQ(device.iUSBReleaseNumber, 0x0104);
        // The descriptor index is 3 also for the last record, whose serial text could not be read:
        // the index comes from the device descriptor, not from the string.
        EXPECT_EQ(device.iUSBIndexSerialNumber, 3);
    }
    EXPECT_EQ(pauDevices[2].iUSBPort, 3);
    // The lines follow the bus order: index 4 is reported first, as a plain line without the error
    // prefix, then the failed serial of index 5 with its two lines.
    EXPECT_EQ(LogLines(),
              (QStringList{"Das USB-Gerät 5A45/2102 hat kein USBTMC-Interface mit Bulk-IN- und "
                           "Bulk-OUT-Endpoint und wird nicht aufgeführt.",
                           ksSerialFailed, ksPipe}));
    // The other vendor's device is never opened; every open is matched by a close; only the
    // held list is outstanding.
    EXPECT_EQ(CallCount("libusb_open"), 5);
    // The five pairs belong to indices 0, 1, 2, 4 and 5. Index 4 is opened too, although it does
    // not reach the list.
    EXPECT_EQ(CallCount("libusb_close"), 5);
    EXPECT_EQ(Api().usbdouble_outstanding(), 1);
    ASSERT_NE(pptrList, nullptr);
}

TEST_F(USBSearchTest, HostileStringDescriptorsAreMadeSafeWhereTheyEnter) {
    Api().usbdouble_set_string(0, 1, "\x1b]0;x\x07ZELVO");
    Api().usbdouble_set_string(0, 2, "\x1b[31mZDS\x7f");
    Api().usbdouble_set_string(0, 3, "SN\t1\r\n");
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    ASSERT_FALSE(pauDevices.isEmpty());
    // One underscore replaces one control character, so the length stays the same: ESC and BEL
    // become underscores here, while the printable rest of the escape sequence is kept.
    EXPECT_EQ(pauDevices[0].sUSBManufactur(), QByteArray("_]0;x_ZELVO"));
    EXPECT_EQ(pauDevices[0].sUSBProduct(), QByteArray("_[31mZDS_"));
    // Tab, carriage return and line feed are replaced one by one, which gives one underscore after
    // SN and two at the end.
    EXPECT_EQ(pauDevices[0].sUSBSerialNumber(), QByteArray("SN_1__"));
}

TEST_F(USBSearchTest, IdentitiesAreTheRawDigestsAndFoundAsBytes) {
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    std::set<QByteArray> seen;
    for (qint32 i = 0; i < pauDevices.size(); ++i) {
        // The digest is calculated over the record's text with the digest field empty, as it
        // cannot contain itself. The test therefore clears the field in a copy and leaves the
        // listed record unchanged for the lookup below.
        StructDevice plain = pauDevices[i];
        const QByteArray hash = plain.sUSBHashMD5();
        plain.sUSBHashMD5(QByteArray());
        EXPECT_EQ(hash, ClassMD5::Calc(plain.StringValue(true), false)) << i;
        // Sixteen bytes is the raw MD5 digest; the hexadecimal form would have 32 characters.
        EXPECT_EQ(hash.size(), 16);
        seen.insert(hash);
        EXPECT_EQ(FindUSBDeviceByHash(pauDevices, hash), i);
        // The same bytes taken through text are another key.
        const QByteArray throughText = QString::fromUtf8(hash).toUtf8();
        // Bytes that are not valid UTF-8 turn into replacement characters on the way through
        // QString and come back as different bytes. The condition covers a digest that happens to
        // be valid UTF-8 and survives unchanged.
        if (throughText != hash) {
            EXPECT_EQ(FindUSBDeviceByHash(pauDevices, throughText), -1);
        }
        QByteArray changed = hash;
        // Flipping the lowest bit of the last byte shows that the comparison covers the digest to
        // its end.
        changed[15] = static_cast<char>(changed[15] ^ 1);
        EXPECT_EQ(FindUSBDeviceByHash(pauDevices, changed), -1);
    }
    // A set drops duplicates, so equal sizes mean that no two devices share a digest, and a lookup
    // has just one possible result.
    EXPECT_EQ(seen.size(), static_cast<size_t>(pauDevices.size()));
    EXPECT_EQ(FindUSBDeviceByHash(pauDevices, QByteArray()), -1);
}

TEST_F(USBSearchTest, HeldDevicesAreLeftOutAlsoWithoutSerial) {
    // Held by serial number (letter case ignored), and the one without serial by its device.
    ModuleWork::DeviceIsSelectedUSB(QStringLiteral("zd2x000002"), true);
    // Index 5 has no serial to be recognised by, so it is held through the main window's record.
    // That record only counts while it is marked as open, as the next steps show.
    ModuleWork::puSelectedDevice = Record(5);
    ModuleWork::puSelectedDevice.fUSBOpen = true;
    ModuleWork::pfSelectedDevice = true;
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    EXPECT_EQ(Pointers(), (QVector<void*>{Api().usbdouble_device(0), Api().usbdouble_device(2)}));
    // A record that is no longer open holds nothing.
    ModuleWork::puSelectedDevice.fUSBOpen = false;
    // Index 5 comes back after the record is closed. Index 1 stays out, because its serial number
    // is still marked as selected.
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    EXPECT_EQ(Pointers(), (QVector<void*>{Api().usbdouble_device(0), Api().usbdouble_device(2),
                                          Api().usbdouble_device(5)}));
    // Held also by its place on the bus and its IDs when the main window's record names no
    // libusb device of this list.
    StructDevice byPlace = pauDevices.last();
    // The copy was taken from the last row, index 5, before the next search refills pauDevices.
    // With the pointer cleared, only the place on the bus and the IDs are left to match it.
    byPlace.ptrUSBDevice = nullptr;
    byPlace.fUSBOpen = true;
    ModuleWork::puSelectedDevice = byPlace;
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    EXPECT_EQ(Pointers(), (QVector<void*>{Api().usbdouble_device(0), Api().usbdouble_device(2)}));
}

TEST_F(USBSearchTest, DeviceThatCannotBeOpenedIsNotListed) {
    // The last two arguments are the number of calls to let pass and the number of calls to fail:
    // 1, 1 lets index 0 open and fails the open of index 1.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_OPEN, LIBUSB_ERROR_ACCESS, 1, 1);
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    EXPECT_EQ(Pointers(), (QVector<void*>{Api().usbdouble_device(0), Api().usbdouble_device(2),
                                          Api().usbdouble_device(5)}));
    // Only the first two lines are compared, because the lines for indices 4 and 5 follow as in
    // the undisturbed search.
    EXPECT_EQ(LogLines().mid(0, 2), (QStringList{ksOpenFailed, ksAccess}));
    // The failed open is recorded as a call but yields no handle, so it has no close: five opens
    // stand against four closes.
    EXPECT_EQ(CallCount("libusb_open"), CallCount("libusb_close") + 1);
}

TEST_F(USBSearchTest, NextSearchFreesTheHeldListFirst) {
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    // Clearing the calls makes the free of the first list the very first entry of the second
    // search.
    Api().usbdouble_clear_calls();
    ASSERT_TRUE(SearchUSBDevicesRecords(pauDevices, pptrList));
    const QStringList calls = Calls();
    ASSERT_GE(calls.size(), 2);
    // With unref=1 the library also drops its references to the devices, so the pointers from the
    // first search are void from here on.
    EXPECT_EQ(calls[0], "libusb_free_device_list(list=known, unref=1)");
    EXPECT_TRUE(calls[1].startsWith("libusb_get_device_list("));
    // One list is outstanding and not two, which shows that the second search did not simply
    // overwrite the pointer to the first.
    EXPECT_EQ(Api().usbdouble_outstanding(), 1);
}

TEST_F(USBSelectTest, NothingPassingTheFilterFreesTheListAtOnce) {
    // The ID is configured as text in the &h notation for hexadecimal numbers. No device on the
    // bus has vendor 1111, so the filter leaves nothing.
    SetResource(ModuleUSBSelect::csKeyVendorID, QStringLiteral("&h00001111"));
    QVector<StructDevice> devices;
    void* list = nullptr;
    EXPECT_FALSE(SearchUSBDevicesRecords(devices, list));
    EXPECT_TRUE(devices.isEmpty());
    // A search without result returns false and resets the pointer, so the caller has nothing to
    // free.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Calls().last(), "libusb_free_device_list(list=known, unref=1)");
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
    // The decimal form of the maker's ID passes.
    SetResource(ModuleUSBSelect::csKeyVendorID, QString::number(USBDOUBLE_VENDOR_ID));
    // The decimal text is 23109, which equals hexadecimal 5A45, so both notations lead to the same
    // filter.
    EXPECT_TRUE(SearchUSBDevicesRecords(devices, list));
    SearchUSBDevicesFreeDeviceList(list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(USBSelectTest, EmptyBusGivesTheListFailure) {
    Api().usbdouble_clear_devices();
    QVector<StructDevice> devices;
    void* list = nullptr;
    EXPECT_FALSE(SearchUSBDevicesRecords(devices, list));
    // A count of zero devices is treated like a failed call. As zero is also the library's success
    // code, the second line names LIBUSB_SUCCESS.
    EXPECT_EQ(LogLines(), (QStringList{"Fehler - Fehler beim Ermitteln der Geräteliste.",
                                       "Fehler - (0) LIBUSB_SUCCESS - Success"}));
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(USBSelectTest, InitVersionAndExit) {
    QString version;
    EXPECT_TRUE(SearchUSBDevicesInit());
    EXPECT_TRUE(SearchUSBDevicesVersion(version));
    // The text joins the four numbers of libusb's version structure with dots: major, minor, micro
    // and nano.
    EXPECT_EQ(version, "1.0.26.11724");
    EXPECT_TRUE(SearchUSBDevicesExit());
    // The fault is set only after the first init and exit have succeeded, and it hits the next
    // init call, as none is let pass.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_INIT, LIBUSB_ERROR_ACCESS, 0, 1);
    EXPECT_FALSE(SearchUSBDevicesInit());
    EXPECT_EQ(LogLines(),
              (QStringList{"Fehler - Die LibUSB1 konnte nicht initialisiert werden.", ksAccess}));
}

// --- Endpoint discovery ---

struct StructDiscoveryCase {
    // The name only labels failed checks. In cases that expect no interface, the numbers are 77,
    // the value Expect puts into the record beforehand.
    const char* psName;
    bool pfFound;
    qint32 piInterface;
    bool pfUSB488;
    qint32 piBulkOut;
    qint32 piBulkIn;
    qint32 piInterruptIn;
    QStringList pasLog;
};

class DiscoveryTest : public USBSelectTest {
protected:
    // Runs the discovery on a record whose six fields start at 77 (a sign of "unchanged").
    void Expect(int index, const StructDiscoveryCase& c) {
        // The record is a copy for this one run, so several cases can use the same device without
        // seeing each other's results. fUSB488 cannot carry the 77; the failing cases expect it to
        // be false.
        StructDevice device = Record(index);
        device.iInterfaceNumber = 77;
        device.iEndpointBulkIn = 77;
        device.iEndpointBulkOut = 77;
        device.iEndpointInterruptIn = 77;
        device.iEndpointInterruptOut = 77;
        // Reading the log also empties it, so this call discards what earlier steps have left
        // behind.
        LogLines();
        EXPECT_EQ(GetUSBDeviceEndpoint(device), c.pfFound) << c.psName;
        EXPECT_EQ(device.iInterfaceNumber, c.piInterface) << c.psName;
        EXPECT_EQ(device.fUSB488, c.pfUSB488) << c.psName;
        EXPECT_EQ(device.iEndpointBulkOut, c.piBulkOut) << c.psName;
        EXPECT_EQ(device.iEndpointBulkIn, c.piBulkIn) << c.psName;
        EXPECT_EQ(device.iEndpointInterruptIn, c.piInterruptIn) << c.psName;
        // None of the settings tested here is expected to give an interrupt-OUT endpoint, so
        // success must write 0, meaning none. After a failure the preset 77 must still be there.
        EXPECT_EQ(device.iEndpointInterruptOut, c.pfFound ? 0 : 77) << c.psName;
        EXPECT_EQ(LogLines(), c.pasLog) << c.psName;
        // The configuration descriptor is freed whenever it was taken.
        EXPECT_EQ(Api().usbdouble_outstanding(), 0) << c.psName;
    }
};

TEST_F(DiscoveryTest, InstrumentsAndTheirSettings) {
    const int composite = Api().usbdouble_add_composite();
    // Protocol 0.
    const int plainTMC = AddBareDevice();
    // Class FE with subclass 03 is USBTMC; protocol 01 would be its USB488 variant. With protocol
    // 00 the interface is still accepted, but fUSB488 stays false and a line is logged.
    Api().usbdouble_add_setting(plainTMC, 0, 0, 0xFE, 0x03, 0x00);
    // Bit 7 of an endpoint address gives the direction: 0x01 is endpoint 1 OUT, 0x82 is endpoint 2
    // IN. The expected values keep the whole address including that bit.
    Api().usbdouble_add_endpoint(plainTMC, 0, 0x01, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(plainTMC, 0, 0x82, LIBUSB_TRANSFER_TYPE_BULK);
    // Alternate setting 1 with endpoints of its own is never selected.
    const int alternates = AddBareDevice();
    Api().usbdouble_add_setting(alternates, 0, 0, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(alternates, 0, 0x02, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(alternates, 0, 0x81, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_setting(alternates, 0, 1, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(alternates, 0, 0x06, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(alternates, 0, 0x86, LIBUSB_TRANSFER_TYPE_BULK);
    // The interrupt endpoint exists only in alternate setting 1, so the expected 0 for
    // interrupt-IN shows that endpoints of different settings are not mixed.
    Api().usbdouble_add_endpoint(alternates, 0, 0x87, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    // Two bulk-IN endpoints: the later one; an isochronous one is ignored.
    const int twoIn = AddBareDevice();
    Api().usbdouble_add_setting(twoIn, 0, 0, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(twoIn, 0, 0x02, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(twoIn, 0, 0x81, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(twoIn, 0, 0x85, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(twoIn, 0, 0x83, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS);
    // A USBTMC interface without bulk-IN, then a complete one on interface 1.
    const int firstIncomplete = AddBareDevice();
    // The incomplete interface 0 must leave no trace: the expected result has interface 1 with
    // 0x04 and 0x84, not the 0x02 seen first.
    Api().usbdouble_add_setting(firstIncomplete, 0, 0, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(firstIncomplete, 0, 0x02, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_setting(firstIncomplete, 1, 0, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(firstIncomplete, 1, 0x04, LIBUSB_TRANSFER_TYPE_BULK);
    Api().usbdouble_add_endpoint(firstIncomplete, 1, 0x84, LIBUSB_TRANSFER_TYPE_BULK);
    // Only incomplete USBTMC settings; and a device of another subclass.
    const int noBulkIn = AddBareDevice();
    Api().usbdouble_add_setting(noBulkIn, 0, 0, 0xFE, 0x03, 0x01);
    Api().usbdouble_add_endpoint(noBulkIn, 0, 0x02, LIBUSB_TRANSFER_TYPE_BULK);
    // The interrupt endpoint 0x83 is seen before the setting proves incomplete. The record must
    // still show 77, so nothing may be written before both bulk endpoints are found.
    Api().usbdouble_add_endpoint(noBulkIn, 0, 0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    const int subClass = AddBareDevice();
    Api().usbdouble_add_setting(subClass, 0, 0, 0xFE, 0x01, 0x00);
    const int none = AddBareDevice();

    // The cases differ in what they log. A wrong class or subclass gives a line of its own, an
    // incomplete USBTMC setting gives none, and the closing ksNoUSBTMC appears only when no
    // interface was found.
    const StructDiscoveryCase cases[] = {
        {"instrument", true, 0, true, 0x02, 0x81, 0x83, {}},
        {"composite", true, 1, true, 0x02, 0x81, 0x83, {ksNotClass}},
        {"protocol 0",
         true,
         0,
         false,
         0x01,
         0x82,
         0,
         {"Das USB-Gerät unterstützt nicht das Protokoll 'USB488'."}},
        {"alternate setting 1", true, 0, true, 0x02, 0x81, 0, {}},
        {"two bulk-IN", true, 0, true, 0x02, 0x85, 0, {}},
        {"first incomplete", true, 1, true, 0x04, 0x84, 0, {}},
        {"no bulk-IN", false, 77, false, 77, 77, 77, {ksNoUSBTMC}},
        {"subclass",
         false,
         77,
         false,
         77,
         77,
         77,
         {"Fehler - Das USB-Gerät gehört nicht zur Sub-Klasse 'USBTMC'.", ksNoUSBTMC}},
        {"no interface", false, 77, false, 77, 77, 77, {ksNoUSBTMC}},
    };
    // The indices are matched to the cases by position, so a new case needs its device at the same
    // place in this array. Index 0 is the instrument from the base fixture.
    const int indices[] = {0,        composite, plainTMC, alternates, twoIn, firstIncomplete,
                           noBulkIn, subClass,  none};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Expect(indices[i], cases[i]);
    }
}

TEST_F(DiscoveryTest, ConfiguredInterfaceClassAndFailures) {
    // The instrument's interface has class 254, so a configured 255 no longer fits it, and the
    // discovery ends without a result.
    SetResource(ModuleUSBSelect::csKeyInterfaceClass, QStringLiteral("255"));
    Expect(0, {"class 255", false, 77, false, 77, 77, 77, {ksNotClass, ksNoUSBTMC}});
    // Only the low 8 bits count: 510 is 254.
    SetResource(ModuleUSBSelect::csKeyInterfaceClass, QStringLiteral("510"));
    // 510 is 0x1FE, and its low 8 bits are 0xFE, the USBTMC class 254. The interface is found and
    // nothing is logged.
    Expect(0, {"class 510", true, 0, true, 0x02, 0x81, 0x83, {}});
    // Another configured protocol: a plain line, the interface is still taken.
    SetResource(ModuleUSBSelect::csKeyInterfaceProtocol, QStringLiteral("0"));
    Expect(0, {"protocol configured 0",
               true,
               0,
               false,
               0x02,
               0x81,
               0x83,
               {"Das USB-Gerät unterstützt nicht das Protokoll 'USB488'."}});
    // Without the configuration descriptor there are no interfaces to look at. The two lines of
    // the failed call are followed by the general one, and the record keeps its values.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CONFIG_DESCRIPTOR, LIBUSB_ERROR_IO, 0, 1);
    Expect(0, {"descriptor",
               false,
               77,
               false,
               77,
               77,
               77,
               {"Fehler - Der Descriptor zur aktiven Konfiguration des Geräts konnte nicht "
                "ermittelt werden.",
                "Fehler - (-1) LIBUSB_ERROR_IO - Input/Output Error", ksNoUSBTMC}});
    StructDevice device;
    // A default record has no device pointer. The calls are cleared to show that the function
    // returns before it reaches the library; a null name makes CallCount count all calls.
    Api().usbdouble_clear_calls();
    EXPECT_FALSE(GetUSBDeviceEndpoint(device));
    EXPECT_EQ(LogLines(), QStringList{"Fehler - Der Zeiger zum Gerät ist Nil."});
    EXPECT_EQ(CallCount(nullptr), 0);
}

// --- Hand-over ---

class HandOverTest : public USBSelectTest {
protected:
    void SetUp() override {
        USBSelectTest::SetUp();
        // The composite gets index 1. Its USBTMC interface is number 1 and not 0, so a hand-over
        // that simply claimed interface 0 would be noticed.
        piComposite = Api().usbdouble_add_composite();
        Api().usbdouble_clear_calls();
    }

    // The release of the held device, recording how many opens came before it; refuse says
    // that the held device is busy.
    std::function<bool()> Release(bool refuse = false) {
        // The lambda works on the fixture's counters through this. It returns true when the held
        // device has been released and false when it is still busy.
        return [this, refuse] {
            ++piReleases;
            piOpensBeforeRelease = CallCount("libusb_open");
            return !refuse;
        };
    }

    int piComposite = 0;
    int piReleases = 0;
    // The value -1 marks that the release has not run, as opposed to 0, which means that it ran
    // before any open.
    int piOpensBeforeRelease = -1;
};

TEST_F(HandOverTest, OpensAndClaimsOnceAndTheDeviceAnswers) {
    StructDevice listRecord = Record(piComposite);
    StructDevice handOver;
    ASSERT_TRUE(SelectUSBDevice(listRecord, true, Release(), handOver));
    EXPECT_EQ(piReleases, 1);
    // The held device is released before the new one is opened. It may be the same device, and
    // then its interface would still be claimed.
    EXPECT_EQ(piOpensBeforeRelease, 0);
    EXPECT_EQ(CallCount("libusb_open"), 1);
    EXPECT_EQ(CallCount("libusb_claim_interface"), 1);
    EXPECT_EQ(CallCount("libusb_close"), 0);
    EXPECT_TRUE(Calls().contains("libusb_claim_interface(handle=1, interface=1) = 0"));
    EXPECT_TRUE(handOver.fUSBOpen);
    EXPECT_NE(handOver.ptrUSBHandle, nullptr);
    // Both records carry the same handle, so it may be closed through only one of them.
    EXPECT_EQ(handOver.ptrUSBHandle, listRecord.ptrUSBHandle);
    EXPECT_EQ(handOver.iInterfaceNumber, 1);
    EXPECT_EQ(handOver.iEndpointBulkOut, 0x02);
    EXPECT_EQ(handOver.iEndpointBulkIn, 0x81);
    EXPECT_EQ(handOver.iEndpointInterruptIn, 0x83);
    EXPECT_TRUE(handOver.fUSB488);
    // The list record never receives the discovered fields.
    EXPECT_EQ(listRecord.iInterfaceNumber, 0);
    // The discovery works on the record that is handed over. The list record takes over only the
    // open state and the handle, and its interface and endpoint fields stay 0.
    EXPECT_EQ(listRecord.iEndpointBulkIn, 0);
    EXPECT_EQ(LogLines(), QStringList{ksNotClass}); // interface 0 of the composite

    ClassUSBTMC transport;
    transport.SetDevice(handOver, 1000);
    auto answer = std::make_shared<QByteArray>();
    bool sendOk = false;
    bool receivedOk = false;
    // A real exchange shows that the claimed interface and the endpoints in the record belong
    // together; the field checks above could not show that.
    transport.SendSync(QStringLiteral("*IDN?"), answer, true, sendOk, receivedOk, false);
    EXPECT_TRUE(sendOk);
    EXPECT_TRUE(receivedOk);
    EXPECT_EQ(*answer, "ZELVO,ZDS2102X,ZD2X000002,1.04.2\n");
    // The screen copy arrives whole over the handed-over record.
    const int size = Api().usbdouble_answer(piComposite, ":DISP:DATA?", nullptr, 0);
    // The first call, without a buffer, only asks for the size. The second fills a buffer of that
    // size with the answer the transport has to deliver.
    ASSERT_GT(size, 0);
    QByteArray screen(size, '\0');
    Api().usbdouble_answer(piComposite, ":DISP:DATA?", screen.data(), size);
    transport.SendSync(QStringLiteral(":DISP:DATA?"), answer, true, sendOk, receivedOk, false);
    EXPECT_TRUE(receivedOk);
    // The same answer object is used again, so this also shows that the new reply replaces the
    // first one and is not added to it.
    EXPECT_EQ(*answer, screen);

    QString error;
    // After a successful hand-over the handle belongs to the receiver, here the test, which has to
    // close it.
    EXPECT_TRUE(LibUSB1::CloseDevice(handOver.ptrUSBHandle, error));
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(HandOverTest, NoCallbackOpensNothing) {
    StructDevice listRecord = Record(0);
    StructDevice handOver;
    // The port 5 is a mark: if it is still there afterwards, the function has not written to the
    // hand-over record.
    handOver.iPort = 5;
    EXPECT_FALSE(SelectUSBDevice(listRecord, false, Release(), handOver));
    EXPECT_EQ(piReleases, 0);
    // Without a callback the function returns before the discovery, so not even a descriptor is
    // read.
    EXPECT_EQ(CallCount(nullptr), 0);
    EXPECT_EQ(handOver.iPort, 5);
    EXPECT_FALSE(listRecord.fUSBOpen);
}

TEST_F(HandOverTest, RefusedReleaseOpensNothingAndHandsNothingOver) {
    StructDevice listRecord = Record(0);
    StructDevice handOver;
    handOver.iPort = 5;
    EXPECT_FALSE(SelectUSBDevice(listRecord, true, Release(true), handOver));
    // The release is asked once and not repeated. Its refusal ends the selection, and the list
    // record stays unopened so that it can be chosen again.
    EXPECT_EQ(piReleases, 1);
    EXPECT_EQ(CallCount("libusb_open"), 0);
    EXPECT_EQ(handOver.iPort, 5);
    EXPECT_FALSE(listRecord.fUSBOpen);
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(HandOverTest, DeviceWithoutUSBTMCIsNeitherReleasedOpenedNorHandedOver) {
    const int plain = AddBareDevice();
    Api().usbdouble_add_setting(plain, 0, 0, LIBUSB_CLASS_VENDOR_SPEC, 0, 0);
    StructDevice listRecord = Record(plain);
    StructDevice handOver;
    EXPECT_FALSE(SelectUSBDevice(listRecord, true, Release(), handOver));
    // The discovery comes before the release. A device that cannot be used therefore does not cost
    // the user the one already held.
    EXPECT_EQ(piReleases, 0);
    EXPECT_EQ(CallCount("libusb_open"), 0);
    EXPECT_EQ(CallCount("libusb_claim_interface"), 0);
    EXPECT_EQ(LogLines(), (QStringList{ksNotClass, ksNoUSBTMC}));
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(HandOverTest, FailedOpenOrClaimHandsOverAnUnopenedRecordAndLeavesNothingOpen) {
    struct Case {
        int piFault;
        int piCode;
        QStringList pasLog;
    };
    const Case cases[] = {
        {USBDOUBLE_FAULT_OPEN, LIBUSB_ERROR_ACCESS, {ksOpenFailed, ksAccess}},
        {USBDOUBLE_FAULT_CLAIM, LIBUSB_ERROR_BUSY, {ksClaimFailed, ksBusy}},
    };
    for (const Case& c : cases) {
        Api().usbdouble_clear_faults();
        Api().usbdouble_set_fault(c.piFault, c.piCode, 0, 1);
        Api().usbdouble_clear_calls();
        // The fixture lives through both cases, so the counter has to start again for each of
        // them.
        piReleases = 0;
        StructDevice listRecord = Record(0);
        StructDevice handOver;
        // The result true means that a record was handed over, not that the device is open. By
        // then the old device has been released, and the receiver has to look at fUSBOpen.
        EXPECT_TRUE(SelectUSBDevice(listRecord, true, Release(), handOver)) << c.piFault;
        EXPECT_EQ(piReleases, 1);
        EXPECT_FALSE(handOver.fUSBOpen);
        EXPECT_EQ(handOver.ptrUSBHandle, nullptr);
        EXPECT_FALSE(listRecord.fUSBOpen);
        EXPECT_EQ(listRecord.ptrUSBHandle, nullptr);
        EXPECT_EQ(LogLines(), c.pasLog);
        // A failed open has no handle to close and is subtracted: 1 - 1 = 0 closes. After a failed
        // claim the handle exists and must be closed: 1 open, 1 close.
        EXPECT_EQ(CallCount("libusb_open") - (c.piFault == USBDOUBLE_FAULT_OPEN ? 1 : 0),
                  CallCount("libusb_close"));
        EXPECT_EQ(Api().usbdouble_outstanding(), 0);
    }
}

// --- Automatic selection of the stored USB instrument ---

class AutoSelectUSBTest : public USBSelectTest {
protected:
    void SetUp() override {
        USBSelectTest::SetUp();
        Api().usbdouble_add_instrument();
        Api().usbdouble_add_instrument();
        // The stored texts differ on purpose from the device's strings: a leading space and small
        // letters in the manufacturer, small letters in the serial. They must still match the
        // device at index 1, which has serial ZD2X000002.
        Store("&h00005A45", "&h00002102", " zelvo", "ZDS2102X", "zd2x000002");
        Api().usbdouble_clear_calls();
    }

    void Store(const char* vid, const char* pid, const char* manufactur, const char* product,
               const char* serial) {
        const QString section = ModuleAutoSelect::csSection;
        poUser.SetValue(section, ModuleAutoSelect::csKeyVID, vid, true);
        poUser.SetValue(section, ModuleAutoSelect::csKeyPID, pid, true);
        poUser.SetValue(section, ModuleAutoSelect::csKeyManufactur, manufactur, true);
        poUser.SetValue(section, ModuleAutoSelect::csKeyProduct, product, true);
        poUser.SetValue(section, ModuleAutoSelect::csKeySerialNumber, serial, true);
    }

    bool Run(bool libUsbInit = true) {
        // The callback stands for the activation in the main window. It stores copies, so the
        // tests can check the record after the selection has freed its device list.
        return DeviceAutoSelectUSB(libUsbInit, poUser,
                                   [this](const StructDevice& device, bool autoSelect) {
                                       pauActivated.append(device);
                                       pafAutoSelect.append(autoSelect);
                                   });
    }

    // These lines surround each run, whether something is found or not; inner takes the lines a
    // case adds between start and end.
    static QStringList Frame(const QStringList& inner = {}) {
        return QStringList{QString(60, '-'), "Die Suche nachdem USB-Geräte wurde gestartet."} +
               inner + QStringList{"Die Suche nach dem USB-Geräte wurde beendet."};
    }

    ClassIniFile poUser;
    QVector<StructDevice> pauActivated;
    QVector<bool> pafAutoSelect;
};

TEST_F(AutoSelectUSBTest, FindsTheStoredDeviceByIDsAndStrings) {
    ASSERT_TRUE(Run());
    ASSERT_EQ(pauActivated.size(), 1);
    const StructDevice& device = pauActivated[0];
    EXPECT_EQ(pafAutoSelect, QVector<bool>{true});
    EXPECT_EQ(device.ptrUSBDevice, Api().usbdouble_device(1));
    EXPECT_EQ(device.sUSBSerialNumber(), "ZD2X000002");
    EXPECT_TRUE(device.fUSB);
    EXPECT_TRUE(device.fUSBOpen);
    EXPECT_NE(device.ptrUSBHandle, nullptr);
    EXPECT_EQ(device.iEndpointBulkIn, 0x81);
    EXPECT_EQ(device.iEndpointBulkOut, 0x02);
    EXPECT_EQ(device.iUSBVendorID, USBDOUBLE_VENDOR_ID);
    EXPECT_EQ(LogLines(), Frame());
    const QStringList calls = Calls();
    // It is handle 4 because handles 1 to 3 were used to read the strings of the three
    // instruments. The chosen device is opened anew afterwards.
    EXPECT_TRUE(calls.contains("libusb_set_configuration(handle=4, configuration=1) = 0"));
    EXPECT_TRUE(calls.contains("libusb_claim_interface(handle=4, interface=0) = 0"));
    // Three string reads opened and closed; the chosen one stays open, the list is freed.
    EXPECT_EQ(CallCount("libusb_open"), 4);
    // The strings of all three devices are read although the second one already matches. The one
    // outstanding object is the open handle, which the test closes itself.
    EXPECT_EQ(CallCount("libusb_close"), 3);
    EXPECT_EQ(CallCount("libusb_free_device_list"), 1);
    EXPECT_EQ(Api().usbdouble_outstanding(), 1);
    QString error;
    EXPECT_TRUE(LibUSB1::CloseDevice(device.ptrUSBHandle, error));
}

TEST_F(AutoSelectUSBTest, NothingSelectedLeavesNothingOpenOnEveryPath) {
    struct Case {
        const char* psName;
        std::function<void()> pdelPrepare;
    };
    const Case cases[] = {
        {"serial differs", [this] { Store("&h5A45", "&h2102", "ZELVO", "ZDS2102X", "ZD2X9"); }},
        {"other product ID",
         [this] { Store("&h5A45", "&h2103", "ZELVO", "ZDS2102X", "ZD2X000002"); }},
        {"empty stored strings, strings unreadable",
         [this] {
             // Three failed opens leave the strings of the three devices unread and so empty.
             // Empty stored values must not match them, or any device with the right IDs would be
             // chosen.
             Store("&h5A45", "&h2102", "", "", "");
             Api().usbdouble_set_fault(USBDOUBLE_FAULT_OPEN, LIBUSB_ERROR_ACCESS, 0, 3);
         }},
        {"empty stored strings, empty device strings",
         [this] {
             Store("&h5A45", "&h2102", "", "", "");
             // Here the strings can be read but are empty. Equality of empty texts must not count
             // as a match either.
             for (int i = 0; i < 3; ++i) {
                 for (uint8_t s = 1; s <= 3; ++s) {
                     Api().usbdouble_set_string(i, s, "");
                 }
             }
         }},
        {"claim fails",
         [this] { Api().usbdouble_set_fault(USBDOUBLE_FAULT_CLAIM, LIBUSB_ERROR_BUSY, 0, 1); }},
        {"open of the chosen fails",
         [this] { Api().usbdouble_set_fault(USBDOUBLE_FAULT_OPEN, LIBUSB_ERROR_ACCESS, 3, 1); }},
        {"no USBTMC interface",
         [this] {
             // The only device left carries the stored serial but has no USBTMC interface, so a
             // matching identity alone is not enough.
             Api().usbdouble_clear_devices();
             const int plain = AddBareDevice();
             Api().usbdouble_set_string(plain, 3, "ZD2X000002");
             Api().usbdouble_add_setting(plain, 0, 0, LIBUSB_CLASS_VENDOR_SPEC, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        // The reset removes devices and faults of the previous case. The usual bus and stored
        // values come next, and the preparation runs after them because it overrides parts of
        // both.
        Api().usbdouble_reset();
        Api().usbdouble_add_instrument();
        Api().usbdouble_add_instrument();
        Store("&h00005A45", "&h00002102", "ZELVO", "ZDS2102X", "ZD2X000002");
        c.pdelPrepare();
        Api().usbdouble_clear_calls();
        EXPECT_FALSE(Run()) << c.psName;
        // The list is not cleared between the cases, so an activation in one case would also make
        // the later ones fail.
        EXPECT_TRUE(pauActivated.isEmpty()) << c.psName;
        EXPECT_EQ(Api().usbdouble_outstanding(), 0) << c.psName;
        const QStringList log = LogLines();
        // Only the frame is compared, since the lines in between depend on the case. The closing
        // line must appear on the failing paths too.
        EXPECT_EQ(log.first(), QString(60, '-')) << c.psName;
        EXPECT_EQ(log.last(), "Die Suche nach dem USB-Geräte wurde beendet.") << c.psName;
    }
}

TEST_F(AutoSelectUSBTest, FailedClaimGivesItsLinesAndClosesTheHandle) {
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CLAIM, LIBUSB_ERROR_BUSY, 0, 1);
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogLines(), Frame({ksClaimFailed, ksBusy}));
    // The opens include the three string reads; the balance shows that the handle whose claim
    // failed was closed as well.
    EXPECT_EQ(CallCount("libusb_open"), CallCount("libusb_close"));
}

TEST_F(AutoSelectUSBTest, FailedConfigurationAloneStillSelects) {
    // A refused configuration is only logged, and the claim decides. This differs from a failed
    // claim, which ends the selection.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_SET_CONFIGURATION, LIBUSB_ERROR_BUSY, 0, 1);
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogLines(),
              Frame({"Fehler - Die Konfiguration 1 konnte nicht gesetzt werden.", ksBusy}));
    QString error;
    // value(0) gives a default record when nothing was activated, so a failed run shows up as
    // failed checks and not as an access outside the vector.
    EXPECT_TRUE(LibUSB1::CloseDevice(pauActivated.value(0).ptrUSBHandle, error));
}

TEST_F(AutoSelectUSBTest, WithoutLibraryOnlyTheFrameIsLogged) {
    // With false for the library's state no call may reach it, not even to fetch the device list.
    EXPECT_FALSE(Run(false));
    EXPECT_EQ(LogLines(), Frame());
    EXPECT_EQ(CallCount(nullptr), 0);
}

TEST_F(AutoSelectUSBTest, FirstOfTwoEqualDevicesIsChosen) {
    // Index 0 gets the serial of index 1, so both fit the stored values in full. The order on the
    // bus then decides.
    Api().usbdouble_set_string(0, 3, "ZD2X000002");
    ASSERT_TRUE(Run());
    EXPECT_EQ(pauActivated.value(0).ptrUSBDevice, Api().usbdouble_device(0));
    QString error;
    EXPECT_TRUE(LibUSB1::CloseDevice(pauActivated.value(0).ptrUSBHandle, error));
}

} // namespace
