// Tests of the configuration files: the shipped resource file, loading both files at start-up,
// saving the settings after the question.
#include "config/ModuleConfig.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ModuleApp.h"

#include "ClassFifoFile.h"
#include "ClassLogCapture.h"
#include "FakeDialog.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <memory>

namespace {

// ZELVO_BINARY_DIR comes from the build as a string literal and is joined to the rest at compile
// time, so the tests read the copy in the build tree.
const QString csResourceFile =
    QStringLiteral(ZELVO_BINARY_DIR "/share/zelvo-bildschirmkopie/config.ini");

// Every key the program reads from the resource file, or takes from it as the user settings' start
// value, with the default that its reader builds in (STOP and RUN: the shipped commands).
TEST(ModuleConfigTest, ResourceFileHoldsEveryKeyWithItsDefault) {
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    // A changed default in a reader has to be changed here and in the shipped file as well, as the
    // table compares only with the file.
    const Key keys[] = {
        {"Language", "default", "en"},
        {"Language", "de", "de"},
        {"Language", "en", "en"},
        {"Language", "fr", "fr"},
        {"Language", "user", ""},
        {"Screencopy", "SingleSweep", "0"},
        {"Screencopy", "AutoStopRun", "0"},
        {"Screencopy", "UnlockDevice", "0"},
        {"Screencopy", "CopyToClipboard", "0"},
        {"Screencopy", "DeviceGroup", "1"},
        {"Screencopy", "Scale", "1"},
        {"Screencopy", "ColorMode", "1"},
        {"Screencopy", "Time", "0"},
        {"Screencopy", "DefaultFileName", "%IDNModel%_%Y%%M%%D%-%H%%MN%%S%"},
        {"Screencopy", "AutoSaveFileName", "%IDNModel%_%Y%%M%%D%-%H%%MN%%S%"},
        {"AutoSelect", "AutoSelect", "0"},
        {"AutoSelect", "Interface", ""},
        {"AutoSelect", "DeviceIP", ""},
        {"AutoSelect", "DevicePort", ""},
        {"AutoSelect", "LocalIP", ""},
        {"AutoSelect", "Product", ""},
        {"AutoSelect", "Manufactur", ""},
        {"AutoSelect", "SerialNumber", ""},
        {"AutoSelect", "VID", ""},
        {"AutoSelect", "PID", ""},
        {"LAN", "Timeout", "0"},
        {"USB", "Timeout", "0"},
        {"USB", "DeviceClass", "0"},
        {"USB", "DeviceSubClass", "0"},
        {"USB", "InterfaceClass", "254"},
        {"USB", "InterfaceSubClass", "3"},
        {"USB", "InterfaceProtocol", "1"},
        {"SCPI", "IDN", "*IDN?"},
        {"SCPI", "STOP", ":STOP"},
        {"SCPI", "RUN", ":RUN"},
        {"SCPI", "SystemDate", ":SYST:DATE %Y%,%M%,%D%"},
        {"SCPI", "SystemTime", ":SYST:TIME %H%,%MN%,%S%"},
        {"SCPI_Screencopy", "UNKNOWN", ":DISP:DATA?"},
        {"Log", "Path", ""},
        {"Log", "AutoSave", "0"},
    };
    // Braces are needed: with parentheses this line would declare a function that takes a
    // QFileInfo.
    ClassIniFile resources{QFileInfo(csResourceFile)};
    QString key;
    for (const Key& k : keys) {
        // The key line is there, and its value is the default.
        bool found = false;
        // GetValue cannot tell a missing key from an empty one, so for entries such as Log / Path
        // the section's keys are walked instead. The last argument false starts at the first key
        // and true goes on from the current one.
        for (bool more = resources.GetNextKey(k.section, key, false); more && !found;
             more = resources.GetNextKey(k.section, key, true)) {
            found = key == QString::fromUtf8(k.key);
        }
        EXPECT_TRUE(found) << k.section << " / " << k.key;
        EXPECT_EQ(resources.GetValue(k.section, k.key, ""), QString::fromUtf8(k.value))
            << k.section << " / " << k.key;
    }
    // Compared with the program's own constant, so the file and the built-in vendor list cannot
    // drift apart.
    EXPECT_EQ(resources.GetValue("USB", "VendorID", ""), ModuleConfig::csDefaultVendorID);
    EXPECT_FALSE(resources.GetNextKey("SCPI_Command", key, false)); // filled by the console
    // German is not checked because its texts are built into the program and serve as the fallback
    // for a missing key.
    for (const char* language : {"en", "fr"}) {
        for (const char* key : {"lblMessage", "btnAction", "btnCancel"}) {
            EXPECT_NE(resources.GetValue(QString(language) + "_DialogSaveSettings", key, ""), "")
                << language << " / " << key;
        }
    }
}

// Start-up with and without a user settings file, under the test's own data folder.
class ModuleConfigFilesTest : public testing::Test {
protected:
    // The start decides by the presence of the user file, so a folder left by an aborted run would
    // change the result.
    void SetUp() override { QDir(pVendorFolder).removeRecursively(); }
    void TearDown() override {
        QDir(pVendorFolder).removeRecursively();
        // The configuration objects are global. Dropping them keeps the settings of one test out
        // of the next.
        ModuleApp::poConfigResources.reset();
        ModuleApp::poConfigUser.reset();
    }

