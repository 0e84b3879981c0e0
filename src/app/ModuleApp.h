// The application shell's part of ModuleApp: start-up, single instance, shut-down, the language,
// the launchers of the windows and the menu bars; the values that lower floors read live there.
#pragma once

#include "config/ModuleAppConfig.h"
#include "config/ModuleWorkWindows.h"
#include "config/StructDevice.h"
#include "foundation/ModuleApp.h"

#include <QList>
#include <QLockFile>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ClassIniFile;
class MenuStart;
class QMenuBar;
class QTimer;
class QWidget;

namespace ModuleApp {

// File name of the single-instance lock in the user's runtime folder.
inline const QString csInstanceLockName = QStringLiteral("Zelvo Bildschirmkopie.lock");
// The close timer ticks every 200 ms and quits on its tenth tick.
inline constexpr qint32 ciCloseTimerPeriod = 200;
inline constexpr qint32 ciCloseTimerTicks = 10;
// Longest wait for the running workers before the program quits; every transfer's read loop ends
// early on pfCloseApp, so this bound is reached only by a worker stuck outside its loops.
inline constexpr qint32 ciWorkerJoinTimeout = 10000;

// The two debug switches of the command line.
struct StructDebugSwitches {
    bool fDebugOut = false;
    bool fDebugHigh = false;
};

// "/DebugOut" and "/DebugHigh" searched as plain text anywhere in the arguments, so a switch
// inside a longer word counts.
StructDebugSwitches DebugSwitches(const QStringList& arguments);

// Set before the event loop runs (RegisterWindows from main.cpp; tests set their own):
// the main window of the run, created by AppOpen;
inline std::function<QWidget*()> pdelCreateMainWindow;
// the test for a main window; empty: a window whose class is or inherits WindowStart;
inline std::function<bool(const QWidget* window)> pdelIsMainWindow;
// the system's language code; empty: ModuleSystem::GetUserLanguage;
inline std::function<QString()> pdelGetUserLanguage;
// the windows the launchers open. Each builds the window (unshown) for its inputs; parent is the
// window it is opened over, or nullptr.
inline std::function<QWidget*(QWidget* parent, const StructDevice& device, const QString& title)>
    pdelCreateWindowSCPICommand;
inline std::function<QWidget*(QWidget* parent, const StructDevice& device, const QString& title)>
    pdelCreateWindowDateTime;
inline std::function<QWidget*(QWidget* parent, const ModuleWork::NewDeviceSelected& callback,
                              const StructDevice& device)>
    pdelCreateWindowSelectDevice;
// Sets the three window factories and the main window's to the program's own windows.
void RegisterWindows();

// The single-instance lock, held from AppCheckInstance to AppClose; empty in a second instance.
inline std::unique_ptr<QLockFile> pmxInstance;
// The close timer, and its ticks since the program started (never reset).
inline QPointer<QTimer> ptimAppClose;
inline qint32 pcCloseTimerTicks = 0;
// The menu bars that serve the application's commands: the application's own and the bar of
// every window but the main window.
inline QList<QPointer<MenuStart>> papoApplicationMenuBars;

// The start of the program: auto-quit, the single-instance check (a second instance quits here
// with exit code 0, before AppInit and before any window), AppInit, the main window, the DPI line.
void AppOpen();
// Takes the lock without waiting; a stale lock of a dead process is taken over. False when another
// process holds it.
bool AppCheckInstance();
// DPI values, configuration, language, the shell's calls, the hidden log window and its lines
// about a configuration file that could not be read.
void AppInit();
void AppDPIAwareScaleFactor();
// Threads are preemptive here, so there is nothing to yield to: start and stop do nothing.
void AppTimerYieldToNextThreadStart();
void AppTimerYieldToNextThreadStop();
// Raises pfCloseApp and (re)starts the one close timer; the tick count goes on.
void AppCloseTimerStart();
// One tick: asks the last main window to close; the tenth tick joins the workers and quits.
void AppCloseTimerAction();
// On quit: joins the workers, releases the lock, drops both configuration objects.
void AppClose();
// From the first SIGTERM, SIGINT or SIGHUP on, the same orderly quit as the menu's "Beenden"
// (AppCloseTimerStart, with a log line); a second of them during that quit ends the program at
// once. Call once the application object exists; False when a handler could not be installed.
bool QuitOnSignals();

// The start-up language: the system's code when the resource file offers it (an empty code never
// counts as offered), else its "default" ("en" without one); a non-empty user "user" key wins.
QString ChooseLanguage(const QString& systemLanguage, const ClassIniFile* resources,
                       const ClassIniFile* user);
// Makes language current: Qt's own texts, every open window from the last down (SetLanguageSurface
// then SetLanguageMenu of its InterfaceLanguageWindow), the application's menu bars, and the
// user's "user" key in memory.
void SetLanguage(const QString& language);
// Loads Qt's own translation for language (none for English or an unknown code).
void SetQtLanguage(const QString& language);

// Fills ModuleWork::puShellCalls with the shell's functions.
void RegisterShellCalls();
// A new MenuStart for window (or the application's own when window is nullptr); every bar but a
// main window's serves the application's commands, texts and enabling and gets the texts of the
// current language at once.
QMenuBar* CreateMenuBar(QWidget* window);

// The open windows in creation order; a main window; the last open window of a class.
QList<QWidget*> OpenWindows();
bool IsMainWindow(const QWidget* window);
QWidget* FindMainWindow();
QWidget* FindOpenWindow(const char* className);

// The launchers and the two open-window tests.
void ShowDialogInfo(QWidget* parent);
void ShowDialogSCPICommand(QWidget* parent);
void ShowDialogDateTime(QWidget* parent);
void ShowDialogSelectDevice(QWidget* parent);
bool CheckOpenWindowForSelectDevice();
bool CheckOpenWindowSelectDevice();

} // namespace ModuleApp
