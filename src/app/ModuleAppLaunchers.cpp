// ModuleApp's launchers: one window of each class, opened over its parent, and the open-window
// tests that the menus and the main window ask.
#include "app/ClassWindowList.h"
#include "app/ModuleApp.h"
#include "app/WindowInfo.h"
#include "config/ModuleWork.h"
#include "config/ModuleWorkWindows.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleExtends.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace {

using DeviceWindowFactory =
    std::function<QWidget*(QWidget* parent, const StructDevice& device, const QString& title)>;

// Made visible and brought to the front.
void ShowWindow(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// Over parent as every dialog is placed; without one, centred on the screen.
void ShowOver(QWidget* window, QWidget* parent) {
    if (parent != nullptr) {
        ModuleExtends::WindowShowCenter(window, parent, false);
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = window->frameGeometry().size();
        window->move(area.left() + (area.width() - size.width()) / 2,
                     area.top() + (area.height() - size.height()) / 2);
    }
    window->show();
}

void DebugUnavailable(const QString& method) {
    ClassDebug::DebugOut(QStringLiteral("ModuleWork.") + method +
                             QStringLiteral(": Das Fenster ist nicht verfügbar."),
                         EnumDebug::Err, 0);
}

void ShowDeviceWindow(const char* className, const DeviceWindowFactory& factory,
                      const QString& method, QWidget* parent) {
    if (QWidget* open = ModuleApp::FindOpenWindow(className)) {
        ShowWindow(open);
        return;
    }
    if (!factory) {
        DebugUnavailable(method);
        return;
    }
    QWidget* over = parent != nullptr ? parent : ModuleApp::FindMainWindow();
    QWidget* window = factory(over, ModuleWork::puSelectedDevice, ModuleWork::psDeviceTitle);
    if (window != nullptr) {
        ShowOver(window, over);
    }
}

} // namespace

namespace ModuleApp {

QList<QWidget*> OpenWindows() {
    if (const ClassWindowList* list = ClassWindowList::Instance()) {
        return list->Windows();
    }
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (ModuleWork::IsProgramWindow(widget)) {
            windows.append(widget);
        }
    }
    return windows;
}

bool IsMainWindow(const QWidget* window) {
    if (window == nullptr) {
        return false;
    }
    return pdelIsMainWindow ? pdelIsMainWindow(window) : window->inherits("WindowStart");
}

QWidget* FindMainWindow() {
    const QList<QWidget*> windows = OpenWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; i--) {
        if (IsMainWindow(windows[i])) {
            return windows[i];
        }
        QThread::yieldCurrentThread();
    }
    return nullptr;
}

QWidget* FindOpenWindow(const char* className) {
    const QList<QWidget*> windows = OpenWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; i--) {
        if (windows[i]->inherits(className)) {
            return windows[i];
        }
        QThread::yieldCurrentThread();
    }
    return nullptr;
}

void ShowDialogInfo(QWidget* parent) {
    if (QWidget* open = FindOpenWindow("WindowInfo")) {
        ShowWindow(open);
        return;
    }
    // Without a parent the box keeps its own place, but it floats over the main window all the
    // same.
    ShowOver(new WindowInfo(parent != nullptr ? parent : FindMainWindow()), parent);
}

void ShowDialogSCPICommand(QWidget* parent) {
    ShowDeviceWindow("WindowSCPICommand", pdelCreateWindowSCPICommand,
                     QStringLiteral("ShowDialogSCPICommand"), parent);
}

void ShowDialogDateTime(QWidget* parent) {
    ShowDeviceWindow("WindowDateTime", pdelCreateWindowDateTime,
                     QStringLiteral("ShowDialogDateTime"), parent);
}

// True for a window that waits hidden to close (it asks for that through IsClosing): it is never
// shown again, a new one takes its place.
bool Closing(QWidget* window) {
    bool closing = false;
    return QMetaObject::invokeMethod(window, "IsClosing", Qt::DirectConnection,
                                     Q_RETURN_ARG(bool, closing)) &&
           closing;
}

void ShowDialogSelectDevice(QWidget* parent) {
    if (ModuleWork::pfScreencopyAuto) {
        return;
    }
    if (QWidget* open = FindOpenWindow("WindowSelectDevice"); open != nullptr && !Closing(open)) {
        ShowWindow(open);
        return;
    }
    if (CheckOpenWindowForSelectDevice()) {
        return;
    }
    if (!pdelCreateWindowSelectDevice) {
        DebugUnavailable(QStringLiteral("ShowDialogSelectDevice"));
        return;
    }
    QWidget* over = parent != nullptr ? parent : FindMainWindow();
    // The chosen device goes to the main window; with none (or once it has closed) the choice
    // leaves a debug line and goes nowhere.
    QPointer<QWidget> target = IsMainWindow(over) ? over : FindMainWindow();
    const ModuleWork::NewDeviceSelected callback = [target](const StructDevice& device,
                                                            bool autoSelect) {
        if (target == nullptr ||
            !QMetaObject::invokeMethod(target, "NewDeviceSelected", Qt::DirectConnection,
                                       Q_ARG(StructDevice, device), Q_ARG(bool, autoSelect))) {
            ClassDebug::DebugOut(
                QStringLiteral("ModuleWork.ShowDialogSelectDevice: Kein Hauptfenster für das "
                               "gewählte Gerät."),
                EnumDebug::Err, 0);
        }
    };
    QWidget* window = pdelCreateWindowSelectDevice(over, callback, ModuleWork::puSelectedDevice);
    if (window != nullptr) {
        ShowOver(window, over);
    }
}

bool CheckOpenWindowForSelectDevice() {
    return FindOpenWindow("WindowSCPICommand") != nullptr ||
           FindOpenWindow("WindowDateTime") != nullptr;
}

bool CheckOpenWindowSelectDevice() {
    const QWidget* window = FindOpenWindow("WindowSelectDevice");
    return window != nullptr && window->isVisible();
}

} // namespace ModuleApp
