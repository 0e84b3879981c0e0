// ModuleApp's language: the choice at start-up and the switch that re-translates every window.
#include "app/App.h"
#include "app/ModuleApp.h"
#include "config/ClassIniFile.h"
#include "foundation/InterfaceLanguageWindow.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <QWidget>

namespace {

// Picks the interface language at start-up and switches it while the program runs. ChooseLanguage
// only computes a code from the resource file and the user's file; SetLanguage makes a code
// current by storing it in psUserLanguage, swapping Qt's translator and then having the open
// windows and the menu bars read their texts again. Both use the same section of the configuration
// files.
const QString ksLanguageSection = QStringLiteral("Language");

} // namespace

namespace ModuleApp {

QString ChooseLanguage(const QString& systemLanguage, const ClassIniFile* resources,
                       const ClassIniFile* user) {
    const QString fallback = resources != nullptr
                                 ? resources->GetValue(ksLanguageSection, QStringLiteral("default"),
                                                       QStringLiteral("en"))
                                 : QStringLiteral("en");
    // An offered language is a line whose value repeats its key: for the system code "de" the line
    // "de=de" counts, while "de=Deutsch" leaves the fallback in place.
    const QString offered = resources != nullptr && !systemLanguage.isEmpty()
                                ? resources->GetValue(ksLanguageSection, systemLanguage, QString())
                                : QString();
    QString language =
        !systemLanguage.isEmpty() && offered.compare(systemLanguage, Qt::CaseInsensitive) == 0
            ? systemLanguage
            : fallback;
    // The user's own choice is taken as it stands, without a look at what the resource file
    // offers.
    const QString chosen =
        user != nullptr ? user->GetValue(ksLanguageSection, QStringLiteral("user"), QString())
                        : QString();
    if (!chosen.isEmpty()) {
        language = chosen;
    }
    return language;
}

void SetQtLanguage(const QString& language) {
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        // The old translator is taken out before anything is loaded, so after a failed load Qt
        // shows its built-in texts, not those of the previous language.
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto* loaded = new QTranslator();
    if (language.isEmpty() || !loaded->load(QStringLiteral("qtbase_") + language,
                                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return;
    }
    translator = loaded;
    QCoreApplication::installTranslator(translator);
}

void SetLanguage(const QString& language) {
    // Must come first: the windows read psUserLanguage when they set their texts below.
    psUserLanguage = language;
    SetQtLanguage(language);
    const QList<QWidget*> windows = OpenWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; i--) {
        // Every window class of the program implements the calls; other widgets are left alone.
        if (auto* window = dynamic_cast<InterfaceLanguageWindow*>(windows[i])) {
            window->SetLanguageSurface();
            window->SetLanguageMenu();
        }
        QThread::yieldCurrentThread();
    }
    App::SetLanguageMenu();
    if (const std::shared_ptr<ClassIniFile> user = poConfigUser) {
        user->SetValue(ksLanguageSection, QStringLiteral("user"), psUserLanguage, true);
    }
}

} // namespace ModuleApp
