// The main window's fifteen controls against their design, resizing, instance counting and the
// window's texts in every language.
#include "WindowStartFixture.h"

#include "ControlTable.h"
#include "config/ModuleWorkWindows.h"
#include "main/ControlCanvas.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using TestSupport::StructControlRow;

// Builds the main window through the fixture and compares its geometry, texts, timers and counters
// with fixed design values. Configuration and language live in ModuleApp and are shared, so a test
// that needs special settings puts them in place before Window() creates the window, or resets
// pwndStart to get a new one. Later language changes reach an open window through its SetLanguage
// methods or when it is activated. Sizes refer to the client area below the menu bar, and checks
// that depend on the event loop wait for their condition first.
TEST_F(WindowStartTest, ControlsMatchTheirDesignTable) {
    WindowStart& window = Window();
    EXPECT_EQ(window.ClientSize(), QSize(960, 550));
    EXPECT_EQ(window.windowTitle(), "Zelvo Bildschirmkopie");
    const QString lblIP = QStringLiteral("IP-Adresse: -  -  Port: -  -  Netzwerkkarte: -");
    // The columns are object name, class, design rectangle, anchored edges, text and enabled
    // state. The letters L, T, R and B name the window edges to which a control keeps its
    // distance; the resizing test shows the effect. The canvas fixes the client size: 160 + 800 =
    // 960 and 70 + 480 = 550.
    TestSupport::ExpectControls(
        &window, {
                     {"btnScreencopy", "QPushButton", {20, 20, 80, 22}, "LT", "&Kopie", false},
                     {"btnCancel", "QPushButton", {20, 88, 120, 22}, "LT", "Abbrechen", false},
                     {"btnScale", "QPushButton", {20, 156, 120, 22}, "LT", "&Originalgröße", false},
                     {"cnvScreencopy", "ControlCanvas", {160, 70, 800, 480}, "LTRB", "*", true},
                     {"timProgressScreencopy", "QTimer", {}, "", "*", true},
                     {"btnSave", "QPushButton", {20, 122, 120, 22}, "LT", "&Speichern", false},
                     {"timDeviceAutoSelect", "QTimer", {}, "", "*", true},
                     {"timEnable", "QTimer", {}, "", "*", true},
                     {"timAuto", "QTimer", {}, "", "*", true},
                     {"btnSelect", "QPushButton", {20, 190, 120, 22}, "LT", "Aus&wählen", true},
                     {"lblIP", "QLabel", {160, 34, 780, 22}, "LTR", lblIP, true},
                     {"lblIDN", "QLabel", {160, 12, 780, 22}, "LTR", "IDN: -", true},
                     {"prgAutoSave", "QProgressBar", {66, 224, 16, 16}, "LT", "*", false},
                     {"prgScreencopy", "QProgressBar", {20, 54, 120, 22}, "LT", "*", true},
                     {"btnAuto", "QPushButton", {110, 20, 30, 22}, "LT", "&A", false},
                 });
    // The focus order differs from the order of the table: btnSave comes before btnScale, and
    // btnAuto is last although it sits beside btnScreencopy. Disabled buttons are listed as well.
    EXPECT_EQ(
        TestSupport::TabOrder(window.btnScreencopy(), 11),
        (QStringList{"btnScreencopy", "btnCancel", "btnSave", "btnScale", "btnSelect", "btnAuto"}));
    for (QWidget* control : QList<QWidget*>{window.btnScreencopy(), window.btnCancel(),
                                            window.btnScale(), window.btnSave(), window.btnSelect(),
                                            window.btnAuto(), window.lblIP(), window.lblIDN()}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // pixelSize() is -1 for a font set in points, so this also requires a size in pixels,
        // which the fixed rectangles rely on.
        EXPECT_EQ(control->font().pixelSize(), 12);
        EXPECT_FALSE(control->font().bold() || control->font().italic() ||
                     control->font().underline());
        // The cast gives null for the two labels, so only the buttons are checked. None of them
        // may act as the default button for the Enter key.
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }
    EXPECT_EQ(window.cnvScreencopy()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(window.prgAutoSave()->isHidden());
    // The maximum equals the upper limit of ModuleStart::ProgressValue, so its result fits the bar
    // without conversion.
    EXPECT_EQ(window.prgScreencopy()->maximum(), 65535);
    EXPECT_EQ(window.prgScreencopy()->value(), 0);
    for (QTimer* timer : {window.timProgressScreencopy(), window.timAuto()}) {
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    }
    EXPECT_TRUE(window.timEnable()->isActive());
    EXPECT_FALSE(window.timEnable()->isSingleShot());
    EXPECT_EQ(window.timEnable()->interval(), 1000);
    // A single-shot timer turns inactive once it has fired. This check therefore needs a window
    // whose event loop has not yet run for the 1000 ms.
    EXPECT_TRUE(window.timDeviceAutoSelect()->isActive());
    EXPECT_TRUE(window.timDeviceAutoSelect()->isSingleShot());
    EXPECT_EQ(window.timDeviceAutoSelect()->interval(), 1000);
    EXPECT_EQ(window.Scale(), ModuleWork::EnumScale::Fit);
    EXPECT_EQ(window.ColorMode(), ModuleWork::EnumColorMode::Normal);
    EXPECT_EQ(window.DeviceGroupMove(), 70);
}

TEST_F(WindowStartTest, ResizingKeepsTheLockedDistancesAndTheMinimum) {
    WindowStart& window = Window();
    // resize() and minimumSize() count the menu bar, the design sizes do not. The difference is
    // measured once and added wherever a client height is turned into a window height.
    const qint32 menu = window.height() - window.ClientSize().height();
    window.resize(1060, 600 + menu);
    ASSERT_TRUE(MainTest::WaitFor([&] { return window.ClientSize() == QSize(1060, 600); }, 2000));
    // The window grows by 100 x 50. The canvas, tied to four edges, takes both: 800 + 100 and 480
    // + 50. The labels are tied left, top and right and grow only in width, from 780 to 880; the
    // buttons keep their rectangles.
    EXPECT_EQ(window.cnvScreencopy()->geometry(), QRect(160, 70, 900, 530));
    EXPECT_EQ(window.lblIDN()->geometry(), QRect(160, 12, 880, 22));
    EXPECT_EQ(window.lblIP()->geometry(), QRect(160, 34, 880, 22));
    EXPECT_EQ(window.btnScreencopy()->geometry(), QRect(20, 20, 80, 22));
    EXPECT_EQ(window.btnAuto()->geometry(), QRect(110, 20, 30, 22));
    EXPECT_EQ(window.prgScreencopy()->geometry(), QRect(20, 54, 120, 22));
    // A resize by the user makes the view fit the window.
    EXPECT_EQ(window.Scale(), ModuleWork::EnumScale::Fit);
    EXPECT_EQ(window.minimumSize(), QSize(416, 260 + menu));
    // Qt holds the requested size at the minimum, so the client area ends at 416 x 260. The canvas
    // keeps its corner at (160, 70) and is left with 256 x 190.
    window.resize(100, 100);
    ASSERT_TRUE(MainTest::WaitFor([&] { return window.ClientSize() == QSize(416, 260); }, 2000));
    EXPECT_EQ(window.cnvScreencopy()->geometry(), QRect(160, 70, 256, 190));
}

TEST_F(WindowStartTest, InstanceCountersCountTheLiveAndTheCreatedWindows) {
    // Other tests in the same process may have created windows before, so the expectations are
    // relative to the values found here.
    const qint32 live = WindowStart::InstanceCounter();
    const qint32 created = WindowStart::InstanceCounterMax();
    {
        WindowStart window;
        EXPECT_EQ(window.InstanceID(), created + 1);
        EXPECT_EQ(WindowStart::InstanceCounter(), live + 1);
        EXPECT_EQ(WindowStart::InstanceCounterMax(), created + 1);
        EXPECT_TRUE(window.inherits("WindowStart"));
    }
    // Leaving the inner scope destroyed the window. The live count drops back, while the count of
    // created windows keeps its value, so an InstanceID is not given out again.
    EXPECT_EQ(WindowStart::InstanceCounter(), live);
    EXPECT_EQ(WindowStart::InstanceCounterMax(), created + 1);
}

TEST_F(WindowStartTest, OptionsAreReadAsTheirLeadingNumberWithFallbacks) {
    // Must be set before the first Window() call, since the window takes its options from it.
    // Scale=6 is accepted, ColorMode=9 falls back to Normal, and "0x" reads as its leading 0.
    ModuleApp::poConfigUser = IniFile("options.ini", "[Screencopy]\nScale=6\nColorMode=9\n"
                                                     "DeviceGroup=0x\nTime=12\nSingleSweep=2abc\n");
    WindowStart& window = Window();
    EXPECT_EQ(static_cast<qint32>(window.Scale()), 6);
    EXPECT_EQ(window.ColorMode(), ModuleWork::EnumColorMode::Normal);
    // DeviceGroup 0: the rows are hidden and the canvas takes their place.
    EXPECT_TRUE(window.lblIDN()->isHidden());
    // Hiding the rows moves the canvas up by 70 and leaves its size alone, so the client height
    // falls from 550 to 480.
    EXPECT_EQ(window.cnvScreencopy()->geometry(), QRect(160, 0, 800, 480));
    EXPECT_EQ(window.ClientSize(), QSize(960, 480));
}

// The window in English and French (the shipped resource file) keeps no German caption, and a
// language switch on the open window applies the new texts.
TEST_F(WindowStartTest, EnglishAndFrenchLeaveNoGermanText) {
    ModuleApp::ReadConfigFile();
    const QStringList german{"Aus&wählen",     "&Kopie",      "Abbrechen",     "&Speichern",
                             "&Originalgröße", "IP-Adresse:", "Netzwerkkarte:"};
    // Pictures of the window and its menus are saved only if this variable names a folder; the
    // checks do not depend on it.
    const QString grabs = qEnvironmentVariable("ZELVO_GRAB_DIR");
    for (const char* language : {"en", "fr", "de"}) {
        SCOPED_TRACE(language);
        ModuleApp::psUserLanguage = QString::fromLatin1(language);
        // A new window for each language tests the texts applied on creation; the switch on an
        // open window follows after the loop.
        pwndStart.reset();
        WindowStart& window = Window();
        // With a device selected the address label is filled in, so its translated captions are
        // tested together with real values.
        window.NewDeviceSelected(LanDevice(), false);
        QStringList texts;
        for (QWidget* control : window.centralWidget()->findChildren<QWidget*>()) {
            texts << TestSupport::ControlText(control);
        }
        for (const QString& word : german) {
            // The line break keeps a word from being found across the texts of two controls.
            // German is checked the other way round: each word must be present, which proves that
            // the list matches the real captions.
            const bool found = texts.join(u'\n').contains(word);
            EXPECT_EQ(found, QString::fromLatin1(language) == "de") << word.toStdString();
        }
        if (!grabs.isEmpty()) {
            window.grab().save(QDir(grabs).filePath(
                QStringLiteral("WindowStart-%1.png").arg(QString::fromLatin1(language))));
            for (QMenu* menu :
                 window.menuWidget()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
                // A menu that has not been shown has no final size yet, so it is fitted to its
                // entries before the picture is taken.
                menu->adjustSize();
                menu->grab().save(QDir(grabs).filePath(
                    QStringLiteral("WindowStart-%1-%2.png")
                        .arg(QString::fromLatin1(language), menu->objectName())));
            }
        }
    }
    ModuleApp::psUserLanguage = QStringLiteral("fr");
    Window().SetLanguageSurface();
    EXPECT_EQ(Window().btnCancel()->text(), "Annuler");
    EXPECT_TRUE(Window().lblIP()->text().startsWith("Adresse IP : 127.0.0.1  -  Port : "));
}

// With the shell's menu bar the client area keeps its design size below it, and the menu texts
// follow the language and return to German.
TEST_F(WindowStartTest, ShellMenuBarSitsAboveTheClientAreaAndIsTranslated) {
    // The section name is the language followed by the menu's name, and the keys are object names.
    // Only two entries are translated, to leave others for the fallback.
    ModuleApp::poConfigResources =
        IniFile("menu.ini", "[en_WindowStartMenu]\nmnuFile=&File\nmniFileSave=&Save\n");
    ModuleApp::psUserLanguage = QStringLiteral("en");
    WindowStart& window = Window();
    auto* bar = qobject_cast<QMenuBar*>(window.menuWidget());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(MainTest::WaitFor([&] { return window.ClientSize() == QSize(960, 550); }, 2000));
    EXPECT_GE(window.centralWidget()->y(), bar->height());
    auto* file = bar->findChild<QMenu*>(QStringLiteral("mnuFile"));
    auto* save = bar->findChild<QAction*>(QStringLiteral("mniFileSave"));
    EXPECT_EQ(file->title(), "&File");
    EXPECT_EQ(save->text(), "&Save");
    // Keys the section lacks keep their German defaults.
    EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("mniExit"))->text(), "Be&enden");
    ModuleApp::psUserLanguage = QStringLiteral("de");
    // Setting the language alone changes no caption; this call applies it. The file has no German
    // section, so the texts have to come from the built-in defaults and not from the English
    // captions now showing. The pointers found above stay in use, because the entries are retitled
    // in place.
    window.SetLanguageMenu();
    EXPECT_EQ(file->title(), "&Datei");
    EXPECT_EQ(save->text(), "&Speichern");
}

TEST_F(WindowStartTest, ActivationAfterALanguageChangeAppliesTheTexts) {
    ModuleApp::ReadConfigFile();
    ModuleApp::psUserLanguage = QStringLiteral("de");
    WindowStart& window = Window();
    QWidget other;
    other.show();
    other.activateWindow();
    // The main window must really have lost activation, otherwise activating it below would be no
    // change and would not trigger the update.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ModuleApp::psUserLanguage = QStringLiteral("en");
    // The changed variable has no effect by itself; the caption stays German until the window is
    // activated again.
    EXPECT_EQ(window.btnCancel()->text(), "Abbrechen");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.btnCancel()->text(), "Cancel");
    EXPECT_EQ(window.lblIDN()->text(), "IDN: -");
}
