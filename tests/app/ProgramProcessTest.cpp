// The program as a process: one instance per user, a stale lock taken over, the idle CPU use,
// the orderly quit on a signal.
#include "TestSupport.h"
#include "app/ModuleApp.h"
#include "config/ModuleAutoSelect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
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

    // Starts program (the build's one by default) with the test's environment; leak reports of
    // Qt's own go unreported.
    static void Start(QProcess& process, const QStringList& arguments = {},
                      const QString& program = QStringLiteral(ZELVO_PROGRAM)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("suppressions=" ZELVO_SOURCE_DIR "/tests/lsan.supp"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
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

// A program tree of its own whose resource file writes the automatic log file into a folder of
// the test, and the user settings of the test's data folder, removed afterwards.
class ProgramSignalTest : public ProgramProcessTest {
protected:
    void SetUp() override {
        ProgramProcessTest::SetUp();
        ASSERT_TRUE(pdirTree.isValid());
        const QString bin = pdirTree.filePath(QStringLiteral("bin"));
        const QString share = pdirTree.filePath(QStringLiteral("share/zelvo-bildschirmkopie"));
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(share) && QDir().mkpath(LogFolder()));
        psProgram = bin + QStringLiteral("/zelvo-bildschirmkopie");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO_PROGRAM), psProgram));
        QFile source(QFileInfo(QStringLiteral(ZELVO_PROGRAM)).absolutePath() +
                     QStringLiteral("/../share/zelvo-bildschirmkopie/config.ini"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray resources = source.readAll();
        resources.replace("\nPath=\n", "\nPath=" + LogFolder().toUtf8() + "\n");
        resources.replace("\nAutoSave=0\n", "\nAutoSave=1\n");
        ASSERT_TRUE(resources.contains("\nAutoSave=1\n"));
        WriteFile(share + QStringLiteral("/config.ini"), resources);
    }

    void TearDown() override {
        ProgramProcessTest::TearDown();
        QFile::remove(UserIni());
        for (const int socket : {piListener, piQueued}) {
            if (socket >= 0) {
                ::close(socket);
            }
        }
    }

    QString LogFolder() const { return pdirTree.filePath(QStringLiteral("log")); }

    static QString UserIni() {
        return TestSupport::DataHome() + QStringLiteral("/Zelvo/ZelvoBildschirmkopie/config.ini");
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The text of the one automatic log file, empty without exactly one.
    QByteArray LogFile() const {
        const QDir folder(LogFolder());
        const QStringList files = folder.entryList(QDir::Files);
        QFile file(files.size() == 1 ? folder.filePath(files.first()) : QString());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Settings that select an instrument at start whose address takes no connection: its
    // listening socket has a full accept queue, so the connect of the start-up check waits for
    // the check's whole time-out outside every transfer loop.
    void SelectAnUnreachableInstrumentAtStart() {
        piListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(piListener, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::listen(piListener, 0), 0);
        ASSERT_EQ(::getsockname(piListener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        puPort = ntohs(address.sin_port);
        // One connection that is never accepted fills the queue of a backlog of 0.
        piQueued = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(piQueued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_FALSE(ConnectPending());
        WriteFile(UserIni(), "[AutoSelect]\nAutoSelect=1\nInterface=LAN\nDeviceIP=127.0.0.1\n"
                             "DevicePort=" +
                                 QByteArray::number(puPort) +
                                 "\nLocalIP=127.0.0.1\nProduct=DS1104Z\nManufactur=ZELVO\n"
                                 "SerialNumber=DS1ZA123\n");
    }

    // True while a socket of this machine waits in SYN-SENT for the instrument's port.
    bool ConnectPending() const {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray remote =
            "0100007F:" + QByteArray::number(puPort, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[2] == remote && fields[3] == "02") {
                return true;
            }
        }
        return false;
    }

    // Starts the program tree and waits until the start-up check is connecting.
    void StartWithTheCheckConnecting() {
        Start(poFirst, {}, psProgram);
        ASSERT_TRUE(WaitForLock(poFirst));
        ASSERT_TRUE(TestSupport::ProcessEventsUntil([this] { return ConnectPending(); }, 10000))
            << "the start-up check never connected";
    }

    QTemporaryDir pdirTree;
    QString psProgram;
    int piListener = -1;
    int piQueued = -1;
    quint16 puPort = 0;
};

TEST_F(ProgramSignalTest, EachQuitSignalEndsInOrderWithZeroAndTheLogFile) {
    const std::pair<int, const char*> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : cases) {
        SCOPED_TRACE(name);
        QDir(LogFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(LogFolder()));
        Start(poFirst, {}, psProgram);
        ASSERT_TRUE(WaitForLock(poFirst));
        ASSERT_EQ(::kill(static_cast<pid_t>(poFirst.processId()), number), 0);
        ASSERT_TRUE(poFirst.waitForFinished(10000));
        EXPECT_EQ(poFirst.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(poFirst.exitCode(), 0);
        const QByteArray log = LogFile();
        EXPECT_TRUE(log.contains(QByteArray("Signal ") + name + " erhalten")) << log.constData();
        EXPECT_FALSE(QFile::exists(LockPath()));
    }
}

TEST_F(ProgramSignalTest, AQuitSignalDuringAStalledConnectJoinsTheWorkerWithinItsBound) {
    SelectAnUnreachableInstrumentAtStart();
    StartWithTheCheckConnecting();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(poFirst.processId()), SIGTERM), 0);
    ASSERT_TRUE(poFirst.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), ModuleAutoSelect::ciCheckTimeOut + 2000);
    EXPECT_EQ(poFirst.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(poFirst.exitCode(), 0);
    EXPECT_TRUE(LogFile().contains("Signal SIGTERM erhalten"));
}

TEST_F(ProgramSignalTest, ASecondSignalDuringTheQuitEndsAtOnce) {
    SelectAnUnreachableInstrumentAtStart();
    StartWithTheCheckConnecting();
    ASSERT_EQ(::kill(static_cast<pid_t>(poFirst.processId()), SIGTERM), 0);
    // The quit waits for the check's worker.
    ASSERT_FALSE(poFirst.waitForFinished(600));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(poFirst.processId()), SIGINT), 0);
    ASSERT_TRUE(poFirst.waitForFinished(5000));
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(poFirst.exitStatus(), QProcess::CrashExit);
}

} // namespace
