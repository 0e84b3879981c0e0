// The main window's life: its options at Open, libusb, the information rows and title in every
// language, the automatic selection one second after Open, and the ordered close or refusal.
#include "WindowStartFixture.h"

#include "config/ModuleAutoSelect.h"
#include "usb/ModuleUSBSelect.h"

#include <QCloseEvent>
#include <QDir>
#include <QProcess>
#include <QTest>

using namespace MainTest;

namespace {

// A window that refuses to close, as the console does while it sends.
class RefusingWindow : public QWidget {
protected:
    // An ignored close event makes QWidget::close() return false and leaves the widget visible,
    // which is how a window vetoes the closing of the main window.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Joins the three parts unchanged and appends a fixed fourth field, so case and blanks reach the
// comparison as given: "zelvo", " DS1104Z " and "DS1ZA123" become "zelvo, DS1104Z ,DS1ZA123,1.0".
QString Identity(const char* company, const char* model, const char* serial) {
    return QString::fromLatin1(company) + u',' + QString::fromLatin1(model) + u',' +
           QString::fromLatin1(serial) + QStringLiteral(",1.0");
}

} // namespace

// Adds a counter for requested close timers and readers for the call log of the USB double to the
// base fixture. A test that touches the double without UsbDevice() must set pfUsb itself, because
// TearDown resets the double only when that flag is set.
class WindowStartLifeTest : public WindowStartTest {
protected:
    void SetUp() override {
        WindowStartTest::SetUp();
        // The base SetUp empties puShellCalls, so the hook has to be installed after it. It merely
        // counts and starts no timer, so a test that needs the repeated close has to drive it
        // through CloseWithTimer. The captured this stays valid because TearDown clears the hooks
        // again.
        ModuleWork::puShellCalls.pdelAppCloseTimerStart = [this] { piCloseTimerStarts++; };
    }

    // The double's call log, one call per element.
    QStringList UsbCalls() {
        // Dropping the empty parts removes the piece after a final line break, so the size of the
        // list equals the number of logged calls.
        return QString::fromUtf8(UsbApi().usbdouble_calls()).split('\n', Qt::SkipEmptyParts);
    }

    // Index of the first call of function at or after from; -1 when there is none.
    static qint32 CallIndex(const QStringList& calls, const char* function, qint32 from = 0) {
        for (qint32 i = from; i < calls.size(); i++) {
            // The opening bracket is part of the match, so that a search for "libusb_close" does
            // not stop at a longer function name that begins the same way.
            if (calls[i].startsWith(QString::fromLatin1(function) + u'(')) {
                return i;
            }
        }
        return -1;
    }

    // Closes the window as the shell's close timer does: every 200 ms, ten ticks at most. The
    // milliseconds until the window was closed, -1 when it never was.
    qint64 CloseWithTimer() {
        QElapsedTimer clock;
        clock.start();
        // An idle window closes at the first attempt, and then neither the flag nor the timer is
        // expected.
        if (Window().close()) {
            return clock.elapsed();
        }
        // A refusal because of running work must leave the close pending: the flag is set and the
        // shell was asked for its timer exactly once, however many ticks follow.
        EXPECT_TRUE(ModuleWork::pfCloseApp);
        EXPECT_EQ(piCloseTimerStarts, 1);
        for (qint32 tick = 0; tick < 10; tick++) {
            // qWait keeps the event loop running between the attempts, so completions that a
            // worker queued for the main thread can arrive. A plain sleep would hold them back.
            QTest::qWait(200);
            if (Window().close()) {
                return clock.elapsed();
            }
        }
        return -1;
    }

    // Writes the pairs into the [AutoSelect] section of the user file in place at the moment of
    // the call. Keys left from an earlier case stay, so the callers pass the full set again or
    // replace the whole file. Call it before Window(), so the settings are there when the
    // selection timer fires.
    void SetAutoSelect(const QList<std::pair<const char*, QString>>& values) {
        for (const auto& [key, value] : values) {
            ModuleApp::poConfigUser->SetValue("AutoSelect", QString::fromLatin1(key), value, true);
        }
    }

