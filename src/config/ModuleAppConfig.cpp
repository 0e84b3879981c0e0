// The application's two configuration objects and their loading at start-up.
#include "config/ModuleAppConfig.h"

#include "config/ClassIniFile.h"
#include "config/ModuleConfig.h"
#include "foundation/ModuleLanguage.h"

namespace ModuleApp {

void ReadConfigFile() {
    poConfigResources = std::make_shared<ClassIniFile>();
    poConfigUser = std::make_shared<ClassIniFile>();
    // A missing file is no error: the lookups then give their built-in defaults.
    poConfigResources->LoadIniFile(ModuleConfig::csConfigFileName, true);
    poConfigUser->LoadIniFile();
    ModuleLanguage::SetResourceLookup(
        [](const QString& section, const QString& key, const QString& defaultValue) {
            const std::shared_ptr<ClassIniFile> resources = poConfigResources;
            return resources ? resources->GetValue(section, key, defaultValue) : defaultValue;
        });
}

} // namespace ModuleApp
