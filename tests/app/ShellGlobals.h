// The shell's globals back at their start values and the windows of a test gone, for every test
// of the shell.
#pragma once

#include "app/App.h"
#include "app/ModuleApp.h"
#include "config/ModuleWork.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/WindowLog.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace ShellGlobals {

// Puts the state the tests share back to its start: the hooks, texts and config of ModuleApp, the
// flags and device of ModuleWork, and App's own. Nothing here closes a window.
inline void Reset() {
    // Deleting a null pointer does nothing, so this also holds when no close timer exists.
    delete ModuleApp::ptimAppClose.data();
    ModuleApp::pcCloseTimerTicks = 0;
    ModuleApp::pmxInstance.reset();
    ModuleApp::pdelCreateMainWindow = nullptr;
    ModuleApp::pdelIsMainWindow = nullptr;
    ModuleApp::pdelGetUserLanguage = nullptr;
    ModuleApp::pdelCreateWindowSCPICommand = nullptr;
    ModuleApp::pdelCreateWindowDateTime = nullptr;
    ModuleApp::pdelCreateWindowSelectDevice = nullptr;
    ModuleApp::papoApplicationMenuBars.clear();
    ModuleApp::psUserLanguage.clear();
    // Only the pointer is dropped; the log window itself goes in DeleteWindows(), which a teardown
    // runs before this.
    ModuleApp::pwndLog = nullptr;
    ModuleApp::poConfigResources.reset();
    ModuleApp::poConfigUser.reset();
    ModuleLanguage::SetResourceLookup({});
    ModuleWork::puShellCalls = {};
    ModuleWork::pfCloseApp = false;
    ModuleWork::pfCancelTransfer = false;
    ModuleWork::pfScreencopyAuto = false;
    ModuleWork::pfSelectedDevice = false;
    ModuleWork::puSelectedDevice = StructDevice();
    ModuleWork::psDeviceTitle.clear();
    App::pfExceptionEnableMenuItems = false;
    App::pfExceptionSetLanguageMenu = false;
    App::psLanguage.clear();
}

// Deletes every top-level window and what its deletion posts.
inline void DeleteWindows() {
    // Deleting one window can take another in the list with it. Its QPointer then reads null, and
    // deleting null is harmless.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A window with a parent is left out, since the parent deletes it.
        if (window->parentWidget() == nullptr) {
            windows.append(window);
        }
    }
    for (const QPointer<QWidget>& window : windows) {
        delete window.data();
    }
    QCoreApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ShellGlobals
