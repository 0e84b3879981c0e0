// Tests of the log window: line format, flush and clear, pause, copy, saving, the automatic log
// file, closing, language texts, the debug mirror and writers on many threads.
#include "foundation/WindowLog.h"

#include "FakeDialog.h"
#include "TestSupport.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The note that takes number 1 in a fresh display. Its 1000 must agree with
// WindowLog::ciDisplayLimit.
const QString ksNote = QStringLiteral("Die Anzeige wird nach 1000 Zeilen gelöscht.");
// Group 1 is the line number, with at least four digits, and group 2 is the text, which may be
// empty. "0001[12:34:56] abc" gives "0001" and "abc".
const QRegularExpression kLinePattern(QStringLiteral("^(\\d{4,})\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));

struct ParsedLine {
    // Stays -1 when a line does not have the log format. Line numbers start at 1, so a comparison
    // with an expected number then fails.
    qint32 piNumber = -1;
    QString psText;
};

ParsedLine Parse(const QString& line) {
    const QRegularExpressionMatch match = kLinePattern.match(line);
    if (!match.hasMatch()) {
        return {};
    }
    return {match.captured(1).toInt(), match.captured(2)};
}

// Splits at line feeds and drops one empty piece at the end, so "a\nb\n" gives two lines and an
// empty text gives none. Empty lines in the middle stay and count.
QStringList Lines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Sees only what a flush has put into the display. Lines still pending need a WriteTimer call
// first.
QStringList DisplayLines(const WindowLog& log) {
    return Lines(log.txtLog()->toPlainText());
}

// Collects what the whole process writes to stderr while body runs. Calls must not be nested,
// because the test library allows one capture at a time, and body must join its threads before it
// returns.
template <typename F> QString CaptureStderr(F body) {
    testing::internal::CaptureStderr();
    body();
    return QString::fromStdString(testing::internal::GetCapturedStderr());
}

// A fresh window with the German defaults; the timer is stopped so each test flushes itself.
class WindowLogTest : public testing::Test {
protected:
    // The lookup, the language and the debug switch come before NewWindow, because the window
    // takes its texts and settings while it is being built.
    void SetUp() override {
        ModuleLanguage::SetResourceLookup(
            [this](const QString& section, const QString& key, const QString& defaultValue) {
                // Section and key are compared in lower case. A key that was not set gives the
                // caller's default, which is how the German texts come about.
                return pResources.value(section.toLower() + QLatin1Char('/') + key.toLower(),
                                        defaultValue);
            });
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ClassDebug::DebugOn();
        NewWindow();
    }
    // The window goes first, while the lookup still works. The lookup holds a pointer to this
    // fixture, so it must be removed before the fixture dies, and the static debug switches would
    // otherwise carry over into the next test.
    void TearDown() override {
        poLog.reset();
        ModuleLanguage::SetResourceLookup({});
        ClassDebug::pfWindowLog = false;
        ClassDebug::DebugOff();
    }
    // The old window is destroyed before the new one is built. Assigning the new one directly
    // would let two log windows exist for a moment, and the old one's destructor would run after
    // the new one's constructor.
    void NewWindow() {
        poLog.reset();
        poLog = std::make_unique<WindowLog>();
        poLog->timLog()->stop();
    }
    // Resource texts and settings the next NewWindow reads.
    void SetResource(const QString& section, const QString& key, const QString& value) {
        // Uses the same lower-case "section/key" form as the lookup in SetUp, for example
        // "log/autosave". Setting a key again replaces its value, which lets a test loop over
        // several settings.
        pResources.insert(section.toLower() + QLatin1Char('/') + key.toLower(), value);
    }

    QHash<QString, QString> pResources;
    std::unique_ptr<WindowLog> poLog;
};

TEST_F(WindowLogTest, FirstLineIsClearNoteThenErrorLineAndSeparator) {
    EXPECT_TRUE(poLog->txtLog()->toPlainText().isEmpty()); // nothing before the first flush
    // The four calls give five lines, because the clear note already holds number 1 and the first
    // written line gets 2. An empty text still makes a numbered line.
    poLog->Error(QStringLiteral("x"));
    poLog->Line();
    poLog->Write(QString());
    poLog->Error(QString());
    poLog->WriteTimer();

    const QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 5);
    const ParsedLine expected[] = {{1, ksNote},
                                   {2, QStringLiteral("Fehler - x")},
                                   {3, QString(60, QLatin1Char('-'))},
                                   {4, QString()},
                                   {5, QStringLiteral("Fehler - ")}};
    for (int i = 0; i < 5; ++i) {
        const ParsedLine parsed = Parse(lines[i]);
        EXPECT_EQ(parsed.piNumber, expected[i].piNumber) << lines[i].toStdString();
        EXPECT_EQ(parsed.psText, expected[i].psText);
    }
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0001[")));
    // The counter holds the last number given out, not the next one.
    EXPECT_EQ(poLog->piRow.load(), 5);
    EXPECT_EQ(poLog->windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Log"));
}

TEST_F(WindowLogTest, NumbersPadToFourDigitsAndGrowBeyond) {
    // The counter is raised before each line, so the next two lines get 9999 and 10000. Four
    // digits are a minimum width, and larger numbers are not cut.
    poLog->piRow = 9998;
    poLog->Write(QStringLiteral("a"));
    poLog->Write(QStringLiteral("b"));
    poLog->WriteTimer();
    const QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("9999[")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("10000[")));
}

TEST_F(WindowLogTest, ThousandLinesStayAndTheNextFlushAfterMoreClears) {
    // Starts at 2 because the note is the first line: 999 writes and the note fill the display to
    // exactly 1000 lines.
    for (int i = 2; i <= WindowLog::ciDisplayLimit; ++i) {
        poLog->Write(QStringLiteral("n%1").arg(i));
    }
    poLog->WriteTimer();
    ASSERT_EQ(DisplayLines(*poLog).size(), 1000);

    // A flush compares the lines already shown with the limit before it appends. With 1000 shown
    // nothing is cleared and the display grows to 1001; only the following flush finds more than
    // 1000.
    poLog->Write(QStringLiteral("a")); // 1001
    poLog->WriteTimer();               // 1000 shown: kept, now 1001
    QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 1001);
    EXPECT_EQ(Parse(lines[0]).psText, ksNote);
    EXPECT_EQ(Parse(lines[1000]).piNumber, 1001);

    poLog->Write(QStringLiteral("b")); // 1002, pending while the display is cleared
    poLog->WriteTimer();
    lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(Parse(lines[0]).piNumber, 1);
    EXPECT_EQ(Parse(lines[0]).psText, ksNote);
    EXPECT_EQ(Parse(lines[1]).piNumber, 1002);
    EXPECT_EQ(Parse(lines[1]).psText, QStringLiteral("b"));

    // Clearing at the limit restarts the count with the note as 1, so this line gets 2 although
    // the line shown above it is 1002. That one had its number from before the clearing.
    poLog->Write(QStringLiteral("c"));
    poLog->WriteTimer();
    lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(Parse(lines[2]).piNumber, 2);
}

