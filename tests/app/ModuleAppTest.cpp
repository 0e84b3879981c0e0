// Start-up and shut-down inside the test process: the debug switches, the order of the start-up
// lines and the close timer with a main window that refuses to close.
#include "ClassFifoFile.h"
#include "ClassVXI11Instrument.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "config/ModuleConfig.h"
#include "foundation/ModuleLog.h"
#include "lan/ClassSendSCPI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

using Instrument = ClassVXI11Instrument;

// Runs start-up and shut-down of ModuleApp inside the test process, from reading the debug
// switches through AppOpen and the instance lock to the close timer. The start-up tests replace
// the main-window factory and then read the log window to see in which order things happened. The
// close-timer tests start the timer, enter the event loop with exec and, once it has returned,
// compare ticks, close requests and elapsed time. Windows, lock, timer and tick counter are static
// members of ModuleApp, so a test works on shared state and not on an object of its own.
TEST(ModuleAppSwitchesTest, SwitchesAreFoundAnywhereInTheCommandLine) {
    struct Case {
        QStringList arguments;
        bool debugOut;
        bool debugHigh;
    };
    // A switch is matched as a piece of text with exact case: "a/DebugOutput" contains "/DebugOut"
    // and turns it on, while "/debugout" does not.
    const QList<Case> cases = {
        {{"prog"}, false, false},
        {{"prog", "/DebugHigh"}, false, true},
        {{"prog", "/DebugOut"}, true, false},
        {{"prog", "/DebugHigh", "x", "/DebugOut"}, true, true},
        {{"prog", "a/DebugOutput"}, true, false},
        {{"prog", "/debugout"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ModuleApp::StructDebugSwitches switches = ModuleApp::DebugSwitches(c.arguments);
        EXPECT_EQ(switches.fDebugOut, c.debugOut);
        EXPECT_EQ(switches.fDebugHigh, c.debugHigh);
    }
}

class ModuleAppTest : public ShellFixture {};

TEST_F(ModuleAppTest, StartUpOpensTheMainWindowAfterTheHiddenLogAndEndsWithTheDPILine) {
    // Fixes the language, because the expected log lines below are German.
    ModuleApp::pdelGetUserLanguage = [] { return QStringLiteral("de"); };
    QWidget* created = nullptr;
    ModuleApp::pdelCreateMainWindow = [&created] {
        // The position of this line in the log shows when the window was made: after the opening
        // line of the log and before the DPI line.
        ModuleLog::Write(QStringLiteral("Hauptfenster geöffnet"));
        created = new WindowStart();
        return created;
    };
    ModuleApp::AppOpen();
    WindowLog* log = ModuleApp::pwndLog;
    ASSERT_NE(log, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->isVisible());
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(ModuleWork::puShellCalls.pdelCreateMenuBar != nullptr);
    EXPECT_TRUE(ModuleWork::puShellCalls.pdelAppCloseTimerStart != nullptr);
    EXPECT_EQ(ModuleApp::psUserLanguage, QStringLiteral("de"));
    // Called by hand so that the written lines are in the text box before it is read, without
    // waiting for a timer.
    log->WriteTimer();
    const QStringList lines =
        log->txtLog()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Die Anzeige wird nach 1000 Zeilen gelöscht.")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Hauptfenster geöffnet")));
    EXPECT_TRUE(
        lines[2].endsWith(QStringLiteral("DPI-Aware aktiv: False - Skalierungsfaktor X/Y: 1/1")))
        << lines[2].toStdString();
    ModuleApp::AppClose();
    EXPECT_EQ(ModuleApp::poConfigResources, nullptr);
    EXPECT_EQ(ModuleApp::poConfigUser, nullptr);
}

TEST_F(ModuleAppTest, FifoAtTheUserFileStartsAtOnceWithDefaultsAndOneLogLine) {
    const QString userFile = ModuleConfig::UserConfigFilePath();
    // The folder has to exist before a fifo can be created in it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userFile).path()));
    const ClassFifoFile fifo(userFile);
    ModuleApp::pdelGetUserLanguage = [] { return QStringLiteral("de"); };
    QWidget* created = nullptr;
    ModuleApp::pdelCreateMainWindow = [&created] {
        created = new WindowStart();
        return created;
    };
    QElapsedTimer clock;
    clock.start();
    ModuleApp::AppOpen();
    // A blocking open of a fifo for reading waits until someone writes. The bound shows that
    // start-up did not get stuck there.
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->isVisible());
    WindowLog* log = ModuleApp::pwndLog;
    ASSERT_NE(log, nullptr);
    log->WriteTimer();
    const QStringList lines =
        log->txtLog()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The factory of this test writes nothing, so the line in the middle is the error about the
    // settings.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("Fehler - Die Benutzereinstellungen konnten nicht gelesen "
                                  "werden, es gelten die Voreinstellungen >" +
                                  userFile + "<"))
        << lines[1].toStdString();
    ModuleApp::AppClose();
}

TEST_F(ModuleAppTest, ASecondStartInTheSameUserSessionFindsTheLockTaken) {
    ASSERT_TRUE(ModuleApp::AppCheckInstance());
    // Moving the lock out keeps it held while pmxInstance is free, so the next call meets a taken
    // lock just as a second process would.
    std::unique_ptr<QLockFile> first = std::move(ModuleApp::pmxInstance);
    EXPECT_FALSE(ModuleApp::AppCheckInstance());
    // A failed attempt must not leave a lock object behind.
    EXPECT_EQ(ModuleApp::pmxInstance, nullptr);
    // Frees the lock while the object lives on, so the third attempt can succeed.
    first->unlock();
    EXPECT_TRUE(ModuleApp::AppCheckInstance());
}