    const QString pVendorFolder = TestSupport::DataHome() + "/" + ModuleConfig::csVendorFolder;
    // Built from pVendorFolder, which therefore has to be declared before it: members are
    // initialized in the order of their declaration.
    const QString pUserFile =
        pVendorFolder + "/" + ModuleConfig::csProgramFolder + "/" + ModuleConfig::csConfigFileName;
};

TEST_F(ModuleConfigFilesTest, ReadConfigFileWithoutUserFileCopiesTheResourceFile) {
    EXPECT_EQ(ModuleConfig::ResourceFolderPath() + "/config.ini",
              QFileInfo(csResourceFile).absoluteFilePath());
    ModuleApp::ReadConfigFile();
    // Both pointers are followed below, so the test has to stop here if one is null.
    ASSERT_TRUE(ModuleApp::poConfigResources && ModuleApp::poConfigUser);
    const ClassIniFile shipped{QFileInfo(csResourceFile)};
    EXPECT_EQ(ModuleApp::poConfigResources->GetIniContent(), shipped.GetIniContent());
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniContent(), shipped.GetIniContent());
    EXPECT_EQ(ModuleApp::poConfigResources->GetIniFilePath(), csResourceFile);
    // The user settings also report the resource file as their path, which tells that they were
    // started from its copy.
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniFilePath(), csResourceFile);
    // The start alone writes nothing to disk. The folders appear with the first save.
    EXPECT_FALSE(QFileInfo::exists(pVendorFolder));
}

TEST_F(ModuleConfigFilesTest, ReadConfigFileLoadsAnExistingUserFile) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pUserFile).path()));
    QFile user(pUserFile);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    // The byte order mark stands directly before the section header. If it were not removed,
    // [Language] would not be recognized and user=fr would be lost.
    user.write("\xEF\xBB\xBF[Language]\r\nuser=fr\r\n");
    user.close();
    ModuleApp::ReadConfigFile();
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Language", "user", ""), "fr");
    // Settings loaded from the user's own file report an empty path, unlike those copied from the
    // resource file.
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniFilePath(), "");
    // The shipped file has the key user with an empty value, and GetValue then returns the given
    // default. It also shows that the user's fr did not get into the resources.
    EXPECT_EQ(ModuleApp::poConfigResources->GetValue("Language", "user", "-"), "-");
}

// ---- SaveSettings --------------------------------------------------------------------------

using Call = FakeDialog::EnumCall;

// The log message ends with the file path and "<", which the tests append to these texts.
const QString csSaved = QStringLiteral("Die Konfiguration wurde gespeichert >");
const QString csNotSaved =
    QStringLiteral("Fehler - Die Konfiguration konnte nicht gespeichert werden >");
// Each attempt to save writes this line of 60 dashes before its result, so every expected log
// starts with it.
const QString csSeparator = QString(60, QLatin1Char('-'));

