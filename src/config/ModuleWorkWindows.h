// ModuleWork's services for the windows: which widgets are windows of the program, saving and
// restoring edge locks, and the shell's calls (launchers, open-window tests, language switch, close
// timer, menu bar) that the shell registers.
#pragma once

#include "config/StructDevice.h"

#include <QList>
#include <QString>

#include <functional>

class QMenuBar;
class QWidget;

namespace ModuleWork {

// Hands a chosen device record to the main window; autoSelect marks an automatic selection.
using NewDeviceSelected = std::function<void(const StructDevice& device, bool autoSelect)>;

// True for a widget that counts as a window of the program (menu bars without a window left out).
bool IsProgramWindow(const QWidget* widget);

// Saves the four locks of every control of the window's control list at 4 × i … 4 × i + 3 and
// releases them; a control that is not rectangular gets one message box. No window: nothing.
void GetControlsLockProperties(QWidget* window, QList<bool>& locks);

// Puts the saved locks back; a list too short for the window's controls changes nothing.
void SetControlsLockProperties(QWidget* window, const QList<bool>& locks);

// The calls of the application shell. The shell fills them at start-up; while one is empty, its
// wrapper below writes a debug line and does nothing (or answers false / nullptr).
struct StructShellCalls {
    std::function<void(QWidget* parent)> pdelShowDialogSelectDevice;
    std::function<void(QWidget* parent)> pdelShowDialogInfo;
    std::function<void(QWidget* parent)> pdelShowDialogSCPICommand;
    std::function<void(QWidget* parent)> pdelShowDialogDateTime;
    std::function<bool()> pdelCheckOpenWindowForSelectDevice;
    std::function<bool()> pdelCheckOpenWindowSelectDevice;
    std::function<void(const QString& language)> pdelSetLanguage;
    std::function<void()> pdelAppCloseTimerStart;
    // A new menu bar of the application (MenuStart) for window, which takes ownership.
    std::function<QMenuBar*(QWidget* window)> pdelCreateMenuBar;
};

inline StructShellCalls puShellCalls;

void ShowDialogSelectDevice(QWidget* parent);
void ShowDialogInfo(QWidget* parent);
void ShowDialogSCPICommand(QWidget* parent);
void ShowDialogDateTime(QWidget* parent);
bool CheckOpenWindowForSelectDevice();
bool CheckOpenWindowSelectDevice();
void SetLanguage(const QString& language);
void AppCloseTimerStart();
QMenuBar* CreateMenuBar(QWidget* window);

} // namespace ModuleWork
