// Automatic repetition against the VXI-11 test instrument: copies per interval with busy ticks
// dropped, saving into a folder, the stop by Escape, and the cancel flag after a stop.
#include "WindowStartFixture.h"

#include "foundation/ModuleNetwork.h"
#include "lan/ClassSendSCPI.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace MainTest;

namespace {

qint32 Copies(const Instrument& instrument) {
    qint32 copies = 0;
    for (const Instrument::StructCall& call : CallsOf(instrument, Procedure::DeviceWrite)) {
        copies += call.baData == ":DISP:DATA?\n" ? 1 : 0;
    }
    return copies;
}

} // namespace

TEST_F(WindowStartTest, AutoThreadedAtOneSecondMakesACopyPerTick) {
    struct Case {
        const char* name;
        qint64 writeStallMs; // transfer time beyond the loopback's own
        qint32 expected;     // copies in 5 s
    };
    // The first copy starts at once; a slow transfer drops the ticks that find it running.
    const Case cases[] = {{"fast", 0, 5}, {"slower than the interval", 1300, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pwndStart.reset();
        poInstrument.ClearFaults();
        ModuleApp::poConfigUser->SetValue("LAN", "Timeout", "3000", true);
        ActivateLan();
        if (c.writeStallMs > 0) {
            Instrument::StructFault slow;
            slow.eFault = Fault::Stall;
            slow.eProcedure = Procedure::DeviceWrite;
            slow.iParameter = c.writeStallMs;
            poInstrument.AddFault(slow);
        }
        EXPECT_TRUE(Window()._mniScreencopyTime1_Action());
        EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Time", "-"), "1");
        Window().btnAuto()->click();
        EXPECT_TRUE(ModuleWork::pfScreencopyAuto);
        EXPECT_TRUE(Window().timAuto()->isActive());
        EXPECT_EQ(Window().timAuto()->interval(), 1000);
        QTest::qWait(5000 - 50);
        Window().btnAuto()->click(); // off: the running copy finishes normally
        EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
        EXPECT_FALSE(Window().timAuto()->isActive());
        ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
        const qint32 copies = Copies(poInstrument);
        EXPECT_GE(copies, c.expected - 1);
        EXPECT_LE(copies, c.expected + 1);
        // Never two exchanges at once: each link is destroyed before the next is created.
        const QList<Procedure> sequence = Sequence(poInstrument.Calls());
        qint32 open = 0;
        for (Procedure procedure : sequence) {
            open += procedure == Procedure::CreateLink ? 1 : 0;
            open -= procedure == Procedure::DestroyLink ? 1 : 0;
            EXPECT_LE(open, 1);
        }
        const QStringList log = LogLines();
        EXPECT_EQ(log.filter("Die Bildschirmkopie wurde in").size(), copies);
        EXPECT_TRUE(log.filter("Fehler").isEmpty()) << log.join('\n').toStdString();
    }
}

TEST_F(WindowStartTest, AutoThreadedSavesEveryCopyIntoTheFolderWithoutOverwriting) {
    FakeDialog dialog;
    const QString folder = ActivateLanSavingInto(dialog, "copies");
    EXPECT_EQ(Window().SaveFolder(), folder);
    // Saving waits for automatic mode: a single copy saves nothing.
    ASSERT_TRUE(CopyAndWait());
    EXPECT_TRUE(QDir(folder).isEmpty());
    LogLines();
    Window()._mniScreencopyTime0_Action();
    Window().btnAuto()->click();
    ASSERT_TRUE(WaitFor([&] { return QDir(folder).entryList(QDir::Files).size() >= 4; }, 20000));
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    // The PNGs are written off the UI thread; their log lines follow the writes.
    ModuleWork::WaitScreencopySaves();
    const QStringList log = LogLines();
    const QStringList saved = log.filter("Die autom. Bildschirmkopie wurde gespeichert >");
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), saved.size());
    EXPECT_EQ(files.size(), log.filter("Die Bildschirmkopie wurde in").size());
    const QImage expected = ExpectedPicture(poInstrument.ScreenCopyBlock(), EnumColorMode::Normal);
    QStringList numbers;
    for (const QString& file : files) {
        numbers << file.section('-', -1).section('.', 0, 0);
        EXPECT_TRUE(SamePixels(QImage(QDir(folder).filePath(file)), expected))
            << file.toStdString();
    }
    // The running numbers of one time stamp count 00, 01, …; a new second starts again at 00.
    EXPECT_TRUE(numbers.contains("00"));
    EXPECT_TRUE(numbers.contains("01")) << numbers.join(',').toStdString();
    // The toggle switches saving off without a dialog; the next choice asks again.
    Window()._mniScreencopySave_Action();
    EXPECT_FALSE(Window().SaveToFolder());
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::SelectFolder).size(), 1);
    Window()._mniScreencopySave_Action();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::SelectFolder).size(), 2);
    EXPECT_FALSE(Window().SaveToFolder()); // cancelled
}

