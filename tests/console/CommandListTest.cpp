// Tests of the console's stored command list through a real user INI: filling, sorting, adding,
// replacing, removing, saving into a fresh copy of the file, and the failures of the save.
#include "ConsoleFixture.h"

#include "console/ClassSCPICommandList.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

using Rows = QList<ClassSCPICommandList::StructRow>;

// Drives the stored command list through the console's widgets and compares the rows, the window
// title, the log and the INI file on disk. A test usually writes the user file, reads the
// configuration and opens the console, in that order, since the list is filled from the settings
// in memory. Adding and removing change just the rows and a list of deleted keys; saving merges
// them into a fresh copy of the file. The failure tests check that pending changes then survive.
// The helpers act through the fields and buttons, so the console's own handling is tested as well.
class CommandListTest : public ConsoleTest {
protected:
    // Types name and command into the fields and presses the add button.
    void Add(const QString& name, const QString& command) {
        pwndConsole->txtName()->setText(name);
        pwndConsole->txtCommand()->setPlainText(command);
        pwndConsole->btnAddCommand()->click();
    }

    // Find searches the list's rows while setCurrentRow counts the widget's rows, so this works
    // because both are in the same order.
    void Select(const QString& name) {
        const qint32 index = pwndConsole->CommandList().Find(name);
        // Leaves only this helper when the name is missing; the calling test goes on and fails at
        // its later checks.
        ASSERT_GE(index, 0) << name.toStdString();
        pwndConsole->lstCommands()->setCurrentRow(index);
    }

    // Reads the names from the widget and not from the command list, so a display that was not
    // refreshed is noticed.
    QStringList Shown() const {
        QStringList names;
        for (qint32 i = 0; i < pwndConsole->lstCommands()->count(); i++) {
            names << pwndConsole->lstCommands()->item(i)->text();
        }
        return names;
    }

    // Presses the save button and answers the settings question with answer.
    void Save(qint32 answer = 0) {
        // Must be queued before the click, because the question is asked while the click is
        // handled. 0 lets the save go ahead and 1 declines it.
        poDialog.paiQuestionAnswers.push_back(answer);
        pwndConsole->btnSaveCommands()->click();
    }
};

// One key for each way a value can be read: name and command, command alone, nothing, name alone,
// an unclosed bracket, and empty brackets before a command. The sections before and after it are
// there to show that a save leaves them alone.
const QByteArray kUserFile = "[Screencopy]\n"
                             "Scale=2\n"
                             "\n"
                             "[SCPI_Command]\n"
                             "SCPI111111=[Identify]*IDN?\n"
                             "SCPI222222=:DISP:DATA?\n"
                             "SCPI333333=\n"
                             "SCPI444444=[Scope]\n"
                             "SCPI555555=[no bracket\n"
                             "SCPI666666=[]:RUN\n"
                             "\n"
                             "[Log]\n"
                             "AutoSave=0\n";

TEST_F(CommandListTest, FillsSortedRowsFromTheUserFile) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    // Six keys give five rows, as the key without a value is left out. Sorting ignores letter
    // case: by plain character codes \"[\" would come after \"I\".
    EXPECT_EQ(Shown(), QStringList({"", ":DISP:DATA?", "[no bracket", "Identify", "Scope"}));
    const Rows& rows = pwndConsole->CommandList().Rows();
    EXPECT_EQ(rows[0].psKey, "SCPI666666");
    EXPECT_EQ(rows[0].psCommand, ":RUN");
    // Without a closing bracket the whole value is taken as the command, and it serves as the name
    // too.
    EXPECT_EQ(rows[2].psCommand, "[no bracket");
    EXPECT_EQ(rows[4].psCommand, "");
    // Nothing is selected after filling, so the fields show no command until a row is chosen.
    EXPECT_EQ(pwndConsole->lstCommands()->currentRow(), -1);

    Select("Identify");
    EXPECT_EQ(pwndConsole->txtName()->text(), "Identify");
    EXPECT_EQ(pwndConsole->txtCommand()->toPlainText(), "*IDN?");
    EXPECT_EQ(pwndConsole->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN)");
}

