// The main window's menus: every item bound to one handler by its name, the commands with their
// settings writes, the enabled states and check marks, the texts in every language and the two
// guards against a name the bar lacks.
#include "WindowStartFixture.h"

#include "config/ModuleConfig.h"

#include <QDataStream>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QStringEncoder>

using namespace MainTest;

namespace {

// The cast gives null when the window has no menu widget or one that is not a QMenuBar. Callers
// use the result unchecked, so the window must already have its bar.
QMenuBar* Bar(WindowStart& window) {
    return qobject_cast<QMenuBar*>(window.menuWidget());
}

// Searches the bar's whole object tree, so an item inside a menu is found by its name alone. An
// unknown name records a failure but does not stop the test, and the null is returned. EXPECT is
// used because ASSERT needs a function that returns void.
QAction* Item(WindowStart& window, const QString& name) {
    QAction* item = Bar(window)->findChild<QAction*>(name);
    EXPECT_NE(item, nullptr) << name.toStdString();
    return item;
}

// Opens every menu as the framework does before it shows one.
void ShowMenus(WindowStart& window) {
    // Only the bar's own menus are signalled, not menus nested inside them. Emitting the signal
    // runs the handlers connected to it without opening a popup, so a test has to call this again
    // after each change before it reads states or marks.
    for (QMenu* menu : Bar(window)->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        emit menu->aboutToShow();
    }
}

// Names of the items that are enabled (or checked) among names.
QStringList Enabled(WindowStart& window, const QStringList& names) {
    // The result keeps the order of the names passed in. A comparison with a fixed list therefore
    // has to use the same order, or sort both sides.
    QStringList enabled;
    for (const QString& name : names) {
        if (Item(window, name)->isEnabled()) {
            enabled << name;
        }
    }
    return enabled;
}

// Scans every action below the bar, so an unexpected mark on an item the test does not mention
// also fails the comparison. The names are sorted because the search follows the object tree;
// expected lists must be in alphabetical order.
QStringList Checked(WindowStart& window) {
    QStringList checked;
    for (QAction* item : Bar(window)->findChildren<QAction*>()) {
        if (item->isChecked()) {
            checked << item->objectName();
        }
    }
    checked.sort();
    return checked;
}

// An uncompressed Windows bitmap of 16 bits per pixel (5-5-5), all red.
QByteArray Bitmap16(qint32 width, qint32 height) {
    // Bitmap rows are padded to a multiple of four bytes: width 8 gives 16 bytes and needs no
    // padding, width 3 gives 6 and is rounded up to 8.
    const qint32 row = (width * 2 + 3) / 4 * 4;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while bitmap fields are little-endian, so this
    // must come before the first number.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writing adds no length prefix; streaming the text with the operator would put one in
    // front of it and spoil the signature.
    out.writeRawData("BM", 2);
    // The pixels start at 54, after 14 bytes of file header and 40 bytes of info header. A picture
    // of 8 by 4 has 4 rows of 16 bytes, so the total size is 54 + 64 = 118.
    out << quint32(54 + row * height) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(16) << quint32(0)
        << quint32(row * height) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    for (qint32 y = 0; y < height; y++) {
        for (qint32 x = 0; x < width; x++) {
            // Bits 10 to 14 are set, which is full red in 5-5-5 with green and blue at zero.
            out << quint16(0x7C00);
        }
        // Fills the row up to its padded length: nothing for width 8, two bytes for width 3.
        for (qint32 pad = width * 2; pad < row; pad++) {
            out << quint8(0);
        }
    }
    return bytes;
}

// Reads the value held in memory, not the file on disk. The fallback "-" is none of the values the
// tests expect, so a key that was not written cannot pass as a match.
QString UserScreencopy(const char* key) {
    return ModuleApp::poConfigUser->GetValue("Screencopy", QString::fromLatin1(key), "-");
}

} // namespace