TEST_F(WindowLogTest, StopKeepsPendingLinesAndDropsNewOnes) {
    // Brings the note into the display first, so the line counts below show only the effect of the
    // pause.
    poLog->WriteTimer();
    poLog->Write(QStringLiteral("kept"));
    poLog->Stop();
    // The caption names what the next press does: "L&oggen" while paused, "Sto&ppen" while
    // running.
    EXPECT_EQ(poLog->btnStop()->text(), QStringLiteral("L&oggen"));
    poLog->Write(QStringLiteral("lost"));
    // A line dropped during the pause uses up no number: 1 is the note and 2 is "kept".
    EXPECT_EQ(poLog->piRow.load(), 2);
    // A flush during the pause shows nothing, yet "kept" stays in the queue and must appear after
    // the restart.
    poLog->WriteTimer();
    EXPECT_EQ(DisplayLines(*poLog).size(), 1);

    // A click does the same as Stop(): both switch between paused and running.
    poLog->btnStop()->click();
    EXPECT_EQ(poLog->btnStop()->text(), QStringLiteral("Sto&ppen"));
    poLog->WriteTimer();
    const QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(Parse(lines[1]).psText, QStringLiteral("kept"));
    EXPECT_EQ(Parse(lines[1]).piNumber, 2);
}

