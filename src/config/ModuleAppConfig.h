// The application's two configuration objects and their loading at start-up.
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

} // namespace ModuleApp
