// The application's two configuration objects, their loading at start-up and its log lines.
#include "config/ModuleAppConfig.h"

#include "config/ClassIniFile.h"
#include "config/ModuleConfig.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"

#include <QDir>

namespace ModuleApp {

// Both objects exist before either file is loaded, and the lookup is handed over last, so the
// first text request already finds the resource file's lines.
void ReadConfigFile() {
    poConfigResources = std::make_shared<ClassIniFile>();
    poConfigUser = std::make_shared<ClassIniFile>();
    // A missing file is no error: the lookups then give their built-in defaults.
    poConfigResources->LoadIniFile(ModuleConfig::csConfigFileName, true);
    poConfigUser->LoadIniFile();
    ModuleLanguage::SetResourceLookup(
        [](const QString& section, const QString& key, const QString& defaultValue) {
            // The pointer is fetched anew at each lookup, and the local copy keeps the object
            // alive until GetValue returns, even if the global is replaced meanwhile.
            const std::shared_ptr<ClassIniFile> resources = poConfigResources;
            return resources ? resources->GetValue(section, key, defaultValue) : defaultValue;
        });
}

// Relies on the flag left by each object's last load, so it belongs after ReadConfigFile. A
// missing file leaves that flag false and gives no line; the two files are judged separately, so
// one call can log both.
void LogConfigFileUnread() {
    const auto log = [](const std::shared_ptr<ClassIniFile>& config, const QString& sentence,
                        const QString& path) {
        if (config && config->CheckIniFileUnread()) {
            ModuleLog::Error(sentence + QStringLiteral("es gelten die Voreinstellungen >") +
                             QDir::toNativeSeparators(path) + QLatin1Char('<'));
        }
    };
    log(poConfigResources,
        QStringLiteral("Die Konfigurationsdatei des Programms konnte nicht gelesen werden, "),
        ModuleConfig::ResourceFolderPath() + QLatin1Char('/') + ModuleConfig::csConfigFileName);
    log(poConfigUser, ModuleConfig::csUserSettingsUnread, ModuleConfig::UserConfigFilePath());
}

} // namespace ModuleApp
