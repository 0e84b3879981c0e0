// The menu bar: every menu and item with its name, text, shortcut and auto-enable flag, in order.
#include "app/MenuStart.h"
#include "TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Compares a freshly built MenuStart bar with a table of expected menus and rows, position by
// position, so a swapped, missing or extra entry fails as well as a wrong text. The table gives
// names, texts, shortcuts and flags, and the first test walks it in step with the actions of the
// bar. The other tests check that shortcuts are unique, how shortcut texts are converted, that two
// bars share no actions, and that unknown names yield null.
struct StructRow {
    const char* psName;
    const char* psText; // "-" for a separator
    // Empty for an item without a shortcut. For a separator it is not compared, as the action must
    // have none in any case.
    const char* psShortcut;
    // The expected value of the csAutoEnableProperty property, not the enabled state: the four
    // rows with false are enabled in a new bar too.
    bool fAutoEnable;
};

// One menu of the bar. It has no flag of its own because the test expects true for each menu.
struct StructMenu {
    const char* psName;
    const char* psText;
    // The order matters, since row i is compared with action i of the menu.
    QList<StructRow> auRows;
};

// The bar as designed, menu by menu.
const QList<StructMenu> kaMenus = {
    {"mnuFile",
     "&Datei",
     {{"mniFileSave", "&Speichern", "Ctrl+S", true},
      {"mniFileSeparator1", "-", "", true},
      {"mniFileSaveSettings", "&Einstellungen speichern", "", true},
      {"mniFileSeparator2", "-", "", true},
      {"mniExit", "Be&enden", "Ctrl+Q", true}}},
    {"mnuEdit",
     "&Bearbeiten",
     {{"mniUndo", "&Zurück", "Ctrl+Z", true},
      {"mnuUntitled1", "-", "", true},
      {"mniCut", "&Ausschneiden", "Ctrl+X", true},
      {"mniCopy", "&Kopieren", "Ctrl+C", true},
      {"mniPaste", "&Einfügen", "Ctrl+V", true},
      {"mniClear", "&Löschen", "", true},
      {"mniUntitled0", "-", "", true},
      {"mniSelectAll", "&Alles auswählen", "Ctrl+A", true}}},
    {"mnuScreencopy",
     "Bildschirm&kopie",
     {{"mniScreencopyCopy", "&Kopie", "Ctrl+K", false},
      {"UntitledSeparator", "-", "", true},
      {"mniScreencopySingleSweep", "&Single Sweep", "", true},
      {"mniScreencopyAutoStopRun", "Auto Stop/&Run", "", true},
      {"mniScreencopyUnlockDevice", "&Remote-Sperre aufheben", "", true},
      {"mniScreencopyClipboard", "in &Zwischenablage kopieren", "", true},
      {"mniScreencopySeparator1", "-", "", true},
      {"mniScreencopyAuto", "&Automatisch", "Ctrl+M", true},
      {"mniScreencopySave", "Speichern in &Verzeichnis...", "", true},
      {"UntitledSeparator0", "-", "", true},
      {"mniScreencopyTime0", "S&o schnell wie möglich", "", true},
      {"mniScreencopyTime1", "&1 Sekunde", "", true},
      {"mniScreencopyTime2", "&2 Sekunden", "", true},
      {"mniScreencopyTime5", "&5 Sekunden", "", true},
      {"mniScreencopyTime10", "10 S&ekunden", "", true},
      {"mniScreencopyTime15", "15 Sek&unden", "", true},
      {"mniScreencopyTime20", "20 Seku&nden", "", true},
      {"mniScreencopyTime30", "&30 Sekunden", "", true},
      {"mniScreencopyTime45", "&45 Sekunden", "", true},
      {"mniScreencopyTime60", "1 &Minute", "", true}}},
    {"mnuView",
     "&Ansicht",
     {{"mniViewScale", "&Originalgröße", "Ctrl+O", true},
      {"mniViewScale2", "x &2", "Ctrl+D", true},
      {"mniViewScale3", "x &3", "Ctrl+T", true},
      {"mniViewScale4", "x &4", "Ctrl+F", true},
      {"mniViewSeparator1", "-", "", true},
      {"mniViewColorNormal", "&Normal", "Ctrl+1", true},
      {"mniViewColorBlackWhite", "Schwarz-&Weiß", "Ctrl+2", true},
      {"mniViewColorGray", "&Graustufen", "Ctrl+3", true},
      {"mniViewColorInvert", "&Invertiert", "Ctrl+4", true},
      {"mniViewColorBrighten", "&Aufhellen", "Ctrl+5", true},
      {"mniViewColorGrayInvert", "G&raustufen-Invertiert", "Ctrl+6", true}}},
    {"mnuDevice",
     "&Gerät",
     {{"mniDeviceSelect", "Aus&wählen...", "Ctrl+E", true},
      {"mniDeviceAutoSelect", "&Automatisch auswählen", "", true},
      {"mniDeviceSeparator1", "-", "", true},
      {"mniDeviceSCPICommand", "&SCPI-Kommando...", "", false},
      {"mniDeviceDateTime", "&Datum/Uhrzeit...", "", false},
      {"mniDeviceSeparator2", "-", "", true},
      {"mniDeviceGroup", "&Information ausblenden", "Ctrl+I", true}}},
    {"mnuLanguage",
     "&Sprache",
     {{"mniLanguageDE", "&deutsch", "", true},
      {"mniLanguageEN", "&englisch", "", true},
      {"mniLanguageFR", "&französisch", "", true}}},
    {"mnuHelp", "&?", {{"mniHelpLog", "&Log...", "", false}, {"mniHelpInfo", "Inf&o", "", true}}},
};