TEST_F(CommandListTest, RoundTripThroughTheUserFile) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    // An unsaved change elsewhere in the settings stays out of the file.
    ModuleApp::poConfigUser->SetValue("Screencopy", "Scale", "5", true);

    // The line break at the end is dropped and the one in the middle stays; in the file the two
    // lines are joined as *RST;*CLS.
    Add("Two steps", "*RST\n*CLS\n");
    EXPECT_EQ(pwndConsole->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN) *");
    EXPECT_EQ(pwndConsole->lstCommands()->currentItem()->text(), "Two steps");
    EXPECT_EQ(pwndConsole->txtCommand()->toPlainText(), "*RST\n*CLS");
    // A command that begins with brackets is accepted here because it has a name of its own:
    // [Mode][x]cmd reads back as Mode and [x]cmd.
    Add("Mode", "[x]cmd");
    // With no name given, the command becomes the name of the row.
    Add("", "#B\\0\\127\\128\\255");
    Add("", ":meas:volt?");
    Add(":MEAS:VOLT?", ":MEAS:VOLT?"); // replaces the row of the same name
    Add("IDENTIFY", "*IDN?;*OPC?");    // replaces, the row keeps its name
    Add("alpha", "*TST?");
    Select("Scope");
    pwndConsole->btnRemoveCommand()->click();
    EXPECT_TRUE(pwndConsole->txtName()->text().isEmpty());
    // The key is remembered because the row is gone, and the save needs it to delete the entry
    // from the file.
    EXPECT_EQ(pwndConsole->CommandList().DeletedKeys(), QStringList({"SCPI444444"}));
    EXPECT_EQ(Shown(), QStringList({"", "#B\\0\\127\\128\\255", ":DISP:DATA?", ":meas:volt?",
                                    "[no bracket", "alpha", "Identify", "Mode", "Two steps"}));

    Save();
    EXPECT_FALSE(pwndConsole->pfChangedCommands);
    EXPECT_EQ(pwndConsole->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN)");
    EXPECT_TRUE(pwndConsole->CommandList().DeletedKeys().isEmpty());

    // Loads the file into a separate object, so the checks below see what was really written and
    // not the settings in memory.
    ClassIniFile disk;
    ASSERT_TRUE(disk.LoadIniFile(QFileInfo(UserFile())));
    EXPECT_EQ(disk.GetValue("Screencopy", "Scale", ""), "2");
    EXPECT_EQ(disk.GetValue("Log", "AutoSave", ""), "0");
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI111111", ""), "[Identify]*IDN?;*OPC?");
    // The default \"gone\" tells a missing key from one that is present with an empty value.
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI444444", "gone"), "gone");
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI555555", ""), "[no bracket");
    EXPECT_TRUE(ReadFile(UserFile()).contains("SCPI333333=\n")); // an empty key line stays
    // Maps value to key, since the keys of new rows are drawn at random and cannot be written down
    // here.
    QMap<QString, QString> values;
    QString key;
    // The last argument is false to start at the first key and true to go on from the current one.
    for (bool more = disk.GetNextKey("SCPI_Command", key, false); more;
         more = disk.GetNextKey("SCPI_Command", key, true)) {
        values[disk.GetValue("SCPI_Command", key, "")] = key;
    }
    for (const char* value : {"[Two steps]*RST;*CLS", "[Mode][x]cmd", "#B\\0\\127\\128\\255",
                              ":MEAS:VOLT?", "[alpha]*TST?"}) {
        ASSERT_TRUE(values.contains(value)) << value;
        // Six digits without a leading zero, so the number lies between 100000 and 999999.
        EXPECT_TRUE(QRegularExpression("^SCPI[1-9][0-9]{5}$").match(values[value]).hasMatch());
    }
    // The settings in memory hold the same list.
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("SCPI_Command", values["[Mode][x]cmd"], ""),
              "[Mode][x]cmd");

    // A new console of the next run shows the same rows with the same commands.
    const Rows before = pwndConsole->CommandList().Rows();
    delete pwndConsole.data();
    // Reads the settings from disk again, so that the new console cannot be filled from what the
    // first one left in memory.
    ReadConfig();
    Open();
    const Rows& after = pwndConsole->CommandList().Rows();
    ASSERT_EQ(after.size(), before.size());
    for (qint32 i = 0; i < after.size(); i++) {
        // A name that equals its command but for letter case comes back as the command.
        EXPECT_EQ(after[i].psName.compare(before[i].psName, Qt::CaseInsensitive), 0);
        EXPECT_EQ(after[i].psCommand, before[i].psCommand);
        EXPECT_EQ(after[i].psKey, before[i].psKey);
    }
    // The row was shown as :meas:volt? but its command is :MEAS:VOLT?. As the two differ in case
    // alone, the file holds just the command, and the name follows it on reading.
    EXPECT_EQ(after[pwndConsole->CommandList().Find(":meas:volt?")].psName, ":MEAS:VOLT?");
    Select("Mode");
    EXPECT_EQ(pwndConsole->txtCommand()->toPlainText(), "[x]cmd");
}