TEST_F(ModuleAppTest, ThreadedTenthTickQuitsAfterTheWorkersHaveJoined) {
    Instrument instrument;
    QString reason;
    ASSERT_TRUE(instrument.Start({}, reason)) << reason.toStdString();
    Instrument::StructFault stall;
    stall.eFault = Instrument::EnumFault::Stall;
    stall.eProcedure = Instrument::EnumProcedure::DeviceRead;
    stall.iParameter = 8000;
    instrument.AddFault(stall);

    auto* main = new WindowStart();
    main->pfRefuseClose = true;
    main->pfRestartCloseTimer = true;
    main->show();
    // The main window refuses every close and asks for the close timer again, as the real one
    // does while its device is busy.
    ModuleWork::puShellCalls.pdelAppCloseTimerStart = &ModuleApp::AppCloseTimerStart;

    // A transfer blocked in a stalled read, and a worker that ends only after the tenth tick.
    auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(StructNetworkInterface{QStringLiteral("lo"), QStringLiteral("127.0.0.1"),
                                                QString(), QStringLiteral("255.0.0.0")},
                         QStringLiteral("127.0.0.1"), instrument.CorePort(), 10000);
    // Atomic because the transfer runs beside the test's own thread. It is captured by reference,
    // so it has to outlive the transfer.
    std::atomic<bool> completed{false};
    transport->BindReceivedComplete(
        main,
        [&completed](InterfaceSendSCPI&, std::shared_ptr<QByteArray>&, bool, bool receivedOk) {
            EXPECT_FALSE(receivedOk);
            completed = true;
        });
    transport->Send(QStringLiteral(":DISP:DATA?"), std::make_shared<QByteArray>(), true, false,
                    false, 1);
    std::atomic<bool> lateWorkerDone{false};
    ASSERT_TRUE(ModuleWorker::Start(
        [&lateWorkerDone] {
            // The wait of 300 ms further down uses up part of this sleep, so about 2300 ms remain
            // when the close timer starts. The lower bound of 2200 ms leaves 100 ms of slack.
            QThread::msleep(2600);
            lateWorkerDone = true;
        },
        [] {}));
    QTest::qWait(300); // the transfer now waits for its answer
    // Both the transfer and the late worker have to be running, otherwise the quit would have
    // nothing to wait for.
    ASSERT_EQ(ModuleWorker::Running(), 2);

    QElapsedTimer clock;
    clock.start();
    ModuleApp::AppCloseTimerStart();
    const int result = QCoreApplication::exec();
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ModuleApp::pcCloseTimerTicks, ModuleApp::ciCloseTimerTicks);
    // One close request for each tick. The window asks for the timer again on every refusal, and
    // that must not set the count back.
    EXPECT_EQ(main->piCloseRequests, ModuleApp::ciCloseTimerTicks);
    EXPECT_TRUE(lateWorkerDone);
    // Read right after exec has returned and before further events are handled, so the workers
    // were joined as part of the quit.
    EXPECT_EQ(ModuleWorker::Running(), 0);
    EXPECT_GE(elapsed, 2200); // the late worker ends about 2300 ms after the start
    EXPECT_LT(elapsed, 4000);
    // The completion may still be waiting in the event queue when exec returns. It is delivered
    // here, before the flag is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(completed);
    instrument.Stop();
}

TEST_F(ModuleAppTest, StartingTheCloseTimerTwiceKeepsOneTimerAndCountsOn) {
    auto* main = new WindowStart();
    main->pfRefuseClose = true;
    main->show();
    QElapsedTimer clock;
    clock.start();
    ModuleApp::AppCloseTimerStart();
    QPointer<QTimer> first = ModuleApp::ptimAppClose;
    // Fires inside the exec below, so the second start falls into a count that is already under
    // way.
    QTimer::singleShot(500, [] { ModuleApp::AppCloseTimerStart(); });
    const int result = QCoreApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ModuleWork::pfCloseApp);
    EXPECT_EQ(ModuleApp::ptimAppClose, first);
    // The timer is a child of the application object and is found by its name. A second start that
    // created another one would make this 2.
    EXPECT_EQ(
        QCoreApplication::instance()->findChildren<QTimer*>(QStringLiteral("ptimAppClose")).size(),
        1);
    EXPECT_FALSE(first->isActive());
    EXPECT_EQ(ModuleApp::pcCloseTimerTicks, 10);
    EXPECT_EQ(main->piCloseRequests, 10);
    // Ten ticks counted over both starts, not ten after the second.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 3500);
}

TEST_F(ModuleAppTest, AMainWindowThatClosesEndsTheRunOnTheFirstTick) {
    auto* main = new WindowStart();
    // With this attribute an accepted close destroys the window instead of only hiding it.
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    QElapsedTimer clock;
    clock.start();
    ModuleApp::AppCloseTimerStart();
    QCoreApplication::exec();
    EXPECT_EQ(ModuleApp::pcCloseTimerTicks, 1);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(ModuleAppTest, TicksWithoutAMainWindowOnlyCount) {
    ModuleApp::AppCloseTimerStart();
    // Stopped before an event loop can run, so the timer adds no tick of its own and the three
    // direct calls alone make up the count.
    ModuleApp::ptimAppClose->stop();
    for (qint32 i = 0; i < 3; i++) {
        ModuleApp::AppCloseTimerAction();
    }
    EXPECT_EQ(ModuleApp::pcCloseTimerTicks, 3);
}

} // namespace
