// Tests of the USBTMC message builders, the answer-header parser and the read's decisions over the
// answer packets, with golden byte vectors.
#include "usb/ModuleUSBTMC.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TestSupport::Hex;
using namespace ModuleUSBTMC;

// In each golden vector, bytes 4 to 7 hold the little-endian TransferSize, which counts the
// command plus the appended line end but not the alignment bytes. "*IDN?" has 5 bytes, so the size
// is 6. Header and data make 18 bytes, and two zero bytes bring the message to 20. "ABC" with its
// line end ends exactly on 16 and gets none.
TEST(ModuleUSBTMCTest, CommandMessagesCarryTheLineEndAndAlignToFourBytes) {
    struct Case {
        const char* psCommand;
        quint8 piTag;
        // Changes only the message ID, 7E instead of 01; size, line end and alignment follow the
        // same rules.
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
        // NextHeaderTag advances before it returns, so it is seeded with the tag before the wanted
        // one: 0 gives tag 1, 254 gives tag 255.
        quint8 last = static_cast<quint8>(c.piTag - 1);
        EXPECT_EQ(CommandMessage(c.psCommand, NextHeaderTag(last), c.pfVendorSpecific),
                  Hex(c.psMessage))
            << c.psCommand;
    }
}

TEST(ModuleUSBTMCTest, RequestAsksForAtMost1200000BytesWithoutTermChar) {
    // The request is built without a tag, which PutHeaderTag writes into it afterwards. The size
    // bytes 80 4F 12 00 are 0x00124F80, that is 1200000.
    QByteArray request = RequestMessage(false);
    quint8 last = 1;
    PutHeaderTag(request, NextHeaderTag(last));
    EXPECT_EQ(request, Hex("02 02 FD 00 80 4F 12 00 00 00 00 00"));
    QByteArray vendor = RequestMessage(true);
    // Goes on with the same counter, so this request carries tag 3 with its complement FC. Both
    // requests draw from one sequence whatever their message ID.
    PutHeaderTag(vendor, NextHeaderTag(last));
    EXPECT_EQ(vendor, Hex("7F 03 FC 00 80 4F 12 00 00 00 00 00"));
}

// The returned word holds the tag in its low byte and the complement in its high byte. Stored
// little-endian, 0xFE01 becomes the header bytes 01 FE.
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
    // The negative row needs a rule of its own: C++ remainders keep the sign, so a plain (4 - n %
    // 4) % 4 would give 1 for -5 instead of 0.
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
    // 36 is the 12 header bytes plus 24 bytes that follow. The parser reports the announced 21 and
    // leaves the 3 alignment bytes out of the size.
    ASSERT_TRUE(ParseInHeader(packet, 36, request, header));
    EXPECT_EQ(header.piTransferSize, 21);
    EXPECT_TRUE(header.pfEOM);

    struct Case {
        const char* psPacket;
        // Count of bytes the read reported, kept apart from the buffer's own size so that a row
        // can make the two disagree, as with 11 or 13 for a 12-byte packet.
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
        // A fresh header for each row, because the rejected rows also check that size and EOM
        // still read 0 and false after a failed parse.
        StructInHeader parsed;
        EXPECT_EQ(ParseInHeader(Hex(c.psPacket), c.piGot, request, parsed), c.pfValid)
            << c.psPacket << " got " << c.piGot;
        EXPECT_EQ(parsed.piTransferSize, c.piTransferSize) << c.psPacket;
        EXPECT_EQ(parsed.pfEOM, c.pfEOM) << c.psPacket;
    }
}

// One pass of a read: the packet it got (whole, or its first piGot bytes), the request it answers,
// and what the read does with it.
struct StructPass {
    const char* psPacket;
    qint32 piGot; // -1: the whole packet
    quint8 piTag; // tag of the request; 0: the pass sent none
    EnumReadPass peResult;
    // Where the data to store begin in the packet: 12 behind a header, 0 in a raw packet that
    // continues a transfer.
    qint32 piOffset;
    // Bytes to store from piOffset on, without alignment bytes or surplus; 0 when the pass stores
    // nothing.
    qint32 piLength;
    bool pfSpareRead;
    // Expected state.pfRequest after the pass. It must agree with the next row's piTag, since a
    // pass that follows true has to send a request and one that follows false must not.
    bool pfRequestNext;
    const char* psError;
};