TEST_F(CommandListTest, RowsThatWouldReadBackWrongAreRefused) {
    ReadConfig();
    Open();
    // Stored as [a]b]*RST, this would read back as the name a with the command b]*RST.
    Add("a]b", "*RST");
    // Without a name the value would be stored as [x]cmd and read back as the name x with the
    // command cmd.
    Add("", "[x]cmd");
    // A name that equals the command but for case is not stored, so this ends up like the row
    // before it.
    Add("[x]CMD", "[x]cmd");
    EXPECT_FALSE(pwndConsole->pfChangedCommands);
    EXPECT_TRUE(pwndConsole->CommandList().Rows().isEmpty());
    const QList<FakeDialog::StructCall> boxes = poDialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    // One box for each refused row, in the order of the three attempts.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].psText, "Der Name darf kein \"]\" enthalten.");
    EXPECT_EQ(boxes[1].psText, "Ein Kommando, das mit \"[...]\" beginnt, braucht einen eigenen "
                               "Namen.");
    EXPECT_EQ(boxes[2].psText, boxes[1].psText);
    EXPECT_EQ(boxes[0].peIcon, ModuleDialog::EnumMessageIcon::Warning);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("Der Name des SCPI-Kommandos enthält \"]\"."));
}

TEST_F(CommandListTest, DeclinedSaveChangesNothing) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    Select("Scope");
    pwndConsole->btnRemoveCommand()->click();
    Save(1);
    EXPECT_TRUE(pwndConsole->pfChangedCommands);
    EXPECT_TRUE(pwndConsole->windowTitle().endsWith(" *"));
    // The removal stays pending, so a later save can still carry it out.
    EXPECT_EQ(pwndConsole->CommandList().DeletedKeys(), QStringList({"SCPI444444"}));
    EXPECT_EQ(ReadFile(UserFile()), kUserFile);
    // The settings in memory must not run ahead of the file, so they still hold the entry too.
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("SCPI_Command", "SCPI444444", ""), "[Scope]");
}

TEST_F(CommandListTest, FailedWriteKeepsTheMarkAndTheFile) {
    ReadConfig();
    // The user folder's place is taken by a regular file, so the settings cannot be written.
    QDir().mkpath(TestSupport::DataHome() + "/Zelvo");
    {
        QFile blocker(UserFolder());
        // The inner block closes the file before the save, so its content is on disk by then.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("keep");
    }
    Open();
    Add("Identify", "*IDN?");
    Save();
    EXPECT_TRUE(pwndConsole->pfChangedCommands);
    EXPECT_EQ(pwndConsole->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN) *");
    // The file in the way must be neither replaced nor emptied by the attempt.
    EXPECT_EQ(ReadFile(UserFolder()), "keep");
    EXPECT_EQ(poDialog.CallsOf(FakeDialog::EnumCall::MessageBox).size(), 1);
    // Searches all log lines, so the test does not depend on what else is logged around the
    // failure.
    bool logged = false;
    for (const QString& line : LogLines()) {
        logged = logged || line.contains("Die Konfiguration konnte nicht gespeichert werden >");
    }
    EXPECT_TRUE(logged);
}

TEST_F(CommandListTest, RemovalsStayPendingUntilAWriteSucceeds) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    Select("Scope");
    pwndConsole->btnRemoveCommand()->click();
    // The user folder's place is taken by a regular file for the first save.
    const QString away = UserFolder() + ".away";
    // Moved aside and not deleted, because the second save needs the user file with its old
    // entries.
    ASSERT_TRUE(QDir().rename(UserFolder(), away));
    {
        QFile blocker(UserFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Save();
    EXPECT_TRUE(pwndConsole->pfChangedCommands);
    // Had the failed save forgotten this key, the next one would leave the removed command in the
    // file, and it would return at the next start.
    EXPECT_EQ(pwndConsole->CommandList().DeletedKeys(), QStringList({"SCPI444444"}));

    ASSERT_TRUE(QFile::remove(UserFolder()));
    // From here on the folder is as it was, so the second save differs from the first in nothing
    // but the writable place.
    ASSERT_TRUE(QDir().rename(away, UserFolder()));
    Save();
    EXPECT_FALSE(pwndConsole->pfChangedCommands);
    EXPECT_TRUE(pwndConsole->CommandList().DeletedKeys().isEmpty());
    ClassIniFile disk;
    ASSERT_TRUE(disk.LoadIniFile(QFileInfo(UserFile())));
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI444444", "gone"), "gone");
    // An entry that was not touched survives both attempts.
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI111111", ""), "[Identify]*IDN?");
}

TEST_F(CommandListTest, UnreadableUserFileIsNeverReplaced) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    // Now the file on disk grows past what the loader reads.
    QByteArray large = kUserFile;
    // The padding alone is as long as the limit, so together with the original text the file is
    // over it.
    large.append(QByteArray(ClassIniFile::ciMaxFileBytes, ';'));
    WriteUserFile(large);
    Select("Scope");
    pwndConsole->btnRemoveCommand()->click();
    Add("Identify", "*RST");
    // The save has to read the file before merging into it. As that fails, writing would replace
    // settings that were not loaded.
    Save();
    EXPECT_TRUE(pwndConsole->pfChangedCommands);
    EXPECT_TRUE(pwndConsole->windowTitle().endsWith(" *"));
    EXPECT_EQ(ReadFile(UserFile()), large);
    EXPECT_EQ(pwndConsole->CommandList().DeletedKeys(), QStringList({"SCPI444444"}));
    // The save stops before it touches the settings in memory, so the removed entry is still
    // there.
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("SCPI_Command", "SCPI444444", ""), "[Scope]");
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], Separator());
    EXPECT_TRUE(lines[1].endsWith("Die Benutzereinstellungen konnten nicht gelesen werden, die "
                                  "Kommandoliste wurde nicht gespeichert."));
}