// Both configuration objects loaded as at start-up, one pending change, the log window set.
class SaveSettingsTest : public ModuleConfigFilesTest {
protected:
    // The base class clears the folder first, so the start falls back to the resource file. The
    // capture is created last, after the start has run. Scale is shipped as 1, so the value 3
    // marks the pending change.
    void SetUp() override {
        ModuleConfigFilesTest::SetUp();
        ModuleApp::psUserLanguage = "de";
        ModuleApp::ReadConfigFile();
        ASSERT_TRUE(ModuleApp::poConfigUser->SetValue("Screencopy", "Scale", "3", true));
        pLog = std::make_unique<ClassLogCapture>();
    }
    void TearDown() override {
        // The capture goes first, before the globals are cleared. If SetUp stopped early it is
        // still null, and reset accepts that.
        pLog.reset();
        ModuleApp::psUserLanguage.clear();
        ModuleConfigFilesTest::TearDown();
    }

    // The texts of the log lines written since the last call; the display is cleared after.
    QStringList LogLines() { return pLog->TakeTexts(); }

    // Gives the same empty result for a missing and an empty file, so tests that care about the
    // difference check the existence separately.
    QByteArray UserFileBytes() const {
        QFile file(pUserFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An ASSERT that fails in here leaves only this helper, not the calling test.
    void WriteUserFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(pUserFile).path()));
        QFile file(pUserFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Loads both files as at start-up, with the start's log lines about them.
    void Start() {
        // The order counts: LogConfigFileUnread reports on the objects that ReadConfigFile has
        // just loaded.
        ModuleApp::ReadConfigFile();
        ModuleApp::LogConfigFileUnread();
    }

    // Answers questions from paiQuestionAnswers and records the calls in pauCalls, so no real
    // dialog opens. An answer is the index of the button: 0 for the first, 1 for the second, -1
    // for a closed dialog.
    FakeDialog pDialog;
    std::unique_ptr<ClassLogCapture> pLog;
};

TEST_F(SaveSettingsTest, FirstSaveCreatesTheFoldersAndWritesTheResourceLinesWithTheChange) {
    pDialog.paiQuestionAnswers = {0};
    // The arguments are the title, the object to write (null means the user settings), whether to
    // save and whether to skip the question.
    EXPECT_TRUE(ModuleConfig::SaveSettings("Zelvo Bildschirmkopie", nullptr, true, false));
    ASSERT_TRUE(QFileInfo(pVendorFolder + "/" + ModuleConfig::csProgramFolder).isDir());
    const QByteArray bytes = UserFileBytes();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The file is the content in memory behind a three-byte UTF-8 mark, which mid(3) cuts off.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), ModuleApp::poConfigUser->GetIniContent());
    ClassIniFile shipped{QFileInfo(csResourceFile)};
    // The expected file is built independently, from the shipped one with the same single change.
    // False is enough here because the key already exists.
    ASSERT_TRUE(shipped.SetValue("Screencopy", "Scale", "3", false));
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), shipped.GetIniContent());
    EXPECT_EQ(LogLines(), QStringList({csSeparator, csSaved + pUserFile + "<"}));

    // The next start loads the saved file.
    ModuleApp::ReadConfigFile();
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", ""), "3");
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniFilePath(), "");
}

