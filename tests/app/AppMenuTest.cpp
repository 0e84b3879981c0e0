// The application's menu bars: texts, enabling in its order of evaluation, the missing-item guard
// and the ten commands bound by item name.
#include "FakeDialog.h"
#include "ShellFixture.h"
#include "TestSupport.h"
#include "app/MenuStart.h"
#include "foundation/ModuleLanguage.h"

#include <QAction>
#include <QMenu>

namespace {

// Fixture for the menu tests. It builds application bars and replaces the two open-window tests by
// fakes, so that a test can fix their answers and check the order in which they are asked.
class AppMenuTest : public ShellFixture {
protected:
    // An application menu bar on a window of the program.
    MenuStart* ApplicationBar() {
        // The cast is unchecked, so CreateMenuBar has to return a MenuStart for this window.
        auto* window = new TestWindow();
        return static_cast<MenuStart*>(ModuleApp::CreateMenuBar(window));
    }

    // Finds an item by the object names of its menu and itself. The tests use the result without a
    // null check, so both names must exist in the bar.
    static QAction* Item(MenuStart* bar, const char* menu, const char* item) {
        return bar->FindItem(QString::fromLatin1(menu), QString::fromLatin1(item));
    }

    // Registers the two open-window tests with fixed answers that note each call.
    void FakeOpenWindowTests(bool forSelect, bool select) {
        // The answers are captured by value, while the notes go to this fixture's list through
        // this. The fakes may therefore run only while the test object lives. A second call
        // replaces both fakes, which lets a test change the answers between cases.
        ModuleWork::puShellCalls.pdelCheckOpenWindowForSelectDevice = [this, forSelect] {
            pasEvaluated.append(QStringLiteral("ForSelectDevice"));
            return forSelect;
        };
        ModuleWork::puShellCalls.pdelCheckOpenWindowSelectDevice = [this, select] {
            pasEvaluated.append(QStringLiteral("SelectDevice"));
            return select;
        };
    }

