// The application object: the platform application, its start, its menu commands, the texts and
// enabling of the application's menu bars, and the services every subsystem reaches through App().
#include "app/App.h"

#include "app/ClassWindowList.h"
#include "app/MenuStart.h"
#include "app/ModuleApp.h"
#include "config/ModuleConfig.h"
#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleDialog.h"
#include "foundation/WindowLog.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

// The demangled name of the exception being handled.
QString CurrentExceptionClass() {
    // Gives a type only while a catch block is active, so callers must ask from inside one. It is
    // null for an exception that did not come from C++.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return QStringLiteral("Unbekannt");
    }
    int status = 0;
    // With no buffer passed in, the function allocates the name with malloc, so it must be
    // released with free.
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name != nullptr ? name : type->name());
    // Only after the text is copied. When demangling failed, name is null and free does nothing.
    std::free(name);
    return text;
}

// One row of the enabling table: the item and how its state is found.
struct StructEnableRow {
    // Menu and item name must be ones that FindItem knows: a single miss makes EnableMenuItems
    // give up for good.
    QString psMenu;
    QString psItem;
    // Called on each update of a menu bar, not when the table is built, so it sees the current
    // state.
    std::function<bool()> delEnabled;
};

// The items set to off are ones that MenuHandlers has no entry for. An item added there needs a
// row here as well, or its state is never set by EnableMenuItems.
QList<StructEnableRow> EnableRows() {
    const auto off = [] { return false; };
    const auto on = [] { return true; };
    // Reads the global state at call time and captures nothing, so it can be kept in a table that
    // outlives this function.
    const auto deviceDialog = [] {
        return !ModuleWork::CheckOpenWindowSelectDevice() && ModuleWork::pfSelectedDevice;
    };
    QList<StructEnableRow> rows;
    // Gives every item of the list its own row with a copy of the same rule.
    const auto add = [&rows](const QString& menu, const QStringList& items,
                             const std::function<bool()>& enabled) {
        for (const QString& item : items) {
            rows.append({menu, item, enabled});
        }
    };
    add(QStringLiteral("mnuFile"), {QStringLiteral("mniFileSave")}, off);
    add(QStringLiteral("mnuFile"),
        {QStringLiteral("mniFileSaveSettings"), QStringLiteral("mniExit")}, on);
    add(QStringLiteral("mnuEdit"),
        {QStringLiteral("mniUndo"), QStringLiteral("mniCut"), QStringLiteral("mniCopy"),
         QStringLiteral("mniPaste"), QStringLiteral("mniClear"), QStringLiteral("mniSelectAll")},
        on);
    add(QStringLiteral("mnuScreencopy"),
        {QStringLiteral("mniScreencopyCopy"), QStringLiteral("mniScreencopySingleSweep"),
         QStringLiteral("mniScreencopyAutoStopRun"), QStringLiteral("mniScreencopyUnlockDevice"),
         QStringLiteral("mniScreencopyClipboard"), QStringLiteral("mniScreencopyAuto"),
         QStringLiteral("mniScreencopySave"), QStringLiteral("mniScreencopyTime0"),
         QStringLiteral("mniScreencopyTime1"), QStringLiteral("mniScreencopyTime2"),
         QStringLiteral("mniScreencopyTime5"), QStringLiteral("mniScreencopyTime10"),
         QStringLiteral("mniScreencopyTime15"), QStringLiteral("mniScreencopyTime20"),
         QStringLiteral("mniScreencopyTime30"), QStringLiteral("mniScreencopyTime45"),
         QStringLiteral("mniScreencopyTime60")},
        off);
    add(QStringLiteral("mnuView"),
        {QStringLiteral("mniViewScale"), QStringLiteral("mniViewScale2"),
         QStringLiteral("mniViewScale3"), QStringLiteral("mniViewScale4"),
         QStringLiteral("mniViewColorNormal"), QStringLiteral("mniViewColorInvert"),
         QStringLiteral("mniViewColorBrighten"), QStringLiteral("mniViewColorBlackWhite"),
         QStringLiteral("mniViewColorGray"), QStringLiteral("mniViewColorGrayInvert")},
        off);
    // No change of device while the window check objects or pfScreencopyAuto is set.
    add(QStringLiteral("mnuDevice"), {QStringLiteral("mniDeviceSelect")}, [] {
        return !(ModuleWork::CheckOpenWindowForSelectDevice() || ModuleWork::pfScreencopyAuto);
    });
    add(QStringLiteral("mnuDevice"), {QStringLiteral("mniDeviceAutoSelect")}, off);
    add(QStringLiteral("mnuDevice"), {QStringLiteral("mniDeviceSCPICommand")}, deviceDialog);
    add(QStringLiteral("mnuDevice"), {QStringLiteral("mniDeviceDateTime")}, deviceDialog);
    add(QStringLiteral("mnuDevice"), {QStringLiteral("mniDeviceGroup")}, off);
    add(QStringLiteral("mnuLanguage"),
        {QStringLiteral("mniLanguageDE"), QStringLiteral("mniLanguageEN"),
         QStringLiteral("mniLanguageFR")},
        on);
    add(QStringLiteral("mnuHelp"), {QStringLiteral("mniHelpLog"), QStringLiteral("mniHelpInfo")},
        on);
    return rows;
}

} // namespace

