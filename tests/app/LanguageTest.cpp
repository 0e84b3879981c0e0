// The language: the choice at start-up and the switch that reaches every window, the application
// menu bars, Qt's own texts and the user settings.
#include "ShellFixture.h"
#include "TestSupport.h"
#include "app/MenuStart.h"
#include "config/ClassIniFile.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// An INI file with text, loaded.
std::unique_ptr<ClassIniFile> Ini(const QTemporaryDir& folder, const QString& name,
                                  const QByteArray& text) {
    // WriteOnly truncates, so the cases can reuse one file name in the same folder.
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out the buffered text before ClassIniFile gets the file.
    file.close();
    return std::make_unique<ClassIniFile>(QFileInfo(file.fileName()));
}

// Runs ChooseLanguage over combinations of system code, resource file and user file. It needs no
// fixture, as everything it decides on is passed in.
TEST(LanguageChoiceTest, SystemCodeDefaultOfferedAndUserKeyDecide) {
    struct Case {
        const char* name;
        QString system;
        QByteArray resources; // empty: no resource file
        QByteArray user;      // empty: no user file
        QString chosen;
    };
    // The default is fr, so a fallback to it can be told from the fixed en that is expected
    // without a default.
    const QByteArray offersAll = "[Language]\ndefault=fr\nde=de\nen=en\nfr=fr\n";
    // A code counts as offered only when its key holds the same code: de=en does not offer de. A
    // user key that is not empty wins even if it is not offered, as xx shows.
    const QList<Case> cases = {
        {"offered system code", "de", offersAll, "", "de"},
        {"offered, letter case aside", "DE", offersAll, "", "DE"},
        {"system code not offered", "it", offersAll, "", "fr"},
        {"offered under another value", "de", "[Language]\ndefault=fr\nde=en\n", "", "fr"},
        {"not offered, no default", "it", "[Language]\nde=de\n", "", "en"},
        {"user key wins", "de", offersAll, "[Language]\nuser=fr\n", "fr"},
        {"user key that is not offered", "de", offersAll, "[Language]\nuser=xx\n", "xx"},
        {"empty user key", "de", offersAll, "[Language]\nuser=\n", "de"},
        {"empty system code falls back to the default", "", offersAll, "", "fr"},
        {"empty system code, no resources", "", "", "", "en"},
        {"no resources", "fr", "", "", "en"},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for a file that does not exist, which differs from a file without
        // the key.
        const auto resources =
            c.resources.isEmpty() ? nullptr : Ini(folder, QStringLiteral("r.ini"), c.resources);
        const auto user = c.user.isEmpty() ? nullptr : Ini(folder, QStringLiteral("u.ini"), c.user);
        EXPECT_EQ(ModuleApp::ChooseLanguage(c.system, resources.get(), user.get()), c.chosen);
    }
}

class LanguageTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Comes after the base set-up, so the configuration is read in the surroundings the
        // fixture has prepared.
        ModuleApp::ReadConfigFile();
    }
    void TearDown() override {
        // Qt's translators belong to the one application object, so a language set by a test could
        // otherwise reach the tests after it.
        ModuleApp::SetQtLanguage(QString());
        ShellFixture::TearDown();
    }
};

// Creates windows in a known order, some of them hidden, and checks that the journal lists them in
// reverse.
TEST_F(LanguageTest, ASwitchReachesEveryWindowFromTheLastDownThenTheMenuBars) {
    auto* main = new WindowStart();
    main->show();
    auto* log = new WindowLog();
    ModuleApp::pwndLog = log;
    log->hide();
    auto* select = new WindowSelectDevice();
    select->show();
    auto* console = new WindowSCPICommand();
    // Being hidden must not exclude a window: the console is expected first in the journal.
    console->hide();
    // A plain QWidget has no language methods and has to be passed over.
    auto* unrelated = new QWidget();
    unrelated->show();
    auto* bar = static_cast<MenuStart*>(ModuleApp::CreateMenuBar(select));
    ModuleApp::SetLanguage(QStringLiteral("fr"));

    // Three windows with two entries each, the surface before the menu. The log window makes no
    // entry, so its title and button are checked instead.
    EXPECT_EQ(
        TestWindows::Journal(),
        (QStringList{"WindowSCPICommand.SetLanguageSurface", "WindowSCPICommand.SetLanguageMenu",
                     "WindowSelectDevice.SetLanguageSurface", "WindowSelectDevice.SetLanguageMenu",
                     "WindowStart.SetLanguageSurface", "WindowStart.SetLanguageMenu"}));
    EXPECT_EQ(ModuleApp::psUserLanguage, QStringLiteral("fr"));
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Journal"));
    EXPECT_EQ(log->btnClose()->text(), QStringLiteral("Fermer"));
    EXPECT_EQ(bar->FindMenu(QStringLiteral("mnuFile"))->menuAction()->text(),
              QStringLiteral("&Fichier"));
    EXPECT_EQ(App::psLanguage, QStringLiteral("fr"));
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue(QStringLiteral("Language"), QStringLiteral("user"),
                                                QString()),
              QStringLiteral("fr"));
    // This text comes from Qt's own translations, not from the program's resources.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));

    // The same language again translates everything again.
    TestWindows::Journal().clear();
    ModuleApp::SetLanguage(QStringLiteral("fr"));
    EXPECT_EQ(TestWindows::Journal().size(), 6);

    ModuleApp::SetLanguage(QStringLiteral("de"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_EQ(bar->FindMenu(QStringLiteral("mnuFile"))->menuAction()->text(),
              QStringLiteral("&Datei"));
    EXPECT_EQ(bar->FindItem(QStringLiteral("mnuLanguage"), QStringLiteral("mniLanguageDE"))->text(),
              QStringLiteral("&Deutsch"));
    ModuleApp::SetLanguage(QStringLiteral("en"));
    // Cancel is the source text itself, so this shows that the German translation no longer
    // applies.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(log->btnClose()->text(), QStringLiteral("Close"));
}

// The switch changes the user settings in memory, but no config.ini may appear in the data folder.
TEST_F(LanguageTest, TheChoiceIsStoredOnlyInMemory) {
    ModuleApp::SetLanguage(QStringLiteral("en"));
    EXPECT_FALSE(QFile::exists(TestSupport::DataHome() +
                               QStringLiteral("/Zelvo/ZelvoBildschirmkopie/config.ini")));
}

} // namespace
