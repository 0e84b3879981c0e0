// Tests of the libusb binding against the test double, its incomplete variants and a missing file.
#include "UsbDoubleFixture.h"

#include "TestSupport.h"

#include <QtEndian>

#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace LibUSB1;
using UsbTest::LibraryCallText;
using UsbTest::MissingLine;

// The refusal texts are compared whole, so a change of wording in the binding has to be repeated
// here.
const QString ksNullDevice = QStringLiteral("Der übergebene Zeiger zum Gerät ist Nil.");
const QString ksNullHandle = QStringLiteral("Das übergebene Handle zum Gerät ist Nil.");
const QString ksNullList = QStringLiteral("Der übergebene Zeiger zur Geräteliste ist Nil.");
const QString ksNullBuffer = QStringLiteral("Der übergebene Datenpuffer ist Nil.");

// Addresses that are never dereferenced because nothing is loaded or the call is refused.
void* const kpFake = reinterpret_cast<void*>(0x1000);

// Points the binding at a path without a file, so that loading fails. The file name outlives the
// fixture, so TearDown puts the default back; LibUSB1FileTest below reads the name without setting
// it.
class MissingLibraryTest : public testing::Test {
protected:
    void SetUp() override { SetLibraryFileForTests(ksFile); }
    void TearDown() override { SetLibraryFileForTests(QString::fromLatin1(ksLibraryFileDefault)); }
    const QString ksFile = QStringLiteral("/nonexistent/zelvo/libusb-1.0.so.0");
};