App::App(int& argc, char** argv)
    : QApplication(argc, argv), poWindowList(std::make_unique<ClassWindowList>()) {
    // A zero timer fires only once events are processed, so Event_Open runs after the constructor
    // has finished.
    QTimer::singleShot(0, this, &App::Event_Open);
    // The signal drops the bool that Event_CancelClose returns, so that result cannot hold up the
    // quit.
    connect(this, &QCoreApplication::aboutToQuit, this, &App::Event_CancelClose);
}

// This body runs before the QApplication base is destroyed, which widgets must not outlive. If
// Event_Open never created a bar, there is nothing to delete.
App::~App() {
    delete poMenuBar;
}

// Qt delivers events through this method, so an exception leaving an event handler is caught here
// before it can unwind through Qt's event loop. The handler stays cut off where it threw, but the
// program goes on.
bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Event_UnhandledException(CurrentExceptionClass(), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Event_UnhandledException(CurrentExceptionClass(), QString());
    }
    // Reached only after an exception; tells Qt that the event was not handled.
    return false;
}

// A std::runtime_error with the text "x" shows its class name, an empty line and then x. It runs
// inside the catch block of notify, so an exception thrown here is not caught by that same call.
void App::Event_UnhandledException(const QString& className, const QString& message) {
    ModuleDialog::Dialog().MessageBox(nullptr, QString(),
                                      className + QStringLiteral("\n\n") + message,
                                      ModuleDialog::EnumMessageIcon::Critical);
}

void App::Event_Open() {
    // The debug switches are applied first, so that they are in force while the menu bar is built
    // and AppOpen runs. debug lives until this method returns.
    const ModuleApp::StructDebugSwitches switches = ModuleApp::DebugSwitches(arguments());
    ClassDebug debug(switches.fDebugOut, switches.fDebugHigh);
    // The cast is unchecked: CreateMenuBar has to return a MenuStart.
    poMenuBar = static_cast<MenuStart*>(ModuleApp::CreateMenuBar(nullptr));
    ModuleApp::AppOpen();
}

bool App::Event_CancelClose() {
    ModuleApp::AppClose();
    return false;
}

const QList<App::MenuHandler>& App::MenuHandlers() {
    // Built on first use and then shared. The names must match those in EnableRows.
    static const QList<MenuHandler> handlers = {
        {QStringLiteral("mniExit"), &App::_mniExit_Action},
        {QStringLiteral("mniFileSaveSettings"), &App::_mniFileSaveSettings_Action},
        {QStringLiteral("mniHelpLog"), &App::_mniHelpLog_Action},
        {QStringLiteral("mniHelpInfo"), &App::_mniHelpInfo_Action},
        {QStringLiteral("mniDeviceSCPICommand"), &App::_mniDeviceSCPICommand_Action},
        {QStringLiteral("mniDeviceDateTime"), &App::_mniDeviceDateTime_Action},
        {QStringLiteral("mniLanguageDE"), &App::_mniLanguageDE_Action},
        {QStringLiteral("mniLanguageEN"), &App::_mniLanguageEN_Action},
        {QStringLiteral("mniLanguageFR"), &App::_mniLanguageFR_Action},
        {QStringLiteral("mniDeviceSelect"), &App::_mniDeviceSelect_Action},
    };
    return handlers;
}

// Asks for a timer instead of quitting here, so the menu action can return first. AppClose follows
// later through aboutToQuit.
bool App::_mniExit_Action() {
    ModuleWork::AppCloseTimerStart();
    return true;
}