struct StructReadCase {
    const char* psName;
    std::vector<StructPass> pauPasses;
    qint64 piStored;
    // Differs from piStored where bytes are dropped. A packet with a matching header adds only its
    // data, while a raw or unmatched packet adds all its bytes. In the raw case without EOM that
    // gives 4 + 4 + 1 = 9 received against 4 + 2 + 1 = 7 stored.
    qint64 piReceived;
    // Bounds both one announced TransferSize and the sum of the stored data. The last case sets
    // 10: each transfer of 8 is within it, but the second would bring the answer to 16 and fails.
    qint64 piAnswerSizeMax = 1000;
};

// For tag 0 the seed wraps to 255 and the request gets tag 1. The table uses 0 only for passes
// that continue a transfer.
QByteArray Request(quint8 tag) {
    QByteArray request = RequestMessage(false);
    quint8 last = static_cast<quint8>(tag - 1);
    PutHeaderTag(request, NextHeaderTag(last));
    return request;
}

constexpr auto kContinue = EnumReadPass::Continue;
constexpr auto kComplete = EnumReadPass::Complete;
constexpr auto kFailed = EnumReadPass::Failed;

// Drives TakePacket as a read would, one packet per pass, with the state carrying the open
// transfer, the totals and the need for a request from pass to pass.
TEST(ModuleUSBTMCTest, ReadPassesJudgeEachPacket) {
    const StructReadCase cases[] = {
        {"21 bytes with EOM and 3 alignment bytes",
         {{"02 02 FD 00 15 00 00 00 01 00 00 00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 "
           "51 52 53 54 55 00 00 00",
           -1, 2, kComplete, 12, 21, false, true, ""}},
         21,
         21},
        {"two transfers, the first without EOM",
         {{"02 02 FD 00 04 00 00 00 00 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, true,
           ""},
          {"02 03 FC 00 02 00 00 00 03 00 00 00 45 46 00 00", -1, 3, kComplete, 12, 2, false, true,
           ""}},
         6,
         6},
        {"a transfer completed by raw packets, the surplus dropped",
         {{"02 02 FD 00 06 00 00 00 01 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, false,
           ""},
          {"45 46 00 00", -1, 0, kComplete, 0, 2, false, false, ""}},
         6,
         8},
        {"a count beyond the packet is cut to the packet",
         {{"02 02 FD 00 08 00 00 00 01 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, false,
           ""},
          {"45 46 47 48", 100, 0, kComplete, 0, 4, false, false, ""}},
         8,
         8},
        {"raw packets of a transfer without EOM, then one spare read and the next request",
         {{"02 02 FD 00 06 00 00 00 00 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, false,
           ""},
          {"45 46 00 00", -1, 0, kContinue, 0, 2, true, true, ""},
          {"02 03 FC 00 01 00 00 00 01 00 00 00 47 00 00 00", -1, 3, kComplete, 12, 1, false, true,
           ""}},
         7,
         9},
        {"another tag: nothing stored, one spare read, the next request",
         {{"02 42 BD 00 04 00 00 00 01 00 00 00 41 42 43 44", -1, 2, kContinue, 0, 0, true, true,
           ""},
          {"02 03 FC 00 01 00 00 00 01 00 00 00 47 00 00 00", -1, 3, kComplete, 12, 1, false, true,
           ""}},
         1,
         17},
        {"only the counted bytes are judged: 11 of a header are none",
         {{"02 02 FD 00 04 00 00 00 01 00 00 00", 11, 2, kContinue, 0, 0, true, true, ""}},
         0,
         11},
        {"zero-length packet after a request with nothing stored: no answer, no spare read",
         {{"", 0, 2, kFailed, 0, 0, false, true, "Es wurde keine Antwort empfangen."}},
         0,
         0},
        {"zero-length packet after a request ends the answer stored so far",
         {{"02 02 FD 00 04 00 00 00 00 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, true,
           ""},
          {"", 0, 3, kComplete, 0, 0, false, true, ""}},
         4,
         4},
        {"zero-length packet inside a transfer",
         {{"02 02 FD 00 06 00 00 00 01 00 00 00 41 42 43 44", -1, 2, kContinue, 12, 4, false, false,
           ""},
          {"", 0, 0, kFailed, 0, 0, false, false,
           "Ein leeres Paket kam nach 4 von 6 angekündigten Bytes der Übertragung."}},
         4,
         4},
        {"an empty answer with EOM is no answer",
         {{"02 02 FD 00 00 00 00 00 01 00 00 00", -1, 2, kFailed, 0, 0, false, true,
           "Es wurde keine Antwort empfangen."}},
         0,
         0},
        {"negative TransferSize",
         {{"02 02 FD 00 FF FF FF FF 01 00 00 00", -1, 2, kFailed, 0, 0, false, true,
           "Die angekündigte TransferSize -1 liegt außerhalb von 0 bis 1000 Bytes."}},
         0,
         0},
        {"TransferSize beyond the bound",
         {{"02 02 FD 00 E9 03 00 00 01 00 00 00", -1, 2, kFailed, 0, 0, false, true,
           "Die angekündigte TransferSize 1001 liegt außerhalb von 0 bis 1000 Bytes."}},
         0,
         0},
        {"an answer beyond the bound",
         {{"02 02 FD 00 08 00 00 00 00 00 00 00 41 42 43 44 45 46 47 48", -1, 2, kContinue, 12, 8,
           false, true, ""},
          {"02 03 FC 00 08 00 00 00 01 00 00 00 41 42 43 44 45 46 47 48", -1, 3, kFailed, 0, 0,
           false, true, "Die Antwort ist größer als die erlaubten 10 Bytes."}},
         8,
         16,
         10},
    };
    for (const StructReadCase& c : cases) {
        // One state for all passes of a case. It must start out wanting a request, because the
        // first pass of each case has a tag.
        StructReadState state;
        qint32 n = 0;
        for (const StructPass& pass : c.pauPasses) {
            SCOPED_TRACE(testing::Message() << c.psName << ", pass " << n++);
            // Checks the row against the state before the packet is taken; going on after a
            // mismatch would judge the packet as the wrong kind of pass.
            ASSERT_EQ(state.pfRequest, pass.piTag != 0);
            const QByteArray packet = Hex(pass.psPacket);
            // A row may give a count larger than the packet, such as 100 for 4 bytes; TakePacket
            // has to cut it, and piReceived then grows by 4.
            const qint32 got = pass.piGot >= 0 ? pass.piGot : static_cast<qint32>(packet.size());
            const StructPacketStep step =
                TakePacket(state, packet, got, Request(pass.piTag), c.piAnswerSizeMax);
            EXPECT_EQ(step.peResult, pass.peResult);
            EXPECT_EQ(step.piOffset, pass.piOffset);
            EXPECT_EQ(step.piLength, pass.piLength);
            EXPECT_EQ(step.pfSpareRead, pass.pfSpareRead);
            EXPECT_EQ(state.pfRequest, pass.pfRequestNext);
            // The expected texts contain umlauts, so they are decoded as UTF-8 before the
            // comparison.
            EXPECT_EQ(step.psError, QString::fromUtf8(pass.psError));
        }
        // The test copies no data, so these totals show that TakePacket itself advances the state.
        EXPECT_EQ(state.piStored, c.piStored) << c.psName;
        EXPECT_EQ(state.piReceived, c.piReceived) << c.psName;
    }
}