// With the question the result is the answer, even if nothing is to be saved: "ask only, Ja" gives
// true without a file. Without the question the result tells whether the settings were saved.
TEST_F(SaveSettingsTest, AnswersAndFormsGiveTheirResults) {
    struct Case {
        const char* name;
        std::deque<qint32> answers;
        bool save;
        bool noAsk;
        bool result;
        bool asked;
        bool written;
    };
    const Case cases[] = {
        {"Ja", {0}, true, false, true, true, true},
        {"Nein", {1}, true, false, false, true, false},
        {"closed", {-1}, true, false, false, true, false},
        {"ask only, Ja", {0}, false, false, true, true, false},
        {"ask only, Nein", {1}, false, false, false, true, false},
        {"no question, no save", {}, false, true, false, false, false},
        {"no question, save", {}, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        // Removed before each row, so an existing file below can only come from this row's save.
        QFile::remove(pUserFile);
        pDialog.pauCalls.clear();
        pDialog.paiQuestionAnswers = c.answers;
        EXPECT_EQ(ModuleConfig::SaveSettings("", nullptr, c.save, c.noAsk), c.result) << c.name;
        const QList<FakeDialog::StructCall> questions = pDialog.CallsOf(Call::Question);
        ASSERT_EQ(questions.size(), c.asked ? 1 : 0) << c.name;
        if (c.asked) {
            EXPECT_EQ(questions[0].psText,
                      "Sollen die aktuellen Einstellungen gespeichert werden?");
            EXPECT_EQ(questions[0].pasButtons, QStringList({"Ja", "Nein"}));
            EXPECT_EQ(questions[0].peIcon, ModuleDialog::EnumMessageIcon::Question);
        }
        // A successful or declined save shows no message box. The box is for failed writes.
        EXPECT_TRUE(pDialog.CallsOf(Call::MessageBox).isEmpty()) << c.name;
        EXPECT_EQ(QFileInfo::exists(pUserFile), c.written) << c.name;
        const QStringList expectedLog =
            c.written ? QStringList({csSeparator, csSaved + pUserFile + "<"}) : QStringList();
        EXPECT_EQ(LogLines(), expectedLog) << c.name;
    }
}

TEST_F(SaveSettingsTest, QuestionIsAskedInTheCurrentLanguage) {
    // The language is changed after the start, which shows that the texts are looked up when the
    // question is asked.
    ModuleApp::psUserLanguage = "fr";
    pDialog.paiQuestionAnswers = {1};
    EXPECT_FALSE(ModuleConfig::SaveSettings("", nullptr, true, false));
    ASSERT_EQ(pDialog.CallsOf(Call::Question).size(), 1);
    EXPECT_EQ(pDialog.CallsOf(Call::Question)[0].psText,
              "Voulez-vous enregistrer les paramètres actuels ?");
    EXPECT_EQ(pDialog.CallsOf(Call::Question)[0].pasButtons, QStringList({"Oui", "Non"}));

    // A missing text falls back to German, the other texts stay English.
    ModuleApp::psUserLanguage = "en";
    // Only this one text is taken away, and only in memory, to show that the fallback works per
    // text and not per language.
    ASSERT_TRUE(ModuleApp::poConfigResources->DeleteKey("en_DialogSaveSettings", "lblMessage"));
    pDialog.paiQuestionAnswers = {1};
    EXPECT_FALSE(ModuleConfig::SaveSettings("", nullptr, true, false));
    // The recorded calls add up because they are not cleared between the two questions, hence two
    // entries and the index 1 below.
    ASSERT_EQ(pDialog.CallsOf(Call::Question).size(), 2);
    EXPECT_EQ(pDialog.CallsOf(Call::Question)[1].psText,
              "Sollen die aktuellen Einstellungen gespeichert werden?");
    EXPECT_EQ(pDialog.CallsOf(Call::Question)[1].pasButtons, QStringList({"Yes", "No"}));
    EXPECT_FALSE(QFileInfo::exists(pUserFile));
}

TEST_F(SaveSettingsTest, GivenObjectIsWrittenInsteadOfTheUserSettings) {
    ClassIniFile console;
    ASSERT_TRUE(console.SetValue("SCPI_Command", "SCPI123456", "*RST", true));
    EXPECT_TRUE(ModuleConfig::SaveSettings("", &console, true, true));
    // The given object replaces the whole file and is not merged: neither the shipped lines nor
    // the pending Scale=3 appear. The line break at the start belongs to the content, as a section
    // added to an empty object begins with one.
    EXPECT_EQ(UserFileBytes(), "\xEF\xBB\xBF\n[SCPI_Command]\nSCPI123456=*RST");
    EXPECT_TRUE(pDialog.pauCalls.isEmpty());
}

TEST_F(SaveSettingsTest, FailedWriteLogsShowsTheBoxAndGivesFalse) {
    // The vendor folder cannot be made: a regular file holds its name.
    QFile blocker(pVendorFolder);
    // Opening for writing creates the empty file. With a file of that name in the way, the folder
    // for the settings cannot be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A failure has to give the same log, box and result with and without the question. The answer
    // is set anew for each round and is not needed in the first.
    for (const bool noAsk : {true, false}) {
        pDialog.pauCalls.clear();
        pDialog.paiQuestionAnswers = {0};
        EXPECT_FALSE(ModuleConfig::SaveSettings("Zelvo Bildschirmkopie", nullptr, true, noAsk));
        EXPECT_EQ(LogLines(), QStringList({csSeparator, csNotSaved + pUserFile + "<"}));
        const QList<FakeDialog::StructCall> boxes = pDialog.CallsOf(Call::MessageBox);
        ASSERT_EQ(boxes.size(), 1);
        // The title given to SaveSettings does not reach the box, and the text is English although
        // the language is set to German.
        EXPECT_EQ(boxes[0].psTitle, "");
        EXPECT_EQ(boxes[0].psText,
                  "The configuration file could not be saved.\n>" + pUserFile + "<");
        EXPECT_EQ(boxes[0].peIcon, ModuleDialog::EnumMessageIcon::Warning);
    }
    // The settings in memory stay for a later try.
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", ""), "3");
    // The blocker is a file, so it is removed here and not left to the folder clean-up. The save
    // that follows succeeds, which shows that an earlier failure does not block later ones.
    QFile::remove(pVendorFolder);
    EXPECT_TRUE(ModuleConfig::SaveSettings("", nullptr, true, true));
}

// ---- A user settings file that cannot be read ----------------------------------------------

const QString csUnreadAtStart =
    ClassLogCapture::ErrorText("Die Benutzereinstellungen konnten nicht gelesen werden, es gelten "
                               "die Voreinstellungen >");
// Complete as it stands: unlike the message at the start, it is logged without the file path.
const QString csSaveRefused =
    ClassLogCapture::ErrorText("Die Benutzereinstellungen konnten nicht gelesen werden, die "
                               "Konfiguration wurde nicht gespeichert.");

// The byte order is fixed to little endian on every platform, and the flags decide whether the
// mark is written in front.
QByteArray Utf16(const QString& text, QStringConverter::Flags flags) {
    QStringEncoder encoder(QStringConverter::Utf16LE, flags);
    return encoder.encode(text);
}

TEST_F(SaveSettingsTest, UnreadableUserFileSurvivesEverySaveByteForByte) {
    // 333 settings in 17.6 MB, past what the loader reads.
    QByteArray large = "[Screencopy]\r\nScale=2\r\n";
    // 333 values of 53 * 1024 = 54272 bytes make 18072576 bytes, before the key names and line
    // ends are added.
    for (qint32 i = 0; i < 333; i++) {
        large += "Setting" + QByteArray::number(i) + "=" + QByteArray(53 * 1024, 'x') + "\r\n";
    }
    // Guards the test itself: if the loader's limit were raised above this size, the file would be
    // readable and the case would prove nothing.
    ASSERT_GT(large.size(), ClassIniFile::ciMaxFileBytes);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"17 MB", large},
        {"UTF-16 without mark", Utf16("[Screencopy]\r\nScale=2\r\n", {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteUserFile(c.bytes);
        Start();
        // The unread file is reported once, at the start, with its path.
        EXPECT_EQ(LogLines(), QStringList({csUnreadAtStart + pUserFile + "<"}));
        // The file says 2, so reading 1 shows that none of it was taken over.
        EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", "1"), "1");
        ASSERT_TRUE(ModuleApp::poConfigUser->SetValue("Screencopy", "Scale", "3", true));

        // The settings, the automatic selection and the command list all save this way.
        pDialog.paiQuestionAnswers = {0};
        // Refused although the question is answered with Ja: writing now would replace settings
        // the program has never seen.
        EXPECT_FALSE(ModuleConfig::SaveSettings("Zelvo Bildschirmkopie", nullptr, true, false));
        ClassIniFile fresh;
        fresh.LoadIniFile();
        // An object made and loaded separately is refused as well, so the protection does not hang
        // on the global user settings.
        EXPECT_FALSE(ModuleConfig::SaveSettings("", &fresh, true, true));
        EXPECT_EQ(UserFileBytes(), c.bytes);
        EXPECT_EQ(LogLines(),
                  QStringList({csSeparator, csSaveRefused, csSeparator, csSaveRefused}));
        // A refusal is only logged, while a failed write also opens a box.
        EXPECT_TRUE(pDialog.CallsOf(Call::MessageBox).isEmpty());
    }
}

// Opening a FIFO for reading normally waits until someone writes to it, so a plain open would hang
// the start.
TEST_F(SaveSettingsTest, FifoAtTheUserFileStartsWithDefaultsAndStaysAFifo) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pUserFile).path()));
    const ClassFifoFile fifo(pUserFile);
    QElapsedTimer clock;
    clock.start();
    Start();
    // The limit is generous for slow machines. It only has to tell a prompt return from a long
    // wait.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(LogLines(), QStringList({csUnreadAtStart + pUserFile + "<"}));
    // The user settings stay empty here. The resource file is copied only when there is no user
    // file at all.
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniContent(), "");
    EXPECT_FALSE(ModuleConfig::SaveSettings("", nullptr, true, true));
    EXPECT_EQ(LogLines(), QStringList({csSeparator, csSaveRefused}));
    // The save must not put a regular file in the place of the FIFO.
    EXPECT_FALSE(QFileInfo(pUserFile).isFile());
}