TEST_F(WindowStartTest, SettingsAndAutomaticSelectionKeepAnUnreadableUserFile) {
    // UTF-16 without a byte-order mark: the loader reads no text from it.
    const QString userFile = ModuleConfig::UserConfigFilePath();
    // The encoder adds a byte-order mark only when it is given the WriteBom flag, so the plain
    // constructor yields the bare text.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const QByteArray bytes = utf16.encode(QStringLiteral("[AutoSelect]\r\nAutoSelect=1\r\n"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userFile).path()));
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A fresh settings object is loaded from the prepared file before the window is created, so
    // the window and both commands work with the failed load.
    ModuleApp::poConfigUser = std::make_shared<ClassIniFile>();
    ModuleApp::poConfigUser->LoadIniFile();
    FakeDialog dialog;
    // One answer for each of the two commands below, since each of them asks one question.
    dialog.paiQuestionAnswers = {0, 0};
    WindowStart& window = Window();
    LogLines();
    Item(window, "mniFileSaveSettings")->trigger();
    Item(window, "mniDeviceAutoSelect")->trigger();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::Question).size(), 2);
    QFile file(userFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared rather than the parsed content, so a rewrite with the same settings
    // in another encoding would also fail.
    EXPECT_EQ(file.readAll(), bytes);
    const QString refused = "Fehler - Die Benutzereinstellungen konnten nicht gelesen werden, die "
                            "Konfiguration wurde nicht gespeichert.";
    // One refusal per command: the explicit saving and the automatic selection each have to
    // respect the failed load.
    EXPECT_EQ(LogLines().filter(refused).size(), 2);
    QFile::remove(userFile);
}

TEST_F(WindowStartTest, EveryMenuCommandIsBoundOnceByItsName) {
    WindowStart& window = Window();
    QStringList bound;
    for (const WindowStart::MenuHandler& handler : WindowStart::MenuHandlers()) {
        bound << handler.first;
    }
    // The count and the two order checks pin the handler table. A new command changes the count,
    // and one appended at the end also changes the last name.
    EXPECT_EQ(bound.size(), 41);
    EXPECT_EQ(bound.last(), "mniScreencopyTime1");
    EXPECT_LT(bound.indexOf("mniScreencopyTime60"), bound.indexOf("mniScreencopySave"));
    // The framework's own connection of a menu's item, seen on an item without a command.
    const qint32 framework = dynamic_cast<MenuItem*>(Item(window, "mniUndo"))->Handlers();
    for (const ModuleStart::StructMenuText& entry : ModuleStart::MenuTexts()) {
        // Entries without a menu name stand for the menus themselves. They are no items, so no
        // handler count applies to them.
        if (entry.psMenu.isEmpty()) {
            continue;
        }
        SCOPED_TRACE(entry.psName.toStdString());
        // The edit items other than Copy have no command of the main window.
        auto* item = dynamic_cast<MenuItem*>(Item(window, entry.psName));
        ASSERT_NE(item, nullptr);
        // The baseline is what an item without a command has. A bound item must have exactly one
        // more, so a command connected twice fails here as well as one left unconnected.
        EXPECT_EQ(item->Handlers(), framework + (bound.contains(entry.psName) ? 1 : 0));
    }
    // Ties the two tables together. With all 41 bound names containing "mni", the left side is 46
    // and the text table must hold 53 entries. Adding an item to one table alone breaks the
    // balance.
    EXPECT_EQ(bound.filter("mni").size() + 5, ModuleStart::MenuTexts().size() - 7);
}

