// The program as a process: one instance per user, a stale lock taken over, the idle CPU use.
#include "TestSupport.h"
#include "app/ModuleApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString LockPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') +
           ModuleApp::csInstanceLockName;
}

// The process id that the lock file names, or 0.
qint64 LockHolder() {
    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile lock(LockPath());
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

class ProgramProcessTest : public testing::Test {
protected:
    void SetUp() override { QFile::remove(LockPath()); }

    void TearDown() override {
        for (QProcess* process : {&poFirst, &poSecond}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        QFile::remove(LockPath());
    }

    // Starts the program with the test's environment; leak reports of Qt's own go unreported.
    static void Start(QProcess& process, const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("suppressions=" ZELVO_SOURCE_DIR "/tests/lsan.supp"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZELVO_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // Waits until process holds the lock.
    static bool WaitForLock(const QProcess& process) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (LockHolder() == process.processId()) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    QProcess poFirst;
    QProcess poSecond;
};

TEST_F(ProgramProcessTest, ASecondInstanceEndsAtOnceWithZeroAndLeavesTheFirstAlone) {
    Start(poFirst, {QStringLiteral("/DebugOut")});
    ASSERT_TRUE(WaitForLock(poFirst));
    QElapsedTimer clock;
    clock.start();
    Start(poSecond, {QStringLiteral("/DebugOut"), QStringLiteral("/DebugHigh")});
    ASSERT_TRUE(poSecond.waitForFinished(2000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(poSecond.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(poSecond.exitCode(), 0);
    // No window, no box, no line: even with debug output on, the second process writes nothing.
    EXPECT_EQ(poSecond.readAllStandardError(), QByteArray());
    EXPECT_EQ(poSecond.readAllStandardOutput(), QByteArray());
    QTest::qWait(300);
    EXPECT_EQ(poFirst.state(), QProcess::Running);
    EXPECT_EQ(LockHolder(), poFirst.processId());
}

TEST_F(ProgramProcessTest, TheLockOfAKilledInstanceIsTakenOver) {
    Start(poFirst);
    ASSERT_TRUE(WaitForLock(poFirst));
    poFirst.kill();
    ASSERT_TRUE(poFirst.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(LockPath()));
    Start(poSecond);
    ASSERT_TRUE(WaitForLock(poSecond));
    EXPECT_FALSE(poSecond.waitForFinished(1500));
    EXPECT_EQ(poSecond.state(), QProcess::Running);
}

// utime + stime of a process in seconds, from /proc/<pid>/stat.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(ProgramProcessTest, TheIdleProgramUsesLessThanOnePercentOfACore) {
    Start(poFirst);
    ASSERT_TRUE(WaitForLock(poFirst));
    QTest::qWait(2000);
    const double before = CpuSeconds(poFirst.processId());
    ASSERT_GE(before, 0);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(10000);
    const double used = CpuSeconds(poFirst.processId()) - before;
    const double share = used / (static_cast<double>(clock.elapsed()) / 1000.0);
    RecordProperty("IdleCpuPercent", QString::number(share * 100.0, 'f', 3).toStdString());
    std::printf("Idle CPU: %.3f %% of one core over %.1f s\n", share * 100.0,
                static_cast<double>(clock.elapsed()) / 1000.0);
    EXPECT_EQ(poFirst.state(), QProcess::Running);
    EXPECT_LT(share, 0.01);
}

} // namespace
