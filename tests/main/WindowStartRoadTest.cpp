// The screen-copy road end to end through the real transports: the VXI-11 test instrument on
// loopback and the libusb double, the commands in order, the picture, the log, the release.
#include "WindowStartFixture.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace MainTest;

namespace {

const QString kElapsed = QStringLiteral("^Die Bildschirmkopie wurde in \\d+[.,]\\d Sekunden "
                                        "empfangen\\.$");
const QString kNotSent = QStringLiteral("Fehler - Das SCPI-Kommando für das Abholen einer "
                                        "Bildschirmkopie konnte nicht gesendet werden.");
const QString kNotReceived =
    QStringLiteral("Fehler - Die Bildschirmkopie konnte nicht empfangen werden.");

QStringList Writes(const Instrument& instrument) {
    QStringList writes;
    for (const Instrument::StructCall& call : CallsOf(instrument, Procedure::DeviceWrite)) {
        writes << QString::fromUtf8(call.baData);
    }
    return writes;
}

} // namespace

TEST_F(WindowStartTest, LanCopyThreadedSendsTheQueryShowsThePictureAndFreesTheDevice) {
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    const QList<Instrument::StructCall> calls = poInstrument.Calls();
    const QList<Procedure> sequence = Sequence(calls);
    ASSERT_GE(sequence.size(), 4);
    EXPECT_EQ(sequence.first(), Procedure::CreateLink);
    EXPECT_EQ(sequence[1], Procedure::DeviceWrite);
    EXPECT_EQ(calls[1].baData, ":DISP:DATA?\n");
    EXPECT_EQ(calls[1].uFlags, Instrument::cuFlagEnd);
    EXPECT_EQ(sequence.last(), Procedure::DestroyLink);
    for (qsizetype i = 2; i + 1 < sequence.size(); i++) {
        EXPECT_EQ(sequence[i], Procedure::DeviceRead);
    }
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    EXPECT_TRUE(Window().ScreencopyReceived());
    EXPECT_TRUE(Window().btnSave()->isEnabled());
    EXPECT_TRUE(SamePixels(Window().Picture(),
                           ExpectedPicture(poInstrument.ScreenCopyBlock(), EnumColorMode::Normal)));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(kElapsed).match(log[0]).hasMatch()) << log[0].toStdString();
    // The buttons come back at the next progress tick.
    EXPECT_TRUE(WaitFor([this] { return Window().btnScreencopy()->isEnabled(); }, 2000));
    EXPECT_EQ(Window().prgScreencopy()->value(), 0);
}

TEST_F(WindowStartTest, LanCopyThreadedInEveryColourModeEqualsThePixelRule) {
    ActivateLan();
    const QByteArray block = poInstrument.ScreenCopyBlock();
    for (EnumColorMode mode :
         {EnumColorMode::Normal, EnumColorMode::BlackWhite, EnumColorMode::Gray,
          EnumColorMode::Invert, EnumColorMode::Brighten, EnumColorMode::GrayInvert}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Window().SetColorMode(mode);
        ASSERT_TRUE(CopyAndWait());
        EXPECT_EQ(Window().ColorMode(), mode);
        EXPECT_TRUE(SamePixels(Window().Picture(), ExpectedPicture(block, mode)));
        // A quiet re-decode of the kept answer in another mode.
        Window().SetColorMode(EnumColorMode::Normal);
        EXPECT_TRUE(SamePixels(Window().Picture(), ExpectedPicture(block, EnumColorMode::Normal)));
    }
    for (const QString& line : LogLines()) {
        EXPECT_TRUE(QRegularExpression(kElapsed).match(line).hasMatch()) << line.toStdString();
    }
}

TEST_F(WindowStartTest, LanCopyThreadedOfAnOscilloscopeWithAutoStopRunStopsAndRunsBeforeRelease) {
    ActivateLan();
    Window().SetOptions(false, true, false, false);
    ASSERT_TRUE(CopyAndWait());
    // The run command has had its whole exchange when the device became free.
    EXPECT_EQ(Writes(poInstrument), (QStringList{":STOP\n", ":DISP:DATA?\n", ":RUN\n"}));
    const QList<Procedure> sequence = Sequence(poInstrument.Calls());
    EXPECT_EQ(sequence.last(), Procedure::DestroyLink);
    EXPECT_EQ(sequence.count(Procedure::CreateLink), 3);
    EXPECT_EQ(sequence.count(Procedure::DestroyLink), 3);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
}