// The shell hooks are replaced by recorders before the window is created, then each item is
// triggered. No menu is opened here on purpose of the states: opening one without a device would
// disable items such as mniFileSave and mniScreencopyAuto, and triggering a disabled action does
// nothing.
TEST_F(WindowStartTest, MenuCommandsReachTheirHandlers) {
    FakeDialog dialog;
    QStringList calls;
    QList<QWidget*> parents;
    ModuleWork::StructShellCalls& shell = ModuleWork::puShellCalls;
    const auto launcher = [&](const char* name) {
        // The name is captured by value because it is a parameter of the outer lambda and is gone
        // when that returns. The two lists belong to the test and are captured by reference, so
        // the recorders may only run while the test does.
        return [&, name](QWidget* parent) {
            calls << QString::fromLatin1(name);
            parents << parent;
        };
    };
    shell.pdelShowDialogSelectDevice = launcher("select");
    shell.pdelShowDialogInfo = launcher("info");
    shell.pdelShowDialogSCPICommand = launcher("console");
    shell.pdelShowDialogDateTime = launcher("datetime");
    // Records the language code itself and no parent, so the parent list stays empty for the
    // language items and the parent check below is skipped for them.
    shell.pdelSetLanguage = [&](const QString& language) { calls << language; };
    WindowStart& window = Window();
    struct Case {
        const char* item;
        const char* call;
    };
    const Case launchers[] = {{"mniDeviceSelect", "select"},
                              {"mniHelpInfo", "info"},
                              {"mniDeviceSCPICommand", "console"},
                              {"mniDeviceDateTime", "datetime"},
                              {"mniLanguageDE", "de"},
                              {"mniLanguageEN", "en"},
                              {"mniLanguageFR", "fr"}};
    for (const Case& c : launchers) {
        SCOPED_TRACE(c.item);
        calls.clear();
        parents.clear();
        Item(window, c.item)->trigger();
        // The whole list is compared, so a second call or a call of another hook fails too.
        EXPECT_EQ(calls, QStringList{c.call});
        if (!parents.isEmpty()) {
            EXPECT_EQ(parents.first(), &window);
        }
    }
    Item(window, "mniHelpLog")->trigger();
    EXPECT_TRUE(poLog->isVisible());
    // The settings are saved after the question: the user answers no.
    Item(window, "mniFileSaveSettings")->trigger();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::Question).size(), 1);
    Item(window, "mniScreencopySave")->trigger();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::SelectFolder).size(), 1);
    Item(window, "mniFileSave")->trigger();
    EXPECT_TRUE(LogLines().contains("Fehler - Es gibt keine gültige Bildschirmkopie zum Speichern, "
                                    "es wurde keine Datei geschrieben."));
    Item(window, "mniScreencopyAuto")->trigger();
    EXPECT_TRUE(ModuleWork::pfScreencopyAuto);
    Item(window, "mniScreencopyAuto")->trigger();
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    // Comes last because it closes the window that the other commands need.
    Item(window, "mniExit")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowStartTest, OptionScaleColourAndIntervalCommandsWriteTheirKeys) {
    WindowStart& window = Window();
    struct Case {
        const char* item;
        const char* key;
        const char* first;  // value after the first command
        const char* second; // after the second
    };
    // Options flip between the two values, and mniDeviceGroup starts switched on, so its first
    // command writes 0. Scale, colour and interval items write the same value both times. The
    // interval is stored as a position in the list and not as the number in the name:
    // mniScreencopyTime5 writes 3 and mniScreencopyTime60 writes 9.
    const Case cases[] = {
        {"mniScreencopySingleSweep", "SingleSweep", "1", "0"},
        {"mniScreencopyClipboard", "CopyToClipboard", "1", "0"},
        {"mniScreencopyUnlockDevice", "UnlockDevice", "1", "0"},
        {"mniScreencopyAutoStopRun", "AutoStopRun", "1", "0"},
        {"mniDeviceGroup", "DeviceGroup", "0", "1"},
        {"mniViewScale", "Scale", "5", "5"},
        {"mniViewScale2", "Scale", "2", "2"},
        {"mniViewScale3", "Scale", "3", "3"},
        {"mniViewScale4", "Scale", "4", "4"},
        // Without a received copy nothing is decoded and the mode is stored as chosen.
        {"mniViewColorNormal", "ColorMode", "1", "1"},
        {"mniViewColorBlackWhite", "ColorMode", "2", "2"},
        {"mniViewColorGray", "ColorMode", "3", "3"},
        {"mniViewColorInvert", "ColorMode", "4", "4"},
        {"mniViewColorBrighten", "ColorMode", "5", "5"},
        {"mniViewColorGrayInvert", "ColorMode", "6", "6"},
        {"mniScreencopyTime0", "Time", "0", "0"},
        {"mniScreencopyTime1", "Time", "1", "1"},
        {"mniScreencopyTime2", "Time", "2", "2"},
        {"mniScreencopyTime5", "Time", "3", "3"},
        {"mniScreencopyTime10", "Time", "4", "4"},
        {"mniScreencopyTime15", "Time", "5", "5"},
        {"mniScreencopyTime20", "Time", "6", "6"},
        {"mniScreencopyTime30", "Time", "7", "7"},
        {"mniScreencopyTime45", "Time", "8", "8"},
        {"mniScreencopyTime60", "Time", "9", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // No menu is opened before the commands. Opening one without a copy would disable the
        // scale items, and their triggers would then write nothing.
        Item(window, c.item)->trigger();
        EXPECT_EQ(UserScreencopy(c.key), c.first);
        Item(window, c.item)->trigger();
        EXPECT_EQ(UserScreencopy(c.key), c.second);
    }
    // Only memory changed: the file on disk still has the empty section.
    QFile file(pdirTemp.filePath("user.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("SingleSweep"));
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(WindowStartTest, ColourCommandOnASixteenBitCopyStoresTheModeTheDecodingKept) {
    // A 16-bit picture keeps only modes 1 and 4: Gray falls back to Normal and is stored so.
    ActivateLan();
    // The picture must be in place before the copy is requested, since its colour depth decides
    // which modes the decoding keeps.
    poInstrument.SetScreenCopyBitmap(Bitmap16(8, 4));
    ASSERT_TRUE(CopyAndWait());
    ASSERT_TRUE(Window().ScreencopyReceived());
    // With this picture the command stores 1. Without any copy the same command stores 3, as the
    // table of the previous test shows.
    Item(Window(), "mniViewColorGray")->trigger();
    EXPECT_EQ(UserScreencopy("ColorMode"), "1");
    Item(Window(), "mniViewColorInvert")->trigger();
    EXPECT_EQ(UserScreencopy("ColorMode"), "4");
    ShowMenus(Window());
    // The states hold enable entries for the other four colour items only, so Normal and Invert
    // are not switched off by them. The expected order is that of the names passed in.
    EXPECT_EQ(
        Enabled(Window(), {"mniViewColorNormal", "mniViewColorInvert", "mniViewColorBrighten",
                           "mniViewColorBlackWhite", "mniViewColorGray", "mniViewColorGrayInvert"}),
        (QStringList{"mniViewColorNormal", "mniViewColorInvert"}));
}

TEST_F(WindowStartTest, MenuStatesFollowTheDeviceAndTheWindows) {
    const QStringList items{"mniFileSave",
                            "mniCopy",
                            "mniScreencopyCopy",
                            "mniScreencopyAuto",
                            "mniScreencopySingleSweep",
                            "mniScreencopyAutoStopRun",
                            "mniScreencopyUnlockDevice",
                            "mniViewScale",
                            "mniDeviceSelect",
                            "mniDeviceAutoSelect",
                            "mniDeviceSCPICommand",
                            "mniDeviceDateTime",
                            "mniExit",
                            "mniHelpLog"};
    bool console = false;
    bool selection = false;
    // Both hooks read the local flags by reference, so a later assignment changes the answer
    // without installing the hook again. The new answer shows in the items once the menus are
    // opened.
    ModuleWork::puShellCalls.pdelCheckOpenWindowForSelectDevice = [&] { return console; };
    ModuleWork::puShellCalls.pdelCheckOpenWindowSelectDevice = [&] { return selection; };
    WindowStart& window = Window();
    ShowMenus(window);
    EXPECT_EQ(Enabled(window, items), (QStringList{"mniDeviceSelect", "mniExit", "mniHelpLog"}));
    // Interval 0 and colour mode normal; the rows are shown, so the rows item has no mark.
    EXPECT_EQ(Checked(window), (QStringList{"mniScreencopyTime0", "mniViewColorNormal"}));

    struct Case {
        const char* name;
        const char* identity;
        QStringList enabled;
    };
    // The items both devices share. mniFileSave, mniCopy and mniViewScale are missing because no
    // copy has been received yet.
    const QStringList device{
        "mniScreencopyCopy",    "mniScreencopyAuto", "mniDeviceSelect", "mniDeviceAutoSelect",
        "mniDeviceSCPICommand", "mniDeviceDateTime", "mniExit",         "mniHelpLog"};
    const Case cases[] = {
        {"spectrum analyser", "ZELVO,DSA815,DSA8A1,1.0",
         device + QStringList{"mniScreencopySingleSweep", "mniScreencopyUnlockDevice"}},
        {"oscilloscope", "ZELVO,DS1104Z,DS1ZA123,00.04.05",
         device + QStringList{"mniScreencopyAutoStopRun"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The oscilloscope is selected while the analyser is still the current device, so the
        // second case also proves that Single Sweep and Unlock are switched off again.
        window.NewDeviceSelected(LanDevice(QString::fromLatin1(c.identity)), false);
        ShowMenus(window);
        QStringList expected = c.enabled;
        QStringList enabled = Enabled(window, items);
        // The expected list has the device's extra items appended at the end, while the other
        // follows the order of items, so both are sorted before the comparison.
        expected.sort();
        enabled.sort();
        EXPECT_EQ(enabled, expected);
    }
    // The two hooks block different items: the first one disables the selection of a device, the
    // second one disables the SCPI console and the date dialog but leaves the selection itself
    // enabled.
    console = true;
    ShowMenus(window);
    EXPECT_FALSE(Item(window, "mniDeviceSelect")->isEnabled());
    console = false;
    selection = true;
    ShowMenus(window);
    EXPECT_TRUE(Item(window, "mniDeviceSelect")->isEnabled());
    EXPECT_FALSE(Item(window, "mniDeviceSCPICommand")->isEnabled());
    EXPECT_FALSE(Item(window, "mniDeviceDateTime")->isEnabled());
    selection = false;

    // Check marks of the options, the interval, the colour mode, the scale and the rows.
    // A disabled item (Single Sweep of an oscilloscope, a scale before any copy) does nothing.
    Item(window, "mniScreencopySingleSweep")->trigger();
    Item(window, "mniViewScale3")->trigger();
    Item(window, "mniScreencopyAutoStopRun")->trigger();
    Item(window, "mniScreencopyClipboard")->trigger();
    Item(window, "mniScreencopyTime45")->trigger();
    Item(window, "mniViewColorGrayInvert")->trigger();
    Item(window, "mniDeviceGroup")->trigger();
    ShowMenus(window);
    // The interval and colour marks have moved from their initial items, as only one of each group
    // is marked. mniDeviceGroup is marked after one command, which writes 0: its mark is the
    // reverse of the stored value.
    EXPECT_EQ(Checked(window),
              (QStringList{"mniDeviceGroup", "mniScreencopyAutoStopRun", "mniScreencopyClipboard",
                           "mniScreencopyTime45", "mniViewColorGrayInvert"}));
    ASSERT_TRUE(CopyAndWait());
    // The first opening enables the scale items now that a copy exists, otherwise the trigger
    // would do nothing. The second one, after the trigger, brings the check mark up to date.
    ShowMenus(window);
    Item(window, "mniViewScale3")->trigger();
    ShowMenus(window);
    EXPECT_TRUE(Item(window, "mniViewScale3")->isChecked());
    // Automatic mode disables saving and the selection, and shows its check mark.
    Window()._mniScreencopyTime60_Action();
    Item(window, "mniScreencopyAuto")->trigger();
    ShowMenus(window);
    EXPECT_TRUE(Item(window, "mniScreencopyAuto")->isChecked());
    // Saving is disabled although a copy is present, while copying and scaling that same copy stay
    // available.
    EXPECT_FALSE(Item(window, "mniFileSave")->isEnabled());
    EXPECT_FALSE(Item(window, "mniDeviceSelect")->isEnabled());
    EXPECT_TRUE(Item(window, "mniCopy")->isEnabled());
    EXPECT_TRUE(Item(window, "mniViewScale")->isEnabled());
    Item(window, "mniScreencopyAuto")->trigger();
    // Switching automatic mode off may leave a copy running, so the test waits up to five seconds
    // until the window no longer holds the device.
    ASSERT_TRUE(WaitFor([this] { return !Window().DeviceHeld(); }, 5000));
}

TEST_F(WindowStartTest, MenuStatesOfThePowerSupplyDuringACopyAndOfScaleSix) {
    // The states are computed from a plain structure, so combinations such as a running copy can
    // be tested without a window or a device.
    ModuleStart::StructMenuState state;
    state.pfSelectedDevice = true;
    state.pfIsDP = true;
    state.pfProgressScreencopy = true;
    state.piScale = 6;
    state.piColorMode = 4;
    state.peTime = ModuleWork::EnumTime::Time60;
    state.pfScreencopyDeviceGroup = true;
    QStringList enabled;
    QStringList checked;
    for (const ModuleStart::StructMenuWrite& write : ModuleStart::MenuStates(state)) {
        // Only writes with a true value are collected, split into marks and enables. An item that
        // is missing from its list was either written as false or not written at all.
        if (write.pfValue) {
            (write.pfCheck ? checked : enabled) << write.psItem;
        }
    }
    EXPECT_TRUE(enabled.contains("mniScreencopyUnlockDevice"));
    EXPECT_FALSE(enabled.contains("mniScreencopySingleSweep"));
    EXPECT_FALSE(enabled.contains("mniScreencopyAutoStopRun"));
    EXPECT_FALSE(enabled.contains("mniScreencopyCopy"));
    // Scale 6 has no item of its own and leaves all scale items unmarked. The device group flag is
    // true and gives no mark either, as the mark stands for hidden rows. The list is not sorted
    // and follows the order of the writes.
    EXPECT_EQ(checked, (QStringList{"mniScreencopyTime60", "mniViewColorInvert"}));
    // The six colour check marks come before the four colour enables, the four scale enables
    // before the four scale check marks.
    QStringList view;
    for (const ModuleStart::StructMenuWrite& write : ModuleStart::MenuStates(state)) {
        if (write.psMenu == "mnuView") {
            // The value is ignored here, so true and false writes both count and the list shows
            // the pure order of the View menu's writes.
            view << (write.pfCheck ? "c:" : "e:") + write.psItem;
        }
    }
    EXPECT_EQ(
        view,
        (QStringList{"c:mniViewColorNormal", "c:mniViewColorInvert", "c:mniViewColorBrighten",
                     "c:mniViewColorBlackWhite", "c:mniViewColorGray", "c:mniViewColorGrayInvert",
                     "e:mniViewColorBrighten", "e:mniViewColorBlackWhite", "e:mniViewColorGray",
                     "e:mniViewColorGrayInvert", "e:mniViewScale", "e:mniViewScale2",
                     "e:mniViewScale3", "e:mniViewScale4", "c:mniViewScale", "c:mniViewScale2",
                     "c:mniViewScale3", "c:mniViewScale4"}));
}

TEST_F(WindowStartTest, MenuTextsInEnglishAndFrenchComeFromTheResourceFile) {
    ModuleApp::ReadConfigFile();
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        ModuleApp::psUserLanguage = QString::fromLatin1(language);
        // Dropping the window makes the next call build a new one, so the texts are those set
        // during construction in the chosen language.
        pwndStart.reset();
        WindowStart& window = Window();
        for (const ModuleStart::StructMenuText& entry : ModuleStart::MenuTexts()) {
            const QString expected = ModuleApp::poConfigResources->GetValue(
                QString::fromLatin1(language) + "_WindowStartMenu", entry.psName, QString());
            // Without this check a key missing from the resource file would go unnoticed if the
            // item's text were empty as well.
            EXPECT_FALSE(expected.isEmpty()) << entry.psName.toStdString();
            // A menu shows its text through its menu action, so it is looked up as a QMenu.
            // Entries with a menu name are ordinary items.
            QAction* target = entry.psMenu.isEmpty()
                                  ? Bar(window)->findChild<QMenu*>(entry.psName)->menuAction()
                                  : Item(window, entry.psName);
            EXPECT_EQ(target->text(), expected) << entry.psName.toStdString();
        }
    }
    // Back to German: the defaults of the table.
    ModuleApp::psUserLanguage = QStringLiteral("de");
    // Here the existing window is translated again in place, which must replace the French texts
    // left by the loop.
    Window().SetLanguageMenu();
    EXPECT_EQ(Item(Window(), "mniScreencopySave")->text(), "Speichern in &Verzeichnis");
    EXPECT_EQ(Item(Window(), "mniHelpInfo")->text(), "&Info");
}

TEST_F(WindowStartTest, AMissingMenuNameShowsOneBoxPerOperationAndStopsIt) {
    FakeDialog dialog;
    // The two keys lie on either side of the missing item in the table's order, so they show where
    // the translation stops.
    ModuleApp::poConfigResources =
        IniFile("menu.ini", "[en_WindowStartMenu]\nmniViewScale4=x &4 en\nmniDeviceSelect=&Pick\n");
    ModuleApp::psUserLanguage = QStringLiteral("en");
    // Must be set before the window is created, because the bar is built and translated during
    // construction. The second argument names the item left out.
    ModuleWork::puShellCalls.pdelCreateMenuBar = [](QWidget* window) {
        return MainTest::MenuBar(window, QStringLiteral("mniViewColorNormal"));
    };
    WindowStart& window = Window();
    QList<FakeDialog::StructCall> boxes = dialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].psText, "Ein MenuItem-Name stimmt wahrscheinlich nicht! - Siehe: "
                               "WindowStart.SetLanguageMenu");
    // The entries before the missing one are translated, those after it are not.
    EXPECT_EQ(Item(window, "mniViewScale4")->text(), "x &4 en");
    EXPECT_EQ(Item(window, "mniDeviceSelect")->text(), "initial");
    ShowMenus(window);
    boxes = dialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    // The recorded boxes add up, so the new one is at index 1. Translating and enabling have
    // separate guards, and the first failure does not silence the second.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].psText, "Ein MenuItem-Name stimmt wahrscheinlich nicht! - Siehe: "
                               "WindowStart.EnableMenuItems");
    // The flags are static and thus shared by all main windows, which is why the second window
    // below stays silent although its bar lacks the same name.
    EXPECT_TRUE(WindowStart::pfExceptionEnableMenuItems);
    EXPECT_TRUE(WindowStart::pfExceptionSetLanguageMenu);
    // Later calls, also of another main window, change nothing and show nothing.
    Item(window, "mniExit")->setEnabled(false);
    ShowMenus(window);
    window.SetLanguageMenu();
    WindowStart second;
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::MessageBox).size(), 2);
    EXPECT_FALSE(Item(window, "mniExit")->isEnabled());
    EXPECT_EQ(Item(window, "mniDeviceSelect")->text(), "initial");
}