// The folder removed while the mode runs: each copy then received logs the line of a file that
// could not be made, the mode goes on, and once the folder is back the copies are saved again.
TEST_F(WindowStartTest, AutoThreadedGoesOnThroughAVanishedFolderAndLogsEachLostCopy) {
    FakeDialog dialog;
    const QString folder = ActivateLanSavingInto(dialog, "copies");
    Window()._mniScreencopyTime0_Action();
    QStringList log;
    const auto logged = [&](const char* text) {
        log += LogLines();
        return log.filter(QString::fromUtf8(text)).size();
    };
    Window().btnAuto()->click();
    ASSERT_TRUE(WaitFor([&] { return QDir(folder).entryList(QDir::Files).size() >= 1; }, 20000));
    // A save being written meanwhile can make a file again: remove until the folder has gone.
    ASSERT_TRUE(WaitFor([&] { return QDir(folder).removeRecursively(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return logged("< konnte nicht erstellt werden.") >= 3; }, 20000));
    EXPECT_TRUE(ModuleWork::pfScreencopyAuto);
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WaitFor([&] { return QDir(folder).entryList(QDir::Files).size() >= 2; }, 20000));
    QTest::keyClick(&Window(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    ModuleWork::WaitScreencopySaves();
    log += LogLines();
    // Every copy received has its line: saved or lost, none goes without one.
    const qint32 received = log.filter("Die Bildschirmkopie wurde in").size();
    const qint32 saved = log.filter("Die autom. Bildschirmkopie wurde gespeichert >").size();
    const QStringList lost =
        log.filter(QRegularExpression("^Fehler - Die Datei >.*< konnte nicht erstellt werden\\.$"));
    EXPECT_GE(lost.size(), 3);
    EXPECT_GE(saved, 3);
    EXPECT_EQ(saved + lost.size(), received) << log.join('\n').toStdString();
    for (const QString& line : lost) {
        EXPECT_TRUE(line.contains(QDir::toNativeSeparators(folder) + "/")) << line.toStdString();
    }
}

TEST_F(WindowStartTest, EscapeThreadedStopsTheRepetitionAndCancelsWithinATimeOutSlice) {
    ActivateLan();
    Instrument::StructFault stall;
    stall.eFault = Fault::Stall;
    stall.eProcedure = Procedure::DeviceRead;
    stall.iParameter = 700;
    stall.iSkip = 1;
    poInstrument.AddFault(stall);
    Window().btnAuto()->click();
    // create_link, device_write and two device_reads: the second read waits.
    ASSERT_TRUE(poInstrument.WaitForCalls(4, 5000));
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    EXPECT_FALSE(Window().timAuto()->isActive());
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    EXPECT_LT(clock.elapsed(), ciTimeOut + 500);
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    EXPECT_TRUE(LogLines().contains("Fehler - Die Bildschirmkopie konnte nicht empfangen werden."));
    EXPECT_TRUE(Window().Picture().isNull());
    EXPECT_FALSE(Window().ScreencopyReceived());
    EXPECT_FALSE(Window().btnSave()->isEnabled());
}

TEST_F(WindowStartTest, StopThreadedWithNothingRunningLeavesTheNextSendAlone) {
    ActivateLan();
    Window()._mniScreencopyTime60_Action();
    Window().btnAuto()->click(); // the first copy at once, the next a minute later
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    Window().btnCancel()->click();
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    // A console-style command right after the stop.
    auto console = std::make_shared<ClassSendSCPI>();
    console->SetDevice(ModuleNetwork::GetNetworkInterfaceFromIP("127.0.0.1"), "127.0.0.1",
                       poInstrument.CorePort(), ciTimeOut);
    std::shared_ptr<QByteArray> answer;
    bool sendOk = false;
    bool receivedOk = false;
    console->SendSync("*IDN?", answer, true, sendOk, receivedOk, false);
    EXPECT_TRUE(sendOk);
    EXPECT_TRUE(receivedOk);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "ZELVO,DS1104Z,DS1ZA123,00.04.05\n");
}

TEST_F(WindowStartTest, AutoDoesNotStartWhileTheDeviceIsInUse) {
    ActivateLan();
    ModuleWork::DeviceIsUsed(DeviceKey(), true);
    Window().btnAuto()->click();
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    EXPECT_FALSE(Window().timAuto()->isActive());
    EXPECT_TRUE(poInstrument.Calls().isEmpty());
    // The console's transfer is the one a stop ends.
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_TRUE(ModuleWork::pfCancelTransfer);
}

TEST_F(WindowStartTest, AutoThreadedAsFastAsPossibleLetsCancelAndTheProgressTimerRun) {
    // Copies follow one another faster than the 200 ms progress period: the timer keeps running
    // through them, so the Cancel button comes on while the repetition runs.
    ActivateLan();
    EXPECT_TRUE(Window()._mniScreencopyTime0_Action());
    Window().btnAuto()->click();
    ASSERT_TRUE(WaitFor([this] { return Copies(poInstrument) >= 3; }, 5000));
    EXPECT_TRUE(WaitFor([this] { return Window().btnCancel()->isEnabled(); }, 1500));
    Window().btnAuto()->click();
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
}