TEST_F(CommandListTest, EmptyUserFileTakesTheSavedList) {
    // An empty file counts as readable, in contrast to the one that is too large, so the save may
    // go ahead.
    WriteUserFile("");
    ReadConfig();
    Open();
    Add("Identify", "*IDN?");
    Save();
    EXPECT_FALSE(pwndConsole->pfChangedCommands);
    // Taken from the row, as the save draws the key at random and enters it there.
    const QString key = pwndConsole->CommandList().Rows()[0].psKey;
    // The file begins with the UTF-8 byte order mark and a line break before the section, and has
    // no line break at its end.
    EXPECT_EQ(ReadFile(UserFile()),
              "\xEF\xBB\xBF\n[SCPI_Command]\n" + key.toUtf8() + "=[Identify]*IDN?");
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], "Die Konfiguration wurde gespeichert >" + UserFile() + "<");
}

TEST_F(CommandListTest, KeyFreedomIsCheckedInTheFileOnDisk) {
    WriteUserFile("[SCPI_Command]\n");
    ReadConfig();
    // Another program run stored a command under the key that the first draw gives.
    QRandomGenerator probe(42);
    const QString taken = ModuleSCPICommand::KeyOf(probe.bounded(100000, 1000000));
    // Written after ReadConfig, so the settings in memory do not know this key. Checking against
    // them alone would take it for free and overwrite the other command.
    WriteUserFile("[SCPI_Command]\n" + taken.toUtf8() + "=[Disk]*CLS\n");

    // Used without the console, because the test has to pass in its own generator.
    ClassSCPICommandList list;
    list.Fill(*ModuleApp::poConfigUser);
    qint32 index = -1;
    ModuleSCPICommand::EnumStoredValue refusal;
    ASSERT_EQ(list.Add("New", "*RST", index, refusal), ClassSCPICommandList::EnumAdd::Added);
    // A new generator with the same seed; the one above has already used up its first number.
    QRandomGenerator random(42);
    ASSERT_TRUE(list.Save(*ModuleApp::poConfigUser, random));
    // The first draw is taken on disk, so the save must have drawn again.
    EXPECT_NE(list.Rows()[0].psKey, taken);
    ClassIniFile disk;
    ASSERT_TRUE(disk.LoadIniFile(QFileInfo(UserFile())));
    EXPECT_EQ(disk.GetValue("SCPI_Command", taken, ""), "[Disk]*CLS");
    EXPECT_EQ(disk.GetValue("SCPI_Command", list.Rows()[0].psKey, ""), "[New]*RST");
}

TEST_F(CommandListTest, RemovedAndAddedAgainGetsANewKey) {
    WriteUserFile(kUserFile);
    ReadConfig();
    Open();
    Select("Identify");
    pwndConsole->btnRemoveCommand()->click();
    Add("Identify", "*IDN?");
    // A new row has no key until it is saved; the old key was not handed on although the name is
    // the same.
    EXPECT_TRUE(pwndConsole->CommandList()
                    .Rows()[pwndConsole->CommandList().Find("Identify")]
                    .psKey.isEmpty());
    Save();
    const QString key =
        pwndConsole->CommandList().Rows()[pwndConsole->CommandList().Find("Identify")].psKey;
    // The same save deletes SCPI111111, so a row that took that key again could lose its entry.
    EXPECT_NE(key, "SCPI111111");
    ClassIniFile disk;
    ASSERT_TRUE(disk.LoadIniFile(QFileInfo(UserFile())));
    EXPECT_EQ(disk.GetValue("SCPI_Command", "SCPI111111", "gone"), "gone");
    EXPECT_EQ(disk.GetValue("SCPI_Command", key, ""), "[Identify]*IDN?");
}

} // namespace