    // Names of the fakes in the order they were called. The list keeps growing until a test clears
    // it.
    QStringList pasEvaluated;
};

// Runs the enabling once with a selected device and no open window, then compares every item of
// the entry table with the list of enabled names.
TEST_F(AppMenuTest, EnablingSetsEveryItemByTheTable) {
    MenuStart* bar = ApplicationBar();
    FakeOpenWindowTests(false, false);
    ModuleWork::pfSelectedDevice = true;
    App::EnableMenuItems(bar);
    // The comparison covers order and number of calls: the second open-window test is expected
    // twice.
    EXPECT_EQ(pasEvaluated,
              (QStringList{QStringLiteral("ForSelectDevice"), QStringLiteral("SelectDevice"),
                           QStringLiteral("SelectDevice")}));
    // An item not named here has to be disabled, so the loop below checks both directions.
    const QStringList enabled = {"mniFileSaveSettings",
                                 "mniExit",
                                 "mniUndo",
                                 "mniCut",
                                 "mniCopy",
                                 "mniPaste",
                                 "mniClear",
                                 "mniSelectAll",
                                 "mniDeviceSelect",
                                 "mniDeviceSCPICommand",
                                 "mniDeviceDateTime",
                                 "mniLanguageDE",
                                 "mniLanguageEN",
                                 "mniLanguageFR",
                                 "mniHelpLog",
                                 "mniHelpInfo"};
    qint32 items = 0;
    for (const MenuStart::StructEntry& entry : MenuStart::Entries()) {
        if (entry.IsMenu() || entry.IsSeparator()) {
            continue;
        }
        items++;
        SCOPED_TRACE(entry.psName.toStdString());
        EXPECT_EQ(bar->FindItem(entry.psMenu, entry.psName)->isEnabled(),
                  enabled.contains(entry.psName));
    }
    // Ties the test to the size of the table: an added or removed item fails here until its
    // expected state has been considered. It also shows that the loop did not run over an empty
    // table.
    EXPECT_EQ(items, 46);
}

// Each case sets the two answers and the two flags, runs the enabling on a new bar and checks the
// three device items.
TEST_F(AppMenuTest, TheDeviceItemsFollowTheOpenWindowsAndTheFlags) {
    struct Case {
        const char* name;
        bool forSelect;
        bool select;
        bool automatic;
        bool selected;
        bool deviceSelect;
        bool deviceDialogs;
        QStringList evaluated;
    };
    // The same list is expected in every case, so neither an answer of true nor a flag may skip a
    // later question.
    const QStringList allThree = {"ForSelectDevice", "SelectDevice", "SelectDevice"};
    // In these cases mniDeviceSelect is enabled when forSelect and automatic are both false. The
    // two other items need a selected device and select to be false. The last case meets both
    // conditions and enables all three.
    const QList<Case> cases = {
        {"about box in front, nothing selected", false, false, false, false, true, false, allThree},
        {"console open", true, false, false, true, false, true, allThree},
        {"automatic copy", false, false, true, true, false, true, allThree},
        {"selection dialog visible", false, true, false, true, true, false, allThree},
        {"hidden selection dialog, device selected", false, false, false, true, true, true,
         allThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuStart* bar = ApplicationBar();
        // Cleared after the bar is built and before the enabling, so only the calls of this case's
        // EnableMenuItems are compared.
        pasEvaluated.clear();
        FakeOpenWindowTests(c.forSelect, c.select);
        ModuleWork::pfScreencopyAuto = c.automatic;
        ModuleWork::pfSelectedDevice = c.selected;
        App::EnableMenuItems(bar);
        EXPECT_EQ(pasEvaluated, c.evaluated);
        EXPECT_EQ(Item(bar, "mnuDevice", "mniDeviceSelect")->isEnabled(), c.deviceSelect);
        EXPECT_EQ(Item(bar, "mnuDevice", "mniDeviceSCPICommand")->isEnabled(), c.deviceDialogs);
        EXPECT_EQ(Item(bar, "mnuDevice", "mniDeviceDateTime")->isEnabled(), c.deviceDialogs);
    }
}

// Checks that the enabling is connected to the menus, without a direct call of EnableMenuItems.
TEST_F(AppMenuTest, OpeningAMenuRunsTheEnabling) {
    MenuStart* bar = ApplicationBar();
    FakeOpenWindowTests(true, false);
    // Emitting the signal runs the connected slots without opening a popup.
    emit bar->FindMenu(QStringLiteral("mnuDevice"))->aboutToShow();
    // Follows from forSelect being true, so the fakes were really asked.
    EXPECT_FALSE(Item(bar, "mnuDevice", "mniDeviceSelect")->isEnabled());
    // The item belongs to another menu than the one opened: the enabling is not limited to the
    // menu that is about to show.
    EXPECT_FALSE(Item(bar, "mnuFile", "mniFileSave")->isEnabled());
}

// Switches to an invented language whose lookup knows a single text. Every other text has to fall
// back to its German default.
TEST_F(AppMenuTest, TextsComeFromTheLanguageSectionWithTheirOwnGermanDefaults) {
    MenuStart* bar = ApplicationBar();
    // A new bar already has the texts of the current language.
    EXPECT_EQ(Item(bar, "mnuLanguage", "mniLanguageDE")->text(), QStringLiteral("&Deutsch"));
    // Spoils the text first, so that the later check passes only if SetLanguageMenu really writes
    // the default again.
    Item(bar, "mnuLanguage", "mniLanguageDE")->setText(QStringLiteral("&deutsch"));
    ModuleLanguage::SetResourceLookup([](const QString& section, const QString& key,
                                         const QString& defaultValue) {
        // The section name starts with the language code, here xx. For any other key the lookup
        // hands back the default it was given.
        if (section == QStringLiteral("xx_WindowStartMenu") && key == QStringLiteral("mnuFile")) {
            return QStringLiteral("&File");
        }
        return defaultValue;
    });
    ModuleApp::psUserLanguage = QStringLiteral("xx");
    App::SetLanguageMenu();
    // Removed before the checks, since a failing ASSERT leaves the test at once and would keep the
    // lookup installed. The bar built at the end is therefore made without it too.
    ModuleLanguage::SetResourceLookup({});
    EXPECT_EQ(bar->FindMenu(QStringLiteral("mnuFile"))->menuAction()->text(),
              QStringLiteral("&File"));
    const QList<std::pair<const char*, QString>> differing = {
        {"mniScreencopySave", QStringLiteral("Speichern in &Verzeichnis")},
        {"mniDeviceSCPICommand", QStringLiteral("S&CPI-Kommando...")},
        {"mniLanguageDE", QStringLiteral("&Deutsch")},
        {"mniLanguageEN", QStringLiteral("&Englisch")},
        {"mniLanguageFR", QStringLiteral("&Französisch")},
        {"mniHelpInfo", QStringLiteral("&Info")},
    };
    for (const auto& [name, text] : differing) {
        QAction* item = bar->findChild<QAction*>(QString::fromLatin1(name));
        // ASSERT rather than EXPECT, because the next line dereferences item.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), text) << name;
    }
    EXPECT_EQ(Item(bar, "mnuFile", "mniExit")->text(), QStringLiteral("Be&enden"));
    EXPECT_TRUE(Item(bar, "mnuFile", "mniFileSeparator1")->isSeparator());
    EXPECT_EQ(App::psLanguage, QStringLiteral("xx"));
    // A bar built after the switch has to get its texts as well, not just those that existed at
    // that moment.
    MenuStart* later = ApplicationBar();
    EXPECT_EQ(Item(later, "mnuHelp", "mniHelpInfo")->text(), QStringLiteral("&Info"));
}

// Removes one item from a bar and calls both methods twice. Each method has to report the failure
// once and do nothing from then on.
TEST_F(AppMenuTest, AMissingItemShowsOneBoxPerMethodAndSwitchesThatMethodOff) {
    FakeDialog dialog;
    MenuStart* bar = ApplicationBar();
    FakeOpenWindowTests(false, false);
    for (QAction* item : bar->findChildren<QAction*>()) {
        // Starts each checked item in the opposite of the state the table gives it: mniSelectAll
        // disabled, the others enabled. Without that, a changed item could not be told from an
        // untouched one.
        item->setEnabled(item->objectName() != QStringLiteral("mniSelectAll"));
    }
    // Deleting a QAction also takes it out of its menu, so the lookup by name no longer finds it.
    delete Item(bar, "mnuScreencopy", "mniScreencopyAuto");
    App::EnableMenuItems(bar);
    // The second call must not add a box; the count of boxes below covers both calls.
    App::EnableMenuItems(bar);
    // Items before the missing one got their state, the later ones kept theirs.
    EXPECT_TRUE(Item(bar, "mnuEdit", "mniSelectAll")->isEnabled());
    EXPECT_FALSE(Item(bar, "mnuScreencopy", "mniScreencopyClipboard")->isEnabled());
    // On a whole bar this item would be disabled. It is still enabled because the run stopped at
    // the missing item before it.
    EXPECT_TRUE(Item(bar, "mnuScreencopy", "mniScreencopySave")->isEnabled());
    EXPECT_TRUE(Item(bar, "mnuFile", "mniFileSave")->isEnabled() == false);
    EXPECT_TRUE(App::pfExceptionEnableMenuItems);
    // Each method has its own flag, so the failed enabling does not keep SetLanguageMenu from
    // running and showing its own box.
    EXPECT_FALSE(App::pfExceptionSetLanguageMenu);
    App::SetLanguageMenu();
    App::SetLanguageMenu();
    const QList<FakeDialog::StructCall> boxes = dialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    // Four calls, two boxes. ASSERT protects the two index accesses that follow.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].psText, QStringLiteral("Ein MenuItem-Name stimmt wahrscheinlich nicht! - "
                                              "Siehe: App.EnableMenuItems"));
    EXPECT_EQ(boxes[1].psText, QStringLiteral("Ein MenuItem-Name stimmt wahrscheinlich nicht! - "
                                              "Siehe: App.SetLanguageMenu"));
    // Switched off: a fresh, whole bar is left alone from now on.
    MenuStart* whole = ApplicationBar();
    // The enabling would disable this item, as it did on the first bar. If it stays enabled, the
    // method did nothing.
    Item(whole, "mnuFile", "mniFileSave")->setEnabled(true);
    App::EnableMenuItems(whole);
    EXPECT_TRUE(Item(whole, "mnuFile", "mniFileSave")->isEnabled());
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::MessageBox).size(), 2);
}

