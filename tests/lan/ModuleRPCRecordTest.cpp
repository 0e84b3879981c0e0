// Tests of the record-marking steps with golden byte vectors: joining, marks split anywhere, the
// record's end, the bound, and the growth rule of buffers.
#include "lan/ModuleRPCRecord.h"

#include "TestSupport.h"

#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ModuleRPC::EnumRecordStep;
using ModuleRPC::StructRecordRead;

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The result of one Feed() run. iUsed counts the input bytes taken, marks included, so it can be
// less than the input when the record ends early.
struct StructFed {
    QByteArray baRecord;
    qint64 iUsed = 0;
    EnumRecordStep eStep = EnumRecordStep::More;
    StructRecordRead uState;
    QList<EnumRecordStep> aeSteps;
};

// Feeds input in pieces of piece bytes (0: whole) until the record ends or is refused.
StructFed Feed(const QByteArray& input, qint64 piece, qint64 recordMax) {
    StructFed fed;
    // Four bytes are kept free at the front for the mark of the joined record; RecordFinish()
    // fills them in once the total length is known.
    fed.baRecord = QByteArray(ModuleRPC::kRPCRecordMarkSize, '\0');
    const qint64 size = piece < 1 ? input.size() : piece;
    while (fed.iUsed < input.size()) {
        // A view into input, not a copy; the last piece is cut to the bytes that remain.
        const QByteArrayView chunk(input.constData() + fed.iUsed,
                                   std::min(size, input.size() - fed.iUsed));
        // The position moves by the count returned, not by the size of the chunk, so bytes not
        // taken are offered again. A call must therefore take at least one byte or end the record,
        // or this loop would not finish.
        fed.iUsed += ModuleRPC::RecordFeed(fed.uState, fed.baRecord, chunk, recordMax, fed.eStep);
        fed.aeSteps << fed.eStep;
        if (fed.eStep == EnumRecordStep::Complete || fed.eStep == EnumRecordStep::TooLarge) {
            break;
        }
    }
    // A refused or unfinished record keeps its zero mark, which is why such rows give no expected
    // record.
    if (fed.eStep == EnumRecordStep::Complete) {
        ModuleRPC::RecordFinish(fed.baRecord);
    }
    return fed;
}

TEST(ModuleRPCRecordTest, JoinsGoldenRecordsWhateverThePieces) {
    struct Case {
        const char* name;
        QByteArray baInput;
        // The bound counts the 4-byte mark of every fragment, not just the joined data: two
        // fragments of 4 bytes need 4 + 4 + 4 + 4 = 16 and are refused at 15, although the joined
        // record would have 12 bytes.
        qint64 iRecordMax;
        EnumRecordStep eStep;
        QByteArray baRecord; // the joined record when complete
        qint64 iUsed;
        // Counts finished fragments: empty ones are included, while a fragment refused at its mark
        // or still being read is not.
        qint32 iFragments;
    };
    // The top bit of a mark means last fragment, the other 31 bits are the length. In "two
    // fragments" 5 + 7 = 12 bytes are joined under the mark 8000000c, and 4 + 5 + 4 + 7 = 20 are
    // used. The refused rows stop right after the offending mark, before its data: ffffffff
    // announces 2147483647 bytes and just 4 are used.
    const std::vector<Case> cases = {
        {"one fragment", Hex("80000005") + "ABCDE", 100, EnumRecordStep::Complete,
         Hex("80000005") + "ABCDE", 9, 1},
        {"two fragments", Hex("00000005") + "ABCDE" + Hex("80000007") + "fghijkl", 100,
         EnumRecordStep::Complete, Hex("8000000c") + "ABCDEfghijkl", 20, 2},
        {"empty last fragment", Hex("00000005") + "ABCDE" + Hex("80000000"), 100,
         EnumRecordStep::Complete, Hex("80000005") + "ABCDE", 13, 2},
        {"only an empty last fragment", Hex("80000000"), 100, EnumRecordStep::Complete,
         Hex("80000000"), 4, 1},
        {"empty fragments between",
         Hex("00000000") + Hex("00000002") + "ab" + Hex("00000000") + Hex("80000001") + "c", 100,
         EnumRecordStep::Complete, Hex("80000003") + "abc", 19, 4},
        {"the next record stays unread", Hex("80000002") + "hi" + Hex("80000001") + "x", 100,
         EnumRecordStep::Complete, Hex("80000002") + "hi", 6, 1},
        {"exactly at the bound", Hex("80000004") + "abcd", 8, EnumRecordStep::Complete,
         Hex("80000004") + "abcd", 8, 1},
        {"one fragment beyond the bound",
         Hex("80000005") + "abcde",
         8,
         EnumRecordStep::TooLarge,
         {},
         4,
         0},
        {"fragments beyond the bound in sum",
         Hex("00000004") + "abcd" + Hex("80000004") + "efgh",
         15,
         EnumRecordStep::TooLarge,
         {},
         12,
         1},
        {"huge length announced",
         Hex("ffffffff") + "abc",
         1000,
         EnumRecordStep::TooLarge,
         {},
         4,
         0},
        {"record not yet complete",
         Hex("00000003") + "abc" + Hex("8000"),
         100,
         EnumRecordStep::More,
         {},
         9,
         1},
    };
    for (const Case& c : cases) {
        // Pieces of 1, 2 and 3 bytes split the 4-byte mark itself, 5 lets one piece hold the end
        // of a mark and the start of its data, and 0 gives the input whole. The results must not
        // depend on the piece.
        for (const qint64 piece : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            const StructFed fed = Feed(c.baInput, piece, c.iRecordMax);
            EXPECT_EQ(fed.eStep, c.eStep);
            EXPECT_EQ(fed.iUsed, c.iUsed);
            EXPECT_EQ(fed.uState.iFragments, c.iFragments);
            if (c.eStep == EnumRecordStep::Complete) {
                EXPECT_EQ(fed.baRecord.toHex(), c.baRecord.toHex());
            }
        }
    }
}