TEST(ModuleUSBTMCTest, PassesThatNeverStoreDataEndTheRead) {
    // Transfers of 0 bytes without EOM: the 100th pass in a row without data fails.
    const QByteArray empty = Hex("02 02 FD 00 00 00 00 00 00 00 00 00");
    StructReadState state;
    // Starts at 1 and therefore makes 99 passes, which must all continue; the call after the loop
    // is the 100th.
    for (qint32 pass = 1; pass < ciPassesWithoutDataMax; ++pass) {
        ASSERT_EQ(TakePacket(state, empty, 12, Request(2), 1000).peResult, kContinue) << pass;
    }
    const StructPacketStep last = TakePacket(state, empty, 12, Request(2), 1000);
    EXPECT_EQ(last.peResult, kFailed);
    EXPECT_EQ(last.psError, "Nach 100 Durchläufen ohne Daten wird nicht weiter gelesen.");

    // A packet with data starts the count again.
    StructReadState counted;
    // Brings the count to 99, one short of failing, so that the data packet arrives at the last
    // possible moment.
    for (qint32 pass = 1; pass < ciPassesWithoutDataMax; ++pass) {
        TakePacket(counted, empty, 12, Request(2), 1000);
    }
    const QByteArray data = Hex("02 02 FD 00 01 00 00 00 00 00 00 00 41 00 00 00");
    EXPECT_EQ(TakePacket(counted, data, 16, Request(2), 1000).piLength, 1);
    EXPECT_EQ(counted.piPassesWithoutData, 0);
}