// Replaces the targets of the commands by recorders, triggers each item and compares what was
// recorded. Afterwards it triggers the unbound items, which must record nothing.
TEST_F(AppMenuTest, EachOfTheTenCommandsReachesExactlyOneHandler) {
    FakeDialog dialog;
    QStringList calls;
    // A reference, so the assignments below change the global calls and not a copy.
    ModuleWork::StructShellCalls& shell = ModuleWork::puShellCalls;
    shell.pdelAppCloseTimerStart = [&calls] { calls.append(QStringLiteral("AppCloseTimerStart")); };
    shell.pdelShowDialogInfo = [&calls](QWidget* parent) {
        // The suffix records whether a parent window was passed. The table expects the form
        // without one for all four dialogs.
        calls.append(QStringLiteral("ShowDialogInfo") + (parent ? "(parent)" : "()"));
    };
    shell.pdelShowDialogSCPICommand = [&calls](QWidget* parent) {
        calls.append(QStringLiteral("ShowDialogSCPICommand") + (parent ? "(parent)" : "()"));
    };
    shell.pdelShowDialogDateTime = [&calls](QWidget* parent) {
        calls.append(QStringLiteral("ShowDialogDateTime") + (parent ? "(parent)" : "()"));
    };
    shell.pdelShowDialogSelectDevice = [&calls](QWidget* parent) {
        calls.append(QStringLiteral("ShowDialogSelectDevice") + (parent ? "(parent)" : "()"));
    };
    shell.pdelSetLanguage = [&calls](const QString& language) {
        calls.append(QStringLiteral("SetLanguage ") + language);
    };
    auto* log = new WindowLog();
    ModuleApp::pwndLog = log;
    // The log command has no recorder here. It is recognised by the window becoming visible, so
    // the window has to be hidden first.
    log->hide();
    MenuStart* bar = ApplicationBar();
    // The rows stand in the order of App::MenuHandlers(), which is compared row by row.
    const QList<std::pair<QString, QString>> table = {
        {QStringLiteral("mniExit"), QStringLiteral("AppCloseTimerStart")},
        {QStringLiteral("mniFileSaveSettings"), QStringLiteral("Question")},
        {QStringLiteral("mniHelpLog"), QStringLiteral("log shown")},
        {QStringLiteral("mniHelpInfo"), QStringLiteral("ShowDialogInfo()")},
        {QStringLiteral("mniDeviceSCPICommand"), QStringLiteral("ShowDialogSCPICommand()")},
        {QStringLiteral("mniDeviceDateTime"), QStringLiteral("ShowDialogDateTime()")},
        {QStringLiteral("mniLanguageDE"), QStringLiteral("SetLanguage de")},
        {QStringLiteral("mniLanguageEN"), QStringLiteral("SetLanguage en")},
        {QStringLiteral("mniLanguageFR"), QStringLiteral("SetLanguage fr")},
        {QStringLiteral("mniDeviceSelect"), QStringLiteral("ShowDialogSelectDevice()")},
    };
    // The loop indexes MenuHandlers() with the rows of table, so differing sizes have to end the
    // test here.
    ASSERT_EQ(App::MenuHandlers().size(), table.size());
    for (qsizetype i = 0; i < table.size(); i++) {
        const auto& [name, expected] = table[i];
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(App::MenuHandlers()[i].first, name);
        // Calls, dialogs and the log's visibility are reset for each row, so the effect of one
        // command is not counted for the next.
        calls.clear();
        dialog.pauCalls.clear();
        log->hide();
        bar->findChild<QAction*>(name)->trigger();
        if (log->isVisible()) {
            calls.append(QStringLiteral("log shown"));
        }
        for (const FakeDialog::StructCall& call : dialog.pauCalls) {
            // Any dialog other than a question is noted as well, so an unexpected box makes the
            // comparison fail.
            calls.append(call.peKind == FakeDialog::EnumCall::Question ? QStringLiteral("Question")
                                                                       : QStringLiteral("Box"));
        }
        // Compares with a list of one entry: a command that reaches no handler fails, and so does
        // one that reaches two.
        EXPECT_EQ(calls, QStringList{expected});
    }
    // Every other item of the bar leads nowhere.
    for (const MenuStart::StructEntry& entry : MenuStart::Entries()) {
        bool bound = false;
        for (const auto& row : table) {
            bound = bound || row.first == entry.psName;
        }
        if (bound || entry.IsMenu() || entry.IsSeparator()) {
            continue;
        }
        calls.clear();
        dialog.pauCalls.clear();
        bar->FindItem(entry.psMenu, entry.psName)->trigger();
        EXPECT_TRUE(calls.isEmpty()) << entry.psName.toStdString();
        EXPECT_TRUE(dialog.pauCalls.isEmpty()) << entry.psName.toStdString();
    }
}