TEST_F(WindowStartTest, LanCopyThreadedFollowUpsByModelAndOptions) {
    struct Case {
        const char* identity;
        bool singleSweep, autoStopRun, unlock;
        QStringList writes;
    };
    const Case cases[] = {
        {"ZELVO,DSA815,DSA8A1,1.0",
         true,
         false,
         true,
         {":DISPlay:DATA?;:INIT:CONT 0;\n", ":INIT:CONT 1;\n", ":KEYB:KEYV ESC\n"}},
        {"ZELVO,DSA815,DSA8A1,1.0", false, true, false, {":DISPlay:DATA?\n"}},
        {"ZELVO,DS1104Z,DS1Z1,1.0", true, true, true, {":STOP\n", ":DISP:DATA?\n", ":RUN\n"}},
        {"ZELVO,MSO5074,MS5A1,1.0", false, false, true, {":DISP:DATA?\n"}},
        {"ZELVO,DP832,DP8A1,1.0", true, false, true, {":DISP:DATA?\n", ":SYSTem:LOCal\n"}},
        {"ZELVO,XYZ100,XY1,1.0", true, true, true, {":DISP:DATA?\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        ActivateLan(QString::fromUtf8(c.identity));
        Window().SetOptions(c.singleSweep, c.autoStopRun, c.unlock, false);
        ASSERT_TRUE(CopyAndWait());
        EXPECT_EQ(Writes(poInstrument), c.writes);
        EXPECT_EQ(Sequence(poInstrument.Calls()).last(), Procedure::DestroyLink);
        EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
    }
}

TEST_F(WindowStartTest, LanActivationThreadedOfAnUnknownModelLogsTheUnknownQuery) {
    Window().NewDeviceSelected(LanDevice(QStringLiteral("ZELVO,XYZ100,XY1,1.0")), false);
    EXPECT_EQ(LogLines(), (QStringList{
                              QString(60, u'-'),
                              "Fehler - Es wurde kein passendes Gerät in der Konfigurationsdatei "
                              "gefunden.",
                              "SCPI-Befehl für die Bildschirmkopie >:DISP:DATA?<",
                          }));
    EXPECT_EQ(DeviceKey(), "XY1");
    EXPECT_EQ(ModuleWork::puSelectedDevice.iTimeOutMilliseconds, ciTimeOut);
    EXPECT_TRUE(ModuleWork::pasDeviceIsSelected.isEmpty());
    EXPECT_EQ(Window().windowTitle(), "Zelvo Bildschirmkopie - XYZ100 (LAN)");
    EXPECT_EQ(ModuleWork::psDeviceTitle, " - XYZ100 (LAN)");
    EXPECT_TRUE(Window().btnScreencopy()->isEnabled());
    EXPECT_EQ(Window().lblIDN()->text(), "IDN: ZELVO - XYZ100 - XY1 - 1.0");
    EXPECT_EQ(Window().lblIP()->text(),
              QStringLiteral("IP-Adresse: 127.0.0.1  -  Port: %1  -  Netzwerkkarte: 127.0.0.1")
                  .arg(poInstrument.CorePort()));
}

TEST_F(WindowStartTest, ShippedResourcesThreadedKnowEveryFamilyAndStopAndRunAnOscilloscope) {
    QFile shipped(QStringLiteral(ZELVO_SOURCE_DIR "/resources/config.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    ModuleApp::poConfigResources = IniFile("shipped.ini", shipped.readAll());
    for (const char* identity :
         {"ZELVO,DS1104Z,DS1Z1,1.0", "ZELVO,MSO5074,MS5A1,1.0", "ZELVO,DSA815,DSA8A1,1.0",
          "ZELVO,DP832,DP8A1,1.0", "ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2"}) {
        SCOPED_TRACE(identity);
        Window().NewDeviceSelected(LanDevice(QString::fromUtf8(identity)), false);
        const QStringList log = LogLines();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[1], "SCPI-Befehl für die Bildschirmkopie >:DISP:DATA?<");
        for (const QString& line : log) {
            EXPECT_FALSE(line.startsWith("Fehler")) << line.toStdString();
        }
    }
    ActivateLan(QStringLiteral("ZELVO,DS1104Z,DS1Z1,1.0"));
    Window().SetOptions(false, true, false, false);
    ASSERT_TRUE(CopyAndWait());
    EXPECT_EQ(Writes(poInstrument), (QStringList{":STOP\n", ":DISP:DATA?\n", ":RUN\n"}));
    EXPECT_TRUE(Window().ScreencopyReceived());
}

TEST_F(WindowStartTest, LanCopyThreadedMovesTheProgressBarAndClampsIt) {
    // 1000 x 600 x 24 is larger than the bar's 1,152,079 bytes.
    ASSERT_TRUE(poInstrument.SetScreenCopySize(1000, 600));
    ActivateLan();
    Instrument::StructFault slow;
    slow.eFault = Fault::Stall;
    slow.eProcedure = Procedure::DeviceRead;
    slow.iParameter = 100;
    poInstrument.AddFault(slow);
    QList<qint32> values;
    Window().btnScreencopy()->click();
    ASSERT_TRUE(WaitFor(
        [&] {
            values << Window().prgScreencopy()->value();
            return !Window().DeviceHeld();
        },
        10000));
    qint32 highest = 0;
    qint32 moving = 0;
    for (qsizetype i = 1; i < values.size(); i++) {
        highest = std::max(highest, values[i]);
        moving += values[i] > values[i - 1] ? 1 : 0;
    }
    EXPECT_GE(moving, 2) << LogLines().join('\n').toStdString();
    EXPECT_EQ(highest, 65535);
    EXPECT_EQ(Window().prgScreencopy()->maximum(), 65535);
}

TEST_F(WindowStartTest, FaultsThreadedEndInTheirLogLineWithTheDeviceFreeAndTheOldPicture) {
    struct Case {
        const char* name;
        std::function<void(Instrument&)> arrange;
        QString line;
    };
    const Case cases[] = {
        {"link refused",
         [](Instrument& t) { AddFault(t, Fault::VXIError, Procedure::CreateLink, 3); }, kNotSent},
        {"stall mid-answer",
         [](Instrument& t) { AddFault(t, Fault::StallMidAnswer, Procedure::DeviceRead, 3000); },
         kNotReceived},
        {"close mid-answer",
         [](Instrument& t) { AddFault(t, Fault::CloseMidAnswer, Procedure::DeviceRead, 0); },
         kNotReceived},
        {"wrong block length",
         [](Instrument& t) {
             t.SetScreenCopyCommands({});
             t.SetAnswer(QStringLiteral(":DISP:DATA?"),
                         QByteArray("#800001000") + QByteArray(10, 'x'));
         },
         QStringLiteral("Fehler - Größenangabe: 1000 Bytes - Daten: 11 Bytes")},
        {"hostile bitmap header",
         [](Instrument& t) {
             QByteArray bitmap("BM");
             bitmap += QByteArray::fromHex("ffffff7f000000003600000028000000ffffff7fffffff7f"
                                           "010018000000000000000000");
             bitmap += QByteArray(64, '\xff');
             t.SetScreenCopyCommands({});
             t.SetAnswer(QStringLiteral(":DISP:DATA?"),
                         "#3" + QByteArray::number(bitmap.size()) + bitmap);
         },
         QStringLiteral("Fehler - The received data is not a valid bitmap format.")},
    };
    ActivateLan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.ClearFaults();
        poInstrument.SetScreenCopyCommands({QStringLiteral(":DISP:DATA?")});
        ASSERT_TRUE(CopyAndWait());
        const QImage before = Window().Picture();
        const QDateTime time = Window().PictureTime();
        ASSERT_FALSE(before.isNull());
        LogLines();
        QTest::qWait(20); // a later request has a later time
        c.arrange(poInstrument);
        ASSERT_TRUE(CopyAndWait());
        const QStringList log = LogLines();
        EXPECT_TRUE(log.contains(c.line)) << log.join('\n').toStdString();
        EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
        EXPECT_FALSE(ModuleWork::pfCancelTransfer);
        EXPECT_EQ(Window().Picture(), before);
        EXPECT_EQ(Window().PictureTime(), time);
        // The window goes on working.
        poInstrument.ClearFaults();
        poInstrument.SetScreenCopyCommands({QStringLiteral(":DISP:DATA?")});
        ASSERT_TRUE(CopyAndWait());
        EXPECT_GT(Window().PictureTime(), time);
        EXPECT_TRUE(QRegularExpression(kElapsed).match(LogLines().value(0)).hasMatch());
    }
}

TEST_F(WindowStartTest, EscapeThreadedCancelsTheRunningTransferWithinATimeOutSlice) {
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    const QImage before = Window().Picture();
    LogLines();
    Instrument::StructFault stall;
    stall.eFault = Fault::Stall;
    stall.eProcedure = Procedure::DeviceRead;
    stall.iParameter = 600;
    stall.iSkip = 2;
    poInstrument.AddFault(stall);
    ASSERT_TRUE(WaitFor([this] { return Window().btnScreencopy()->isEnabled(); }, 2000));
    poInstrument.ClearCalls();
    Window().btnScreencopy()->click();
    // create_link, device_write and three device_reads: the third read waits.
    ASSERT_TRUE(poInstrument.WaitForCalls(5, 5000));
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&Window(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    EXPECT_LT(clock.elapsed(), ciTimeOut + 500);
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains(kNotReceived)) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("ClassSendSCPI.SendVXIDeviceRead: Das Einlesen der Daten wurde vom "
                             "Benutzer abgebrochen."))
        << log.join('\n').toStdString();
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
    EXPECT_EQ(Window().Picture(), before);
}

TEST_F(WindowStartTest, DroppedRequestLeavesTheCancelFlagAndTheDeviceOfTheConsole) {
    ActivateLan();
    ModuleWork::DeviceIsUsed(DeviceKey(), true); // the console's transfer
    ModuleWork::pfCancelTransfer = true;         // and the user's stop of it
    Window().btnScreencopy()->click();
    EXPECT_TRUE(ModuleWork::pfCancelTransfer);
    EXPECT_FALSE(Window().TransferRunning());
    EXPECT_TRUE(poInstrument.Calls().isEmpty());
}

TEST_F(WindowStartTest, UsbActivationThreadedTakesAHostileIdentityMadeSafe) {
    const StructDevice device = UsbDevice("DS1054Z", "");
    const QByteArray answer = "\x1b[2JZELVO,\xe2\x80\xae"
                              "DS\x1b[31m,SN1,1.0\n";
    UsbApi().usbdouble_set_answer(0, "*IDN?", answer.constData(), static_cast<int>(answer.size()));
    Window().NewDeviceSelected(device, true);
    const QString safe = QStringLiteral("_[2JZELVO,_DS_[31m,SN1,1.0");
    EXPECT_TRUE(LogLines().contains(QStringLiteral("IDN >") + safe + QStringLiteral("<")));
    EXPECT_EQ(ModuleWork::puSelectedDevice.sIDN(), safe.toUtf8());
    EXPECT_EQ(ModuleWork::puSelectedDevice.sIDNModel(), QByteArray("_DS_[31m"));
}

TEST_F(WindowStartTest, UsbActivationThreadedLogsTheDeviceAndItsCapabilities) {
    const StructDevice device = UsbDevice("DS1054Z", "");
    Window().NewDeviceSelected(device, true);
    const QStringList log = LogLines();
    const QString line(60, u'-');
    const qsizetype block = log.indexOf("Ein USB-Gerät wurde ausgewählt:");
    ASSERT_EQ(block, 7) << log.join('\n').toStdString();
    // The command choice, then the identity query, then the device block.
    EXPECT_EQ(log.mid(0, 5),
              (QStringList{QString(60, u'-'), "SCPI-Befehl für die Bildschirmkopie >:DISP:DATA?<",
                           "SCPI-Befehl für die Bildschirmkopie mit Auto Stop/Run "
                           ">:STOP;:DISP:DATA?;:RUN<",
                           QString(60, u'-'), "IDN-Antwort vom USB-Gerät DS1054Z erhalten."}));
    EXPECT_TRUE(log[5].startsWith("IDN >") && log[5].endsWith("<")) << log[5].toStdString();
    EXPECT_EQ(log[block - 1], line);
    EXPECT_EQ(
        log.mid(block + 1, 13),
        (QStringList{"Product: DS1054Z", "Manufactur: Zelvo", "SerialNumber: ", "Vendor-ID: 5A45",
                     "Product-ID: 0588", "ReleaseNumber: 0000", "Bus: 1", "Port: 4", "USB488: True",
                     "InterfaceNumber: 0", "EndpointAddress Interrupt-Transfer In: 0x83",
                     "EndpointAddress Bulk-Transfer Out: 0x02",
                     "EndpointAddress Bulk-Transfer In: 0x81"}));
    EXPECT_EQ(log.value(block + 14), line);
    EXPECT_EQ(log.value(block + 15), "USBTMC Interface und Device Capabilties:");
    EXPECT_TRUE(log.value(block + 16).startsWith("Status: ")) << log.join('\n').toStdString();
    // An empty serial gives a key of the location, registered because the device is open.
    EXPECT_EQ(DeviceKey(), "USB:1:4:5A45:0588");
    EXPECT_EQ(ModuleWork::pasDeviceIsSelected, QStringList{"USB:1:4:5A45:0588"});
    EXPECT_EQ(ModuleWork::puSelectedDevice.iTimeOutMilliseconds, ciTimeOut);
    EXPECT_EQ(Window().windowTitle(), "Zelvo Bildschirmkopie - DS1054Z (USB)");
    EXPECT_TRUE(Window().btnScreencopy()->isEnabled());
}

TEST_F(WindowStartTest, UsbActivationOfADeviceThatDidNotOpenRegistersNothing) {
    StructDevice device = UsbDevice("DS1054Z", "DS1ZC1");
    device.fUSBOpen = false;
    device.ptrUSBHandle = nullptr;
    Window().NewDeviceSelected(device, false);
    EXPECT_EQ(DeviceKey(), "DS1ZC1");
    EXPECT_TRUE(ModuleWork::pasDeviceIsSelected.isEmpty());
    EXPECT_TRUE(Window().lblIDN()->text().startsWith("IDN: Zelvo - DS1054Z - DS1ZC1"));
}

TEST_F(WindowStartTest, UsbCopyThreadedSendsTheMessagesAndShowsThePicture) {
    Window().NewDeviceSelected(UsbDevice("DSA815", "DSA8A1234"), false);
    UsbApi().usbdouble_set_screen(0, ":DISPlay:DATA?", 800, 480);
    Window().SetOptions(true, false, true, false);
    LogLines();
    UsbApi().usbdouble_clear_calls();
    ASSERT_TRUE(CopyAndWait());
    EXPECT_EQ(UsbCommands(), (QStringList{"1 :DISPlay:DATA?;:INIT:CONT 0;", "1 :INIT:CONT 1;",
                                          "1 :KEYB:KEYV ESC"}))
        << UsbCommands().join('\n').toStdString();
    // Bulk-OUT: the query (MsgID 1), its Bulk-IN requests (MsgID 2), then the two follow-ups,
    // which read nothing.
    QString ids;
    for (int n = 0;; n++) {
        char header[1] = {0};
        if (UsbApi().usbdouble_out_message(n, header, 1) < 1) {
            break;
        }
        ids += QString::number(header[0]);
    }
    EXPECT_TRUE(QRegularExpression("^12+11$").match(ids).hasMatch()) << ids.toStdString();
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
    EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB("DSA8A1234"));
    EXPECT_TRUE(SamePixels(Window().Picture(),
                           ExpectedPicture(UsbAnswer(":DISPlay:DATA?"), EnumColorMode::Normal)));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(kElapsed).match(log[0]).hasMatch());
}