TEST_F(WindowLogTest, ClearKeepsPendingLinesWithTheirNumbers) {
    poLog->WriteTimer();
    poLog->Write(QStringLiteral("a"));
    poLog->Write(QStringLiteral("b"));
    // Empties the display and restarts the count but leaves the queue alone. "a" and "b" therefore
    // still appear as 2 and 3, and the next new line gets 1, because clearing by the button does
    // not bring the note back as the limit does.
    poLog->btnClear()->click();
    EXPECT_TRUE(poLog->txtLog()->toPlainText().isEmpty());
    poLog->WriteTimer();
    poLog->Write(QStringLiteral("c"));
    poLog->WriteTimer();
    const QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(Parse(lines[0]).piNumber, 2);
    EXPECT_EQ(Parse(lines[1]).piNumber, 3);
    EXPECT_EQ(Parse(lines[2]).piNumber, 1);
    EXPECT_EQ(Parse(lines[2]).psText, QStringLiteral("c"));
}

TEST_F(WindowLogTest, VisibleWindowScrollsToTheEnd) {
    // The window has to be shown so that the text is laid out and the scroll bar gets a real
    // range. 300 lines are more than fit, which the check of the maximum confirms.
    poLog->show();
    for (int i = 0; i < 300; ++i) {
        poLog->Write(QStringLiteral("z"));
    }
    poLog->WriteTimer();
    const QScrollBar* bar = poLog->txtLog()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    poLog->CloseNow();
}

TEST_F(WindowLogTest, CopyTakesSelectionOrWholeText) {
    // The dialog is not handed to the window. It only has to exist while the button is used, and
    // it records what would have gone to the clipboard.
    FakeDialog dialog;
    poLog->Write(QStringLiteral("zweite"));
    poLog->WriteTimer();
    poLog->btnCopy()->click();
    EXPECT_EQ(dialog.psClipboardText, poLog->txtLog()->toPlainText());
    EXPECT_EQ(Lines(dialog.psClipboardText).size(), 2);

    // The cursor starts in the first line, moves to the start of the second and selects up to its
    // end. The line break is not part of the selection, so the copied text parses as a single
    // line.
    QTextCursor cursor(poLog->txtLog()->document());
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    poLog->txtLog()->setTextCursor(cursor);
    poLog->Copy();
    EXPECT_EQ(Parse(dialog.psClipboardText).psText, QStringLiteral("zweite"));
}

TEST_F(WindowLogTest, SaveWritesBomAndCrLfAndLeavesPendingLinesOut) {
    FakeDialog dialog;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    // The file exists already, so the save has to replace it. Appending would leave the old text
    // in front of the byte order mark and fail the comparison below.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the log");
    old.close();

    poLog->Write(QStringLiteral("Grüße"));
    poLog->WriteTimer();
    poLog->Write(QStringLiteral("pending"));
    // Queues one answer for the file dialog. With an empty queue the dialog counts as cancelled.
    dialog.pasPathAnswers = {file};
    poLog->btnSave()->click();

    const auto saves = dialog.CallsOf(FakeDialog::EnumCall::SaveFileName);
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].psText, poLog->windowTitle());
    EXPECT_EQ(saves[0].puFileType.psName, QStringLiteral("Text"));
    EXPECT_EQ(saves[0].puFileType.psExtension, QStringLiteral(".txt"));

    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const QStringList shown = DisplayLines(*poLog);
    ASSERT_EQ(shown.size(), 2);
    // The display separates lines with a line feed, the file with CR LF, also after the last line.
    // The comparison covers the whole file, so additional bytes would fail too.
    EXPECT_EQ(bytes, TestSupport::Hex("ef bb bf") + shown[0].toUtf8() + "\r\n" + shown[1].toUtf8() +
                         "\r\n");
    // The literal is split after \x9F because "e" is a hex digit and would otherwise become part
    // of the escape.
    EXPECT_TRUE(bytes.contains("Gr\xC3\xBC\xC3\x9F"
                               "e\r\n"));
    EXPECT_FALSE(bytes.contains("pending"));
}

