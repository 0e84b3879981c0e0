// The two configuration files: where they lie, and saving the user settings after asking.
#pragma once

#include <QString>

class ClassIniFile;

namespace ModuleConfig {

// Both configuration files carry this name.
inline const QString csConfigFileName = QStringLiteral("config.ini");

// The user settings lie in <application data>/<vendor>/<program>/config.ini.
inline const QString csVendorFolder = QStringLiteral("Zelvo");
inline const QString csProgramFolder = QStringLiteral("ZelvoBildschirmkopie");

// The resource folder, relative to the folder that holds the executable.
inline const QString csResourceFolder = QStringLiteral("../share/zelvo-bildschirmkopie");

// Placeholder USB vendor ID of the instruments ([USB] VendorID of the resource file, "&h" and
// eight hexadecimal digits): a user sets it to the vendor ID of their instruments.
inline const QString csDefaultVendorID = QStringLiteral("&h00005A45");

// The resource folder of the running program.
QString ResourceFolderPath();

// The user's application-data folder.
QString UserDataFolderPath();

// The folder of the user settings file: the data folder, the vendor and the program folder.
QString UserConfigFolderPath();

// The user settings file in that folder.
QString UserConfigFilePath();

// The start of the log lines about a user settings file that was found but refused.
inline const QString csUserSettingsUnread =
    QStringLiteral("Die Benutzereinstellungen konnten nicht gelesen werden, ");

// Whether cfg may be written over the user settings file. False, with the error line
// csUserSettingsUnread + unsaved in the log, when cfg's load found that file but refused it
// (ClassIniFile::CheckIniFileUnread): cfg does not hold the file's lines, and writing it would
// lose them. Every save of the user settings file passes here.
bool CheckUserSettingsRead(const ClassIniFile& cfg, const QString& unsaved);

// Asks in the current language whether to save the settings (unless noAsk) and, with save and
// consent, writes cfg (the user settings when nullptr) to the user settings file, logging the
// outcome; a failed write also shows a message box. noAsk with save counts as consent. A cfg that
// CheckUserSettingsRead refuses is not written. The result is the consent, and false whenever a
// write was due and failed or was refused. caption has no effect.
bool SaveSettings(const QString& caption, ClassIniFile* cfg, bool save, bool noAsk);

} // namespace ModuleConfig
