// The application's two configuration objects, their loading at start-up and its log lines.
#pragma once

#include <memory>

class ClassIniFile;

namespace ModuleApp {

// The read-only resource file and the user settings file.
inline std::shared_ptr<ClassIniFile> poConfigResources;
inline std::shared_ptr<ClassIniFile> poConfigUser;

// Creates both configuration objects, loads the resource file and the user settings file (or the
// resource file in its place) and gives the foundation its text lookup into the resource file.
// Runs before any window exists; shows and logs nothing.
void ReadConfigFile();

// Logs an error line for each configuration file that ReadConfigFile found but refused, naming
// the file: its settings are the built-in defaults. Called once the log window exists.
void LogConfigFileUnread();

} // namespace ModuleApp