TEST_F(MissingLibraryTest, InitFailsWithLibraryCallTextAndOneDebugLine) {
    // A non-null marker tells "left alone" apart from "set to null", which a null start value
    // could not show.
    void* context = kpFake;
    QString error;
    bool ok = true;
    const QStringList lines = TestSupport::DebugLines([&] { ok = InitLib(context, true, error); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "(-100) LIBRARY_CALL - Function call not implemented or LibUSB-1.0 Library "
                     "'/nonexistent/zelvo/libusb-1.0.so.0' not found.");
    // A failed InitLib leaves the caller's pointer as it was, unlike OpenDevice, which sets its
    // handle to null on failure.
    EXPECT_EQ(context, kpFake);
    EXPECT_EQ(lines, QStringList{"Err: LibUSB1.LibUsbInit: Die Funktion >libusb_init< in "
                                 ">/nonexistent/zelvo/libusb-1.0.so.0< ist nicht vorhanden."});
    EXPECT_EQ(ErrorName(LIBRARY_CALL), "LIBRARY_CALL");
    EXPECT_EQ(ErrorDescription(LIBRARY_CALL), error);
}

// Every wrapper reports -100 and every call writes the debug line of its routine again.
TEST_F(MissingLibraryTest, EveryWrapperFailsWithLibraryCallAndItsDebugLine) {
    // psRoutine is the routine name expected in the debug line and psFunction the libusb symbol
    // looked up. pdelCall runs one wrapper and checks its out parameters itself, because what
    // happens to them on failure differs from wrapper to wrapper.
    struct Case {
        const char* psRoutine;
        const char* psFunction;
        std::function<bool(QString&)> pdelCall;
    };
    const std::vector<Case> cases = {
        {"LibUsbExit", "libusb_exit", [](QString& e) { return ExitLib(nullptr, e); }},
        {"LibUsbGetVersion", "libusb_get_version",
         [](QString& e) {
             // The old text must go: a failed GetVersion empties the string and does not leave a
             // stale version behind.
             QString version = "old";
             const bool ok = GetVersion(version, e);
             EXPECT_EQ(version, "");
             return ok;
         }},
        {"LibUsbGetDeviceList", "libusb_get_device_list",
         [](QString& e) {
             // On failure count and list are reset, but the vector keeps its old entry. A caller
             // therefore has to go by the result or the count, not by devices.size().
             qint32 count = 5;
             QVector<void*> devices{kpFake};
             void* list = kpFake;
             const bool ok = GetDeviceList(nullptr, count, devices, list, e);
             EXPECT_EQ(count, 0);
             EXPECT_EQ(list, nullptr);
             EXPECT_EQ(devices, QVector<void*>{kpFake});
             return ok;
         }},
        {"LibUsbFreeDeviceList", "libusb_free_device_list",
         [](QString& e) { return FreeDeviceList(kpFake, true, e); }},
        {"LibUsbGetDeviceDescriptor", "libusb_get_device_descriptor",
         [](QString& e) {
             StructDeviceDescriptor record;
             // Here the buffer becomes null, since the call got past the argument check and failed
             // in the library. A null device is refused earlier and leaves the buffer alone, as
             // NullArgumentsAreRefusedWithoutALibraryCall shows.
             void* buffer = kpFake;
             const bool ok = GetDeviceDescriptor(kpFake, record, buffer, e);
             EXPECT_EQ(buffer, nullptr);
             return ok;
         }},
        {"LibUsbGetActiveConfigDescriptor", "libusb_get_active_config_descriptor",
         [](QString& e) {
             StructConfigDescriptor record;
             void* descriptor = kpFake;
             const bool ok = GetActiveConfigDescriptor(kpFake, record, descriptor, false, e);
             EXPECT_EQ(descriptor, nullptr);
             return ok;
         }},
        {"LibUsbFreeConfigDescriptor", "libusb_free_config_descriptor",
         [](QString& e) { return FreeConfigDescriptor(kpFake, e); }},
        {"LibUsbOpen", "libusb_open",
         [](QString& e) {
             void* handle = kpFake;
             const bool ok = OpenDevice(kpFake, handle, e);
             EXPECT_EQ(handle, nullptr);
             return ok;
         }},
        {"LibUsbClose", "libusb_close", [](QString& e) { return CloseDevice(kpFake, e); }},
        {"LibUsbSetConfiguration", "libusb_set_configuration",
         [](QString& e) { return SetConfiguration(kpFake, 1, e); }},
        {"LibUsbClaimInterface", "libusb_claim_interface",
         [](QString& e) { return ClaimInterface(kpFake, 0, e); }},
        {"LibUsbReleaseInterface", "libusb_release_interface",
         [](QString& e) { return ReleaseInterface(kpFake, 0, e); }},
        {"LibUsbGetStringDescriptorAscii", "libusb_get_string_descriptor_ascii",
         [](QString& e) {
             // Unlike GetVersion, a failed string read keeps the caller's text.
             QString text = "kept";
             const bool ok = GetStringDescriptorAscii(kpFake, 1, text, e);
             EXPECT_EQ(text, "kept");
             return ok;
         }},
        {"LibUsbControlTransfer", "libusb_control_transfer",
         [](QString& e) {
             QByteArray data(24, '\0');
             // Starting at 7 shows that the count is really set to 0 on failure.
             qint32 transferred = 7;
             const bool ok = ControlTransfer(kpFake, 0xA1, 7, 0, 0, data, 1000, transferred, e);
             EXPECT_EQ(transferred, 0);
             return ok;
         }},
        {"LibUsbBulkTransfer", "libusb_bulk_transfer",
         [](QString& e) {
             QByteArray data(12, '\0');
             qint32 transferred = 7;
             const bool ok = BulkTransfer(kpFake, 0x02, data, transferred, 1000, e);
             EXPECT_EQ(transferred, 0);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        // The second round proves that a missing function is reported on each call and not just
        // the first time.
        for (int round = 0; round < 2; ++round) {
            QString error;
            bool ok = true;
            // The result comes out through the captured reference, because DebugLines itself
            // returns the lines written while the lambda ran.
            const QStringList lines = TestSupport::DebugLines([&] { ok = c.pdelCall(error); });
            EXPECT_FALSE(ok) << c.psRoutine;
            EXPECT_EQ(error, LibraryCallText(ksFile)) << c.psRoutine;
            EXPECT_EQ(lines, QStringList{MissingLine(c.psRoutine, c.psFunction, ksFile)});
        }
    }
}

TEST_F(MissingLibraryTest, BusAndPortReadZeroAndEntryRoutinesGiveFallbacks) {
    const QStringList lines = TestSupport::DebugLines([&] {
        // These two getters have no error parameter, so a failure shows as 0 and otherwise just in
        // the debug output.
        EXPECT_EQ(GetBusNumber(kpFake), 0);
        EXPECT_EQ(GetPortNumber(kpFake), 0);
        EXPECT_EQ(LibUsbGetVersion(), nullptr);
        // The entry routines return UTF-8 bytes, and without the library the fallback text takes
        // the place of the name or description.
        EXPECT_EQ(LibUsbErrorName(-4), LibraryCallText(ksFile).toUtf8());
        EXPECT_EQ(LibUsbStrError(-4), LibraryCallText(ksFile).toUtf8());
    });
    // One line for each call, in the order of the calls above.
    EXPECT_EQ(lines,
              (QStringList{MissingLine("LibUsbGetBusNumber", "libusb_get_bus_number", ksFile),
                           MissingLine("LibUsbGetPortNumber", "libusb_get_port_number", ksFile),
                           MissingLine("LibUsbGetVersion", "libusb_get_version", ksFile),
                           MissingLine("LibUsbErrorName", "libusb_error_name", ksFile),
                           MissingLine("LibUsbStrError", "libusb_strerror", ksFile)}));
}

// With the default file the texts name the system's library.
TEST(LibUSB1FileTest, DefaultFileIsTheSystemLibrary) {
    EXPECT_EQ(LibraryFile(), "libusb-1.0.so.0");
    EXPECT_EQ(ErrorDescription(LIBRARY_CALL), LibraryCallText("libusb-1.0.so.0"));
}

using LibUSB1DoubleTest = UsbDoubleTest;

TEST_F(LibUSB1DoubleTest, ErrorTextsComeFromTheLibrary) {
    EXPECT_EQ(ErrorName(-4), "LIBUSB_ERROR_NO_DEVICE");
    EXPECT_EQ(ErrorDescription(-4),
              "(-4) LIBUSB_ERROR_NO_DEVICE - No such device (it may have been disconnected)");
    EXPECT_EQ(ErrorDescription(0), "(0) LIBUSB_SUCCESS - Success");
    EXPECT_EQ(ErrorDescription(LIBRARY_CALL), LibraryCallText(File()));
    // Three names: one from ErrorName(-4) and one each from the descriptions of -4 and 0. The two
    // descriptions also make the two libusb_strerror calls. LIBRARY_CALL adds to neither count,
    // because the binding answers it itself.
    EXPECT_EQ(Api().usbdouble_call_count("libusb_error_name"), 3);
    EXPECT_EQ(Api().usbdouble_call_count("libusb_strerror"), 2);
}

TEST_F(LibUSB1DoubleTest, VersionIsFourNumbersAndTheTrimmedCandidateText) {
    QString version;
    // A successful call does not clear the error text, so callers must test the result and not
    // whether the text is empty.
    QString error = "untouched";
    ASSERT_TRUE(GetVersion(version, error));
    EXPECT_EQ(version, "1.0.26.11724");
    EXPECT_EQ(error, "untouched");
    // The candidate text is trimmed at both ends and appended without a separator: " \t-rc3  "
    // becomes "-rc3" right behind 4000.
    Api().usbdouble_set_version(2, 10, 300, 4000, " \t-rc3  ");
    ASSERT_TRUE(GetVersion(version, error));
    EXPECT_EQ(version, "2.10.300.4000-rc3");
}

TEST_F(LibUSB1DoubleTest, InitWithDefaultContextLeavesContextAlone) {
    void* context = kpFake;
    QString error;
    ASSERT_TRUE(InitLib(context, false, error));
    // The marker survives a successful init too, since with false the library is given null in
    // place of the caller's pointer.
    EXPECT_EQ(context, kpFake);
    ASSERT_TRUE(ExitLib(nullptr, error));
    EXPECT_EQ(Calls(), (QStringList{"libusb_init(context=null) = 0", "libusb_exit(context=null)"}));

    context = nullptr;
    ASSERT_TRUE(InitLib(context, true, error));
    EXPECT_NE(context, nullptr);
    ASSERT_TRUE(ExitLib(context, error));
    // The double logs "own" for a context it created, which shows that ExitLib passes the pointer
    // on and does not fall back to the default context.
    EXPECT_TRUE(Calls().contains("libusb_exit(context=own)"));
}

TEST_F(LibUSB1DoubleTest, FailedCallsGiveTheCodesTextAndKeepOutParameters) {
    // The second argument is the code the call returns. With 1 as the last argument the fault hits
    // a single call, which is why the repeated calls further down succeed.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_INIT, -99, 0, 1);
    void* context = kpFake;
    QString error;
    EXPECT_FALSE(InitLib(context, true, error));
    EXPECT_EQ(error, "(-99) LIBUSB_ERROR_OTHER - Other error");
    EXPECT_EQ(context, kpFake);

    Api().usbdouble_set_fault(USBDOUBLE_FAULT_OPEN, -3, 0, 1);
    void* handle = kpFake;
    EXPECT_FALSE(OpenDevice(Api().usbdouble_device(0), handle, error));
    // The marker is replaced by null, so a failed open cannot leave an old handle in use.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(error, "(-3) LIBUSB_ERROR_ACCESS - Access denied (insufficient permissions)");

    // The fault is used up, so the same call now opens the device and gives the handle for the
    // remaining steps.
    ASSERT_TRUE(OpenDevice(Api().usbdouble_device(0), handle, error)) << error.toStdString();
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_SET_CONFIGURATION, -6, 0, 1);
    EXPECT_FALSE(SetConfiguration(handle, 1, error));
    EXPECT_EQ(error, "(-6) LIBUSB_ERROR_BUSY - Resource busy");
    EXPECT_TRUE(SetConfiguration(handle, 1, error));
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CLAIM, -6, 0, 1);
    EXPECT_FALSE(ClaimInterface(handle, 0, error));
    EXPECT_EQ(error, "(-6) LIBUSB_ERROR_BUSY - Resource busy");
    EXPECT_TRUE(ClaimInterface(handle, 0, error));
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_RELEASE, -4, 0, 1);
    EXPECT_FALSE(ReleaseInterface(handle, 0, error));
    EXPECT_EQ(error,
              "(-4) LIBUSB_ERROR_NO_DEVICE - No such device (it may have been disconnected)");
    // The failed release left the interface claimed, so it can and must be released again before
    // the close for nothing to be outstanding at the end.
    EXPECT_TRUE(ReleaseInterface(handle, 0, error));
    EXPECT_TRUE(CloseDevice(handle, error));
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

// A refused argument never reaches the library.
TEST_F(LibUSB1DoubleTest, NullArgumentsAreRefusedWithoutALibraryCall) {
    void* handle = OpenClaimed(0, 0);
    // A null name counts the calls of all functions together. The number is taken after
    // OpenClaimed, so that its calls stay out of the comparison.
    const int before = Api().usbdouble_call_count(nullptr);
    struct Case {
        const char* psName;
        QString psExpected;
        std::function<bool(QString&)> pdelCall;
    };
    const std::vector<Case> cases = {
        {"OpenDevice", ksNullDevice,
         [](QString& e) {
             // OpenDevice sets the handle to null even when it refuses the device, so the marker
             // must be gone.
             void* h = kpFake;
             const bool ok = OpenDevice(nullptr, h, e);
             EXPECT_EQ(h, nullptr);
             return ok;
         }},
        {"GetDeviceDescriptor", ksNullDevice,
         [](QString& e) {
             StructDeviceDescriptor record;
             // GetDeviceDescriptor refuses before touching its out parameters: both the vendor
             // number and the buffer marker keep their values.
             record.idVendor = 0x1234;
             void* buffer = kpFake;
             const bool ok = GetDeviceDescriptor(nullptr, record, buffer, e);
             EXPECT_EQ(buffer, kpFake);
             EXPECT_EQ(record.idVendor, 0x1234);
             return ok;
         }},
        {"GetActiveConfigDescriptor", ksNullDevice,
         [](QString& e) {
             StructConfigDescriptor record;
             // GetActiveConfigDescriptor behaves differently from GetDeviceDescriptor: the
             // descriptor pointer is set to null although the device is refused.
             void* descriptor = kpFake;
             const bool ok = GetActiveConfigDescriptor(nullptr, record, descriptor, true, e);
             EXPECT_EQ(descriptor, nullptr);
             return ok;
         }},
        {"FreeDeviceList", ksNullList, [](QString& e) { return FreeDeviceList(nullptr, true, e); }},
        {"SetConfiguration", ksNullHandle,
         [](QString& e) { return SetConfiguration(nullptr, 1, e); }},
        {"ClaimInterface", ksNullHandle, [](QString& e) { return ClaimInterface(nullptr, 0, e); }},
        {"ReleaseInterface", ksNullHandle,
         [](QString& e) { return ReleaseInterface(nullptr, 0, e); }},
        {"GetStringDescriptorAscii", ksNullHandle,
         [](QString& e) {
             QString text = "kept";
             const bool ok = GetStringDescriptorAscii(nullptr, 1, text, e);
             EXPECT_EQ(text, "kept");
             return ok;
         }},
        {"ControlTransfer", ksNullHandle,
         [](QString& e) {
             QByteArray data(24, '\0');
             qint32 transferred = 5;
             return ControlTransfer(nullptr, 0xA1, 7, 0, 0, data, 1000, transferred, e);
         }},
        {"BulkTransfer", ksNullHandle,
         [](QString& e) {
             QByteArray data(12, '\0');
             qint32 transferred = 5;
             return BulkTransfer(nullptr, 0x02, data, transferred, 1000, e);
         }},
        {"ControlTransfer null buffer", ksNullBuffer,
         [handle](QString& e) {
             // A default-constructed QByteArray is null and holds no bytes. The handle is valid
             // here, so the buffer alone is the reason for the refusal, and the count is still
             // reset from 5 to 0.
             QByteArray data;
             qint32 transferred = 5;
             const bool ok = ControlTransfer(handle, 0xA1, 7, 0, 0, data, 1000, transferred, e);
             EXPECT_EQ(transferred, 0);
             return ok;
         }},
        {"BulkTransfer null buffer", ksNullBuffer,
         [handle](QString& e) {
             QByteArray data;
             qint32 transferred = 5;
             const bool ok = BulkTransfer(handle, 0x81, data, transferred, 1000, e);
             EXPECT_EQ(transferred, 0);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(c.pdelCall(error)) << c.psName;
        EXPECT_EQ(error, c.psExpected) << c.psName;
    }
    // An unchanged total proves that none of the cases got as far as the library; on a mismatch
    // the whole call log is printed.
    EXPECT_EQ(Api().usbdouble_call_count(nullptr), before) << Calls().join('\n').toStdString();

    QString error = "previous";
    // Here the refusal is silent: the result is false but the old text stays, so the text says
    // nothing about this call. That is why it is not a row of the table.
    EXPECT_FALSE(FreeConfigDescriptor(nullptr, error));
    EXPECT_EQ(error, "previous");
    EXPECT_EQ(GetBusNumber(nullptr), 0);
    EXPECT_EQ(GetPortNumber(nullptr), 0);
    EXPECT_EQ(Api().usbdouble_call_count(nullptr), before);
}

TEST_F(LibUSB1DoubleTest, CloseOfANullHandleGoesToTheLibraryAndSucceeds) {
    QString error = "untouched";
    // Close is the exception among the handle routines: null is not refused but passed on, which
    // the log shows as handle=0, and the result is true.
    EXPECT_TRUE(CloseDevice(nullptr, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(Calls(), QStringList{"libusb_close(handle=0)"});
}

TEST_F(LibUSB1DoubleTest, StringIndexIsCutToEightBitsAndEmptyStringSucceeds) {
    void* handle = OpenClaimed(0, 0);
    Api().usbdouble_set_string(0, 0xFF, "Index FF");
    Api().usbdouble_set_string(0, 4, "");
    // A null string makes the double fail for this index, whereas the empty string at index 4 is a
    // valid answer of length 0.
    Api().usbdouble_set_string(0, 5, nullptr);
    QString text;
    QString error;
    // Only the low eight bits reach the library: 0x1FF & 0xFF = 0xFF, which is index 255 in the
    // log. The result 8 is the length of "Index FF".
    ASSERT_TRUE(GetStringDescriptorAscii(handle, 0x1FF, text, error)) << error.toStdString();
    EXPECT_EQ(text, "Index FF");
    EXPECT_EQ(Calls().last(),
              "libusb_get_string_descriptor_ascii(handle=1, index=255, length=256) = 8");
    ASSERT_TRUE(GetStringDescriptorAscii(handle, 1, text, error));
    EXPECT_EQ(text, "ZELVO");
    ASSERT_TRUE(GetStringDescriptorAscii(handle, 4, text, error));
    // Length 0 counts as success, and the "ZELVO" of the previous read is overwritten.
    EXPECT_EQ(text, "");

    text = "kept";
    EXPECT_FALSE(GetStringDescriptorAscii(handle, 5, text, error));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(error, "(-9) LIBUSB_ERROR_PIPE - Pipe error");
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_STRING, -7, 0, 0);
    EXPECT_FALSE(GetStringDescriptorAscii(handle, 1, text, error));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(error, "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");
}

TEST_F(LibUSB1DoubleTest, LongStringStopsAtTheBuffer) {
    void* handle = OpenClaimed(0, 0);
    // 300 characters do not fit into the 256 bytes the binding offers. One byte goes to the
    // terminating zero, so 255 characters come back and the call still succeeds.
    Api().usbdouble_set_string(0, 3, std::string(300, 'S').c_str());
    QString text;
    QString error;
    ASSERT_TRUE(GetStringDescriptorAscii(handle, 3, text, error)) << error.toStdString();
    EXPECT_EQ(text, QString(255, 'S'));
}

TEST_F(LibUSB1DoubleTest, ControlTransferCutsItsArgumentsAndReportsTheCount) {
    void* handle = OpenClaimed(0, 0);
    // The filler 0xEE occurs nowhere in the expected answer, so a byte that was not written would
    // show.
    QByteArray data(24, '\xEE');
    qint32 transferred = -1;
    QString error;
    // Each argument is too wide on purpose. Type and request are cut to 8 bits (0x1A1 to 0xA1,
    // 0x107 to 7), value and index to 16 bits (0x10000 to 0), while the timeout 5000 passes
    // unchanged.
    ASSERT_TRUE(
        ControlTransfer(handle, 0x1A1, 0x107, 0x10000, 0x10000, data, 5000, transferred, error))
        << error.toStdString();
    EXPECT_EQ(transferred, 24);
    EXPECT_EQ(data, TestSupport::Hex("01 00 00 01 04 01 00 00 00 00 00 00 "
                                     "00 01 07 0f 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(Calls().last(), "libusb_control_transfer(handle=1, type=0xA1, request=7, value=0, "
                              "index=0, length=24, timeout=5000) = 24");

    // The length is the buffer's size cut to 16 bits.
    QByteArray large(0x10000 + 24, '\0');
    // The buffer holds 65536 + 24 = 65560 bytes, whose low 16 bits are 24, so a larger buffer does
    // not mean a longer transfer.
    ASSERT_TRUE(ControlTransfer(handle, 0xA1, 7, 0, 0, large, 5000, transferred, error));
    EXPECT_EQ(transferred, 24);
    EXPECT_TRUE(Calls().last().contains("length=24,"));

    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CONTROL, -9, 0, 1);
    // The value 99 makes the reset to 0 visible; the earlier 24 should not pass for the count of a
    // failed transfer.
    transferred = 99;
    EXPECT_FALSE(ControlTransfer(handle, 0xA1, 7, 0, 0, data, 5000, transferred, error));
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(error, "(-9) LIBUSB_ERROR_PIPE - Pipe error");
}

// The USBTMC message that asks "*IDN?" with tag 1.
QByteArray IdnMessage() {
    // A 12-byte header comes first: message 1, tag 01, its complement fe, then the length 6 in
    // little-endian order and the end-of-message bit. Six bytes of "*IDN?\n" follow, and two zero
    // bytes fill 18 up to 20, a multiple of four.
    return TestSupport::Hex("01 01 fe 00 06 00 00 00 01 00 00 00 2a 49 44 4e 3f 0a 00 00");
}

// The request for the answer with tag 2.
QByteArray RequestMessage() {
    // Tag 02 has the complement fd. The bytes 80 4f 12 00 are 0x124F80 = 1200000, the most payload
    // the answer may carry, so a read buffer needs 12 bytes more for the header.
    return TestSupport::Hex("02 02 fd 00 80 4f 12 00 00 00 00 00");
}

TEST_F(LibUSB1DoubleTest, BulkTransferCutsTheEndpointAndMovesTheInstrumentsAnswer) {
    void* handle = OpenClaimed(0, 0);
    QString error;
    qint32 transferred = -1;
    QByteArray out = IdnMessage();
    // The endpoint is cut to eight bits: 0x102 becomes 0x02 here, and 0x181 becomes 0x81 in the
    // read below.
    ASSERT_TRUE(BulkTransfer(handle, 0x102, out, transferred, 5000, error)) << error.toStdString();
    EXPECT_EQ(transferred, 20);
    QByteArray request = RequestMessage();
    // The request has to be sent before the read; without it the double has nothing to deliver and
    // the read times out, as the next test shows.
    ASSERT_TRUE(BulkTransfer(handle, 0x02, request, transferred, 5000, error))
        << error.toStdString();

    QByteArray in(1200012, '\0');
    ASSERT_TRUE(BulkTransfer(handle, 0x181, in, transferred, 5000, error)) << error.toStdString();
    EXPECT_EQ(Calls().last(), "libusb_bulk_transfer(handle=1, endpoint=0x81, length=1200012, "
                              "timeout=5000) = 0 moved=48");
    const QByteArray answer = "ZELVO,ZDS2102X,ZD2X000001,1.04.2\n";
    // The answer has 33 bytes, the 0x21 in the header below. 12 + 33 = 45 is padded by 3 to 48,
    // the next multiple of four. Padding counts as transferred but not in the header's length.
    ASSERT_EQ(transferred, 12 + answer.size() + 3);
    EXPECT_EQ(in.left(12), TestSupport::Hex("02 02 fd 00 21 00 00 00 01 00 00 00"));
    EXPECT_EQ(in.mid(12, answer.size()), answer);
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "1 *IDN?\n");
}

TEST_F(LibUSB1DoubleTest, BulkTimeoutKeepsTheLibrarysCount) {
    void* handle = OpenClaimed(0, 0);
    QString error;
    qint32 transferred = -1;
    QByteArray in(64, '\0');
    // Nothing asked: the read times out with nothing moved.
    EXPECT_FALSE(BulkTransfer(handle, 0x81, in, transferred, 100, error));
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(error, "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");

    QByteArray out = IdnMessage();
    QByteArray request = RequestMessage();
    ASSERT_TRUE(BulkTransfer(handle, 0x02, out, transferred, 100, error));
    ASSERT_TRUE(BulkTransfer(handle, 0x02, request, transferred, 100, error));
    // For this fault the second argument is the number of bytes moved before the timeout, not an
    // error code.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_TIMEOUT_IN, 5, 0, 1);
    // The text still holds the same timeout message from the first read, so without clearing it
    // the check below would prove nothing.
    error.clear();
    EXPECT_FALSE(BulkTransfer(handle, 0x81, in, transferred, 100, error));
    // A timeout is a failure, yet the five bytes that arrived are reported, so a caller can tell a
    // partial read from an empty one.
    EXPECT_EQ(transferred, 5);
    EXPECT_EQ(error, "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");

    Api().usbdouble_set_fault(USBDOUBLE_FAULT_BULK_OUT, -1, 0, 1);
    EXPECT_FALSE(BulkTransfer(handle, 0x02, out, transferred, 100, error));
    // The count held 5 from the read before; an I/O error that moved nothing brings it back to 0.
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(error, "(-1) LIBUSB_ERROR_IO - Input/Output Error");
}

// The screen copy arrives as several transfers of the double's limit, each with its header.
TEST_F(LibUSB1DoubleTest, ScreenCopyBlockIsSplitOverTransfers) {
    void* handle = OpenClaimed(0, 0);
    // Without a buffer the call just returns the size. The second call then fills a buffer of that
    // size for the comparison at the end.
    const int size = Api().usbdouble_answer(0, ":DISP:DATA?", nullptr, 0);
    // The block consists of "#7", the seven digits 1152054, that many data bytes and a closing
    // line feed, 1152064 bytes in all.
    ASSERT_EQ(size, 2 + 7 + 1152054 + 1);
    QByteArray expected(size, '\0');
    Api().usbdouble_answer(0, ":DISP:DATA?", expected.data(), size);
    EXPECT_EQ(expected.left(11), "#71152054BM");

    QString error;
    qint32 transferred = 0;
    const QByteArray command = ":DISP:DATA?\n";
    // The length 0x0c is the 12 bytes of the command with its line feed. Header and command make
    // 24, already a multiple of four, so no padding is added.
    QByteArray out = TestSupport::Hex("01 01 fe 00 0c 00 00 00 01 00 00 00") + command;
    ASSERT_TRUE(BulkTransfer(handle, 0x02, out, transferred, 1000, error)) << error.toStdString();
    QByteArray answer;
    bool eom = false;
    int transfers = 0;
    // Tags go on from 2 because the command used 1. The limit of ten transfers ends the loop if
    // the end-of-message bit never comes.
    for (quint8 tag = 2; !eom && transfers < 10; ++tag, ++transfers) {
        QByteArray request = RequestMessage();
        request[1] = static_cast<char>(tag);
        // The third byte must be the complement of the tag: for tag 3 it is 0xFC. ~ works on an
        // int, so the cast cuts the result back to one byte.
        request[2] = static_cast<char>(~tag);
        ASSERT_TRUE(BulkTransfer(handle, 0x02, request, transferred, 1000, error))
            << error.toStdString();
        QByteArray in(1200012, '\0');
        ASSERT_TRUE(BulkTransfer(handle, 0x81, in, transferred, 1000, error))
            << error.toStdString();
        // The answer repeats the message number, the tag and its complement, which ties it to this
        // request.
        ASSERT_EQ(in.left(4), request.left(4));
        const qint32 length = qFromLittleEndian<qint32>(in.constData() + 4);
        EXPECT_LE(length, 262144);
        // Taking just the length from the header drops both the header and any padding, so the
        // pieces join without gaps.
        answer += in.mid(12, length);
        eom = (in[8] & 1) != 0;
    }
    EXPECT_TRUE(eom);
    // 1152064 / 262144 is a little over 4.39: four full transfers carry 1048576 bytes and the
    // fifth the remaining 103488.
    EXPECT_EQ(transfers, 5);
    EXPECT_EQ(answer, expected);
}

// Runs the same fixture on a variant of the double that loads but lacks some functions, so each
// wrapper has to cope with its own missing function while others still work.
class LibUSB1LackingTest : public UsbDoubleTest {
protected:
    LibUSB1LackingTest() : UsbDoubleTest(ZELVO_USBDOUBLE_LACKING) {}
};

TEST_F(LibUSB1LackingTest, MissingStrErrorPutsTheLibraryCallTextInPlaceOfTheDescription) {
    QString description;
    const QStringList lines = TestSupport::DebugLines([&] { description = ErrorDescription(-4); });
    // Name and description are fetched separately: the name is still the library's, and just the
    // part behind the dash is replaced.
    EXPECT_EQ(description, "(-4) LIBUSB_ERROR_NO_DEVICE - " + LibraryCallText(File()));
    EXPECT_EQ(lines, QStringList{MissingLine("LibUsbStrError", "libusb_strerror", File())});
}

TEST_F(LibUSB1LackingTest, MissingFunctionsGiveTheirFallbacks) {
    void* device = Api().usbdouble_device(0);
    EXPECT_EQ(GetBusNumber(device), 0);
    EXPECT_EQ(GetPortNumber(device), 0);

    qint32 count = 3;
    // The two entries stay while count becomes 0, the same rule as with a missing file.
    QVector<void*> devices{kpFake, kpFake};
    void* list = kpFake;
    QString error;
    EXPECT_FALSE(GetDeviceList(nullptr, count, devices, list, error));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(devices.size(), 2);
    EXPECT_TRUE(error.startsWith("(-100) LIBRARY_CALL - Function call not implemented"));

    // Opening and claiming work here although the bulk transfer does not, so one missing function
    // does not make the whole library unusable.
    void* handle = OpenClaimed(0, 0);
    QByteArray data(12, '\0');
    qint32 transferred = 9;
    EXPECT_FALSE(BulkTransfer(handle, 0x02, data, transferred, 100, error));
    EXPECT_TRUE(error.startsWith("(-100) LIBRARY_CALL - "));
}

// Free at once fails here: the result stays True, the text tells, and the descriptor is kept.
TEST_F(LibUSB1LackingTest, FreeAtOnceThatFailsStillSucceeds) {
    StructConfigDescriptor record;
    void* descriptor = nullptr;
    QString error;
    // True asks for the descriptor to be freed as soon as the record is filled. The record is
    // complete by then, so a failing free does not turn the result into false.
    ASSERT_TRUE(
        GetActiveConfigDescriptor(Api().usbdouble_device(0), record, descriptor, true, error));
    EXPECT_EQ(record.bNumInterfaces, 1);
    EXPECT_EQ(record.bConfigurationValue, 1);
    EXPECT_EQ(error, "FreeConfigDescriptor: " + LibraryCallText(File()));
    EXPECT_NE(descriptor, nullptr);
    EXPECT_NE(record.interface, nullptr);
    // One object is still held by the double, which confirms that the non-null descriptor is the
    // one that could not be freed.
    EXPECT_EQ(Api().usbdouble_outstanding(), 1);
}

// The counterpart to the fixture above: this variant lacks libusb_error_name but has
// libusb_strerror, so the other half of the description is replaced.
class LibUSB1NoNameTest : public UsbDoubleTest {
protected:
    LibUSB1NoNameTest() : UsbDoubleTest(ZELVO_USBDOUBLE_NONAME) {}
};

TEST_F(LibUSB1NoNameTest, MissingErrorNamePutsTheLibraryCallTextInPlaceOfTheName) {
    EXPECT_EQ(ErrorName(-4), LibraryCallText(File()));
    EXPECT_EQ(ErrorDescription(-4), "(-4) " + LibraryCallText(File()) +
                                        " - No such device (it may have been disconnected)");
    // The name of LIBRARY_CALL comes from the binding itself, so it does not depend on the missing
    // function.
    EXPECT_EQ(ErrorName(LIBRARY_CALL), "LIBRARY_CALL");
}

// The UI thread and transfer threads use the binding at the same time.
TEST_F(LibUSB1DoubleTest, ThreadedCallsShareTheLoadedLibrary) {
    void* device = Api().usbdouble_device(0);
    // The location is set before the threads start, so they all read the same fixed values.
    Api().usbdouble_set_location(0, 4, 9);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // GetBusNumber stands first because || stops at the first true operand: it runs in
                // each round whatever the others give, and the count below relies on that.
                if (GetBusNumber(device) != 4 || GetPortNumber(device) != 9 ||
                    ErrorDescription(-7) != "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out") {
                    failures++;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // The threads use device and failures by reference, so they must end before failures is
        // read and before these locals go out of scope.
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 4 threads with 200 rounds each make 800 calls, and none may be lost.
    EXPECT_EQ(Api().usbdouble_call_count("libusb_get_bus_number"), 800);
}

} // namespace