TEST_F(SaveSettingsTest, RefusedResourceFileIsNamedAtTheStart) {
    const ClassFifoFile fifo(pVendorFolder + ".fifo");
    // Only the resource object is replaced. The user settings from SetUp were read properly, so
    // just one line is expected, and it names the regular resource path, not the FIFO.
    ModuleApp::poConfigResources = std::make_shared<ClassIniFile>(pVendorFolder + ".fifo", false);
    ModuleApp::LogConfigFileUnread();
    EXPECT_EQ(LogLines(), QStringList({ClassLogCapture::ErrorText(
                              "Die Konfigurationsdatei des Programms konnte nicht gelesen werden, "
                              "es gelten die Voreinstellungen >" +
                              csResourceFile + "<")}));
}

// Each encoding is recognized on loading, and the save always writes UTF-8 with a mark and plain
// line feeds.
TEST_F(SaveSettingsTest, ReadableUserFilesAreSavedInUTF8WithEveryCharacter) {
    const QString text = QString::fromUtf8("[Screencopy]\r\nName=Grüße € „x“\r\nScale=2");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString saved;
    };
    // An empty file counts as readable and gives empty settings, so only the changed key is saved.
    // In the Windows-1252 bytes, 0x80 is the euro sign and 0x84 and 0x93 are the quotation marks.
    // The literal is split before the e, which would otherwise extend the escape \xDF.
    const Case cases[] = {
        {"empty", "", "\n[Screencopy]\nScale=3"},
        {"UTF-16 with mark", Utf16(text, QStringConverter::Flag::WriteBom),
         QString::fromUtf8("[Screencopy]\nName=Grüße € „x“\nScale=3")},
        {"Windows-1252",
         "[Screencopy]\r\nName=Gr\xFC\xDF"
         "e \x80 \x84x\x93\r\nScale=2",
         QString::fromUtf8("[Screencopy]\nName=Grüße € „x“\nScale=3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteUserFile(c.bytes);
        Start();
        ASSERT_TRUE(ModuleApp::poConfigUser->SetValue("Screencopy", "Scale", "3", true));
        EXPECT_TRUE(ModuleConfig::SaveSettings("", nullptr, true, true));
        EXPECT_EQ(UserFileBytes(), "\xEF\xBB\xBF" + c.saved.toUtf8());
        // The capture was not emptied after Start, so these two lines also prove that a readable
        // file is not reported as unread.
        EXPECT_EQ(LogLines(), QStringList({csSeparator, csSaved + pUserFile + "<"}));
    }
}

} // namespace