TEST_F(WindowStartTest, UsbCopyThreadedThatTimesOutKeepsThePictureAndFreesTheDevice) {
    Window().NewDeviceSelected(UsbDevice("DS1054Z", "DS1ZC1"), false);
    ASSERT_TRUE(CopyAndWait());
    const QImage before = Window().Picture();
    ASSERT_FALSE(before.isNull());
    LogLines();
    UsbApi().usbdouble_set_fault(USBDOUBLE_FAULT_TIMEOUT_IN, 5000, 1, 0);
    ASSERT_TRUE(CopyAndWait());
    EXPECT_TRUE(LogLines().contains(kNotReceived));
    EXPECT_EQ(Window().Picture(), before);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
}

TEST_F(WindowStartTest, CloseThreadedWhileAFollowUpRunsWaitsForIt) {
    ActivateLan();
    Window().SetOptions(false, true, false, false);
    Instrument::StructFault slowRun;
    slowRun.eFault = Fault::Stall;
    slowRun.eProcedure = Procedure::DeviceWrite;
    slowRun.iParameter = 500;
    slowRun.iSkip = 2; // STOP and the query pass, RUN waits
    poInstrument.AddFault(slowRun);
    Window().btnScreencopy()->click();
    // The query's completion sends RUN, whose write waits.
    ASSERT_TRUE(WaitFor([this] { return !Window().TransferRunning(); }, 5000));
    EXPECT_TRUE(Window().DeviceHeld());
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(DeviceKey()));
    // The device stays held: a close is refused and raises the quit flag, a request is dropped.
    EXPECT_FALSE(Window().close());
    EXPECT_TRUE(ModuleWork::pfCloseApp);
    Window()._mniScreencopyCopy_Action();
    EXPECT_EQ(Writes(poInstrument).count(":DISP:DATA?\n"), 1);
    // The window's end waits for the follow-up's exchange and frees the device.
    pwndStart.reset();
    EXPECT_EQ(Writes(poInstrument).last(), ":RUN\n");
    EXPECT_EQ(ModuleWorker::Running(), 0);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(DeviceKey()));
}