    // Starts at 0 in each test, since GoogleTest builds a new fixture object for every test.
    qint32 piCloseTimerStarts = 0;
};

// Runs one window per case on a freshly written options file and compares its getters with the
// expected values. The cases cover missing keys, valid values, values beyond both ends and text in
// place of a number.
TEST_F(WindowStartLifeTest, OpenRestoresEveryScreencopyOption) {
    struct Case {
        const char* name;
        QByteArray section;
        bool singleSweep, autoStopRun, unlock, clipboard, group;
        qint32 scale, colour, time;
    };
    // Scale and ColorMode accept 1 to 6 and fall back to 1, Time accepts 0 to 9 and falls back to
    // 0. So Scale=7 reads 1, while Scale=6 stays 6. A switch is on for any number but zero, as
    // SingleSweep=2 shows. DeviceGroup differs by cause: a missing key means on, but the text
    // "abc" means off.
    const Case cases[] = {
        {"no section", "", false, false, false, false, true, 1, 1, 0},
        {"every option",
         "[Screencopy]\nSingleSweep=2\nAutoStopRun=1\nUnlockDevice=1\n"
         "CopyToClipboard=1\nScale=4\nColorMode=4\nDeviceGroup=0\nTime=9\n",
         true, true, true, true, false, 4, 4, 9},
        {"out of range", "[Screencopy]\nScale=7\nColorMode=0\nTime=10\nDeviceGroup=abc\n", false,
         false, false, false, false, 1, 1, 0},
        {"six and below zero", "[Screencopy]\nScale=6\nColorMode=6\nTime=-1\nSingleSweep=x\n",
         false, false, false, false, true, 6, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Window() builds a window only when none exists, so the old one must go first. Otherwise
        // the getters would still show the options of the previous case.
        pwndStart.reset();
        ModuleApp::poConfigUser = IniFile("options.ini", c.section);
        WindowStart& window = Window();
        EXPECT_EQ(window.SingleSweep(), c.singleSweep);
        EXPECT_EQ(window.AutoStopRun(), c.autoStopRun);
        EXPECT_EQ(window.UnlockDevice(), c.unlock);
        EXPECT_EQ(window.Clipboard(), c.clipboard);
        EXPECT_EQ(window.DeviceGroup(), c.group);
        // The identity row follows the device group switch. isHidden() asks for the widget's own
        // hidden state and does not depend on whether its parent is on screen.
        EXPECT_EQ(window.lblIDN()->isHidden(), !c.group);
        EXPECT_EQ(static_cast<qint32>(window.Scale()), c.scale);
        EXPECT_EQ(static_cast<qint32>(window.ColorMode()), c.colour);
        EXPECT_EQ(static_cast<qint32>(window.Time()), c.time);
        // Open reads only: a missing key stays missing.
        if (c.section.isEmpty()) {
            // The default "-" comes back only when the key is absent, which shows that opening the
            // window did not write its fallback 1 into the file.
            EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", "-"), "-");
        }
    }
    EXPECT_TRUE(Window().LibUsbInit());
    EXPECT_EQ(Window().Language(), "de");
}

// Opens the window with a library path that leads nowhere, checks the two log lines, and then runs
// a complete LAN copy and a close to show that neither depends on libusb.
TEST_F(WindowStartLifeTest, WithoutLibusbTheLogSaysSoAndTheProgramRunsOnOverLan) {
    const QString missing = pdirTemp.filePath("libusb-missing.so");
    // SetUp has already pointed the loader at the double, and the window loads the library while
    // it opens, so the path must be replaced before the first Window() call.
    LibUSB1::SetLibraryFileForTests(missing);
    WindowStart& window = Window();
    EXPECT_FALSE(window.LibUsbInit());
    const QStringList log = LogLines();
    // indexOf compares whole lines. That works because LogLines cuts off the prefix up to "] " and
    // returns the bare message.
    const qint32 first = log.indexOf("Fehler - Die LibUSB1 konnte nicht initialisiert werden.");
    ASSERT_GE(first, 0) << log.join('\n').toStdString();
    // The next lines read the entry after the message, so the test must stop here when it is
    // lacking.
    ASSERT_GT(log.size(), first + 1);
    EXPECT_TRUE(log[first + 1].startsWith("Fehler - ")) << log[first + 1].toStdString();
    EXPECT_TRUE(log[first + 1].contains(missing)) << log[first + 1].toStdString();
    // The LAN works as before; the automatic USB selection searches nothing.
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    EXPECT_TRUE(window.ScreencopyReceived());
    EXPECT_TRUE(window.close());
    EXPECT_EQ(ModuleApp::pwndLog.load(), nullptr);
}

// Takes a new window in each language through five states: no device, a LAN device, an identity
// that cannot be split, a USB device that answers and one that stays silent. The rows change with
// the language, while the expected title is the same in all three.
TEST_F(WindowStartLifeTest, InformationRowsAndTitleInEveryLanguage) {
    ModuleApp::ReadConfigFile();
    ModuleApp::poConfigUser->SetValue("USB", "Timeout", "500", true);
    ModuleApp::poConfigUser->SetValue("LAN", "Timeout", "1000", true);
    struct Captions {
        const char* language;
        QString idn, ip, port, local;
    };
    // The captions carry their own colon, because French puts a blank before it. The expected rows
    // append only a blank and the value.
    const Captions languages[] = {
        {"de", "IDN:", "IP-Adresse:", "Port:", "Netzwerkkarte:"},
        {"en", "IDN:", "IP address:", "Port:", "Network card:"},
        {"fr", "IDN :", "Adresse IP :", "Port :", "Carte réseau :"},
    };
    const QString sep = QStringLiteral("  -  ");
    for (const Captions& c : languages) {
        SCOPED_TRACE(c.language);
        ModuleApp::psUserLanguage = QString::fromLatin1(c.language);
        pwndStart.reset();
        // Clears the selected device and the title that the previous language left in the globals,
        // so that the new window really starts without a device.
        ResetGlobals();
        WindowStart& window = Window();
        // The row without addresses has a dash for each value as well as between the parts. In
        // English it reads "IP address: -  -  Port: -  -  Network card: -".
        const QString noAddress = c.ip + " -" + sep + c.port + " -" + sep + c.local + " -";
        EXPECT_EQ(window.lblIDN()->text(), c.idn + " -");
        EXPECT_EQ(window.lblIP()->text(), noAddress);
        EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie");
        EXPECT_EQ(ModuleWork::psDeviceTitle, "");

        window.NewDeviceSelected(LanDevice(), false);
        // The comma-separated identity of the instrument is shown with its four fields joined by "
        // - ".
        EXPECT_EQ(window.lblIDN()->text(), c.idn + " ZELVO - DS1104Z - DS1ZA123 - 00.04.05");
        EXPECT_EQ(window.lblIP()->text(), c.ip + " 127.0.0.1" + sep + c.port + " " +
                                              QString::number(poInstrument.CorePort()) + sep +
                                              c.local + " 127.0.0.1");
        EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie - DS1104Z (LAN)");
        EXPECT_EQ(ModuleWork::psDeviceTitle, " - DS1104Z (LAN)");

        window.NewDeviceSelected(LanDevice(QStringLiteral(" not an identity ")), false);
        // Text without the four fields is shown whole with the outer blanks removed. As it yields
        // no model, the title drops back to the bare program name and loses the LAN suffix too.
        EXPECT_EQ(window.lblIDN()->text(), c.idn + " not an identity");
        EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie");
        EXPECT_EQ(ModuleWork::psDeviceTitle, "");

        // The USB instrument answers the identity query; the title keeps the product string.
        window.NewDeviceSelected(UsbDevice(), false);
        EXPECT_EQ(window.lblIDN()->text(), c.idn + " ZELVO - ZDS2102X - ZD2X000001 - 1.04.2");
        EXPECT_EQ(window.lblIP()->text(), noAddress);
        EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie - DSA815 (USB)");
        EXPECT_EQ(ModuleWork::psDeviceTitle, " - DSA815 (USB)");

        // No answer: the USB strings, an empty one leaving its place empty.
        StructDevice silent = UsbDevice("", "DSA8A1234");
        // The fault is set after UsbDevice(), because that function resets the double and opens
        // and claims the device, which must still succeed.
        UsbApi().usbdouble_set_fault(USBDOUBLE_FAULT_BULK_OUT, -9, 0, 0);
        window.NewDeviceSelected(silent, false);
        EXPECT_EQ(window.lblIDN()->text(), c.idn + " Zelvo -  - DSA8A1234");
        EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie (USB)");
        EXPECT_EQ(ModuleWork::psDeviceTitle, " (USB)");
        QString error;
        LibUSB1::CloseDevice(puUsbDevice.ptrUSBHandle, error);
        // TearDown closes this handle when it is not null, so it is cleared after being closed
        // here to prevent a second close.
        puUsbDevice.ptrUSBHandle = nullptr;
    }
}

// Switches the language twice on a selected USB device, first while it is marked as used and then
// while it is free, and counts the identity queries that reach the double.
TEST_F(WindowStartLifeTest, LanguageChangeAsksTheUsbIdentityOnlyWhileTheDeviceIsFree) {
    Window().NewDeviceSelected(UsbDevice(), false);
    const QString identity = Window().lblIDN()->text();
    EXPECT_EQ(identity, "IDN: ZELVO - ZDS2102X - ZD2X000001 - 1.04.2");
    const auto queries = [this] { return UsbCommands().filter("*IDN?").size(); };
    // The selection has already sent a query, so the checks compare with this starting count and
    // not with zero.
    const qint32 before = queries();
    // A transfer of the console holds the instrument: no query, the row keeps the identity.
    ModuleWork::DeviceIsUsed(DeviceKey(), true);
    ModuleApp::psUserLanguage = QStringLiteral("en");
    Window().SetLanguageSurface();
    EXPECT_EQ(queries(), before);
    // The caption "IDN:" is the same in German and English, so the whole row must stay equal if
    // the identity was kept.
    EXPECT_EQ(Window().lblIDN()->text(), identity);
    ModuleWork::DeviceIsUsed(DeviceKey(), false);
    ModuleApp::psUserLanguage = QStringLiteral("de");
    Window().SetLanguageSurface();
    EXPECT_EQ(queries(), before + 1);
}

// Checks the stored LAN device against the instrument's answer in three cases and looks at three
// moments: before the timer is due, after it fired, and another second later to rule out a repeat.
TEST_F(WindowStartLifeTest, AutoSelectThreadedFiresOnceAfterOneSecondOnlyWhenSwitchedOn) {
    const StructDevice stored = LanDevice();
    struct Case {
        const char* name;
        const char* autoSelect;
        QString identity; // the instrument's
        bool selected;
    };
    // All cases store the same device, and only the instrument's answer or the switch differs. The
    // first shows that the comparison ignores case and outer blanks: "zelvo" and " DS1104Z " match
    // the stored "ZELVO" and "DS1104Z".
    const Case cases[] = {
        {"matching", "1", Identity("zelvo", " DS1104Z ", "DS1ZA123"), true},
        {"another serial", "1", Identity("ZELVO", "DS1104Z", "DS1ZA999"), false},
        {"switched off", "0", Identity("ZELVO", "DS1104Z", "DS1ZA123"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pwndStart.reset();
        ResetGlobals();
        SetAutoSelect({{"AutoSelect", c.autoSelect},
                       {"Interface", "lan"},
                       {"DeviceIP", "127.0.0.1"},
                       {"DevicePort", QString::number(stored.iPort)},
                       {"LocalIP", "127.0.0.1"},
                       {"Product", "DS1104Z"},
                       {"Manufactur", "ZELVO"},
                       {"SerialNumber", "DS1ZA123"}});
        poInstrument.SetIdentity(c.identity);
        poInstrument.ClearCalls();
        LogLines();
        QElapsedTimer clock;
        clock.start();
        Window();
        // 800 ms is short of the one second delay, so the timer must still be active and the
        // instrument untouched.
        QTest::qWait(800);
        EXPECT_TRUE(poInstrument.Calls().isEmpty());
        EXPECT_TRUE(Window().timDeviceAutoSelect()->isActive());
        // Together with the first wait this makes 2500 ms, well past the moment at which the timer
        // fires.
        QTest::qWait(1700);
        EXPECT_FALSE(Window().timDeviceAutoSelect()->isActive());
        ASSERT_TRUE(WaitFor([] { return ModuleWorker::Running() == 0; }, 3000));
        // The worker may have ended while its completion still waits in the main thread's queue.
        // The selection is made there, so the queue is run before the result is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ModuleWork::pfSelectedDevice, c.selected);
        EXPECT_EQ(Window().DeviceAutoSelected(), c.selected);
        // A check happens whenever the switch is on, even if it then fails. The wrong serial
        // therefore gives one link and two log lines but no selection, and the case switched off
        // gives none of them.
        const qint32 checks = QString(c.autoSelect) == "1" ? 1 : 0;
        EXPECT_EQ(CallsOf(poInstrument, Procedure::CreateLink).size(), checks);
        const QStringList log = LogLines();
        // The check's own line and the completion's.
        EXPECT_EQ(log.filter("IDN-Antwort von Gerät 127.0.0.1:").size(), 2 * checks);
        if (c.selected) {
            EXPECT_EQ(Window().windowTitle(), "Zelvo Bildschirmkopie - DS1104Z (LAN)");
            EXPECT_TRUE(Window().btnScreencopy()->isEnabled());
            // The timeout of the selected device comes from the user's [LAN] section, as the
            // stored record holds none.
            EXPECT_EQ(ModuleWork::puSelectedDevice.iTimeOutMilliseconds, ciTimeOut);
        }
        // It runs once per start: another second adds nothing.
        QTest::qWait(1100);
        EXPECT_EQ(CallsOf(poInstrument, Procedure::CreateLink).size(), checks);
    }
}

// The user picks another device before the timer is due, so the automatic selection must not even
// contact the stored one.
TEST_F(WindowStartLifeTest, AutoSelectThreadedKeepsTheDeviceTheUserChoseMeanwhile) {
    const StructDevice stored = LanDevice();
    SetAutoSelect({{"AutoSelect", "1"},
                   {"Interface", "LAN"},
                   {"DeviceIP", "127.0.0.1"},
                   {"DevicePort", QString::number(stored.iPort)},
                   {"LocalIP", "127.0.0.1"},
                   {"Product", "DS1104Z"},
                   {"Manufactur", "ZELVO"},
                   {"SerialNumber", "DS1ZA123"}});
    poInstrument.ClearCalls();
    StructDevice chosen = LanDevice(Identity("ZELVO", "DS2202", "DS2B9"));
    // Building the chosen record through LanDevice also changed the identity the instrument
    // answers with. It is set back, so that a check would succeed and the user's choice is the one
    // thing that can prevent the selection.
    poInstrument.SetIdentity(QStringLiteral("ZELVO,DS1104Z,DS1ZA123,00.04.05"));
    Window().NewDeviceSelected(chosen, false);
    QTest::qWait(1500);
    ASSERT_TRUE(WaitFor([] { return ModuleWorker::Running() == 0; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ModuleWork::puSelectedDevice.sIDNSerial(), "DS2B9");
    EXPECT_FALSE(Window().DeviceAutoSelected());
    EXPECT_TRUE(CallsOf(poInstrument, Procedure::CreateLink).isEmpty());
}

// Here the user's choice falls into the time between the query and its answer. The check completes
// with a matching identity, and its result must be dropped all the same.
TEST_F(WindowStartLifeTest, AutoSelectThreadedPendingCheckNeverReplacesTheUsersChoice) {
    const StructDevice stored = LanDevice();
    SetAutoSelect({{"AutoSelect", "1"},
                   {"Interface", "LAN"},
                   {"DeviceIP", "127.0.0.1"},
                   {"DevicePort", QString::number(stored.iPort)},
                   {"LocalIP", "127.0.0.1"},
                   {"Product", "DS1104Z"},
                   {"Manufactur", "ZELVO"},
                   {"SerialNumber", "DS1ZA123"}});
    // The stored instrument answers its identity late, with the stored identity.
    Instrument::StructFault slow;
    slow.eFault = Fault::Stall;
    // The stall sits on the read, so linking and writing the query run normally and the test gets
    // a moment in which the check is certainly under way.
    slow.eProcedure = Procedure::DeviceRead;
    slow.iParameter = 800;
    poInstrument.AddFault(slow);
    poInstrument.ClearCalls();
    Window();
    // The timer fires, the check links and writes its query and waits for the answer.
    ASSERT_TRUE(WaitFor([this] { return poInstrument.WaitForCalls(2, 0); }, 3000));
    // This record is built by hand, because LanDevice would change the identity of the instrument
    // while the pending check still waits for it.
    StructDevice chosen;
    chosen.sIP(QStringLiteral("127.0.0.2"));
    chosen.iPort = 5025;
    chosen.sIDN(QStringLiteral("ZELVO,DS2202,DS2B9,1.0"));
    ModuleDSA::GetFormattedIDN(chosen, true);
    Window().NewDeviceSelected(chosen, false);
    ASSERT_TRUE(WaitFor([] { return ModuleWorker::Running() == 0; }, 4000));
    QTest::qWait(50);
    EXPECT_EQ(ModuleWork::puSelectedDevice.sIDNSerial(), "DS2B9");
    EXPECT_FALSE(Window().DeviceAutoSelected());
    // Both lines appear, the check's and the completion's. This shows that the check ran to its
    // end and that the choice was kept by the completion, not by a check that failed.
    EXPECT_EQ(LogLines().filter("IDN-Antwort von Gerät 127.0.0.1:").size(), 2);
}

// Lets the timer search the double for the stored vendor, product and serial number, and checks
// what was opened, what was claimed and what is still allocated afterwards.
TEST_F(WindowStartLifeTest, AutoSelectOfTheStoredUsbInstrumentOnTheDouble) {
    struct Case {
        const char* name;
        const char* serial; // stored
        bool userChoice;    // a LAN device chosen before the timer fires
        bool selected;
    };
    // The lower-case serial in the first case matches "ZD2X000001" on the double, so this
    // comparison ignores case too.
    const Case cases[] = {
        {"matching", "zd2x000001", false, true},
        {"another serial", "ZD2X000002", false, false},
        {"user's choice", "ZD2X000001", true, false},
    };
    // No case here goes through UsbDevice(), which would set this flag, and without it TearDown
    // would not reset the double.
    pfUsb = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pwndStart.reset();
        ResetGlobals();
        UsbApi().usbdouble_reset();
        SetAutoSelect({{"AutoSelect", "1"},
                       {"Interface", "USB"},
                       {"VID", "&h00005A45"},
                       {"PID", "&h00002102"},
                       {"Product", "ZDS2102X"},
                       {"Manufactur", "ZELVO"},
                       {"SerialNumber", QString::fromLatin1(c.serial)}});
        Window();
        if (c.userChoice) {
            Window().NewDeviceSelected(LanDevice(), false);
        }
        // Drops the calls made while the window opened, so the list read below starts with what
        // the timer causes.
        UsbApi().usbdouble_clear_calls();
        QTest::qWait(1300);
        EXPECT_EQ(Window().DeviceAutoSelected(), c.selected);
        // Holds for both ways of not being selected: with the wrong serial the record stays the
        // default one, and with the user's choice it is a LAN record.
        EXPECT_EQ(ModuleWork::puSelectedDevice.fUSB, c.selected);
        const QStringList calls = UsbCalls();
        if (c.userChoice) {
            // With a device already chosen the search is skipped altogether, and not just its
            // result ignored.
            EXPECT_EQ(CallIndex(calls, "libusb_get_device_list"), -1);
        }
        if (c.selected) {
            const StructDevice& device = ModuleWork::puSelectedDevice;
            EXPECT_TRUE(device.fUSBOpen);
            EXPECT_NE(device.ptrUSBHandle, nullptr);
            EXPECT_EQ(device.iEndpointBulkIn, 0x81);
            EXPECT_GE(CallIndex(calls, "libusb_claim_interface"), 0);
            EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB("ZD2X000001"));
            EXPECT_EQ(Window().windowTitle(), "Zelvo Bildschirmkopie - ZDS2102X (USB)");
            // The close releases what the selection opened; nothing stays allocated.
            EXPECT_TRUE(Window().close());
            EXPECT_EQ(UsbApi().usbdouble_outstanding(), 0);
        } else {
            // A search without a match has to give back its device list and whatever it opened for
            // comparison.
            EXPECT_EQ(UsbApi().usbdouble_outstanding(), 0);
        }
    }
}

// The demo script's own settings: written by its profile function from the shipped resource file,
// rewritten on each run, they select the demo instrument at start, over USB and then over LAN.
TEST_F(WindowStartLifeTest, DemoProfileThreadedSelectsTheDemoInstrumentAtStart) {
    const QString identity = QStringLiteral("ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2");
    const StructDevice lan = LanDevice(identity);
    const QString profile = pdirTemp.filePath("demo-profile");
    // With bash -c the first argument after the command text becomes $0, here the path of
    // common.sh, and the rest become "$@": the profile folder, the shipped resource file and the
    // words in kind.
    const auto write = [&](const QStringList& kind) {
        QProcess bash;
        bash.start(QStringLiteral("bash"),
                   QStringList{"-c", "source \"$0\" && zelvo_demo_profile \"$@\"",
                               ZELVO_SOURCE_DIR "/scripts/common.sh", profile,
                               ZELVO_SOURCE_DIR "/resources/config.ini"} +
                       kind);
        EXPECT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        // The user settings now come from the file the script wrote. This has to happen before
        // Window(), which reads them when it opens.
        ModuleApp::poConfigUser = std::make_shared<ClassIniFile>(
            QFileInfo(profile + QStringLiteral("/Zelvo/ZelvoBildschirmkopie/config.ini")));
    };
    struct Case {
        QStringList kind;
        const char* title;
    };
    // The USB profile needs no more than its name. The LAN profile also gets the port, which is
    // known only once the instrument runs, and the same identity that the instrument answers with.
    const Case cases[] = {
        {{"usb"}, "Zelvo Bildschirmkopie - ZDS2102X (USB)"},
        {{"lan", QString::number(lan.iPort), identity}, "Zelvo Bildschirmkopie - ZDS2102X (LAN)"},
    };
    pfUsb = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        pwndStart.reset();
        ResetGlobals();
        UsbApi().usbdouble_reset();
        write(c.kind);
        Window();
        ASSERT_TRUE(WaitFor([this] { return Window().DeviceAutoSelected(); }, 4000));
        EXPECT_EQ(Window().windowTitle(), c.title);
        EXPECT_TRUE(Window().btnScreencopy()->isEnabled());
        // Closing releases the claimed USB device before the next case resets the double.
        EXPECT_TRUE(Window().close());
    }
}

// Closes an idle window that holds a USB device, then checks the saved log file, the exact order
// of the libusb calls and the deletion of the log window.
TEST_F(WindowStartLifeTest, IdleCloseWritesTheLogFileReleasesClosesAndExitsInOrder) {
    const QString logs = pdirTemp.filePath("logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    ModuleApp::poConfigResources = IniFile(
        "log.ini", MainTest::kResources + "\n[Log]\nAutoSave=1\nPath=" + logs.toUtf8() + "\n");
    // The log window from SetUp was created before the [Log] settings existed, so it is replaced
    // by one that is created with them in place.
    delete poLog.data();
    OpenLog();
    Window().NewDeviceSelected(UsbDevice(), false);
    const QString key = DeviceKey();
    EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB(key));
    UsbApi().usbdouble_clear_calls();
    EXPECT_TRUE(Window().close());
    EXPECT_EQ(piCloseTimerStarts, 0);
    EXPECT_FALSE(ModuleWork::pfCloseApp);
    EXPECT_EQ(ModuleApp::pwndLog.load(), nullptr);
    const QStringList files = QDir(logs).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(logs).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // OpenLog stops the log's timer and nothing here calls LogLines, so the line from the
    // selection is still pending when the window closes. Finding it in the file shows that the
    // close writes pending lines first.
    EXPECT_TRUE(file.readAll().contains("USBTMC Interface und Device Capabilties:"));
    const QStringList calls = UsbCalls();
    const qint32 release = CallIndex(calls, "libusb_release_interface");
    const qint32 close = CallIndex(calls, "libusb_close");
    const qint32 exit = CallIndex(calls, "libusb_exit");
    // The exact count, with the three positions below, allows no other libusb call during the
    // close: the interface is released while the handle is open, and the library is left last.
    EXPECT_EQ(calls.size(), 3) << calls.join('\n').toStdString();
    EXPECT_EQ(release, 0);
    EXPECT_EQ(close, 1);
    EXPECT_EQ(exit, 2);
    EXPECT_FALSE(ModuleWork::DeviceIsSelectedUSB(key));
    EXPECT_EQ(UsbApi().usbdouble_outstanding(), 0);
    // The window has closed the handle already, so TearDown must not close it again.
    puUsbDevice.ptrUSBHandle = nullptr;
    // The log window goes at the next pass of the event loop.
    QTest::qWait(10);
    EXPECT_TRUE(poLog.isNull());
}

TEST_F(WindowStartLifeTest, IdleCloseWithALanDeviceOnlyExitsLibusb) {
    pfUsb = true;
    UsbApi().usbdouble_reset();
    ActivateLan();
    EXPECT_TRUE(Window().close());
    const QStringList calls = UsbCalls();
    EXPECT_EQ(CallIndex(calls, "libusb_release_interface"), -1);
    EXPECT_EQ(CallIndex(calls, "libusb_close"), -1);
    // The log still holds the calls from opening the window, so the test asks whether the call is
    // present and not for a position.
    EXPECT_GE(CallIndex(calls, "libusb_exit"), 0);
}

// Starts a copy that hangs in a read, closes the window through the repeated attempts, and checks
// that no worker is left and that nothing more is sent afterwards.
TEST_F(WindowStartLifeTest, CloseThreadedDuringAStalledLanTransferJoinsTheWorkerFirst) {
    ActivateLan();
    Instrument::StructFault stall;
    stall.eFault = Fault::Stall;
    stall.eProcedure = Procedure::DeviceRead;
    stall.iParameter = 3000;
    // Lets the first read pass, so the stall strikes the second one, in the middle of the copy.
    stall.iSkip = 1;
    poInstrument.AddFault(stall);
    Window().btnScreencopy()->click();
    // ActivateLan cleared the list, so the four calls are counted from the click.
    ASSERT_TRUE(poInstrument.WaitForCalls(4, 5000));
    const qint64 closed = CloseWithTimer();
    ASSERT_GE(closed, 0);
    // The limit is 1000 + 2000 = 3000 ms: the device timeout that ends the hanging read, plus room
    // for the ticks.
    EXPECT_LT(closed, ciTimeOut + 2000);
    EXPECT_EQ(ModuleWorker::Running(), 0);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(ModuleApp::pwndLog.load(), nullptr);
    // The completion that arrives afterwards starts nothing on the instrument.
    const qint32 calls = poInstrument.Calls().size();
    // Runs the event loop, so that a late completion would be delivered and any follow-up command
    // would show in the count.
    QTest::qWait(300);
    EXPECT_EQ(poInstrument.Calls().size(), calls);
    EXPECT_FALSE(Window().DeviceHeld());
}

// The USB counterpart: the interface may be released only after the worker's last bulk transfer,
// because the worker uses the same handle.
TEST_F(WindowStartLifeTest, CloseThreadedDuringAStalledUsbTransferReleasesAfterTheWorker) {
    Window().NewDeviceSelected(UsbDevice(), false);
    UsbApi().usbdouble_set_in_delay(0, 700);
    UsbApi().usbdouble_clear_calls();
    Window().btnScreencopy()->click();
    // Waits until two bulk transfers are logged since the clearing above, so the close really
    // meets a running copy.
    ASSERT_TRUE(WaitFor(
        [this] { return UsbApi().usbdouble_call_count("libusb_bulk_transfer") >= 2; }, 5000));
    const qint64 closed = CloseWithTimer();
    ASSERT_GE(closed, 0);
    EXPECT_LT(closed, ciTimeOut + 2000);
    EXPECT_EQ(ModuleWorker::Running(), 0);
    const QStringList calls = UsbCalls();
    const qint32 release = CallIndex(calls, "libusb_release_interface");
    ASSERT_GE(release, 0) << calls.join('\n').toStdString();
    // Searching from the release onwards must find no transfer, which proves the order without
    // knowing how many transfers came before.
    EXPECT_EQ(CallIndex(calls, "libusb_bulk_transfer", release), -1);
    // The release index is at least 0 here, so a missing call, reported as -1, fails this
    // comparison as well.
    EXPECT_GT(CallIndex(calls, "libusb_close", release), release);
    EXPECT_GT(CallIndex(calls, "libusb_exit", release), release);
    puUsbDevice.ptrUSBHandle = nullptr;
    QTest::qWait(300);
    // Reads the log anew after the wait, so a transfer started by a late completion would be found
    // too.
    EXPECT_EQ(CallIndex(UsbCalls(), "libusb_bulk_transfer", release), -1);
}

// A refusing window keeps the main window open without any lasting effect. Once it is hidden, the
// same main window closes and takes the other one with it.
TEST_F(WindowStartLifeTest, MoreThanTwoOpenWindowsMakeTheMainWindowRefuse) {
    WindowStart& window = Window();
    RefusingWindow refusing;
    refusing.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(refusing.isVisible());
    // This refusal differs from the one during a transfer: no close stays pending and no timer is
    // requested, so the window remains usable until the user closes it again.
    EXPECT_FALSE(ModuleWork::pfCloseApp);
    EXPECT_EQ(piCloseTimerStarts, 0);
    EXPECT_NE(ModuleApp::pwndLog.load(), nullptr);
    // A window that accepts is closed with the main window; the log window only hides.
    refusing.hide();
    QWidget other;
    other.show();
    poLog->show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(other.isVisible());
}

// Every numeric setting of the main window and of the floors below it, at the ends of the 32-bit
// range, beyond them and as no number: each reads as a value of its range or as its default, and
// the window takes a device and closes with it, without undefined behaviour (this build stops at
// any). The user keys hold the value; so do the resource file's USB filter numbers.
TEST_F(WindowStartLifeTest, EveryNumericSettingAtAndBeyondItsLimitsReadsInRangeOrAsItsDefault) {
    struct Case {
        const char* value;
        bool flag;        // SingleSweep, AutoStopRun, UnlockDevice, CopyToClipboard, DeviceGroup
        qint32 time;      // Time (0..9, else 0); Scale and ColorMode (1..6, else 1) read 1
        qint32 timeoutMs; // [LAN] and [USB] Timeout
        qint32 port;      // [AutoSelect] DevicePort (1..65535, else 0)
        bool usbListed;   // the [USB] filter numbers out of their range fall back to the defaults
    };
    // For the timeouts, values below 1 and text give the default 5000, while values above 60000
    // are cut to 60000. "&hFFFFFFFF" gives the same timeout as -1 and "&h7FFFFFFF" the same as
    // 2147483647, yet as switches both read off. The filter numbers 0, 1 and 65535 are in range
    // and thus used, so the double's instrument is not listed.
    const Case cases[] = {
        {"-2147483648", true, 0, 5000, 0, true},  {"-1", true, 0, 5000, 0, true},
        {"0", false, 0, 5000, 0, false},          {"1", true, 1, 1, 1, false},
        {"2147483647", true, 0, 60000, 0, true},  {"2147483648", true, 0, 60000, 0, true},
        {"99999999999", true, 0, 60000, 0, true}, {"-99999999999", true, 0, 5000, 0, true},
        {"abc", false, 0, 5000, 0, false},        {"&hFFFFFFFF", false, 0, 5000, 0, true},
        {"&h7FFFFFFF", false, 0, 60000, 0, true}, {"65535", true, 0, 60000, 65535, false},
    };
    // The same value goes under all these keys at once, so one window per case covers them
    // together.
    const QList<std::pair<QByteArray, QList<QByteArray>>> userKeys = {
        {"Screencopy",
         {"SingleSweep", "AutoStopRun", "UnlockDevice", "CopyToClipboard", "DeviceGroup", "Scale",
          "ColorMode", "Time"}},
        {"LAN", {"Timeout"}},
        {"USB", {"Timeout"}},
        {"AutoSelect", {"DevicePort", "VID", "PID"}},
    };
    const QList<QByteArray> usbKeys = {"VendorID",       "DeviceClass",       "DeviceSubClass",
                                       "InterfaceClass", "InterfaceSubClass", "InterfaceProtocol"};
    pfUsb = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QByteArray value(c.value);
        QByteArray user;
        for (const auto& [section, keys] : userKeys) {
            user += '[' + section + "]\n";
            for (const QByteArray& key : keys) {
                user += key + '=' + value + '\n';
            }
        }
        QByteArray resources = MainTest::kResources + "\n[USB]\n";
        for (const QByteArray& key : usbKeys) {
            resources += key + '=' + value + '\n';
        }
        pwndStart.reset();
        ModuleApp::poConfigUser = IniFile("limits.ini", user);
        ModuleApp::poConfigResources = IniFile("limits-resources.ini", resources);
        // The close at the end of the previous round deletes the log window, so later rounds need
        // a new one. The first round still has the one from SetUp.
        if (poLog.isNull()) {
            OpenLog();
        }
        UsbApi().usbdouble_reset();
        WindowStart& window = Window();
        EXPECT_EQ(window.SingleSweep(), c.flag);
        EXPECT_EQ(window.AutoStopRun(), c.flag);
        EXPECT_EQ(window.UnlockDevice(), c.flag);
        EXPECT_EQ(window.Clipboard(), c.flag);
        EXPECT_EQ(window.DeviceGroup(), c.flag);
        // Holds in all cases, since the value is either 1 itself or outside 1 to 6.
        EXPECT_EQ(static_cast<qint32>(window.Scale()), 1);
        EXPECT_EQ(static_cast<qint32>(window.ColorMode()), 1);
        EXPECT_EQ(static_cast<qint32>(window.Time()), c.time);
        EXPECT_EQ(ModuleAutoSelect::DeviceAutoSelectLANRecord(*ModuleApp::poConfigUser).iPort,
                  c.port);
        QVector<StructDevice> devices;
        void* list = nullptr;
        EXPECT_EQ(ModuleUSBSelect::SearchUSBDevicesList(devices, list), c.usbListed);
        if (c.usbListed && !devices.isEmpty()) {
            // The interface numbers out of their range are the USBTMC defaults as well.
            EXPECT_TRUE(ModuleUSBSelect::GetUSBDeviceEndpoint(devices[0]));
            EXPECT_EQ(devices[0].iEndpointBulkIn, 0x81);
        }
        // The list must be freed before the second search below stores its own list in the same
        // variable.
        ModuleUSBSelect::SearchUSBDevicesFreeDeviceList(list);
        // No stored VID and PID of these values names the double's instrument.
        EXPECT_FALSE(
            ModuleUSBSelect::DeviceAutoSelectUSBSearchList(devices, list, c.value, c.value));
        ModuleUSBSelect::SearchUSBDevicesFreeDeviceList(list);

        // A record without a handle is enough here, because the test reads nothing but the timeout
        // that the selection fills in.
        StructDevice usb;
        usb.fUSB = true;
        usb.sUSBProduct(QStringLiteral("DSA815"));
        window.NewDeviceSelected(usb, false);
        EXPECT_EQ(ModuleWork::puSelectedDevice.iTimeOutMilliseconds, c.timeoutMs);
        window.NewDeviceSelected(LanDevice(), false);
        EXPECT_EQ(ModuleWork::puSelectedDevice.iTimeOutMilliseconds, c.timeoutMs);
        EXPECT_TRUE(window.close());
        // Gives the event loop a pass in which the closed log window is deleted, so that poLog is
        // null when the next round checks it.
        QTest::qWait(1);
    }
}
