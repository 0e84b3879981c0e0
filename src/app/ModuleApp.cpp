// Application-wide globals and the start-up steps that fill them.
#include "app/ModuleApp.h"

#include "config/ClassIniFile.h"
#include "config/ModuleConfig.h"

namespace ModuleApp {

void ReadConfigFile() {
    poConfigResources = std::make_shared<ClassIniFile>();
    poConfigUser = std::make_shared<ClassIniFile>();
    // A missing file is no error: the lookups then give their built-in defaults.
    poConfigResources->LoadIniFile(ModuleConfig::csConfigFileName, true);
    poConfigUser->LoadIniFile();
}

} // namespace ModuleApp