TEST_F(WindowStartTest, ActivationThreadedDuringACopyReleasesTheKeyTheCopyMarked) {
    ActivateLan();
    const QString first = DeviceKey();
    Instrument::StructFault slow;
    slow.eFault = Fault::Stall;
    slow.eProcedure = Procedure::DeviceRead;
    slow.iParameter = 300;
    slow.iCount = 1;
    poInstrument.AddFault(slow);
    Window().btnScreencopy()->click();
    Window().NewDeviceSelected(LanDevice(QStringLiteral("ZELVO,DS2202,DS2B9,1.0")), false);
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(first));
    EXPECT_FALSE(Window().btnScreencopy()->isEnabled());
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(first));
    EXPECT_TRUE(ModuleWork::pasDeviceIsUsed.isEmpty());
}

TEST_F(WindowStartTest, CopyButtonThreadedReturnsAfterASlowFollowUp) {
    ActivateLan();
    Window().SetOptions(false, true, false, false);
    Instrument::StructFault slowRun;
    slowRun.eFault = Fault::Stall;
    slowRun.eProcedure = Procedure::DeviceWrite;
    slowRun.iParameter = 600;
    slowRun.iSkip = 2;
    poInstrument.AddFault(slowRun);
    Window().btnScreencopy()->click();
    ASSERT_TRUE(WaitFor([this] { return !Window().TransferRunning(); }, 5000));
    QTest::qWait(300); // progress ticks while RUN is on its way
    EXPECT_FALSE(Window().btnScreencopy()->isEnabled());
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
    EXPECT_TRUE(WaitFor([this] { return Window().btnScreencopy()->isEnabled(); }, 1000));
    EXPECT_FALSE(Window().timProgressScreencopy()->isActive());
}