bool App::_mniFileSaveSettings_Action() {
    ModuleConfig::SaveSettings(QStringLiteral("Zelvo Bildschirmkopie"), nullptr, true, false);
    return true;
}

bool App::_mniHelpLog_Action() {
    // Without a log window the command does nothing and still returns true.
    if (WindowLog* log = ModuleApp::pwndLog) {
        log->show();
        // show alone does not bring a window to the front that is already visible behind others.
        log->raise();
        log->activateWindow();
    }
    return true;
}

bool App::_mniHelpInfo_Action() {
    ModuleWork::ShowDialogInfo(nullptr);
    return true;
}

// Does not check for a device itself; it relies on EnableMenuItems having disabled the item while
// none is selected. The same goes for mniDeviceDateTime.
bool App::_mniDeviceSCPICommand_Action() {
    ModuleWork::ShowDialogSCPICommand(nullptr);
    return true;
}

bool App::_mniDeviceDateTime_Action() {
    ModuleWork::ShowDialogDateTime(nullptr);
    return true;
}

// Only hands on the language code, like the two methods after it; the texts of the menu bars are
// set in SetLanguageMenu.
bool App::_mniLanguageDE_Action() {
    ModuleWork::SetLanguage(QStringLiteral("de"));
    return true;
}

bool App::_mniLanguageEN_Action() {
    ModuleWork::SetLanguage(QStringLiteral("en"));
    return true;
}

bool App::_mniLanguageFR_Action() {
    ModuleWork::SetLanguage(QStringLiteral("fr"));
    return true;
}

bool App::_mniDeviceSelect_Action() {
    ModuleWork::ShowDialogSelectDevice(nullptr);
    return true;
}

// The first failure shows one message and sets a flag that turns later calls into no-ops, so the
// user is not told again at every update.
void App::SetLanguageMenu() {
    if (pfExceptionSetLanguageMenu) {
        return;
    }
    bool done = true;
    try {
        // A QPointer turns null when its menu bar is destroyed. Such entries must go first,
        // because the loop calls through each one.
        ModuleApp::papoApplicationMenuBars.removeAll(QPointer<MenuStart>());
        for (MenuStart* bar : ModuleApp::papoApplicationMenuBars) {
            // After one bar fails, the remaining bars are skipped and keep their old texts.
            done = done && bar->SetLanguageTexts();
        }
    } catch (...) {
        done = false;
    }
    // Taken over even when a bar failed.
    psLanguage = ModuleApp::psUserLanguage;
    if (!done) {
        // Set before the message box opens, so a call arriving while it is shown returns at once.
        pfExceptionSetLanguageMenu = true;
        ModuleDialog::Dialog().MessageBox(
            nullptr, QString(), csMenuItemNameMessage + QStringLiteral("App.SetLanguageMenu"),
            ModuleDialog::EnumMessageIcon::None);
    }
}

void App::EnableMenuItems(MenuStart* bar) {
    if (pfExceptionEnableMenuItems) {
        return;
    }
    // A null bar counts as a failure, just like a missing item.
    bool done = bar != nullptr;
    try {
        // The table is built once, yet the states stay current because each row's rule is called
        // anew below.
        static const QList<StructEnableRow> rows = EnableRows();
        // Stops at the first item not found. If mniExit, the third row, were missing, the two
        // items before it would be set and all later ones would keep their old state.
        for (qsizetype i = 0; done && i < rows.size(); i++) {
            QAction* item = bar->FindItem(rows[i].psMenu, rows[i].psItem);
            done = item != nullptr;
            if (done) {
                item->setEnabled(rows[i].delEnabled());
            }
        }
    } catch (...) {
        done = false;
    }
    if (!done) {
        // The flag belongs to the application, not to the bar: one faulty bar ends the enabling
        // for all of them.
        pfExceptionEnableMenuItems = true;
        ModuleDialog::Dialog().MessageBox(
            nullptr, QString(), csMenuItemNameMessage + QStringLiteral("App.EnableMenuItems"),
            ModuleDialog::EnumMessageIcon::None);
    }
}

QDateTime App::BuildDate() {
    // The build time is in seconds since the epoch; the result is in local time.
    return QDateTime::fromSecsSinceEpoch(BuildInfo::BuildTime());
}
