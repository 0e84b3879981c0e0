// The user's language as one of the program's localisation codes.
#include "foundation/ModuleSystem.h"

#include <QLocale>

namespace ModuleSystem {

QString GetUserLanguage() {
    return sUserLanguage(QString());
}

QString sUserLanguage(const QString& language) {
    const QLocale locale = language.isEmpty() ? QLocale::system() : QLocale(language);
    const QString code = QLocale::languageToCode(locale.language());
    return casLocalisations.contains(code) ? code : QString();
}

} // namespace ModuleSystem
