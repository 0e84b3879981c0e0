// The two configuration files: where they lie, and saving the user settings after asking.
#include "config/ModuleConfig.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The save question: the window class of its texts, keys and built-in German texts.
const QString csSaveSettingsTexts = QStringLiteral("DialogSaveSettings");
const QString csSaveSettingsMessage =
    QStringLiteral("Sollen die aktuellen Einstellungen gespeichert werden?");
const QString csSaveSettingsAction = QStringLiteral("Ja");
const QString csSaveSettingsCancel = QStringLiteral("Nein");

} // namespace

namespace ModuleConfig {

// Goes from the executable's own path, not the working directory, so the start folder has no
// influence. cleanPath resolves the ".." as text only: an executable in /opt/x/bin gives
// /opt/x/share/ plus the last part of csResourceFolder. Whether the folder exists is not checked.
QString ResourceFolderPath() {
    const QString executableFolder =
        QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    return QDir::cleanPath(executableFolder + QLatin1Char('/') + csResourceFolder);
}

// GenericDataLocation is the per-user data folder without an organization or application name;
// UserConfigFolderPath appends both folder names itself, so a location that already contains them
// would double them.
QString UserDataFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserConfigFolderPath() {
    return UserDataFolderPath() + QLatin1Char('/') + csVendorFolder + QLatin1Char('/') +
           csProgramFolder;
}

QString UserConfigFilePath() {
    return UserConfigFolderPath() + QLatin1Char('/') + csConfigFileName;
}

// unsaved completes the sentence that csUserSettingsUnread begins, so it has to be a clause that
// can follow a comma and a blank.
bool CheckUserSettingsRead(const ClassIniFile& cfg, const QString& unsaved) {
    if (!cfg.CheckIniFileUnread()) {
        return true;
    }
    ModuleLog::Line();
    ModuleLog::Error(csUserSettingsUnread + unsaved);
    return false;
}

bool SaveSettings(const QString& caption, ClassIniFile* cfg, bool save, bool noAsk) {
    Q_UNUSED(caption);
    // Stays false when nothing is asked, so a call with noAsk but without save returns false.
    bool consent = false;
    if (!noAsk) {
        const QString message = ModuleLanguage::Text(
            csSaveSettingsTexts, QStringLiteral("lblMessage"), csSaveSettingsMessage);
        const QStringList buttons = {
            ModuleLanguage::Text(csSaveSettingsTexts, QStringLiteral("btnAction"),
                                 csSaveSettingsAction),
            ModuleLanguage::Text(csSaveSettingsTexts, QStringLiteral("btnCancel"),
                                 csSaveSettingsCancel)};
        // Consent is result 0, the position of the btnAction text in the list; swapping the two
        // texts would turn the answer round.
        consent = ModuleDialog::Dialog().Question(nullptr, QString(), message, buttons,
                                                  ModuleDialog::EnumMessageIcon::Question) == 0;
    }
    // Without save the method only asks, and nothing is written or logged.
    if (!save) {
        return consent;
    }
    // noAsk with save counts as consent.
    if (!noAsk && !consent) {
        return false;
    }

    // Held for the save, so the user settings cannot be dropped meanwhile.
    const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser;
    // The cfg of the caller wins over the user settings. With neither, target is null and the call
    // ends in the failure branch below.
    ClassIniFile* const target = cfg != nullptr ? cfg : user.get();
    // Has to come before SaveIniFile, which would replace the lines cfg never took over. A refusal
    // is only logged, without a message box.
    if (target != nullptr &&
        !CheckUserSettingsRead(*target,
                               QStringLiteral("die Konfiguration wurde nicht gespeichert."))) {
        return false;
    }
    // Passed to SaveIniFile for the messages below; without a target it stays empty and they show
    // "><".
    QString path;
    const bool saved = target != nullptr && target->SaveIniFile(path);
    if (saved) {
        ModuleLog::Line();
        ModuleLog::Write(QStringLiteral("Die Konfiguration wurde gespeichert >") + path +
                         QLatin1Char('<'));
        return true;
    }
    ModuleLog::Line();
    ModuleLog::Error(QStringLiteral("Die Konfiguration konnte nicht gespeichert werden >") + path +
                     QLatin1Char('<'));
    // Appears with noAsk too, so even a save without a question can open a box.
    ModuleDialog::Dialog().MessageBox(
        nullptr, QString(),
        QStringLiteral("The configuration file could not be saved.\n>") + path + QLatin1Char('<'),
        ModuleDialog::EnumMessageIcon::Warning);
    return false;
}

} // namespace ModuleConfig