// The notice is given on the first pass without a request. A request pass neither uses it up nor
// makes it due again, so a later raw pass in the same state stays silent.
TEST(ModuleUSBTMCTest, RawNoticeComesOncePerRead) {
    StructReadState state;
    EXPECT_FALSE(TakeRawNotice(state)); // a request pass
    state.pfRequest = false;
    EXPECT_TRUE(TakeRawNotice(state));
    EXPECT_FALSE(TakeRawNotice(state));
    state.pfRequest = true;
    EXPECT_FALSE(TakeRawNotice(state));
    state.pfRequest = false;
    EXPECT_FALSE(TakeRawNotice(state));
}

// The distance is measured from the last reported count, not from multiples of 102400. The jump
// from 204800 to 600000 gives one report, and 600000 becomes the new base.
TEST(ModuleUSBTMCTest, ProgressComesEach102400ReceivedBytes) {
    struct Case {
        qint64 piReceived;
        bool pfDue;
        qint64 piLastReported;
    };
    const Case steps[] = {
        {100000, false, 0},     {102400, true, 102400}, {204799, false, 102400},
        {204800, true, 204800}, {600000, true, 600000}, {600001, false, 600000},
    };
    // Shared by all steps, so their order matters: each row relies on the piLastReported left by
    // the row before.
    StructReadState state;
    for (const Case& c : steps) {
        state.piReceived = c.piReceived;
        EXPECT_EQ(TakeProgress(state), c.pfDue) << c.piReceived;
        EXPECT_EQ(state.piLastReported, c.piLastReported) << c.piReceived;
    }
}

// The arguments are the present capacity, the size needed and the step. The capacity never
// shrinks, stays when the size just fits, and grows by several steps at once if needed: 3 * step +
// 1 gives 4 * step.
TEST(ModuleUSBTMCTest, AnswerCapacityGrowsByWholeSteps) {
    const qint64 step = 34000000;
    const qint64 cases[][3] = {
        {step, 42, step},
        {step, step, step},
        {step, step + 1, 2 * step},
        {2 * step, 2 * step + 1200000, 3 * step},
        {step, 3 * step + 1, 4 * step},
        {0, 1, step},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerCapacity(c[0], c[1], step), c[2]) << c[0] << " " << c[1];
    }
}

TEST(ModuleUSBTMCTest, BulkEndpointsAreAnOutAndAnInAddress) {
    struct Case {
        // Wider than an endpoint address on purpose: 0x181 has the low byte 0x81 and would pass if
        // it were narrowed before the check.
        qint32 piOut;
        qint32 piIn;
        bool pfValid;
    };
    const Case cases[] = {
        {0x02, 0x81, true},   {0x01, 0x8F, true},  {0x0F, 0x81, true},
        {0x02, 0x01, false}, // IN without the direction bit
        {0x82, 0x81, false}, // OUT with it
        {0x00, 0x81, false},  {0x02, 0x00, false}, {0x02, 0x80, false},
        {0x00, 0x00, false},  {0x10, 0x81, false}, {0x02, 0x90, false},
        {0x02, 0x181, false}, {-2, 0x81, false},
    };
    for (const Case& c : cases) {
        // Valid are 0x01 to 0x0F for OUT and 0x81 to 0x8F for IN; number 0 is the control
        // endpoint. A failure prints the addresses in decimal, so 0x81 appears as 129.
        EXPECT_EQ(BulkEndpointsValid(c.piOut, c.piIn), c.pfValid) << c.piOut << " " << c.piIn;
    }
}

} // namespace
