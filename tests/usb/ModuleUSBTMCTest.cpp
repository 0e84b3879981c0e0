// Tests of the USBTMC message builders and the answer-header parser, with golden byte vectors.
#include "usb/ModuleUSBTMC.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::Hex;
using namespace ModuleUSBTMC;

TEST(ModuleUSBTMCTest, CommandMessagesCarryTheLineEndAndAlignToFourBytes) {
    struct Case {
        const char* psCommand;
        quint8 piTag;
        bool pfVendorSpecific;
        const char* psMessage;
    };
    const Case cases[] = {
        {"*IDN?", 1, false, "01 01 FE 00 06 00 00 00 01 00 00 00 2A 49 44 4E 3F 0A 00 00"},
        {"", 1, false, "01 01 FE 00 01 00 00 00 01 00 00 00 0A 00 00 00"},
        {"ABC", 7, false, "01 07 F8 00 04 00 00 00 01 00 00 00 41 42 43 0A"},
        // The vendor-specific message keeps the EOM attribute.
        {"RST", 2, true, "7E 02 FD 00 04 00 00 00 01 00 00 00 52 53 54 0A"},
        // A line end of its own does not stop the one this layer appends.
        {"A\n", 255, false, "01 FF 00 00 03 00 00 00 01 00 00 00 41 0A 0A 00"},
    };
    for (const Case& c : cases) {
        quint8 last = static_cast<quint8>(c.piTag - 1);
        EXPECT_EQ(CommandMessage(c.psCommand, NextHeaderTag(last), c.pfVendorSpecific),
                  Hex(c.psMessage))
            << c.psCommand;
    }
}

TEST(ModuleUSBTMCTest, RequestAsksForAtMost1200000BytesWithoutTermChar) {
    QByteArray request = RequestMessage(false);
    quint8 last = 1;
    PutHeaderTag(request, NextHeaderTag(last));
    EXPECT_EQ(request, Hex("02 02 FD 00 80 4F 12 00 00 00 00 00"));
    QByteArray vendor = RequestMessage(true);
    PutHeaderTag(vendor, NextHeaderTag(last));
    EXPECT_EQ(vendor, Hex("7F 03 FC 00 80 4F 12 00 00 00 00 00"));
}

TEST(ModuleUSBTMCTest, TagsRunFromOneTo255AndSkipZero) {
    quint8 last = 0;
    EXPECT_EQ(NextHeaderTag(last), 0xFE01);
    EXPECT_EQ(last, 1);
    for (qint32 expected = 2; expected <= 255; ++expected) {
        const quint16 tag = NextHeaderTag(last);
        ASSERT_EQ(tag & 0xFF, expected);
        ASSERT_EQ(tag >> 8, 255 - expected);
    }
    EXPECT_EQ(NextHeaderTag(last), 0xFE01); // after 255 comes 1, never 0
}

TEST(ModuleUSBTMCTest, FillBytesAlignToAMultipleOfFour) {
    const qint32 counts[][2] = {{-5, 0}, {0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 3}, {8, 0}};
    for (const auto& pair : counts) {
        EXPECT_EQ(FillBytesCount(pair[0]), pair[1]) << pair[0];
        EXPECT_EQ(FillBytes(pair[0]), QByteArray(pair[1], '\0')) << pair[0];
    }
}

TEST(ModuleUSBTMCTest, AnswerHeaderMatchesOnlyAWholeHeaderOfTheRequest) {
    const QByteArray request = Hex("02 05 FA 00 80 4F 12 00 00 00 00 00");
    // Answer: 21 data bytes, EOM, then the data and 3 alignment bytes.
    QByteArray packet = Hex("02 05 FA 00 15 00 00 00 01 00 00 00") + QByteArray(24, 'x');
    StructInHeader header;
    ASSERT_TRUE(ParseInHeader(packet, 36, request, header));
    EXPECT_EQ(header.piTransferSize, 21);
    EXPECT_TRUE(header.pfEOM);

    struct Case {
        const char* psPacket;
        qint32 piGot;
        bool pfValid;
        qint32 piTransferSize;
        bool pfEOM;
    };
    const Case cases[] = {
        // Only bit 0 of the attributes counts; TransferSize is signed.
        {"02 05 FA 00 00 10 00 00 FE 00 00 00", 12, true, 4096, false},
        {"02 05 FA 00 FF FF FF FF 03 00 00 00", 12, true, -1, true},
        // Another tag, another message ID, another reserved byte.
        {"02 06 F9 00 04 00 00 00 01 00 00 00", 12, false, 0, false},
        {"7F 05 FA 00 04 00 00 00 01 00 00 00", 12, false, 0, false},
        {"02 05 FA 01 04 00 00 00 01 00 00 00", 12, false, 0, false},
        // A packet shorter than a header never matches, whatever the buffer holds after it.
        {"02 05 FA 00 04 00 00 00 01 00 00 00", 11, false, 0, false},
        {"02 05 FA 00 04 00 00 00 01 00 00 00", 3, false, 0, false},
        {"02 05 FA 00 04 00 00 00 01 00 00 00", 0, false, 0, false},
        // A count beyond the buffer is not believed.
        {"02 05 FA 00 04 00 00 00 01 00 00 00", 13, false, 0, false},
    };
    for (const Case& c : cases) {
        StructInHeader parsed;
        EXPECT_EQ(ParseInHeader(Hex(c.psPacket), c.piGot, request, parsed), c.pfValid)
            << c.psPacket << " got " << c.piGot;
        EXPECT_EQ(parsed.piTransferSize, c.piTransferSize) << c.psPacket;
        EXPECT_EQ(parsed.pfEOM, c.pfEOM) << c.psPacket;
    }
}

} // namespace
