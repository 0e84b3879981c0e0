// Application-wide globals: the log window, the two configuration files and the language.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

class WindowLog;
class ClassIniFile;

namespace ModuleApp {

// The one log window of the run; worker threads write through it, so it is atomic.
inline std::atomic<WindowLog*> pwndLog{nullptr};

// The read-only resource file and the user settings file.
inline std::shared_ptr<ClassIniFile> poConfigResources;
inline std::shared_ptr<ClassIniFile> poConfigUser;

// The current language code ("de", "en", "fr").
inline QString psUserLanguage;

// Display scaling; never switched on, so every layout keeps its design values.
inline bool pfDPIAware = false;
inline double prDPIScaleFactorX = 1.0;
inline double prDPIScaleFactorY = 1.0;

// Creates both configuration objects and loads the resource file and the user settings file (or
// the resource file in its place). Runs before any window exists; shows and logs nothing.
void ReadConfigFile();

} // namespace ModuleApp