TEST_F(WindowLogTest, CancelledSaveWritesNothingAndOnlyTheDebugLine) {
    FakeDialog dialog; // no answer queued: cancelled
    // Puts the note on display, so that one line is the expected count both before and after the
    // cancelled save.
    poLog->WriteTimer();
    const QString err = CaptureStderr([&] { poLog->Save(); });
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("Err: \\[\\d+\\]\\.WindowLog\\.SaveLog: Die Datei für "
                                          "die Log-Ausgaben ist Nil\\.\n"))
            .match(err)
            .hasMatch())
        << err.toStdString();
    poLog->WriteTimer();
    EXPECT_EQ(DisplayLines(*poLog).size(), 1); // no log line
}

TEST_F(WindowLogTest, FailedSaveLeavesNothingBehindAndIsLogged) {
    FakeDialog dialog;
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString underFile = dir.filePath(QStringLiteral("plain/log.txt"));
    // Two ways to fail: /dev/full can be opened but refuses the data with "no space left", and the
    // second path cannot be opened because its parent "plain" is a file, not a folder.
    const QString cases[] = {QStringLiteral("/dev/full"), underFile};

    poLog->WriteTimer();
    for (const QString& target : cases) {
        dialog.pasPathAnswers = {target};
        const QString err = CaptureStderr([&] { poLog->Save(); });
        const QString failure =
            QStringLiteral("Die Log-Ausgaben konnten nicht gespeichert werden >") + target + "<";
        // The failure is reported twice with the same wording: at once on stderr with the method's
        // name, and in the log window behind "Fehler - ". The second is a pending line and needs
        // the flush below to be seen.
        EXPECT_TRUE(err.contains(QStringLiteral("WindowLog.SaveLog: ") + failure))
            << err.toStdString();
        poLog->WriteTimer();
        EXPECT_EQ(Parse(DisplayLines(*poLog).last()).psText, QStringLiteral("Fehler - ") + failure);
    }
    // Saving through a temporary file and a rename could replace the device by an ordinary file,
    // so the device is checked to be still there.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // Looks for remains of a temporary file beside the target: a name may be exactly "full" but
    // must not merely begin with it.
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "full" || name.rfind("full", 0) != 0) << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({QStringLiteral("plain")}));
}

TEST_F(WindowLogTest, AutomaticLogFileNameFolderAndPendingLines) {
    QTemporaryDir dir;
    SetResource(QStringLiteral("Log"), QStringLiteral("Path"), dir.path());
    SetResource(QStringLiteral("Log"), QStringLiteral("AutoSave"), QStringLiteral("1"));
    NewWindow();
    // This line is never flushed by the test. It can reach the file only if closing writes out the
    // pending lines before it saves.
    poLog->Write(QStringLiteral("vor dem Ende"));
    // One second of margin on each side of the call keeps the comparison with the file's time
    // stamp from failing at a change of second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    poLog->CloseNow();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Zelvo Bildschirmkopie - Log_(\\d{8}-\\d{6})\\.txt$"))
            .match(files[0]);
    ASSERT_TRUE(match.hasMatch()) << files[0].toStdString();
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    // The stamp has whole seconds only, so the milliseconds are cut from the lower bound as well:
    // 12:00:05.700 becomes 12:00:05.000.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);

    QFile saved(dir.filePath(files[0]));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith(TestSupport::Hex("ef bb bf") + "0001["));
    EXPECT_TRUE(bytes.endsWith("] vor dem Ende\r\n"));
}

