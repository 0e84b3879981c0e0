// ModuleWork's services for the windows: which widgets are windows of the program, saving and
// restoring edge locks, and the shell's calls (launchers, open-window tests, language switch, close
// timer, menu bar) that the shell registers.
#include "config/ModuleWorkWindows.h"

#include "foundation/ClassControlList.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleDialog.h"

#include <QThread>
#include <QWidget>

namespace {

// True when the shell has registered call; otherwise a debug line names the missing call.
template <typename Call> bool Registered(const Call& call, const char* name) {
    // Because Call is a template parameter, one test serves the std::function members of
    // puShellCalls whatever their signature.
    if (!call) {
        ClassDebug::DebugOut(QStringLiteral("ModuleWork.") + QLatin1String(name) +
                                 QStringLiteral(": Nicht verfügbar."),
                             EnumDebug::Inf, 0);
    }
    // std::function converts to bool only explicitly, so returning call without the cast would not
    // compile.
    return static_cast<bool>(call);
}

} // namespace

namespace ModuleWork {

bool IsProgramWindow(const QWidget* widget) {
    // The null test has to come first because the other two call into widget. inherits() also
    // catches classes derived from QMenuBar.
    if (widget == nullptr || !widget->isWindow() || widget->inherits("QMenuBar")) {
        return false;
    }
    // windowType() leaves out the hint flags, so plain comparisons are enough. Popups, tool tips
    // and splash screens are windows to Qt as well, but give False here.
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
}

void GetControlsLockProperties(QWidget* window, QList<bool>& locks) {
    ClassControlList* controls = ClassControlList::Of(window);
    if (window == nullptr || controls == nullptr) {
        return;
    }
    const qint32 count = controls->Count();
    // Replaces whatever the caller's list held. Two controls give 9 entries: 0 to 3 for the first,
    // 4 to 7 for the second, and a last one that stays False. SetControlsLockProperties subtracts
    // that extra entry in its length test.
    locks = QList<bool>(4 * count + 1, false);
    for (qint32 i = 0; i < count; i++) {
        if (controls->IsRectangular(i)) {
            const StructLocks saved = controls->Locks(i);
            locks[4 * i] = saved.fLeft;
            locks[4 * i + 1] = saved.fTop;
            locks[4 * i + 2] = saved.fRight;
            locks[4 * i + 3] = saved.fBottom;
            // Released only after the four values are stored; the other way round the list would
            // keep the released state.
            controls->SetLocks(i, {});
        } else {
            // The four entries of this control stay False, and the index still advances by 4, so
            // the controls after it keep their places.
            ModuleDialog::Dialog().MessageBox(window, QString(),
                                              window->windowTitle() + QStringLiteral(" - ") +
                                                  controls->Name(i),
                                              ModuleDialog::EnumMessageIcon::None);
        }
        QThread::yieldCurrentThread();
    }
}

void SetControlsLockProperties(QWidget* window, const QList<bool>& locks) {
    ClassControlList* controls = ClassControlList::Of(window);
    if (window == nullptr || controls == nullptr) {
        return;
    }
    const qint32 count = controls->Count();
    // Three controls need 13 entries; a list of 9 gives 8 < 12 and is refused before any lock
    // changes. Entries are matched by position only, so the control list must have the same order
    // as when the locks were saved.
    if (locks.size() - 1 < 4 * count) {
        return;
    }
    for (qint32 i = 0; i < count; i++) {
        // The same test as when saving: a control that is skipped there has no saved locks to put
        // back.
        if (controls->IsRectangular(i)) {
            controls->SetLocks(
                i, {locks[4 * i], locks[4 * i + 1], locks[4 * i + 2], locks[4 * i + 3]});
        }
        QThread::yieldCurrentThread();
    }
}

void ShowDialogSelectDevice(QWidget* parent) {
    // The guard is needed in each of these wrappers because calling an empty std::function throws
    // std::bad_function_call.
    if (Registered(puShellCalls.pdelShowDialogSelectDevice, "ShowDialogSelectDevice")) {
        puShellCalls.pdelShowDialogSelectDevice(parent);
    }
}

void ShowDialogInfo(QWidget* parent) {
    if (Registered(puShellCalls.pdelShowDialogInfo, "ShowDialogInfo")) {
        puShellCalls.pdelShowDialogInfo(parent);
    }
}

void ShowDialogSCPICommand(QWidget* parent) {
    if (Registered(puShellCalls.pdelShowDialogSCPICommand, "ShowDialogSCPICommand")) {
        puShellCalls.pdelShowDialogSCPICommand(parent);
    }
}

void ShowDialogDateTime(QWidget* parent) {
    if (Registered(puShellCalls.pdelShowDialogDateTime, "ShowDialogDateTime")) {
        puShellCalls.pdelShowDialogDateTime(parent);
    }
}

bool CheckOpenWindowForSelectDevice() {
    // The && keeps an empty call from being run. A caller cannot tell a missing registration from
    // a real False except by the debug line.
    return Registered(puShellCalls.pdelCheckOpenWindowForSelectDevice,
                      "CheckOpenWindowForSelectDevice") &&
           puShellCalls.pdelCheckOpenWindowForSelectDevice();
}

bool CheckOpenWindowSelectDevice() {
    return Registered(puShellCalls.pdelCheckOpenWindowSelectDevice,
                      "CheckOpenWindowSelectDevice") &&
           puShellCalls.pdelCheckOpenWindowSelectDevice();
}

void SetLanguage(const QString& language) {
    if (Registered(puShellCalls.pdelSetLanguage, "SetLanguage")) {
        puShellCalls.pdelSetLanguage(language);
    }
}

void AppCloseTimerStart() {
    if (Registered(puShellCalls.pdelAppCloseTimerStart, "AppCloseTimerStart")) {
        puShellCalls.pdelAppCloseTimerStart();
    }
}

QMenuBar* CreateMenuBar(QWidget* window) {
    // Callers must be ready for nullptr, which is the answer as long as the shell has not
    // registered its call.
    return Registered(puShellCalls.pdelCreateMenuBar, "CreateMenuBar")
               ? puShellCalls.pdelCreateMenuBar(window)
               : nullptr;
}

} // namespace ModuleWork
