// The shell's windows in English and French: every key in both sections of the resource file,
// and no German default left on screen.
#include "ShellFixture.h"
#include "TestSupport.h"
#include "app/MenuStart.h"
#include "app/WindowInfo.h"
#include "config/ClassIniFile.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

// Texts that German shares with the language, so that seeing them is no German left.
const QStringList kasSameInEnglish = {"Zelvo Bildschirmkopie - Log",
                                      "Log",
                                      "Log:",
                                      "OK",
                                      "Version:",
                                      "&Normal",
                                      "x &2",
                                      "x &3",
                                      "x &4",
                                      "&?",
                                      "&Log...",
                                      "&Single Sweep",
                                      "Auto Stop/&Run"};
// A French text equal to the German one passes only if it stands here, such as "OK"; "Log:" is
// missing here, so French must translate it.
const QStringList kasSameInFrench = {"OK", "&Normal", "x &2", "x &3", "x &4", "&?"};

// Every text the shell's windows show, each with the place it stands in.
QList<std::pair<QString, QString>> ShownTexts() {
    // The order of the entries must be the same on each call, because the test pairs the lists of
    // two languages by index.
    QList<std::pair<QString, QString>> texts;
    WindowLog log;
    texts.append({"WindowLog title", log.windowTitle()});
    texts.append({"WindowLog lblLog", log.lblLog()->text()});
    for (QPushButton* button : log.findChildren<QPushButton*>()) {
        texts.append({"WindowLog button " + button->objectName(), button->text()});
    }
    texts.append({"WindowLog psClearLogMessage", log.psClearLogMessage});
    texts.append({"WindowLog psLogSaved", log.psLogSaved});
    texts.append({"WindowLog psErrorMessage", log.psErrorMessage});
    log.Stop();
    // Read again after Stop(), since the loop above saw this button before the log was stopped.
    texts.append({"WindowLog btnStop stopped", log.btnStop()->text()});

    WindowInfo info;
    texts.append({"WindowInfo title", info.windowTitle()});
    texts.append({"WindowInfo btnOk", info.btnOk()->text()});
    // The captions are one text with line breaks. It ends in a break, so seven captions split into
    // eight pieces, the last one empty.
    const QStringList captions = info.lblInfo()->text().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < captions.size(); i++) {
        texts.append({QStringLiteral("WindowInfo caption %1").arg(i), captions[i]});
    }

    MenuStart bar;
    EXPECT_TRUE(bar.SetLanguageTexts());
    for (const MenuStart::StructEntry& entry : MenuStart::Entries()) {
        if (entry.IsSeparator()) {
            continue;
        }
        // A menu shows its title through its menuAction(), while an item is looked up by its
        // menu's name and its own. Separators were skipped above, having no text to compare.
        QAction* action = entry.IsMenu() ? bar.FindMenu(entry.psName)->menuAction()
                                         : bar.FindItem(entry.psMenu, entry.psName);
        texts.append({entry.psName, action->text()});
    }
    return texts;
}

class ShellTextsTest : public ShellFixture {
protected:
    // The base class comes first: its Reset() drops poConfigResources, so a config read before it
    // would be lost.
    void SetUp() override {
        ShellFixture::SetUp();
        ModuleApp::ReadConfigFile();
    }
};

// Takes the German texts as the baseline, then builds the windows anew in each other language and
// compares entry by entry. A text that equals its German partner counts as untranslated unless the
// language's list allows it.
TEST_F(ShellTextsTest, EnglishAndFrenchLeaveNoGermanText) {
    ModuleApp::psUserLanguage = QStringLiteral("de");
    const QList<std::pair<QString, QString>> german = ShownTexts();
    for (const auto& [language, same] : {std::pair{QStringLiteral("en"), kasSameInEnglish},
                                         std::pair{QStringLiteral("fr"), kasSameInFrench}}) {
        SCOPED_TRACE(language.toStdString());
        // Set before ShownTexts(), whose windows are created in the language that holds at that
        // moment.
        ModuleApp::psUserLanguage = language;
        const QList<std::pair<QString, QString>> shown = ShownTexts();
        // An assertion, because the loop below indexes both lists with the same i and a shorter
        // German list would be read past its end.
        ASSERT_EQ(shown.size(), german.size());
        for (qsizetype i = 0; i < shown.size(); i++) {
            SCOPED_TRACE(shown[i].first.toStdString());
            // Shows that both texts come from the same place, without which comparing them would
            // say nothing.
            EXPECT_EQ(shown[i].first, german[i].first);
            // Empty pairs are let through, such as the piece after the last line break of the
            // captions. An English "Log:" equals the German one and so has to be in
            // kasSameInEnglish.
            if (shown[i].second == german[i].second && !german[i].second.isEmpty()) {
                EXPECT_TRUE(same.contains(shown[i].second)) << shown[i].second.toStdString();
            }
        }
    }
}

// Gathers the keys by window, then looks each one up in the section of either language. The
// comparison of shown texts cannot replace this, as it sees only the texts on screen at that
// moment, not for example each of the stage words.
TEST_F(ShellTextsTest, EveryKeyStandsInBothSections) {
    QMap<QString, QStringList> keys;
    keys[QStringLiteral("WindowLog")] = {"WindowTitle", "btnClear",       "btnClose",
                                         "btnCopy",     "btnSave",        "btnStopStop",
                                         "btnStopLog",  "lblLog",         "txtLogFont",
                                         "psLogSaved",  "psErrorMessage", "psClearLogMessage"};
    keys[QStringLiteral("WindowInfo")] = {
        "WindowTitle",     "btnOK",         "lblInfoProgram", "lblInfoVersion", "lblInfoCreated",
        "lblInfoCompiler", "lblInfoAuthor", "lblInfoMail",    "lblInfoWebsite", "StageDevelopment",
        "StageAlpha",      "StageBeta",     "StageFinal",     "StageUnbekannt"};
    keys[QStringLiteral("FileTypes")] = {"SCPIReply", "PNG", "Text"};
    keys[QStringLiteral("DialogSaveSettings")] = {"lblMessage", "btnAction", "btnCancel"};
    // The menu keys come from the menu's own table, so a new entry is checked here without a
    // change to this test.
    for (const MenuStart::StructEntry& entry : MenuStart::Entries()) {
        if (!entry.IsSeparator()) {
            keys[MenuStart::csLanguageWindow].append(entry.psName);
        }
    }
    // Handed to GetValue() as the default and compared with its result. A control character will
    // not be mistaken for a real text, and a key whose value is empty still counts as present.
    const QString missing = QStringLiteral("\x01");
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("fr")}) {
        for (auto window = keys.cbegin(); window != keys.cend(); ++window) {
            // Language and window make the section name: "en" and "WindowLog" give "en_WindowLog".
            const QString section = language + QLatin1Char('_') + window.key();
            for (const QString& key : window.value()) {
                EXPECT_NE(ModuleApp::poConfigResources->GetValue(section, key, missing), missing)
                    << section.toStdString() << " " << key.toStdString();
            }
        }
    }
}

} // namespace
