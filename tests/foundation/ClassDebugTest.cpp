// Tests of the debug channel: line format, kinds, nesting, switches and concurrent numbering.
#include "foundation/ClassDebug.h"

#include "TestSupport.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Runs body with stderr captured and returns the lines written.
template <typename F> QStringList Capture(F body) {
    testing::internal::CaptureStderr();
    body();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    // Splitting leaves an empty last entry after the final newline, and a single empty entry when
    // nothing was written. Removing it makes silence an empty list, which the switch test relies
    // on.
    QStringList lines = out.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Takes the digits before the first colon, so "100000:Inf: n" gives 100000.
qint64 Number(const QString& line) {
    return line.section(QLatin1Char(':'), 0, 0).toLongLong();
}
// Keeps all that follows the first colon, later colons included: "100000:Inf: n" gives "Inf: n".
QString Body(const QString& line) {
    return line.section(QLatin1Char(':'), 1);
}

// The switches are static, so each test starts with both on and leaves both off.
class ClassDebugTest : public testing::Test {
protected:
    void SetUp() override {
        ClassDebug::DebugOn();
        // Without the high switch the In, Out and thread kinds tested below would be dropped.
        ClassDebug::DebugHighOn();
        ClassDebug::pfWindowLog = false;
    }
    void TearDown() override {
        ClassDebug::DebugOff();
        ClassDebug::DebugHighOff();
    }
};

// Only a positive instance appears in brackets; 0 and -4 add nothing. The last two rows cast
// numbers outside the known kinds and expect an error line in place of the text, still with the
// instance 5 shown.
TEST_F(ClassDebugTest, KindsPrefixesInstanceAndUnknownKind) {
    struct Case {
        EnumDebug kind;
        qint32 instance;
        const char* expected;
    };
    const Case cases[] = {
        {EnumDebug::Err, 0, "Err: T"},
        {EnumDebug::Err, 3, "Err: [3].T"},
        {EnumDebug::Err, -4, "Err: T"},
        {EnumDebug::Tmp, 0, "Tmp: T"},
        {EnumDebug::Inf, 0, "Inf: T"},
        {EnumDebug::Spd, 0, "Spd: T"},
        {EnumDebug::Str, 0, "Str: T"},
        {EnumDebug::ViewClear, 0, "DBGVIEWCLEART"},
        {EnumDebug::ThrIn, 0, "Thr: >T"},
        {EnumDebug::ThrOut, 0, "Thr: <T"},
        {EnumDebug::End, 0, "End: T"},
        {EnumDebug::Scs, 0, "Scs: T"},
        {static_cast<EnumDebug>(12), 5, "Err: [5].ClassDebug.DebugOut: Falsche Parameter!"},
        {static_cast<EnumDebug>(-1), 0, "Err: ClassDebug.DebugOut: Falsche Parameter!"},
    };
    for (const Case& c : cases) {
        const QStringList lines = Capture([&] { ClassDebug::DebugOut("T", c.kind, c.instance); });
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(Body(lines[0]), QString::fromUtf8(c.expected)) << static_cast<int>(c.kind);
        EXPECT_TRUE(QRegularExpression("^\\d{5,}:").match(lines[0]).hasMatch())
            << lines[0].toStdString();
    }
}

// In prints at the old depth and then raises it, while Out lowers the depth first. So ">a" and
// "<c" stand at the same level and only "b" between them is indented.
TEST_F(ClassDebugTest, NestingIndentsAndNumbersConsecutively) {
    const QStringList lines = Capture([] {
        ClassDebug::DebugOut("a", EnumDebug::In, 0);
        ClassDebug::DebugOut("b", EnumDebug::Inf, 0);
        ClassDebug::DebugOut("c", EnumDebug::Out, 0);
        ClassDebug::DebugOut("d", EnumDebug::Inf, 0);
    });
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(Body(lines[0]), "In : >a");
    EXPECT_EQ(Body(lines[1]), "Inf: . b");
    EXPECT_EQ(Body(lines[2]), "Out: <c");
    EXPECT_EQ(Body(lines[3]), "Inf: d");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(Number(lines[i]), Number(lines[0]) + i);
    }
}

