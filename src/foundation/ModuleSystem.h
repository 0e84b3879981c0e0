// The user's language as one of the program's localisation codes.
#pragma once

#include <QString>
#include <QStringList>

namespace ModuleSystem {

// The language codes the program has texts for.
inline const QStringList casLocalisations{QStringLiteral("de"), QStringLiteral("en"),
                                          QStringLiteral("fr")};

// The localisation code of the user's language ("de", "en", "fr"), or "" when it has none.
QString GetUserLanguage();

// The localisation code of language (a locale name such as "de", "fr_CH" or "en-US"; "" = the
// user's), or "" when the program has no texts in that language.
QString sUserLanguage(const QString& language);

} // namespace ModuleSystem