TEST(ModuleRPCRecordTest, StepsSayWhereTheNextBytesGo) {
    StructRecordRead state;
    EXPECT_TRUE(ModuleRPC::RecordInMark(state));
    EXPECT_EQ(ModuleRPC::RecordBytesWanted(state), 4);
    const QByteArray mark = Hex("00000006");
    // Three of four mark bytes leave the length unknown, so one more byte is wanted and the state
    // stays inside the mark.
    EXPECT_EQ(ModuleRPC::RecordTakeMark(state, mark.constData(), 3, 100), EnumRecordStep::More);
    EXPECT_EQ(ModuleRPC::RecordBytesWanted(state), 1);
    // The mark is now complete, yet the step is More, because its 6 data bytes are still due.
    EXPECT_EQ(ModuleRPC::RecordTakeMark(state, mark.constData() + 3, 1, 100), EnumRecordStep::More);
    EXPECT_FALSE(ModuleRPC::RecordInMark(state));
    EXPECT_EQ(ModuleRPC::RecordBytesWanted(state), 6);
    // RecordTakeData() gets a count and no bytes: the caller has stored the data itself, and the
    // state merely keeps track.
    EXPECT_EQ(ModuleRPC::RecordTakeData(state, 4), EnumRecordStep::More);
    EXPECT_EQ(ModuleRPC::RecordBytesWanted(state), 2);
    // The mark had no last-fragment bit, so the end of its data leads back to a new mark and not
    // to Complete.
    EXPECT_EQ(ModuleRPC::RecordTakeData(state, 2), EnumRecordStep::FragmentDone);
    EXPECT_TRUE(ModuleRPC::RecordInMark(state));
    EXPECT_EQ(ModuleRPC::RecordBytesWanted(state), 4);
    const QByteArray last = Hex("80000001");
    EXPECT_EQ(ModuleRPC::RecordTakeMark(state, last.constData(), 4, 100), EnumRecordStep::More);
    EXPECT_EQ(ModuleRPC::RecordTakeData(state, 1), EnumRecordStep::Complete);
    // Marks are part of the size: 4 + 6 for the first fragment and 4 + 1 for the second make 15.
    EXPECT_EQ(state.iRecordSize, 15);
    EXPECT_EQ(state.iFragments, 2);
}

TEST(ModuleRPCRecordTest, BuffersGrowInStepsNeverBeyondTheBound) {
    constexpr qint64 kStep = 34000000;
    constexpr qint64 kBound = 4 * kStep;
    struct Case {
        qint64 iCapacity;
        qint64 iNeeded;
        qint64 iStep;
        qint64 iBound;
        qint64 iGrown;
    };
    // The result is never below the need or above the bound. From kBound - 10 a full step would
    // give 169999990, so it is cut to 136000000.
    const std::vector<Case> cases = {
        {120, 100, 10, 1000, 120},       // fits: unchanged
        {120, 120, 10, 1000, 120},       // fits exactly
        {0, 1, 120000, 1000000, 120000}, // one step
        {kStep, kStep + 1, kStep, kBound, 2 * kStep},
        {3 * kStep, 3 * kStep + 1, kStep, kBound, kBound},
        {kBound - 10, kBound, kStep, kBound, kBound}, // the last step is cut at the bound
        {0, 50, 10, 100, 50},                         // a need beyond one step
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleRPC::GrownCapacity(c.iCapacity, c.iNeeded, c.iStep, c.iBound), c.iGrown)
            << c.iCapacity << " " << c.iNeeded;
    }
    // An endless answer in pieces of 120000 bytes: every capacity it passes is a step, the last
    // one the bound.
    qint64 capacity = kStep;
    qint64 size = 0;
    QList<qint64> capacities;
    // The condition keeps the need within the bound, so the loop ends after 1133 pieces with
    // 135960000 bytes.
    while (size + 120000 <= kBound) {
        const qint64 grown = ModuleRPC::GrownCapacity(capacity, size + 120000, kStep, kBound);
        // Notes a capacity just when it changes. The first change comes with piece 284, which
        // needs 34080000 bytes and lifts 34000000 to 68000000; 1133 pieces cause three
        // enlargements in all.
        if (grown != capacity) {
            capacities << grown;
        }
        capacity = grown;
        size += 120000;
    }
    EXPECT_EQ(capacities, (QList<qint64>{2 * kStep, 3 * kStep, kBound}));
}

} // namespace