TEST_F(WindowLogTest, AutomaticLogFileSettings) {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // With an empty path the log goes to the system's temporary folder. Redirecting that folder to
    // a private one lets the test count the files there without meeting those of other programs.
    qputenv("TMPDIR", tmp.path().toUtf8());
    // Created after the redirection, so this folder lies inside the first one. The counts below
    // are not disturbed, because they list files and not folders.
    QTemporaryDir other;
    struct Case {
        QString psPath;
        QString psAutoSave;
        QString psFolderWithFile; // empty: no file anywhere
    };
    const QString missing = other.filePath(QStringLiteral("missing"));
    // Only the value "1" switches saving on; "2" and "true" leave it off without a message. A
    // missing folder and a relative path are refused, so the switch is on but no file appears.
    const Case cases[] = {
        {QString(), QStringLiteral("1"), tmp.path()},
        {other.path(), QStringLiteral("2"), QString()},
        {other.path(), QStringLiteral("true"), QString()},
        {missing, QStringLiteral("1"), QString()},
        {QStringLiteral("relative"), QStringLiteral("1"), QString()},
    };
    for (const Case& c : cases) {
        SetResource(QStringLiteral("Log"), QStringLiteral("Path"), c.psPath);
        SetResource(QStringLiteral("Log"), QStringLiteral("AutoSave"), c.psAutoSave);
        NewWindow();
        const QString err = CaptureStderr([&] { poLog->CloseNow(); });
        qint32 files = 0;
        for (const QString& folder : {tmp.path(), other.path()}) {
            const qint32 count = QDir(folder).entryList(QDir::Files).size();
            EXPECT_EQ(count, folder == c.psFolderWithFile ? 1 : 0) << c.psPath.toStdString();
            files += count;
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                // Removes the file so that the next case starts with both folders empty and its
                // count belongs to it alone.
                QFile::remove(QDir(folder).filePath(name));
            }
        }
        // The message is expected only where saving was switched on and gave no file. In the other
        // cases it must be absent, which the comparison with this value checks as well.
        const bool unusable = c.psAutoSave == QStringLiteral("1") && c.psFolderWithFile.isEmpty();
        EXPECT_EQ(err.contains(QStringLiteral("WindowLog.AutoSave: Die Datei für die "
                                              "Log-Ausgaben ist Nil, Path >") +
                               c.psPath + QStringLiteral("< File >Zelvo Bildschirmkopie - Log_")),
                  unusable)
            << err.toStdString();
    }
    qputenv("TMPDIR", oldTmp);
}

TEST_F(WindowLogTest, CloseHidesWhileAnotherWindowIsOpen) {
    auto other = std::make_unique<QWidget>();
    other->show();
    poLog->show();
    poLog->Write(QStringLiteral("a"));
    // "a" is still pending when the window is hidden. It has to survive this and the next closing,
    // and it is counted after the flush below.
    poLog->btnClose()->click();
    EXPECT_FALSE(poLog->isVisible());
    poLog->show();
    QTest::keyClick(poLog->txtLog(), Qt::Key_Escape); // Escape presses btnClose
    EXPECT_FALSE(poLog->isVisible());
    poLog->show();
    poLog->Write(QStringLiteral("b"));
    poLog->WriteTimer();
    EXPECT_EQ(DisplayLines(*poLog).size(), 3); // note, a and b: nothing was lost

    // NewWindow stopped the timer, so it is started here. Otherwise the check that closing for
    // good stops it would pass without any effect of the closing.
    poLog->timLog()->start();
    other.reset();
    poLog->close(); // the only window left: it closes for good
    EXPECT_FALSE(poLog->isVisible());
    EXPECT_FALSE(poLog->timLog()->isActive());
}

TEST_F(WindowLogTest, CloseHidesWhileAnotherWindowIsHidden) {
    QTemporaryDir folder;
    SetResource(QStringLiteral("Log"), QStringLiteral("Path"), folder.path());
    // With automatic saving on, a real closing would leave a file in the folder. Its absence shows
    // that the window was only hidden.
    SetResource(QStringLiteral("Log"), QStringLiteral("AutoSave"), QStringLiteral("1"));
    NewWindow();
    QWidget hiddenWindow;
    // Shown and hidden again, this window is invisible but still exists. That is enough to keep
    // the log window from closing for good.
    hiddenWindow.show();
    hiddenWindow.hide();
    poLog->timLog()->start();
    poLog->show();
    poLog->close();
    EXPECT_FALSE(poLog->isVisible());
    EXPECT_TRUE(poLog->timLog()->isActive()); // only hidden: the window keeps flushing
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()); // no automatic log file
}

