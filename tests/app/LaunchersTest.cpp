// The launchers: one window of each class, placed over its parent or the main window, the two
// open-window tests, and nothing while the automatic copy runs.
#include "DebugCapture.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "app/WindowInfo.h"
#include "foundation/ModuleExtends.h"

namespace {

// Checks the dialog launchers by replacing three of the window factories in ModuleApp with ones
// that build test windows and record what the launcher passed on. A test calls a launcher, fetches
// the window by its class name through FindOpenWindow and compares parent, title, device, place
// and visibility. Whether a launcher reused a window shows in the number of recorded parents. The
// launchers are steered through static members of ModuleWork and ModuleApp, so a test sets the
// selected device or the automatic-copy flag before the call it should affect.
class LaunchersTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The factories capture this, so they must not be called once the fixture is gone.
        ModuleApp::pdelCreateWindowSCPICommand = [this](QWidget* parent, const StructDevice& device,
                                                        const QString& title) {
            return Made(new WindowSCPICommand(parent), parent, device, title);
        };
        ModuleApp::pdelCreateWindowDateTime = [this](QWidget* parent, const StructDevice& device,
                                                     const QString& title) {
            return Made(new WindowDateTime(parent), parent, device, title);
        };
        ModuleApp::pdelCreateWindowSelectDevice =
            [this](QWidget* parent, const ModuleWork::NewDeviceSelected& callback,
                   const StructDevice& device) {
                // Kept so that a test can make the choice itself, without operating a dialog.
                pdelCallback = callback;
                return Made(new WindowSelectDevice(parent), parent, device, QString());
            };
    }

    // Shared end of the three factories. It records the parent that was asked for, even a null
    // one, and hands back the same window without keeping it.
    QWidget* Made(TestWindow* window, QWidget* parent, const StructDevice& device,
                  const QString& title) {
        window->puDevice = device;
        window->psTitle = title;
        papoParents.append(parent);
        return window;
    }

    static StructDevice Device(const char* model) {
        StructDevice device;
        device.sIDNModel(QString::fromLatin1(model));
        return device;
    }

    // child's frame stands where ModuleExtends places it over parent, give or take the few
    // pixels by which the platform's frames change when a window is first shown.
    static void ExpectCentredOver(QWidget* child, QWidget* parent) {
        const QPoint expected =
            ModuleExtends::CenteredTopLeft(parent->frameGeometry(), child->frameGeometry().size());
        const QPoint actual = child->frameGeometry().topLeft();
        // The axes are checked separately, with the same slack in both directions: an expected x
        // of 300 accepts 292 to 308.
        EXPECT_LE(std::abs(actual.x() - expected.x()), 8) << actual.x() << " " << expected.x();
        EXPECT_LE(std::abs(actual.y() - expected.y()), 8) << actual.y() << " " << expected.y();
    }

    // One entry for each factory call, in order. A launcher that shows an existing window again
    // leaves the size unchanged.
    QList<QWidget*> papoParents;
    // Null until the factory of the selection dialog has run, so tests assert it before calling
    // it.
    ModuleWork::NewDeviceSelected pdelCallback;
};