// Builds a bar on the main window instead of a TestWindow. Triggering its exit item must not reach
// the application's handler.
TEST_F(AppMenuTest, AMainWindowsBarCarriesNoApplicationCommand) {
    QStringList calls;
    ModuleWork::puShellCalls.pdelAppCloseTimerStart = [&calls] { calls.append("exit"); };
    auto* main = new WindowStart();
    auto* bar = static_cast<MenuStart*>(ModuleApp::CreateMenuBar(main));
    bar->findChild<QAction*>(QStringLiteral("mniExit"))->trigger();
    EXPECT_TRUE(calls.isEmpty());
    // Bars in this list are the application's own; the main window's bar has to stay out of it.
    EXPECT_FALSE(ModuleApp::papoApplicationMenuBars.contains(bar));
    // It takes the same texts by name.
    EXPECT_TRUE(bar->SetLanguageTexts());
    EXPECT_EQ(bar->FindItem(QStringLiteral("mnuHelp"), QStringLiteral("mniHelpInfo"))->text(),
              QStringLiteral("&Info"));
}

// The box text is the class name, an empty line and the message.
TEST_F(AppMenuTest, AnUnhandledExceptionShowsItsClassAndMessageInOneBox) {
    FakeDialog dialog;
    App::Event_UnhandledException(QStringLiteral("std::runtime_error"), QStringLiteral("kaputt"));
    const QList<FakeDialog::StructCall> boxes = dialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].psText, QStringLiteral("std::runtime_error\n\nkaputt"));
}

} // namespace