TEST_F(WindowLogTest, TranslatedTextsAndLanguageChangeOnActivation) {
    // A translation is looked up in the section named after the language code, here
    // "en_WindowLog", with the key of the button or text.
    SetResource(QStringLiteral("en_WindowLog"), QStringLiteral("WindowTitle"), "Log EN");
    SetResource(QStringLiteral("en_WindowLog"), QStringLiteral("psErrorMessage"), "Error");
    SetResource(QStringLiteral("en_WindowLog"), QStringLiteral("psClearLogMessage"),
                "Cleared after %1% lines (%1%).");
    SetResource(QStringLiteral("en_WindowLog"), QStringLiteral("btnStopLog"), "&Log");
    SetResource(QStringLiteral("fr_WindowLog"), QStringLiteral("psErrorMessage"), "Erreur");
    SetResource(QStringLiteral("fr_WindowLog"), QStringLiteral("btnStopLog"), "&Journal");
    ModuleApp::psUserLanguage = QStringLiteral("en");
    NewWindow();
    poLog->Error(QStringLiteral("x"));
    poLog->WriteTimer();
    QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 2);
    // Only the first "%1%" is replaced by the limit; a second one stays in the text as it is.
    EXPECT_EQ(Parse(lines[0]).psText, QStringLiteral("Cleared after 1000 lines (%1%)."));
    EXPECT_EQ(Parse(lines[1]).psText, QStringLiteral("Error - x"));
    EXPECT_EQ(poLog->windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Log EN"));
    EXPECT_EQ(poLog->btnClear()->text(), QStringLiteral("&Löschen")); // missing key: German

    poLog->Stop();
    EXPECT_EQ(poLog->btnStop()->text(), QStringLiteral("&Log"));
    poLog->Stop();
    // The language changes while the window is running, and the next call pauses it again. The
    // activation event must therefore fetch the French caption for the paused state, not the one
    // for running.
    ModuleApp::psUserLanguage = QStringLiteral("fr");
    poLog->Stop();
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(poLog.get(), &activate);
    EXPECT_EQ(poLog->btnStop()->text(), QStringLiteral("&Journal"));
    EXPECT_EQ(poLog->psErrorMessage, QStringLiteral("Erreur"));
    // The French section has no title, so the German default returns. The English "Log EN" must
    // not linger from before.
    EXPECT_EQ(poLog->windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Log"));
}

TEST_F(WindowLogTest, DebugMirrorWritesIntoTheLogWindow) {
    ClassDebug::pfWindowLog = true;
    NewWindow();
    EXPECT_FALSE(ClassDebug::pfWindowLog); // opening switches the mirror off
    // Debug output and mirror are both off now, so the next line must not show up in the log. The
    // count of two lines below relies on that.
    ClassDebug::DebugOff();
    ClassDebug::DebugOut(QStringLiteral("Vor.Dem: Setzen"), EnumDebug::Err, 0);
    // The mirror writes to the window registered here. Registering it and setting the switch are
    // separate steps, and the window does neither by itself.
    ModuleApp::pwndLog = poLog.get();
    ClassDebug::pfWindowLog = true;
    const QString err = CaptureStderr(
        [] { ClassDebug::DebugOut(QStringLiteral("Klasse.Methode: Text"), EnumDebug::Err, 7); });
    poLog->WriteTimer();
    const QStringList lines = DisplayLines(*poLog);
    ASSERT_EQ(lines.size(), 2);
    const QString text = Parse(lines[1]).psText;
    EXPECT_TRUE(text.endsWith(QStringLiteral(":Err: [7].Klasse.Methode: Text")))
        << text.toStdString();
    // The mirrored text must equal the first line on stderr, including the part before ":Err:"
    // that the check above leaves open. The 7 passed to DebugOut is the number in the brackets.
    EXPECT_EQ(text + QLatin1Char('\n'), err.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n'));
    poLog.reset();
    EXPECT_EQ(ModuleApp::pwndLog.load(), nullptr); // the destroyed window unregisters itself
}

TEST_F(WindowLogTest, ThreadedDebugMirrorKeepsTheChannelOrder) {
    ModuleApp::pwndLog = poLog.get();
    ClassDebug::DebugOff(); // the mirror alone lets the lines through
    ClassDebug::pfWindowLog = true;
    // Capture and mirror get every line from four threads. Their orders can agree only if one
    // call's two outputs are not interleaved with another call's, so writing them under separate
    // locks would break this test.
    const QString err = CaptureStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 500; ++i) {
                    ClassDebug::DebugOut(QStringLiteral("T.M: %1 %2").arg(t).arg(i), EnumDebug::Inf,
                                         0);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    ClassDebug::pfWindowLog = false;
    // All 2000 lines arrive in one flush and stay, although they exceed the limit, because the
    // limit is compared with the display as it was before the flush.
    poLog->WriteTimer();
    const QStringList channel = Lines(err);
    QStringList mirrored = DisplayLines(*poLog);
    mirrored.removeFirst(); // the clear note
    ASSERT_EQ(channel.size(), 2000);
    ASSERT_EQ(mirrored.size(), 2000);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(Parse(mirrored[i]).psText, channel[i]);
    }
}

constexpr int kThreads = 8;
constexpr int kWritesPerThread = 1000;

// Checks that every writer's lines are all there, once each and in call order.
void ExpectEveryWriterComplete(const QStringList& lines) {
    // For each writer, the index its next line must carry.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        QString text = Parse(line).psText;
        if (text.startsWith(QStringLiteral("Fehler - "))) {
            // The prefix "Fehler - " has nine characters. Without it, lines from Error and Write
            // look alike and can be checked as one sequence.
            text.remove(0, 9);
        }
        // Skips the clear note, which belongs to no writer and can appear again after each
        // clearing.
        if (!text.startsWith(QLatin1Char('t'))) {
            continue;
        }
        const int thread = text.section(QLatin1Char(' '), 0, 0).mid(1).toInt();
        const int index = text.section(QLatin1Char(' '), 1, 1).toInt();
        // For "t3 17" the thread is 3 and the index 17. A lost line makes the index too high, a
        // repeated or overtaken one too low.
        ASSERT_EQ(index, next[thread]) << line.toStdString();
        next[thread]++;
    }
    // The loop above cannot notice lines missing at a writer's end, so the totals are compared
    // here.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kWritesPerThread) << "thread " << t;
    }
}

