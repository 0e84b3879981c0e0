// The application shell's part of ModuleApp: start-up, single instance, shut-down, the shell's
// calls and the menu bars.
#include "app/ModuleApp.h"

#include "app/App.h"
#include "app/MenuStart.h"
#include "config/ClassIniFile.h"
#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassKeyboardShortcuts.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleSystem.h"
#include "foundation/WindowLog.h"
#include "transport/ModuleWorker.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QMenu>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace ModuleApp {

StructDebugSwitches DebugSwitches(const QStringList& arguments) {
    const QString commandLine = arguments.join(QLatin1Char(' '));
    return {commandLine.contains(QStringLiteral("/DebugOut")),
            commandLine.contains(QStringLiteral("/DebugHigh"))};
}

void AppOpen() {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    if (!AppCheckInstance()) {
        // Another instance runs: leave before anything is read, opened or shown.
        QCoreApplication::exit(0);
        return;
    }
    ClassDebug::DebugOut(QStringLiteral("ModuleApp.AppOpen: Zelvo Bildschirmkopie gestartet."),
                         EnumDebug::Inf, 0);
    AppInit();
    QWidget* main = pdelCreateMainWindow ? pdelCreateMainWindow() : nullptr;
    if (main != nullptr) {
        main->show();
    } else {
        ClassDebug::DebugOut(QStringLiteral("ModuleApp.AppOpen: Kein Hauptfenster verfügbar."),
                             EnumDebug::Err, 0);
    }
    ModuleLog::Write(QStringLiteral("DPI-Aware aktiv: ") +
                     (pfDPIAware ? QStringLiteral("True") : QStringLiteral("False")) +
                     QStringLiteral(" - Skalierungsfaktor X/Y: ") +
                     QString::number(prDPIScaleFactorX) + QLatin1Char('/') +
                     QString::number(prDPIScaleFactorY));
}

bool AppCheckInstance() {
    // The runtime folder belongs to the user alone (XDG_RUNTIME_DIR, or a private folder that Qt
    // makes), so another account can never hold this lock.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(folder);
    pmxInstance = std::make_unique<QLockFile>(folder + QLatin1Char('/') + csInstanceLockName);
    // Held for the whole run: never stale by age, only when its process has gone.
    pmxInstance->setStaleLockTime(0);
    if (pmxInstance->tryLock(0)) {
        return true;
    }
    pmxInstance.reset();
    return false;
}

void AppInit() {
    AppDPIAwareScaleFactor();
    ReadConfigFile();
    const QString system =
        pdelGetUserLanguage ? pdelGetUserLanguage() : ModuleSystem::GetUserLanguage();
    psUserLanguage = ChooseLanguage(system, poConfigResources.get(), poConfigUser.get());
    SetQtLanguage(psUserLanguage);
    RegisterShellCalls();
    auto* log = new WindowLog();
    pwndLog = log;
    log->hide();
    LogConfigFileUnread();
    AppTimerYieldToNextThreadStart();
}

void AppDPIAwareScaleFactor() {
    prDPIScaleFactorX = 1.0;
    prDPIScaleFactorY = 1.0;
    pfDPIAware = false;
}

void AppTimerYieldToNextThreadStart() {}

void AppTimerYieldToNextThreadStop() {}

void AppCloseTimerStart() {
    ModuleWork::pfCloseApp = true;
    if (ptimAppClose == nullptr) {
        ptimAppClose = new QTimer(QCoreApplication::instance());
        ptimAppClose->setObjectName(QStringLiteral("ptimAppClose"));
        ptimAppClose->setInterval(ciCloseTimerPeriod);
        QObject::connect(ptimAppClose, &QTimer::timeout, [] { AppCloseTimerAction(); });
    }
    // Restarting replaces the running period: the timer ticks 200 ms after the latest start.
    ptimAppClose->start();
}

void AppCloseTimerAction() {
    const QList<QWidget*> windows = OpenWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; i--) {
        if (IsMainWindow(windows[i])) {
            windows[i]->close();
            break;
        }
        QThread::yieldCurrentThread();
    }
    pcCloseTimerTicks++;
    if (pcCloseTimerTicks == ciCloseTimerTicks) {
        if (ptimAppClose != nullptr) {
            ptimAppClose->stop();
        }
        // Nothing quits under a running worker: the quit flag ends their loops, then they join.
        ModuleWork::pfCloseApp = true;
        if (!ModuleWorker::WaitForWorkers(ciWorkerJoinTimeout)) {
            ClassDebug::DebugOut(
                QStringLiteral("ModuleApp.AppCloseTimerAction: Ein Thread läuft noch."),
                EnumDebug::Err, 0);
        }
        QCoreApplication::exit(0);
    }
}

void AppClose() {
    AppTimerYieldToNextThreadStop();
    ModuleWorker::WaitForWorkers(ciWorkerJoinTimeout);
    if (pmxInstance != nullptr) {
        pmxInstance->unlock();
    }
    poConfigResources.reset();
    poConfigUser.reset();
}

void RegisterShellCalls() {
    ModuleWork::StructShellCalls& calls = ModuleWork::puShellCalls;
    calls.pdelShowDialogSelectDevice = &ShowDialogSelectDevice;
    calls.pdelShowDialogInfo = &ShowDialogInfo;
    calls.pdelShowDialogSCPICommand = &ShowDialogSCPICommand;
    calls.pdelShowDialogDateTime = &ShowDialogDateTime;
    calls.pdelCheckOpenWindowForSelectDevice = &CheckOpenWindowForSelectDevice;
    calls.pdelCheckOpenWindowSelectDevice = &CheckOpenWindowSelectDevice;
    calls.pdelSetLanguage = &SetLanguage;
    calls.pdelAppCloseTimerStart = &AppCloseTimerStart;
    calls.pdelCreateMenuBar = &CreateMenuBar;
}

QMenuBar* CreateMenuBar(QWidget* window) {
    auto* bar = new MenuStart(window);
    if (window != nullptr && IsMainWindow(window)) {
        return bar;
    }
    // The application's commands, by item name.
    for (const App::MenuHandler& handler : App::MenuHandlers()) {
        for (QAction* item : bar->findChildren<QAction*>(handler.first)) {
            QObject::connect(item, &QAction::triggered, item, [call = handler.second] { call(); });
        }
    }
    ClassKeyboardShortcuts::BindMenuEnabling(bar, bar, [bar] { App::EnableMenuItems(bar); });
    papoApplicationMenuBars.removeAll(QPointer<MenuStart>());
    papoApplicationMenuBars.append(bar);
    // Each window's bar speaks the current language from the start, so that an English or
    // French user never meets the German texts the bar is built with.
    if (!App::pfExceptionSetLanguageMenu) {
        bar->SetLanguageTexts();
    }
    return bar;
}

} // namespace ModuleApp