TEST(MenuStartTest, TheBarHoldsEveryMenuAndItemInOrderWithItsTextShortcutAndFlag) {
    MenuStart bar;
    const QList<QAction*> menus = bar.actions();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists and would
    // otherwise read past the shorter one.
    ASSERT_EQ(menus.size(), kaMenus.size());
    qint32 items = 0;
    qint32 separators = 0;
    QSet<QString> names;
    for (qsizetype m = 0; m < kaMenus.size(); m++) {
        const StructMenu& expected = kaMenus[m];
        // Adds the menu name to each failure message of this pass, as the checks themselves don't
        // show which menu they belong to.
        SCOPED_TRACE(expected.psName);
        QMenu* menu = menus[m]->menu();
        // An action without a submenu returns null here, and the lines below dereference the
        // pointer.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu, bar.FindMenu(QString::fromUtf8(expected.psName)));
        EXPECT_EQ(menu->objectName(), QString::fromUtf8(expected.psName));
        EXPECT_EQ(menus[m]->text(), QString::fromUtf8(expected.psText));
        // The flag of a menu sits on its action in the bar, not on the QMenu.
        EXPECT_TRUE(menus[m]->property(MenuStart::csAutoEnableProperty).toBool());
        names.insert(menu->objectName());
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), expected.auRows.size());
        for (qsizetype i = 0; i < actions.size(); i++) {
            const StructRow& row = expected.auRows[i];
            SCOPED_TRACE(row.psName);
            QAction* action = actions[i];
            const QString name = QString::fromUtf8(row.psName);
            EXPECT_EQ(action->objectName(), name);
            // The lookup by name must lead to the very same object as the position, which ties
            // both ways of reaching an item together.
            EXPECT_EQ(bar.FindItem(menu->objectName(), name), action);
            EXPECT_EQ(action->property(MenuStart::csAutoEnableProperty).toBool(), row.fAutoEnable);
            EXPECT_TRUE(action->isVisible());
            EXPECT_TRUE(action->isEnabled());
            EXPECT_FALSE(action->isChecked());
            // The dash marks a separator in the table only. The action itself must have an empty
            // text.
            const bool separator = QString::fromUtf8(row.psText) == QStringLiteral("-");
            EXPECT_EQ(action->isSeparator(), separator);
            if (separator) {
                separators++;
                EXPECT_TRUE(action->shortcut().isEmpty());
                EXPECT_TRUE(action->text().isEmpty());
            } else {
                items++;
                EXPECT_EQ(action->text(), QString::fromUtf8(row.psText));
                EXPECT_EQ(action->shortcut(),
                          QKeySequence::fromString(QString::fromUtf8(row.psShortcut)));
                // On macOS Qt may move items into the application menu by their text unless they
                // have NoRole. Only mniExit is meant to be treated as the quit item.
                EXPECT_EQ(action->menuRole(),
                          name == QStringLiteral("mniExit") ? QAction::QuitRole : QAction::NoRole);
            }
            names.insert(name);
        }
    }
    EXPECT_EQ(items, 46);
    EXPECT_EQ(separators, 10);
    // The set drops duplicates, so 7 menus + 46 items + 10 separators = 63 holds only if each name
    // is unique across the whole bar, not just within its menu.
    EXPECT_EQ(names.size(), 63);
}

