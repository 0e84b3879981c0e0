// Tests of the USBTMC capabilities: decoding the 24-byte answer, and GET_CAPABILITIES through the
// transport against the libusb test double with its failure lines.
#include "USBTMCFixture.h"

#include "TestSupport.h"
#include "foundation/ModuleNumber.h"
#include "usb/ClassUSBTMCCapabilities.h"

namespace {

using TestSupport::Hex;

// The fields of a capabilities object, for one comparison.
struct StructFields {
    qint32 piStatus;
    quint16 piBCD;
    bool pfIndicatorPulse;
    bool pfTalkOnly;
    bool pfListenOnly;
    bool pfTermChar;
    // The defaulted operator compares all members in turn, so one EXPECT covers the whole decoded
    // state.
    bool operator==(const StructFields&) const = default;
};

// Leaves out pfValid on purpose of the comparison: a rejected answer clears that flag but keeps
// the fields, so the tests check the two separately.
StructFields Fields(const ClassUSBTMCCapabilities& caps) {
    return {caps.peStatus,
            caps.piBCDVersionNumber,
            caps.pfIndicatorPulse,
            caps.pfInterfaceTalkOnly,
            caps.pfInterfaceListenOnly,
            caps.pfTermChar};
}

// The state of a new object that has not yet decoded an answer.
const StructFields kNothing{0, 0, false, false, false, false};
// Status 01, a skipped byte, then 00 01 read low byte first as 0x0100. Byte 4 is 04, the indicator
// pulse; byte 5 is 01, the termination character. Eighteen zeros fill up to 24 bytes.
const QByteArray kExample = Hex("01 00 00 01 04 01") + QByteArray(18, '\0');

TEST(ClassUSBTMCCapabilitiesTest, DecodesTheFieldsOfA24ByteAnswer) {
    struct Case {
        QByteArray psAnswer;
        StructFields puFields;
    };
    // In the second case byte 4 is 03, so bits 0 and 1 set listen-only and talk-only. In the
    // third, FC has bit 2 but neither of those, and FE lacks bit 0, so there is no termination
    // character; 34 12 gives 0x1234.
    const Case cases[] = {
        {kExample, {1, 0x0100, true, false, false, true}},
        // Talk-only and listen-only together: the decoder does not check that they exclude
        // each other. Bits beyond the named ones are ignored; the status is the raw byte.
        {Hex("80 FF 10 02 03 00") + QByteArray(18, '\x7F'),
         {0x80, 0x0210, false, true, true, false}},
        {Hex("FF 00 34 12 FC FE") + QByteArray(18, '\0'),
         {0xFF, 0x1234, true, false, false, false}},
    };
    for (const Case& c : cases) {
        ClassUSBTMCCapabilities caps;
        // The buffer and the number of bytes received are given separately, and both must be 24
        // for the answer to be decoded.
        caps.ResponseData(&c.psAnswer, 24);
        EXPECT_TRUE(caps.pfValid);
        EXPECT_TRUE(Fields(caps) == c.puFields) << c.psAnswer.toHex().toStdString();
    }
}

TEST(ClassUSBTMCCapabilitiesTest, AnIncompleteAnswerChangesNothingButValid) {
    ClassUSBTMCCapabilities caps;
    // One buffer is below the required size and one, with 25 bytes, above it, so the test shows
    // that the size must match exactly.
    const QByteArray shorter = kExample.left(18);
    const QByteArray longer = kExample + '\0';
    caps.ResponseData(&shorter, 18);
    EXPECT_FALSE(caps.pfValid);
    EXPECT_TRUE(Fields(caps) == kNothing);

    // Fills the fields first; with an object still at its defaults, a wrongly cleared field would
    // not be noticed.
    caps.ResponseData(&kExample, 24);
    ASSERT_TRUE(caps.pfValid);
    const StructFields decoded = Fields(caps);
    // A count or buffer size other than 24, or no buffer at all, keeps the earlier fields.
    const QByteArray zeros(24, '\0');
    // The buffer has the right size and just the count is wrong. If it were decoded, its zeros
    // would wipe the fields, and the last comparison would show it.
    caps.ResponseData(&zeros, 18);
    EXPECT_FALSE(caps.pfValid);
    caps.ResponseData(&longer, 24);
    EXPECT_FALSE(caps.pfValid);
    caps.ResponseData(&shorter, 24);
    EXPECT_FALSE(caps.pfValid);
    caps.ResponseData(nullptr, 24);
    EXPECT_FALSE(caps.pfValid);
    EXPECT_TRUE(Fields(caps) == decoded);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class USBTMCCapabilitiesTest : public USBTMCTest {};

TEST_F(USBTMCCapabilitiesTest, OneControlTransferToTheUSBTMCInterface) {
    // The composite device has its USBTMC interface as number 1.
    const int composite = Api().usbdouble_add_composite();
    // The record is filled before Transport is called, because the transport takes a copy of it.
    puDevice.ptrUSBHandle = OpenClaimed(composite, 1);
    puDevice.iInterfaceNumber = 1;
    auto transport = Transport(1500);
    std::shared_ptr<ClassUSBTMCCapabilities> caps;
    ASSERT_TRUE(transport->GetCapabilities(caps));
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(caps->pfValid);
    EXPECT_TRUE(Fields(*caps) == StructFields({1, 0x0100, true, false, false, true}));
    const QStringList transfers = Calls().filter("libusb_control_transfer(");
    ASSERT_EQ(transfers.size(), 1);
    // 0xA1 is device to host (0x80), class request (0x20), addressed to an interface (0x01), and
    // request 7 is GET_CAPABILITIES. The index is the interface number from the record.
    EXPECT_TRUE(transfers[0].contains(
        "type=0xA1, request=7, value=0, index=1, length=24, timeout=1500) = 24"))
        << transfers[0].toStdString();
    EXPECT_EQ(Calls().filter("libusb_bulk_transfer(").size(), 0); // no tag, no bulk message
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(USBTMCCapabilitiesTest, AnExistingObjectIsUpdatedAndAShortAnswerIsNotValid) {
    auto transport = Transport();
    auto caps = std::make_shared<ClassUSBTMCCapabilities>();
    // Remembers the address, to show that an object passed in is filled and not replaced.
    const ClassUSBTMCCapabilities* const given = caps.get();
    ASSERT_TRUE(transport->GetCapabilities(caps));
    EXPECT_EQ(caps.get(), given);
    EXPECT_TRUE(caps->pfValid);

    // Eighteen bytes with other values than before: 0x0200 and 07. Had any of them been taken
    // over, the comparison with 0x0100 and the old flags would fail.
    const QByteArray shorter = Hex("01 00 00 02 07 01") + QByteArray(12, '\0');
    Api().usbdouble_set_capabilities(0, shorter.constData(), 18);
    ASSERT_TRUE(transport->GetCapabilities(caps)); // the transfer worked
    EXPECT_FALSE(caps->pfValid);
    EXPECT_TRUE(Fields(*caps) == StructFields({1, 0x0100, true, false, false, true}));

    std::shared_ptr<ClassUSBTMCCapabilities> fresh;
    // The return value tells about the transfer, pfValid about the content. A short answer
    // therefore still creates an object, with its defaults and pfValid false.
    ASSERT_TRUE(transport->GetCapabilities(fresh));
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->pfValid);
    EXPECT_TRUE(Fields(*fresh) == kNothing);
}

TEST_F(USBTMCCapabilitiesTest, FailedTransferWritesTwoErrorAndTwoDebugLines) {
    const QString sentence = QStringLiteral(
        "Der USB Control-Transfer für GET_CAPABILITIES konnte nicht durchgeführt werden.");
    struct Case {
        const char* psName;
        // A value of -1 means that no fault is set; that case fails because the handle is null.
        int piFault;
        bool pfOpen;
        QString psError;
    };
    const Case cases[] = {
        {"stall", USBDOUBLE_FAULT_CONTROL, true, "(-9) LIBUSB_ERROR_PIPE - Pipe error"},
        {"time-out", USBDOUBLE_FAULT_CONTROL, true,
         "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out"},
        {"not opened", -1, false, "Das übergebene Handle zum Gerät ist Nil."},
    };
    for (const Case& c : cases) {
        if (c.piFault >= 0) {
            // The code to inject is read from the expected text: -9 if it begins with "(-9)", else
            // -7. The last two arguments let no transfer pass first and spoil one.
            Api().usbdouble_set_fault(c.piFault, c.psError.startsWith("(-9)") ? -9 : -7, 0, 1);
        }
        // Once set to null the handle stays null for the following cases, so "not opened" has to
        // come last.
        puDevice.ptrUSBHandle = c.pfOpen ? puDevice.ptrUSBHandle : nullptr;
        auto transport = Transport();
        std::shared_ptr<ClassUSBTMCCapabilities> caps;
        auto existing = std::make_shared<ClassUSBTMCCapabilities>();
        existing->pfValid = true;
        bool ok = true;
        const QStringList debug =
            TestSupport::DebugLines([&] { ok = transport->GetCapabilities(caps); });
        EXPECT_FALSE(ok) << c.psName;
        EXPECT_EQ(caps, nullptr) << c.psName; // no object is made
        // Reading the log lines also empties them, so each case compares just its own two: the
        // step that failed, then the cause.
        EXPECT_EQ(LogLines(), QStringList({"Fehler - " + sentence, "Fehler - " + c.psError}))
            << c.psName;
        EXPECT_EQ(debug, QStringList({"Err: ClassUSBTMC.GetCapabilities: " + sentence,
                                      "Err: ClassUSBTMC.GetCapabilities: " + c.psError}))
            << c.psName;
        if (c.piFault >= 0) {
            // The first call has used up the single fault, so it is set again for the second. The
            // code is -9 for both cases, as the text is not compared here.
            Api().usbdouble_set_fault(c.piFault, -9, 0, 1);
        }
        ASSERT_FALSE(transport->GetCapabilities(existing));
        // A failed transfer leaves pfValid at the true set above, whereas a short answer clears
        // it.
        EXPECT_TRUE(existing->pfValid) << c.psName; // left untouched
        LogLines();
    }
}

TEST_F(USBTMCCapabilitiesTest, ZeroTimeOutNeverReachesLibusb) {
    std::shared_ptr<ClassUSBTMCCapabilities> caps;
    // In libusb a time-out of 0 means waiting without limit, so the transport replaces it by the
    // default before the call.
    ASSERT_TRUE(Transport(0)->GetCapabilities(caps));
    EXPECT_TRUE(Calls()
                    .filter("libusb_control_transfer(")
                    .value(0)
                    .contains(QString("timeout=%1)").arg(ModuleNumber::ciTimeOutDefault)));
}

} // namespace
