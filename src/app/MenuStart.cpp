// The program's menu bar: seven menus of items with German texts, shortcuts and auto-enable flags.
#include "app/MenuStart.h"

#include "foundation/ModuleLanguage.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

namespace {

using Entry = MenuStart::StructEntry;

// Builds a menu bar from one table of rows and later reaches its parts again by object name.
// BuildEntries supplies the table; each BuildMenu call picks one menu's rows from it and turns
// them into QMenu and QAction objects carrying the row's name and auto-enable flag.
// SetLanguageTexts walks the same table, finds those objects by name and replaces their texts. A
// row's name therefore ties table, object and language lookup together, and command binding in
// ModuleApp::CreateMenuBar relies on the same names.
QList<Entry> BuildEntries() {
    const QString file = QStringLiteral("mnuFile");
    const QString edit = QStringLiteral("mnuEdit");
    const QString screencopy = QStringLiteral("mnuScreencopy");
    const QString view = QStringLiteral("mnuView");
    const QString device = QStringLiteral("mnuDevice");
    const QString language = QStringLiteral("mnuLanguage");
    const QString help = QStringLiteral("mnuHelp");
    const QString sep = QStringLiteral("-");
    // A menu's own row must stand before its items: BuildMenu creates the QMenu at that row and
    // dereferences it at the first item. Item names must be unique within their menu, separators
    // included, because FindItem returns a single match. The order of the rows is the order of the
    // items in the menu.
    return {
        {{}, file, QStringLiteral("&Datei"), {}},
        {file, QStringLiteral("mniFileSave"), QStringLiteral("&Speichern"),
         QStringLiteral("Cmd+S")},
        {file, QStringLiteral("mniFileSeparator1"), sep, {}},
        {file,
         QStringLiteral("mniFileSaveSettings"),
         QStringLiteral("&Einstellungen speichern"),
         {}},
        {file, QStringLiteral("mniFileSeparator2"), sep, {}},
        {file, QStringLiteral("mniExit"), QStringLiteral("Be&enden"), QStringLiteral("Cmd+Cmd+Q")},

        {{}, edit, QStringLiteral("&Bearbeiten"), {}},
        {edit, QStringLiteral("mniUndo"), QStringLiteral("&Zurück"), QStringLiteral("Cmd+Z")},
        {edit, QStringLiteral("mnuUntitled1"), sep, {}},
        {edit, QStringLiteral("mniCut"), QStringLiteral("&Ausschneiden"), QStringLiteral("Cmd+X")},
        {edit, QStringLiteral("mniCopy"), QStringLiteral("&Kopieren"), QStringLiteral("Cmd+C")},
        {edit, QStringLiteral("mniPaste"), QStringLiteral("&Einfügen"), QStringLiteral("Cmd+V")},
        {edit, QStringLiteral("mniClear"), QStringLiteral("&Löschen"), {}},
        {edit, QStringLiteral("mniUntitled0"), sep, {}},
        {edit, QStringLiteral("mniSelectAll"), QStringLiteral("&Alles auswählen"),
         QStringLiteral("Cmd+A")},

        {{}, screencopy, QStringLiteral("Bildschirm&kopie"), {}},
        {screencopy, QStringLiteral("mniScreencopyCopy"), QStringLiteral("&Kopie"),
         QStringLiteral("Cmd+K"), false},
        {screencopy, QStringLiteral("UntitledSeparator"), sep, {}},
        {screencopy,
         QStringLiteral("mniScreencopySingleSweep"),
         QStringLiteral("&Single Sweep"),
         {}},
        {screencopy,
         QStringLiteral("mniScreencopyAutoStopRun"),
         QStringLiteral("Auto Stop/&Run"),
         {}},
        {screencopy,
         QStringLiteral("mniScreencopyUnlockDevice"),
         QStringLiteral("&Remote-Sperre aufheben"),
         {}},
        {screencopy,
         QStringLiteral("mniScreencopyClipboard"),
         QStringLiteral("in &Zwischenablage kopieren"),
         {}},
        {screencopy, QStringLiteral("mniScreencopySeparator1"), sep, {}},
        {screencopy, QStringLiteral("mniScreencopyAuto"), QStringLiteral("&Automatisch"),
         QStringLiteral("Cmd+M")},
        {screencopy,
         QStringLiteral("mniScreencopySave"),
         QStringLiteral("Speichern in &Verzeichnis..."),
         {},
         true,
         QStringLiteral("Speichern in &Verzeichnis")},
        {screencopy, QStringLiteral("UntitledSeparator0"), sep, {}},
        {screencopy,
         QStringLiteral("mniScreencopyTime0"),
         QStringLiteral("S&o schnell wie möglich"),
         {}},
        {screencopy, QStringLiteral("mniScreencopyTime1"), QStringLiteral("&1 Sekunde"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime2"), QStringLiteral("&2 Sekunden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime5"), QStringLiteral("&5 Sekunden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime10"), QStringLiteral("10 S&ekunden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime15"), QStringLiteral("15 Sek&unden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime20"), QStringLiteral("20 Seku&nden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime30"), QStringLiteral("&30 Sekunden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime45"), QStringLiteral("&45 Sekunden"), {}},
        {screencopy, QStringLiteral("mniScreencopyTime60"), QStringLiteral("1 &Minute"), {}},

        {{}, view, QStringLiteral("&Ansicht"), {}},
        {view, QStringLiteral("mniViewScale"), QStringLiteral("&Originalgröße"),
         QStringLiteral("Cmd+O")},
        {view, QStringLiteral("mniViewScale2"), QStringLiteral("x &2"), QStringLiteral("Cmd+D")},
        {view, QStringLiteral("mniViewScale3"), QStringLiteral("x &3"), QStringLiteral("Cmd+T")},
        {view, QStringLiteral("mniViewScale4"), QStringLiteral("x &4"), QStringLiteral("Cmd+F")},
        {view, QStringLiteral("mniViewSeparator1"), sep, {}},
        {view, QStringLiteral("mniViewColorNormal"), QStringLiteral("&Normal"),
         QStringLiteral("Cmd+1")},
        {view, QStringLiteral("mniViewColorBlackWhite"), QStringLiteral("Schwarz-&Weiß"),
         QStringLiteral("Cmd+2")},
        {view, QStringLiteral("mniViewColorGray"), QStringLiteral("&Graustufen"),
         QStringLiteral("Cmd+3")},
        {view, QStringLiteral("mniViewColorInvert"), QStringLiteral("&Invertiert"),
         QStringLiteral("Cmd+4")},
        {view, QStringLiteral("mniViewColorBrighten"), QStringLiteral("&Aufhellen"),
         QStringLiteral("Cmd+5")},
        {view, QStringLiteral("mniViewColorGrayInvert"), QStringLiteral("G&raustufen-Invertiert"),
         QStringLiteral("Cmd+6")},

        {{}, device, QStringLiteral("&Gerät"), {}},
        {device, QStringLiteral("mniDeviceSelect"), QStringLiteral("Aus&wählen..."),
         QStringLiteral("Cmd+E")},
        {device,
         QStringLiteral("mniDeviceAutoSelect"),
         QStringLiteral("&Automatisch auswählen"),
         {}},
        {device, QStringLiteral("mniDeviceSeparator1"), sep, {}},
        {device,
         QStringLiteral("mniDeviceSCPICommand"),
         QStringLiteral("&SCPI-Kommando..."),
         {},
         false,
         QStringLiteral("S&CPI-Kommando...")},
        {device,
         QStringLiteral("mniDeviceDateTime"),
         QStringLiteral("&Datum/Uhrzeit..."),
         {},
         false},
        {device, QStringLiteral("mniDeviceSeparator2"), sep, {}},
        {device, QStringLiteral("mniDeviceGroup"), QStringLiteral("&Information ausblenden"),
         QStringLiteral("Cmd+I")},

        {{}, language, QStringLiteral("&Sprache"), {}},
        {language,
         QStringLiteral("mniLanguageDE"),
         QStringLiteral("&deutsch"),
         {},
         true,
         QStringLiteral("&Deutsch")},
        {language,
         QStringLiteral("mniLanguageEN"),
         QStringLiteral("&englisch"),
         {},
         true,
         QStringLiteral("&Englisch")},
        {language,
         QStringLiteral("mniLanguageFR"),
         QStringLiteral("&französisch"),
         {},
         true,
         QStringLiteral("&Französisch")},

        {{}, help, QStringLiteral("&?"), {}},
        {help, QStringLiteral("mniHelpLog"), QStringLiteral("&Log..."), {}, false},
        {help,
         QStringLiteral("mniHelpInfo"),
         QStringLiteral("Inf&o"),
         {},
         true,
         QStringLiteral("&Info")},
    };
}

} // namespace

// The order of these calls, not the table, sets the order of the menus from left to right. Each
// call appends, so running one a second time would add a second menu of the same name.
MenuStart::MenuStart(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("MenuStart"));
    Untitled0();
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
    Untitled6();
}

// The table is built at the first call and then shared by all bars, so the reference stays valid
// and no bar may keep state of its own in it.
const QList<MenuStart::StructEntry>& MenuStart::Entries() {
    static const QList<StructEntry> entries = BuildEntries();
    return entries;
}

// The last part is the key and the parts before it are modifiers. "Cmd+Cmd+Q" splits into Cmd, Cmd
// and Q; the first Cmd becomes Ctrl, the second is already listed and is dropped, and the result
// is "Ctrl+Q".
QKeySequence MenuStart::KeySequence(const QString& shortcut) {
    if (shortcut.isEmpty()) {
        return {};
    }
    QStringList parts = shortcut.split(QLatin1Char('+'));
    // Splitting a non-empty text gives at least one part, so takeLast is valid here; a text
    // without a plus sign is a key with no modifiers.
    const QString key = parts.takeLast();
    QStringList modifiers;
    for (const QString& part : parts) {
        const QString modifier = part == QStringLiteral("Cmd") ? QStringLiteral("Ctrl") : part;
        if (!modifiers.contains(modifier)) {
            modifiers.append(modifier);
        }
    }
    modifiers.append(key);
    // PortableText reads the English key names whatever the language of the system. On macOS Qt
    // takes Ctrl in such a text as the Command key.
    return QKeySequence::fromString(modifiers.join(QLatin1Char('+')), QKeySequence::PortableText);
}

// Passes over the whole table and uses just the row that names this menu and the rows whose psMenu
// is this menu. A name without a menu row and without items adds nothing.
void MenuStart::BuildMenu(const QString& menu) {
    QMenu* created = nullptr;
    for (const StructEntry& entry : Entries()) {
        if (entry.IsMenu() && entry.psName == menu) {
            // The bar is the parent, so it deletes the menu, and FindMenu, which looks at direct
            // children only, can find it.
            created = new QMenu(entry.psText, this);
            created->setObjectName(entry.psName);
            // The menu's entry on the bar is a QAction separate from the QMenu, so it needs the
            // name and the flag itself for code that walks actions.
            created->menuAction()->setObjectName(entry.psName);
            created->menuAction()->setProperty(csAutoEnableProperty, entry.fAutoEnable);
            created->menuAction()->setVisible(true);
            addMenu(created);
            continue;
        }
        if (entry.psMenu != menu) {
            continue;
        }
        // A separator shows no text: a text would be drawn beside its line.
        auto* item = new QAction(entry.IsSeparator() ? QString() : entry.psText, FindMenu(menu));
        item->setObjectName(entry.psName);
        // Separators get the flag too, so the property can be read from each action that comes
        // from the table.
        item->setProperty(csAutoEnableProperty, entry.fAutoEnable);
        item->setVisible(true);
        if (entry.IsSeparator()) {
            item->setSeparator(true);
        } else {
            item->setShortcut(KeySequence(entry.psShortcut));
            // With Qt's default role, macOS may move an item into the application menu because of
            // its text. NoRole keeps the items where the table puts them, and only mniExit is
            // given the platform's place for quitting.
            item->setMenuRole(entry.psName == QStringLiteral("mniExit") ? QAction::QuitRole
                                                                        : QAction::NoRole);
        }
        // addAction only lists the action and takes no ownership. The menu deletes it because it
        // was made the action's parent at construction, which is also what lets FindItem find it.
        FindMenu(menu)->addAction(item);
    }
}

// Like its six siblings, appends one menu at the end of the bar; the constructor has already
// called each of them once.
void MenuStart::Untitled0() {
    BuildMenu(QStringLiteral("mnuFile"));
}

void MenuStart::Untitled1() {
    BuildMenu(QStringLiteral("mnuEdit"));
}

void MenuStart::Untitled2() {
    BuildMenu(QStringLiteral("mnuScreencopy"));
}

void MenuStart::Untitled3() {
    BuildMenu(QStringLiteral("mnuView"));
}

void MenuStart::Untitled4() {
    BuildMenu(QStringLiteral("mnuDevice"));
}

void MenuStart::Untitled5() {
    BuildMenu(QStringLiteral("mnuLanguage"));
}

void MenuStart::Untitled6() {
    BuildMenu(QStringLiteral("mnuHelp"));
}

// Searches by object name, not by title, so the result does not depend on the language the bar
// currently shows.
QMenu* MenuStart::FindMenu(const QString& menu) const {
    return findChild<QMenu*>(menu, Qt::FindDirectChildrenOnly);
}

// The search is limited to the one menu: an item that exists in another menu of the bar is not
// found, and an unknown menu gives nullptr just as an unknown item does.
QAction* MenuStart::FindItem(const QString& menu, const QString& item) const {
    QMenu* found = FindMenu(menu);
    return found != nullptr ? found->findChild<QAction*>(item, Qt::FindDirectChildrenOnly)
                            : nullptr;
}

// Changes texts only; names, shortcuts and flags stay, so it can run again at each change of
// language. CreateMenuBar also calls it once on a new application bar, which until then shows the
// texts of the table.
bool MenuStart::SetLanguageTexts() {
    for (const StructEntry& entry : Entries()) {
        // A separator keeps its empty text, since the lookup would otherwise give it "-" or a
        // translation to draw beside the line.
        if (entry.IsSeparator()) {
            continue;
        }
        // A menu row is looked up by its own name, an item row by the menu it belongs to: mnuFile
        // leads to the menu mnuFile, and mniExit leads there as well, through its psMenu.
        QMenu* menu = FindMenu(entry.IsMenu() ? entry.psName : entry.psMenu);
        // The missing menu is tested first because the next branch dereferences it. A menu's title
        // is the text of its menuAction, so both kinds of row end in a QAction and share the
        // setText below.
        QAction* target = menu == nullptr  ? nullptr
                          : entry.IsMenu() ? menu->menuAction()
                                           : FindItem(entry.psMenu, entry.psName);
        if (target == nullptr) {
            return false;
        }
        // The row's name is the lookup key. The default may differ from the text the item was
        // built with: mniHelpInfo is built as "Inf&o" but passes "&Info", which moves the access
        // key from o to I, while mniCopy has no default of its own and passes "&Kopieren" again.
        target->setText(
            ModuleLanguage::Text(csLanguageWindow, entry.psName, entry.LanguageDefault()));
    }
    return true;
}