// The 21st In is printed at depth 20 and still gets its full 40 characters of indent; the 22nd, at
// depth 21, gets the same indent plus the mark. The 22 Outs bring the depth back, so the last line
// has no indent.
TEST_F(ClassDebugTest, DeepNestingIsCappedWithMark) {
    const QString forty = QString(". ").repeated(20);
    const QStringList lines = Capture([] {
        for (int i = 0; i < 22; ++i) {
            ClassDebug::DebugOut("n", EnumDebug::In, 0);
        }
        ClassDebug::DebugOut("T", EnumDebug::Inf, 0);
        for (int i = 0; i < 22; ++i) {
            ClassDebug::DebugOut("x", EnumDebug::Out, 0);
        }
    });
    ASSERT_EQ(lines.size(), 45);
    EXPECT_EQ(Body(lines[20]), "In : " + forty + ">n");
    EXPECT_EQ(Body(lines[21]), "In : " + forty + "~ >n");
    EXPECT_EQ(Body(lines[22]), "Inf: " + forty + "~ T");
    EXPECT_EQ(Body(lines[44]), "Out: <x");
}

// The depth goes to -1 with the lone Out and back to 0 with the In, so both Inf lines stay without
// indent.
TEST_F(ClassDebugTest, NegativeNestingShowsNoIndentUntilRaisedAgain) {
    const QStringList lines = Capture([] {
        ClassDebug::DebugOut("o", EnumDebug::Out, 0);
        ClassDebug::DebugOut("i", EnumDebug::Inf, 0);
        ClassDebug::DebugOut("in", EnumDebug::In, 0);
        ClassDebug::DebugOut("i", EnumDebug::Inf, 0);
    });
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(Body(lines[1]), "Inf: i");
    EXPECT_EQ(Body(lines[3]), "Inf: i"); // back at depth 0
}

// Dropped calls must leave no trace: neither the depth nor the line number may move, or the
// numbers would show gaps.
TEST_F(ClassDebugTest, SwitchesGateOutputAndCounters) {
    ClassDebug::DebugHighOff();
    const QStringList high = Capture([] {
        ClassDebug::DebugOut("a", EnumDebug::In, 0);
        ClassDebug::DebugOut("b", EnumDebug::ThrIn, 0);
        ClassDebug::DebugOut("c", EnumDebug::Err, 0);
        ClassDebug::DebugOut("d", EnumDebug::Err, 0);
    });
    ASSERT_EQ(high.size(), 2);
    EXPECT_EQ(Body(high[0]), "Err: c"); // the dropped In did not indent
    EXPECT_EQ(Number(high[1]), Number(high[0]) + 1);

    ClassDebug::DebugOff();
    EXPECT_TRUE(Capture([] { ClassDebug::DebugOut("x", EnumDebug::Err, 0); }).isEmpty());
    ClassDebug::DebugOn();
    const QStringList after = Capture([] { ClassDebug::DebugOut("y", EnumDebug::Err, 0); });
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(Number(after[0]), Number(high[1]) + 1); // the silent call took no number
}

// The constructor writes the static switches, so the second object overrides what the first one
// set, and the values outlast the inner block.
TEST_F(ClassDebugTest, ConstructorSetsSwitches) {
    {
        ClassDebug debug(true, false);
        EXPECT_TRUE(ClassDebug::IsDebugOn());
        EXPECT_FALSE(ClassDebug::IsDebugHigh());
    }
    ClassDebug debug(false, true);
    EXPECT_FALSE(ClassDebug::IsDebugOn());
    EXPECT_TRUE(ClassDebug::IsDebugHigh());
}

// Lines must appear in the order of their numbers, so taking a number and writing its line has to
// be one step under a lock; otherwise two threads could swap lines or tear them.
TEST_F(ClassDebugTest, ThreadedWritersGetDistinctConsecutiveNumbers) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const QStringList lines = Capture([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    ClassDebug::DebugOut(QString("t%1").arg(t), EnumDebug::Inf, 0);
                }
            });
        }
        // All threads must have ended before Capture reads stderr, or lines would be missing.
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (int i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(Number(lines[i]), Number(lines[0]) + i) << lines[i].toStdString();
    }
}

// The counter runs on from earlier tests, so the start is unknown; 100001 lines reach 100000 even
// from 0.
TEST_F(ClassDebugTest, NumberGrowsPastFiveDigits) {
    const QStringList lines = Capture([] {
        for (int i = 0; i < 100001; ++i) {
            ClassDebug::DebugOut("n", EnumDebug::Inf, 0);
        }
    });
    const QString last = lines.last();
    EXPECT_GE(Number(last), 100000);
    // Past five digits the number stands without padding or truncation.
    EXPECT_EQ(last.section(':', 0, 0).size(), QString::number(Number(last)).size());
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [](const QString& l) { return Number(l) == 100000; });
    // The assertion guards the dereference below. The line is found only if the counter had not
    // passed 100000 before this test.
    ASSERT_NE(at, lines.end());
    EXPECT_TRUE(at->startsWith("100000:Inf: n"));
}

} // namespace