// Starts the writers and calls whileRunning again and again on the calling thread until they are
// done. A flush belongs there, because widgets may be used only in the GUI thread.
template <typename F> void RunWriters(WindowLog& log, F whileRunning) {
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, &running, t] {
            for (int i = 0; i < kWritesPerThread; ++i) {
                // Every third line goes through Error, starting with the first, so both entry
                // points compete for numbers: 334 errors and 666 plain lines per writer.
                if (i % 3 == 0) {
                    log.Error(QStringLiteral("t%1 %2").arg(t).arg(i));
                } else {
                    log.Write(QStringLiteral("t%1 %2").arg(t).arg(i));
                }
            }
            // Counted down after the writer's last line, so once the loop below ends nothing more
            // is written. The references captured here stay valid because the threads are joined
            // before the function returns.
            running--;
        });
    }
    while (running > 0) {
        whileRunning();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST_F(WindowLogTest, ThreadedWritersGetDistinctOrderedNumbers) {
    RunWriters(*poLog, [] { std::this_thread::yield(); });
    poLog->WriteTimer();
    const QStringList lines = DisplayLines(*poLog);
    // 8 writers with 1000 lines each and the note make 8001. A single flush into an empty display
    // clears nothing, so all can be compared at once.
    ASSERT_EQ(lines.size(), kThreads * kWritesPerThread + 1);
    for (int i = 0; i < lines.size(); ++i) {
        // The display order must match the numbers without gaps. Taking a number and queueing the
        // line must therefore be one step, or a writer could be overtaken between the two.
        ASSERT_EQ(Parse(lines[i]).piNumber, i + 1) << lines[i].toStdString();
    }
    ExpectEveryWriterComplete(lines);
}

// Numbers are not compared here, because each clearing at the limit restarts them. The writers'
// own indexes show whether a line is missing or repeated.
TEST_F(WindowLogTest, ThreadedFlushWhileWritingLosesNoLine) {
    QStringList seen;
    const auto flush = [&] {
        QTextCursor end(poLog->txtLog()->document());
        end.movePosition(QTextCursor::End);
        // The condition has to agree with the window's own. Taking the text when no clearing
        // follows would enter lines twice, and missing a clearing would lose them.
        if (end.blockNumber() > WindowLog::ciDisplayLimit) {
            seen += DisplayLines(*poLog); // about to be cleared
        }
        poLog->WriteTimer();
    };
    RunWriters(*poLog, flush);
    // Fetches lines queued after the last flush in the loop. What the display then holds has not
    // been collected yet and is added below.
    flush();
    seen += DisplayLines(*poLog);
    ExpectEveryWriterComplete(seen);
}

} // namespace