TEST_F(LaunchersTest, TheAboutBoxOpensOnceAndComesToTheFrontTheSecondTime) {
    auto* main = new WindowStart();
    main->move(100, 100);
    main->show();
    // The counter is static and may already have counted earlier windows, so the test compares
    // with this value and not with a fixed number.
    const qint32 before = WindowInfo::pcInstanceCounterMax;
    ModuleApp::ShowDialogInfo(main);
    QWidget* info = ModuleApp::FindOpenWindow("WindowInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->parentWidget(), main);
    ExpectCentredOver(info, main);
    // The window is hidden but still exists. The second call must find and show it, even though it
    // is given no parent.
    info->hide();
    ModuleApp::ShowDialogInfo(nullptr);
    EXPECT_EQ(ModuleApp::FindOpenWindow("WindowInfo"), info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(WindowInfo::pcInstanceCounterMax, before + 1);
}

TEST_F(LaunchersTest, WithoutParentAndMainWindowTheAboutBoxOpensAlone) {
    ModuleApp::ShowDialogInfo(nullptr);
    QWidget* info = ModuleApp::FindOpenWindow("WindowInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parentWidget(), nullptr);
    EXPECT_TRUE(info->isVisible());
}

TEST_F(LaunchersTest, TheConsoleOpensOverTheMainWindowOnceWithTheDeviceOfItsOpening) {
    auto* main = new WindowStart();
    main->move(50, 60);
    main->show();
    ModuleWork::puSelectedDevice = Device("RTB2004");
    ModuleWork::psDeviceTitle = QStringLiteral(" - RTB2004");
    ModuleApp::ShowDialogSCPICommand(nullptr);
    auto* console = qobject_cast<TestWindow*>(ModuleApp::FindOpenWindow("WindowSCPICommand"));
    ASSERT_NE(console, nullptr);
    // The launcher was called with null, yet the factory must have received the main window as
    // parent.
    EXPECT_EQ(papoParents, QList<QWidget*>{main});
    EXPECT_EQ(console->psTitle, QStringLiteral(" - RTB2004"));
    ExpectCentredOver(console, main);
    EXPECT_TRUE(console->isVisible());

    // The selection changes while the console exists. Showing it again must not call the factory,
    // so the console keeps RTB2004 from its opening.
    ModuleWork::puSelectedDevice = Device("HMO1202");
    console->hide();
    ModuleApp::ShowDialogSCPICommand(main);
    EXPECT_EQ(papoParents.size(), 1);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->puDevice.sIDNModel(), QByteArray("RTB2004"));
}

TEST_F(LaunchersTest, WithoutParentAndMainWindowADeviceDialogOpensUnparentedOnTheScreen) {
    ModuleApp::ShowDialogDateTime(nullptr);
    QWidget* dialog = ModuleApp::FindOpenWindow("WindowDateTime");
    ASSERT_NE(dialog, nullptr);
    // One null entry, which is not the same as an empty list: the factory was called once, without
    // a parent.
    EXPECT_EQ(papoParents, QList<QWidget*>{nullptr});
    EXPECT_TRUE(dialog->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the centre of the frame has to be on the screen, and the false lets a point on the edge
    // count as inside.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry().center(), false));
}

TEST_F(LaunchersTest, DeviceSelectionFollowsTheAutomaticCopyAndTheOpenDialogs) {
    auto* main = new WindowStart();
    main->show();
    ModuleWork::pfScreencopyAuto = true;
    ModuleApp::ShowDialogSelectDevice(main);
    EXPECT_EQ(ModuleApp::FindOpenWindow("WindowSelectDevice"), nullptr);
    ModuleWork::pfScreencopyAuto = false;

    ModuleApp::ShowDialogSelectDevice(nullptr);
    QWidget* select = ModuleApp::FindOpenWindow("WindowSelectDevice");
    ASSERT_NE(select, nullptr);
    // The single entry also proves that the call blocked by the automatic copy never reached the
    // factory.
    EXPECT_EQ(papoParents, QList<QWidget*>{main});
    EXPECT_TRUE(ModuleApp::CheckOpenWindowSelectDevice());

    // A hidden dialog counts as closed for the test, but the launcher shows it again.
    select->hide();
    EXPECT_FALSE(ModuleApp::CheckOpenWindowSelectDevice());
    // The flag must also keep an existing hidden dialog from being shown again, not only a new one
    // from being made.
    ModuleWork::pfScreencopyAuto = true;
    ModuleApp::ShowDialogSelectDevice(main);
    EXPECT_FALSE(select->isVisible());
    ModuleWork::pfScreencopyAuto = false;
    ModuleApp::ShowDialogSelectDevice(main);
    EXPECT_TRUE(select->isVisible());
    EXPECT_EQ(papoParents.size(), 1);

    // The choice reaches the main window.
    ASSERT_TRUE(pdelCallback != nullptr);
    // The false has to arrive in the main window as pfAutoSelect.
    pdelCallback(Device("FPC1500"), false);
    EXPECT_EQ(main->piDevicesSelected, 1);
    EXPECT_EQ(main->puDevice.sIDNModel(), QByteArray("FPC1500"));
    EXPECT_FALSE(main->pfAutoSelect);

    // With a console open no new selection dialog is made.
    delete select;
    ModuleApp::ShowDialogSCPICommand(main);
    EXPECT_TRUE(ModuleApp::CheckOpenWindowForSelectDevice());
    ModuleApp::ShowDialogSelectDevice(main);
    EXPECT_EQ(ModuleApp::FindOpenWindow("WindowSelectDevice"), nullptr);
}

TEST_F(LaunchersTest, WithoutAMainWindowAChoiceGoesNowhereAndNothingBreaks) {
    ModuleApp::ShowDialogSelectDevice(nullptr);
    QWidget* select = ModuleApp::FindOpenWindow("WindowSelectDevice");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->parentWidget(), nullptr);
    EXPECT_TRUE(select->isVisible());
    ASSERT_TRUE(pdelCallback != nullptr);
    // The callback runs inside the capture, so the one line it must leave is counted.
    const QStringList lines =
        TestSupport::DebugErrorLines([this] { pdelCallback(Device("FPC1500"), true); });
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(LaunchersTest, OpenWindowTestsLookAtClassesNotVisibility) {
    EXPECT_FALSE(ModuleApp::CheckOpenWindowForSelectDevice());
    EXPECT_FALSE(ModuleApp::CheckOpenWindowSelectDevice());
    auto* dateTime = new WindowDateTime();
    dateTime->hide();
    // A hidden date window still counts here, whereas CheckOpenWindowSelectDevice is false for a
    // hidden selection dialog.
    EXPECT_TRUE(ModuleApp::CheckOpenWindowForSelectDevice());
    delete dateTime;
    EXPECT_FALSE(ModuleApp::CheckOpenWindowForSelectDevice());
}

TEST_F(LaunchersTest, AWindowWhoseFactoryIsMissingLeavesADebugLine) {
    // Takes back the factory set in SetUp. The launcher must then report one line and create no
    // window.
    ModuleApp::pdelCreateWindowSCPICommand = nullptr;
    const QStringList lines =
        TestSupport::DebugErrorLines([] { ModuleApp::ShowDialogSCPICommand(nullptr); });
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(ModuleApp::FindOpenWindow("WindowSCPICommand"), nullptr);
}

TEST_F(LaunchersTest, RegisteredCallsReachTheLaunchers) {
    ModuleApp::RegisterShellCalls();
    ModuleWork::ShowDialogInfo(nullptr);
    EXPECT_NE(ModuleApp::FindOpenWindow("WindowInfo"), nullptr);
    // The info window is open at this point, but it is not one of those that block a device
    // selection.
    EXPECT_FALSE(ModuleWork::CheckOpenWindowForSelectDevice());
}

} // namespace