TEST(MenuStartTest, NoTwoItemsShareAShortcut) {
    MenuStart bar;
    QSet<QKeySequence> seen;
    // The search is recursive and so reaches the actions inside the menus. Separators and the
    // menus' own entries have no shortcut and are skipped.
    for (QAction* action : bar.findChildren<QAction*>()) {
        if (action->shortcut().isEmpty()) {
            continue;
        }
        SCOPED_TRACE(action->objectName().toStdString());
        // Must come before the insert, or each shortcut would find itself.
        EXPECT_FALSE(seen.contains(action->shortcut()));
        seen.insert(action->shortcut());
    }
    // Guards against a loop that found too little: 2 in mnuFile, 5 in mnuEdit, 2 in mnuScreencopy,
    // 10 in mnuView and 2 in mnuDevice make 21.
    EXPECT_EQ(seen.size(), 21);
}

// "Cmd" stands for Ctrl and a repeated one counts once, so "Cmd+Cmd+Q" gives Ctrl+Q. An empty text
// gives an empty sequence.
TEST(MenuStartTest, ShortcutTextsBecomeCtrlKeySequences) {
    const QList<std::pair<QString, QKeySequence>> cases = {
        {QStringLiteral("Cmd+S"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {QStringLiteral("Cmd+Cmd+Q"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral("Cmd+1"), QKeySequence(Qt::CTRL | Qt::Key_1)},
        {QString(), QKeySequence()},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(MenuStart::KeySequence(text), expected) << text.toStdString();
    }
}

TEST(MenuStartTest, TwoBarsAreIndependent) {
    MenuStart first;
    MenuStart second;
    QAction* item = first.FindItem(QStringLiteral("mnuDevice"), QStringLiteral("mniDeviceSelect"));
    ASSERT_NE(item, nullptr);
    // Changes the item in one bar only. If the bars shared actions, the new text and the disabled
    // state would show up in the second.
    item->setText(QStringLiteral("changed"));
    item->setEnabled(false);
    QAction* other =
        second.FindItem(QStringLiteral("mnuDevice"), QStringLiteral("mniDeviceSelect"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(item, other);
    EXPECT_EQ(other->text(), QStringLiteral("Aus&wählen..."));
    EXPECT_TRUE(other->isEnabled());
    // The same check for a menu title, this time changing the second bar and reading the first.
    second.FindMenu(QStringLiteral("mnuHelp"))->menuAction()->setText(QStringLiteral("x"));
    EXPECT_EQ(first.FindMenu(QStringLiteral("mnuHelp"))->menuAction()->text(),
              QStringLiteral("&?"));
}

TEST(MenuStartTest, MissingNamesFindNothing) {
    MenuStart bar;
    EXPECT_EQ(bar.FindMenu(QStringLiteral("mnuNone")), nullptr);
    // mniCopy does exist, but in mnuEdit: the search stays within the named menu.
    EXPECT_EQ(bar.FindItem(QStringLiteral("mnuFile"), QStringLiteral("mniCopy")), nullptr);
    EXPECT_EQ(bar.FindItem(QStringLiteral("mnuNone"), QStringLiteral("mniCopy")), nullptr);
}

} // namespace
