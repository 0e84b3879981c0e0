// The two configuration files: where they lie, and saving the user settings after asking.
#include "config/ModuleConfig.h"

#include "app/App.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ModuleConfig {

QString ResourceFolderPath() {
    const QString executableFolder = QFileInfo(App().ExecutableFile()).absolutePath();
    return QDir::cleanPath(executableFolder + QLatin1Char('/') + csResourceFolder);
}

QString UserDataFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserConfigFolderPath() {
    return UserDataFolderPath() + QLatin1Char('/') + csVendorFolder + QLatin1Char('/') +
           csProgramFolder;
}

} // namespace ModuleConfig
