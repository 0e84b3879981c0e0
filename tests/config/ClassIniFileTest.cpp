// Tests of the INI file: line handling, lookups, walks, changes, saving and the user file's place.
#include "config/ClassIniFile.h"

#include "config/ModuleConfig.h"
#include "foundation/ClassDebug.h"

#include "ClassFifoFile.h"
#include "DebugCapture.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Exercises ClassIniFile against real files and compares the lines it holds, its return values,
// the bytes it saves and the debug lines it writes. The first fixture writes its input into a
// temporary folder of its own, loads it, applies lookups, walks or changes, and often saves and
// loads again to prove the round trip. The second fixture works on the user's settings folder and
// clears it before and after each test, because a file left there would change what the next load
// finds.
const QByteArray cmbBOM("\xEF\xBB\xBF");

// Splitting keeps empty parts, so content ending in LF yields a last empty line, and an object
// without content yields one empty line rather than an empty list.
QStringList Lines(const ClassIniFile& ini) {
    return ini.GetIniContent().split(QLatin1Char('\n'));
}

// A file that cannot be opened reads as no bytes, just like an empty one, so an expected value
// must hold at least one byte to prove that the file exists.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ClassIniFileTest : public testing::Test {
protected:
    // The QFile closes when the function returns, so the bytes are on disk before the caller loads
    // the path. An existing file of the same name is truncated, which lets loops reuse one name.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = pDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // An object loaded from the given lines, joined with LF.
    void Load(ClassIniFile& ini, const QStringList& lines) {
        // Each call overwrites load.ini and leaves it in the folder. The list must not be empty,
        // since an empty file counts as a failed load. ASSERT leaves only this helper, so the
        // calling test runs on after a failure here.
        ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("load.ini", lines.join('\n').toUtf8()))));
    }

    // Removed with its content when the fixture is destroyed, and gtest builds a new fixture for
    // each test, so file names may repeat between tests.
    QTemporaryDir pDir;
};

// A file with every kind of line the lookups must tell apart.
const QStringList casFixture = {
    "top=1",
    "[ Log ]",
    "Path=/x",
    "[A]",
    "k=a=b",
    "e=",
    "e2=   ",
    "=v",
    ";c=v",
    "#h=v",
    "Dup=first",
    "dup=second",
    "no equals sign",
    "",
    "[B]",
    "x=1",
    "[a]",
    "k=second section",
    "[]",
    "n=unnamed",
    "[C] trailing text",
    "t=1",
};

TEST_F(ClassIniFileTest, LinesAreTrimmedAndLookupsIgnoreLetterCase) {
    ClassIniFile ini;
    ASSERT_TRUE(ini.LoadIniFile(
        QFileInfo(Write("s.ini", "  [Screencopy]  \r\n \t Scale  =  5 \t \n[x]\rk=v\r\n"))));
    // The fallback "1" differs from the stored 5, so a lookup that misses cannot pass by accident.
    EXPECT_EQ(ini.GetValue("screencopy", "Scale", "1"), "5");
    EXPECT_EQ(ini.GetValue("SCREENCOPY", " scale ", "1"), "5");
    // Found only if the lone CR after [x] ended the header line. Otherwise "k=v" would be text
    // behind the bracket and the fallback would come back.
    EXPECT_EQ(ini.GetValue("X", "K", ""), "v");
    // CR LF, CR and LF all end a line; a final line end gives a last, empty line.
    EXPECT_EQ(Lines(ini), QStringList({"[Screencopy]", "Scale  =  5", "[x]", "k=v", ""}));
}

// The fallback "-" is the value of no key in casFixture, so an expected "-" means that the lookup
// found nothing.
TEST_F(ClassIniFileTest, GetValueTellsKeyLinesFromOtherLines) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The first "=" divides a line: "k=a=b" gives key "k" and value "a=b", while "=v" has nothing
    // before it and so offers no key, not even for the empty name.
    const Case cases[] = {
        {"A", "k", "a=b"},           // the value may hold "="
        {"A", " k ", "a=b"},         // the key is trimmed
        {"A ", "k", "-"},            // the section is not
        {"A", "e", "-"},             // empty value reads as missing
        {"A", "e2", "-"},            // blanks only, too
        {"A", "", "-"},              // "=v" is no key line
        {"A", ";c", "-"},            // comment line
        {"A", "#h", "v"},            // "#" starts no comment
        {"A", "dup", "first"},       // first key wins
        {"a", "k", "a=b"},           // first section of the name wins
        {"B", "k", "-"},             // keys belong to their section
        {"B", "x", "1"},             //
        {"Log", "Path", "-"},        // blanks inside brackets are part of the name
        {" Log ", "Path", "/x"},     //
        {"", "n", "unnamed"},        // "[]" names the empty section
        {"C", "t", "1"},             // text after "]" is ignored
        {"", "top", "-"},            // lines above the first header belong to no section
        {"Missing", "x", "-"},       //
        {"A", "no equals sign", "-"} //
    };
    ClassIniFile ini;
    Load(ini, casFixture);
    for (const Case& c : cases) {
        EXPECT_EQ(ini.GetValue(c.section, c.key, "-"), QString::fromUtf8(c.expected))
            << c.section << " / " << c.key;
    }
}

TEST_F(ClassIniFileTest, ByteOrderMarkIsDroppedOnce) {
    ClassIniFile ini;
    ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("bom.ini", cmbBOM + "[A]\nk=v"))));
    EXPECT_EQ(Lines(ini).first(), "[A]");
    EXPECT_EQ(ini.GetValue("A", "k", ""), "v");
    // Only one mark is dropped: a second one stays part of the first line.
    ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("bom2.ini", cmbBOM + cmbBOM + "[A]\nk=v"))));
    // Trimming does not take the second mark away, so the line starts with U+FEFF instead of the
    // bracket.
    EXPECT_EQ(Lines(ini).first(), QString(QChar(0xFEFF)) + "[A]");
}

TEST_F(ClassIniFileTest, FailedLoadsKeepTheLinesLoadedBefore) {
    ClassIniFile ini;
    Load(ini, {"[A]", "k=v"});
    QFile large(pDir.filePath("large.ini"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte past the bound, the smallest size that must be refused. The resize sets the length
    // without the test having to build the content in memory.
    ASSERT_TRUE(large.resize(ClassIniFile::ciMaxFileBytes + 1));
    large.close();

    // No file and an empty file are nothing refused: they hold nothing a save could lose.
    EXPECT_FALSE(ini.LoadIniFile(QFileInfo()));
    // The flag tells a file that exists but could not be read from a load that had nothing to
    // read. Both return false, so the return value alone does not separate them.
    EXPECT_FALSE(ini.CheckIniFileUnread());
    EXPECT_FALSE(ini.LoadIniFile(QFileInfo(pDir.filePath("missing.ini"))));
    EXPECT_FALSE(ini.CheckIniFileUnread());
    EXPECT_FALSE(ini.LoadIniFile(QFileInfo(Write("empty.ini", ""))));
    EXPECT_FALSE(ini.CheckIniFileUnread());
    EXPECT_FALSE(ini.LoadIniFile("", false));
    // A folder exists but cannot be read as a file, so it counts as refused and is reported,
    // unlike the missing file above.
    const QStringList folderLines =
        TestSupport::DebugLines([&] { EXPECT_FALSE(ini.LoadIniFile(QFileInfo(pDir.path()))); });
    EXPECT_TRUE(ini.CheckIniFileUnread());
    const QStringList largeLines = TestSupport::DebugLines(
        [&] { EXPECT_FALSE(ini.LoadIniFile(QFileInfo(large.fileName()))); });
    EXPECT_TRUE(ini.CheckIniFileUnread());
    // Six loads have failed since the first one, and the lines are still those of that first load.
    EXPECT_EQ(Lines(ini), QStringList({"[A]", "k=v"}));

    // A refusal writes four debug lines in fixed order: the message, the path between ">" and "<",
    // the error number and the error text. The number and the text differ between the two causes,
    // so only their labels are compared.
    for (const QStringList& lines : {folderLines, largeLines}) {
        ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith("Err: ["));
        EXPECT_TRUE(lines[0].endsWith(
            "].ClassIniFile.ReadIniFile: Die Konfigurationsdatei konnte nicht gelesen werden."));
        EXPECT_TRUE(lines[2].contains("ClassIniFile.ReadIniFile: IOException.ErrorNumber: "));
        EXPECT_TRUE(lines[3].contains("ClassIniFile.ReadIniFile: IOException.Message: "));
    }
    EXPECT_TRUE(folderLines[1].endsWith("ClassIniFile.ReadIniFile>" + pDir.path() + "<"));
    EXPECT_TRUE(largeLines[1].endsWith("ClassIniFile.ReadIniFile>" + large.fileName() + "<"));
}

TEST_F(ClassIniFileTest, EveryEncodingIsReadWithoutLosingACharacterAndSavedAsUTF8) {
    // U+0081 and U+009D stand for the two bytes that Windows-1252 leaves unassigned. They must
    // come through as characters of the same number instead of being replaced.
    const QString text = QString::fromUtf8("[Ä]\r\nk=Grüße € „x“ ‰ Œ\r\nu=\u0081\u009D\r\n");
    const QStringList lines = {"[Ä]", "k=Grüße € „x“ ‰ Œ", "u=\u0081\u009D", ""};
    const auto encoded = [&](QStringConverter::Encoding encoding) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        // encode returns a proxy that refers to the local encoder. Building the QByteArray here
        // makes the lambda return finished bytes instead of a proxy that outlives its encoder.
        return QByteArray(encoder.encode(text));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The Windows-1252 literal is split after \xDF because a hex escape takes in each hex digit
    // that follows: written together, the "e" would become part of the escape.
    const Case cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with mark", cmbBOM + text.toUtf8()},
        {"UTF-16LE with mark", encoded(QStringConverter::Utf16LE)},
        {"UTF-16BE with mark", encoded(QStringConverter::Utf16BE)},
        // Not valid UTF-8: every byte is a Windows-1252 character, the unassigned ones too.
        {"Windows-1252", "[\xC4]\r\nk=Gr\xFC\xDF"
                         "e \x80 \x84x\x93 \x89 \x8C\r\nu=\x81\x9D\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassIniFile ini;
        ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("in.ini", c.bytes))));
        EXPECT_FALSE(ini.CheckIniFileUnread());
        EXPECT_EQ(Lines(ini), lines);
        // "ä" finds the section [Ä], so ignoring letter case is not limited to ASCII.
        EXPECT_EQ(ini.GetValue(QString::fromUtf8("ä"), "K", ""),
                  QString::fromUtf8("Grüße € „x“ ‰ Œ"));
        QString path;
        ASSERT_TRUE(ini.SaveIniFile(path, QFileInfo(pDir.filePath("out.ini"))));
        // The output is the same for the five inputs: UTF-8 with a mark and LF line ends. The
        // encoding and the CR LF of the file read are not carried over.
        EXPECT_EQ(ReadBytes(path), cmbBOM + lines.join('\n').toUtf8());
    }
}

TEST_F(ClassIniFileTest, TextsOfNoReadableEncodingAreRefused) {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    // In UTF-16LE each of these ASCII characters is followed by a zero byte. Without a mark the
    // bytes are still well-formed UTF-8, but full of U+0000, which is what gives them away.
    const QByteArray utf16 = encoder.encode(QStringLiteral("[A]\r\nk=v")); // no mark
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Texts with zero bytes need their length given, since a QByteArray built from a plain literal
    // ends at the first zero: "[A]\nk=v\0w" counts 9 bytes but would stop after 7. The UTF-32LE
    // mark begins with the two bytes of the UTF-16LE mark, so that text could pass for UTF-16
    // starting with U+0000.
    const Case cases[] = {
        {"UTF-16LE without mark", utf16},
        {"UTF-16 of odd length", QByteArray("\xFF\xFE") + utf16 + "x"},
        {"UTF-16 with a lone surrogate",
         QByteArray("\xFF\xFE") + utf16 + QByteArray("\x00\xD8", 2)},
        {"UTF-8 mark before a byte that is no UTF-8", cmbBOM + "[A]\nk=Gr\xFC\xDF"
                                                               "e"},
        {"UTF-8 holding U+0000", QByteArray("[A]\nk=v\0w", 9)},
        {"UTF-32LE with mark", QByteArray("\xFF\xFE\0\0[\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassIniFile ini;
        // Gives the object lines to keep and a successful load to start from, so the flag and the
        // lines checked below can only come from the refused file.
        Load(ini, {"[B]", "x=1"});
        const QString path = Write("unread.ini", c.bytes);
        const QStringList debug =
            TestSupport::DebugLines([&] { EXPECT_FALSE(ini.LoadIniFile(QFileInfo(path))); });
        EXPECT_TRUE(ini.CheckIniFileUnread());
        EXPECT_EQ(Lines(ini), QStringList({"[B]", "x=1"}));
        ASSERT_EQ(debug.size(), 4) << debug.join('|').toStdString();
        EXPECT_TRUE(debug[0].endsWith("Die Konfigurationsdatei konnte nicht gelesen werden."));
        EXPECT_TRUE(debug[1].endsWith(">" + path + "<"));
        // A later load that reads its file clears the refusal.
        Load(ini, {"[C]"});
        EXPECT_FALSE(ini.CheckIniFileUnread());
    }
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so
// the kind of file has to be settled before reading. /dev/null would otherwise look like an empty
// file, which is not a refusal.
TEST_F(ClassIniFileTest, FilesThatAreNotRegularAreRefusedAtOnce) {
    const ClassFifoFile fifo(pDir.filePath("fifo.ini"));
    for (const QString& path :
         {pDir.filePath("fifo.ini"), QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        ClassIniFile ini;
        QElapsedTimer clock;
        clock.start();
        const QStringList debug =
            TestSupport::DebugLines([&] { EXPECT_FALSE(ini.LoadIniFile(QFileInfo(path))); });
        // Catches a load that is merely slow. One that blocks for good would hang the test before
        // this line is reached.
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(ini.CheckIniFileUnread());
        ASSERT_EQ(debug.size(), 4) << debug.join('|').toStdString();
        EXPECT_TRUE(debug[3].endsWith("IOException.Message: Not a regular file"));
    }
}

TEST_F(ClassIniFileTest, FilesUpToTheBoundLoadWholeAcrossReadSteps) {
    // Lines that straddle the steps in which the file is read arrive whole.
    QByteArray text = "[A]\n";
    qint32 keys = 0;
    // Three times the step size forces several reads. The keys are numbered and so vary in length,
    // which keeps line ends from falling regularly on the step borders.
    while (text.size() < 3 * ClassIniFile::ciReadStepBytes) {
        text += "key" + QByteArray::number(keys++) + "=value\n";
    }
    text += "last=1";
    ClassIniFile ini;
    ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("steps.ini", text))));
    // The text has only LF line ends, no outer blanks and no mark, so the content must equal it
    // byte for byte. A line lost or split at a step border would show here.
    EXPECT_EQ(ini.GetIniContent().toUtf8(), text);
    EXPECT_EQ(ini.GetValue("A", "key" + QString::number(keys / 2), ""), "value");
    EXPECT_EQ(ini.GetValue("A", "last", ""), "1");

    // A file of exactly the bound is read to its end (blanks before its last lines: U+0000 is
    // no INI text).
    const QByteArray tail = "\n[B]\nk=2";
    // The tail is 8 bytes long, so bound minus 8 blanks plus the tail gives exactly the bound. The
    // value sits in the very last byte: reading one byte less would leave "k=" and the lookup
    // below would return its fallback.
    const QString bound =
        Write("bound.ini", QByteArray(ClassIniFile::ciMaxFileBytes - tail.size(), ' ') + tail);
    ASSERT_TRUE(ini.LoadIniFile(QFileInfo(bound)));
    EXPECT_EQ(ini.GetValue("B", "k", ""), "2");
}

TEST_F(ClassIniFileTest, ConstructorsLoadAndKeepTheirFile) {
    const QString path = Write("c.ini", "[A]\nk=v");
    // Braces are needed: with round brackets the line would declare a function taking a QFileInfo
    // named path. The same holds for the other objects built from a QFileInfo with braces.
    const ClassIniFile byReference{QFileInfo(path)};
    EXPECT_EQ(byReference.GetValue("A", "k", ""), "v");
    EXPECT_EQ(byReference.GetIniFilePath(), path);
    // With false the name is used as the path itself. With true, as in the user file test, the
    // bare file name leads to the resource file.
    const ClassIniFile byName(path, false);
    EXPECT_EQ(byName.GetValue("A", "k", ""), "v");
    EXPECT_EQ(byName.GetIniFilePath(), path);
    // A plain load does not keep its file.
    ClassIniFile plain;
    ASSERT_TRUE(plain.LoadIniFile(QFileInfo(path)));
    EXPECT_EQ(plain.GetIniFilePath(), "");
    // A constructor whose load fails keeps no path, so an empty path does not tell a failed load
    // from a plain one.
    const ClassIniFile missing(pDir.filePath("missing.ini"), false);
    EXPECT_EQ(missing.GetIniFilePath(), "");
}

TEST_F(ClassIniFileTest, SectionWalkGoesInFileOrderAndStartsAgain) {
    ClassIniFile ini;
    QString section = "unchanged";
    EXPECT_FALSE(ini.GetNextSection(section, false));
    EXPECT_EQ(section, "unchanged");

    Load(ini, casFixture);
    QStringList names;
    // The first call passes false to start at the top and the later ones pass true to go on. The
    // key walks below use the same pattern.
    for (bool more = ini.GetNextSection(section, false); more;
         more = ini.GetNextSection(section, true)) {
        names.append(section);
    }
    // "A" and "a" are both reported, although a lookup by either name reaches only the first of
    // them. The walk therefore lists headers, not distinct names.
    EXPECT_EQ(names, QStringList({" Log ", "A", "B", "a", "", "C"}));
    EXPECT_EQ(section, "C"); // the failing call left it
    // After the call that failed at the end, continuing begins again at the first section. The key
    // walk differs: it stays at its end.
    ASSERT_TRUE(ini.GetNextSection(section, true));
    EXPECT_EQ(section, " Log ");
}

TEST_F(ClassIniFileTest, KeyWalkSkipsOtherLinesAndStaysAtTheEnd) {
    ClassIniFile ini;
    Load(ini, casFixture);
    QString key;
    QStringList keys;
    for (bool more = ini.GetNextKey("a", key, false); more; more = ini.GetNextKey("a", key, true)) {
        keys.append(key);
    }
    // "a" leads to the first section of that name, so the "k" of the later [a] is not added. "e"
    // and "e2" are listed although GetValue treats their empty values as missing, and both
    // spellings of "dup" appear.
    EXPECT_EQ(keys, QStringList({"k", "e", "e2", "#h", "Dup", "dup"}));
    EXPECT_FALSE(ini.GetNextKey("A", key, true));
    EXPECT_EQ(key, "dup");

    // Another section restarts the walk even with continueWalk.
    ASSERT_TRUE(ini.GetNextKey("b", key, true));
    EXPECT_EQ(key, "x");
    // "B" and "b" are the same section to the walk, so this call goes on behind "x" and finds the
    // end instead of starting over.
    EXPECT_FALSE(ini.GetNextKey("B", key, true));
    EXPECT_FALSE(ini.GetNextKey("Missing", key, false));
    EXPECT_FALSE(ini.GetNextKey("Missing", key, true));
    EXPECT_EQ(key, "x");
}

TEST_F(ClassIniFileTest, KeyWalkStaysInsideLinesRemovedDuringTheWalk) {
    ClassIniFile ini;
    Load(ini, {"[A]", "a=1", "b=2", "c=3", "d=4"});
    QString key;
    ASSERT_TRUE(ini.GetNextKey("A", key, false));
    // Removes the key the walk stands on and the two after it, leaving "[A]" and "d=4". The last
    // key moves up to the place where "a" stood, which the walk has already passed, so the next
    // call finds nothing more.
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(ini.DeleteKey("A", name));
    }
    // The remembered range reaches past the last line now.
    EXPECT_FALSE(ini.GetNextKey("A", key, true));
    EXPECT_EQ(key, "a");
}

TEST_F(ClassIniFileTest, SetValueReplacesInsertsAndAppends) {
    struct Case {
        QStringList before;
        const char* section;
        const char* key;
        const char* value;
        bool create;
        bool changed;
        QStringList after;
    };
    // A new key goes directly before the next header, behind blank and comment lines. A new
    // section is appended after an empty line. Replacing rewrites the whole line in the caller's
    // spelling, so "k = 1" set through "K" becomes "K=2". With create false only an existing key
    // is changed, and writing the value already there returns false. CR and LF each turn into a
    // blank before trimming, so a value cannot bring in a header of its own.
    const QList<Case> cases = {
        {{"[A]", "x=1"}, "N", " k ", "  v  ", true, true, {"[A]", "x=1", "", "[N]", "k=v"}},
        {{"[A]", "x=1", "", "[B]"}, "A", "k", "v", true, true, {"[A]", "x=1", "", "k=v", "[B]"}},
        {{"[A]", "x=1", ";note", "[B]"},
         "a",
         "k",
         "v",
         true,
         true,
         {"[A]", "x=1", ";note", "k=v", "[B]"}},
        {{"[A]", "[B]"}, "A", "k", "v", true, true, {"[A]", "k=v", "[B]"}},
        {{"x", "[A]"}, "A", "k", "v", true, true, {"x", "[A]", "k=v"}},
        {{"[A]", "k = 1"}, "A", "K", "2", false, true, {"[A]", "K=2"}},
        {{"[A]", "k=1", "[a]", "k=9"}, "a", "k", "2", true, true, {"[A]", "k=2", "[a]", "k=9"}},
        {{"[A]", "k=1"}, "A", "k", "1", true, false, {"[A]", "k=1"}},
        {{"[A]", "k=1"}, "A", "j", "1", false, false, {"[A]", "k=1"}},
        {{"[A]", "k=1"}, "B", "k", "1", false, false, {"[A]", "k=1"}},
        {{"[A]", "k=1"}, "A", "  ", "1", true, false, {"[A]", "k=1"}},
        {{"[A]", "k=1"}, "A", "k", "a\r\n[Evil]\nx=1\r", true, true, {"[A]", "k=a  [Evil] x=1"}},
    };
    for (const Case& c : cases) {
        ClassIniFile ini;
        Load(ini, c.before);
        EXPECT_EQ(ini.SetValue(c.section, c.key, c.value, c.create), c.changed)
            << c.before.join(';').toStdString() << " " << c.key;
        EXPECT_EQ(Lines(ini), c.after) << c.before.join(';').toStdString() << " " << c.key;
    }

    ClassIniFile empty;
    EXPECT_TRUE(empty.SetValue("N", "k", "v", true));
    // The separating empty line is written even when nothing stands before the new section.
    EXPECT_EQ(Lines(empty), QStringList({"", "[N]", "k=v"}));
}

TEST_F(ClassIniFileTest, ValueWithLineBreaksSurvivesASaveAsOneLine) {
    ClassIniFile ini;
    Load(ini, {"[A]"});
    ASSERT_TRUE(ini.SetValue("A", "k", "one\ntwo\r[B]\r\nx=1", true));
    QString path;
    ASSERT_TRUE(ini.SaveIniFile(path, QFileInfo(pDir.filePath("out.ini"))));
    ClassIniFile reloaded{QFileInfo(path)};
    // CR LF leaves two blanks and a single CR or LF leaves one, so "two\r[B]\r\nx=1" reads back as
    // "two [B]  x=1".
    EXPECT_EQ(reloaded.GetValue("A", "k", ""), "one two [B]  x=1");
    EXPECT_EQ(reloaded.GetValue("B", "x", "-"), "-");
    QString section;
    ASSERT_TRUE(reloaded.GetNextSection(section, false));
    EXPECT_FALSE(reloaded.GetNextSection(section, true));
}

TEST_F(ClassIniFileTest, DeleteKeyRemovesTheFirstMatchOnly) {
    ClassIniFile ini;
    Load(ini, casFixture);
    // Section and key ignore letter case and the key is trimmed, so this removes "Dup=first". The
    // later "dup=second" then becomes the first match and answers the lookup below.
    EXPECT_TRUE(ini.DeleteKey("a", " DUP "));
    EXPECT_EQ(ini.GetValue("A", "dup", ""), "second");
    EXPECT_TRUE(ini.DeleteKey("A", "dup"));
    EXPECT_EQ(ini.GetValue("A", "dup", "-"), "-");
    const QStringList before = Lines(ini);
    EXPECT_FALSE(ini.DeleteKey("A", "dup"));
    EXPECT_FALSE(ini.DeleteKey("Missing", "k"));
    EXPECT_FALSE(ini.DeleteKey("A", ";c"));
    EXPECT_EQ(Lines(ini), before);
    // The fixture's 22 lines are down to 20: a deletion takes out its whole line and leaves no
    // empty one behind.
    EXPECT_EQ(Lines(ini).size(), casFixture.size() - 2);
}

// The changes and the walk of many keys in one pass give what the calls for single keys give.
TEST_F(ClassIniFileTest, ManyKeysInOnePassMatchTheSingleKeyCalls) {
    // Names whose case pairs lie outside ASCII: a letter with a title case form, "ß" beside "SS"
    // and "ẞ", and a letter that takes two QChars. A pass that folds names in another way than the
    // single lookup would pair them differently.
    const QStringList unicode = {"[U]", "\u01C5=1", "Stra\u00DFe=2", "\U00010400=3", "[V]"};
    struct Case {
        QStringList before;
        const char* section;
        QList<ClassIniFile::StructKeyValue> values;
    };
    // The cases list no expected result, since the calls for single keys supply it. Several keys
    // repeat in another spelling, so a later entry has to meet the line that an earlier one
    // changed or inserted, and some names are blank or hold "=", ";" or a line break.
    const QList<Case> cases = {
        {casFixture,
         "a",
         {{"DUP", "x"},
          {"new", "1"},
          {" NEW ", "2"},
          {"k=z", "3"},
          {"K", "4"},
          {";c", "5"},
          {"  ", "6"},
          {"e", ""},
          {"a\nb", "7"},
          {"#h", "v"}}},
        {casFixture, "N", {{"", "x"}, {"a", "1"}, {"b", "2"}, {"A", "3"}}},
        {casFixture, "x]y", {{"a", "1"}, {"b", "2"}}},
        {casFixture, "C", {{"t", "2"}, {"u", "1"}}},
        {{"[A]", "[B]"}, "A", {{"k", "v"}, {"j", "w"}}},
        {unicode,
         "u",
         {{"\u01C6", "9"}, {"STRASSE", "8"}, {"\U00010428", "7"}, {"STRA\u1E9Ee", "6"}}},
        {{}, "N", {{"k", "v"}, {"k", "w"}}},
    };
    for (const Case& c : cases) {
        for (const bool create : {true, false}) {
            const std::string label = c.before.join(';').toStdString() + " [" + c.section + "]";
            ClassIniFile single;
            ClassIniFile many;
            // A case without lines uses the new objects as they are, because loading an empty file
            // fails.
            if (!c.before.isEmpty()) {
                Load(single, c.before);
                Load(many, c.before);
            }
            bool changed = false;
            QStringList keys;
            for (const ClassIniFile::StructKeyValue& entry : c.values) {
                // SetValue stands left of the "||" so that it runs for each entry. The other way
                // round, the first change would skip the remaining calls.
                changed = single.SetValue(c.section, entry.psKey, entry.psValue, create) || changed;
                keys.append(entry.psKey);
            }
            EXPECT_EQ(many.SetValues(c.section, c.values, create), changed) << label;
            EXPECT_EQ(Lines(many), Lines(single)) << label;

            qint32 removed = 0;
            // The doubled list names each key at least twice, as one call removes only one line.
            // "DUP" thus removes both "Dup" and "dup" and counts 2, while "new" and " NEW "
            // together come up four times but find at most one line.
            for (const QString& key : keys + keys) {
                removed += single.DeleteKey(c.section, key) ? 1 : 0;
            }
            EXPECT_EQ(many.DeleteKeys(c.section, keys + keys), removed) << label;
            EXPECT_EQ(Lines(many), Lines(single)) << label;
        }
    }

    for (const QStringList& lines : {casFixture, unicode}) {
        ClassIniFile ini;
        Load(ini, lines);
        for (const char* section : {"a", "B", "u", "Missing"}) {
            QList<ClassIniFile::StructKeyValue> walked;
            QString key;
            for (bool more = ini.GetNextKey(section, key, false); more;
                 more = ini.GetNextKey(section, key, true)) {
                // GetValue returns the first match, so the walk over section "a" pairs both "Dup"
                // and "dup" with "first". GetSectionValues has to give the same pairs, not the
                // text of each line.
                walked.append({key, ini.GetValue(section, key, "")});
            }
            const QList<ClassIniFile::StructKeyValue> values = ini.GetSectionValues(section);
            // ASSERT, because the loop below indexes both lists with the length of one.
            ASSERT_EQ(values.size(), walked.size()) << section;
            for (qsizetype i = 0; i < values.size(); i++) {
                EXPECT_EQ(values[i].psKey, walked[i].psKey) << section;
                EXPECT_EQ(values[i].psValue, walked[i].psValue) << section;
            }
        }
    }
}

TEST_F(ClassIniFileTest, SaveWritesByteOrderMarkAndRoundTrips) {
    QString path;
    ClassIniFile empty;
    ASSERT_TRUE(empty.SaveIniFile(path, QFileInfo(pDir.filePath("empty.ini"))));
    EXPECT_EQ(path, pDir.filePath("empty.ini"));
    EXPECT_EQ(ReadBytes(path), cmbBOM);

    const QByteArray original = "  ; head \r\n[A]\r\n  k =  v \r\n\r\n[B]\rx=ü\n";
    ClassIniFile ini{QFileInfo(Write("in.ini", original))};
    ASSERT_TRUE(ini.SaveIniFile(path, QFileInfo(pDir.filePath("out.ini"))));
    const QByteArray saved = ReadBytes(path);
    // Blanks at the ends of a line are dropped, those around "=" stay, and CR LF, CR and LF all
    // become LF.
    EXPECT_EQ(saved, cmbBOM + "; head\n[A]\nk =  v\n\n[B]\nx=ü\n");
    ClassIniFile reloaded{QFileInfo(path)};
    EXPECT_EQ(Lines(reloaded), Lines(ini));

    // Without a last empty line the file has no final line end.
    ASSERT_TRUE(ini.LoadIniFile(QFileInfo(Write("in2.ini", "[A]\nk=v"))));
    // path is both the target and the output argument. The QFileInfo takes its own copy of the
    // path before the call, so writing to path does not disturb it. The file held a longer text,
    // none of which may remain.
    ASSERT_TRUE(ini.SaveIniFile(path, QFileInfo(path)));
    EXPECT_EQ(ReadBytes(path), cmbBOM + "[A]\nk=v");
}

TEST_F(ClassIniFileTest, FailedSaveOnDevFullReportsAndLeavesTheDevice) {
    ClassIniFile ini;
    Load(ini, {"[A]", "k=v"});
    QString path;
    // On Linux each write to /dev/full fails for lack of space, so the save gets past opening its
    // target and fails while writing.
    const QStringList lines = TestSupport::DebugLines(
        [&] { EXPECT_FALSE(ini.SaveIniFile(path, QFileInfo(QStringLiteral("/dev/full")))); });
    // The path is handed out on failure too, so a caller can name the file that was not saved.
    EXPECT_EQ(path, "/dev/full");
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(
        "ClassIniFile.SaveIniFile: Die Konfigurationsdatei konnte nicht gespeichert werden."));
    EXPECT_TRUE(lines[1].endsWith("ClassIniFile.SaveIniFile>/dev/full<"));
    EXPECT_TRUE(lines[2].contains("ClassIniFile.SaveIniFile: IOException.ErrorNumber: "));
    EXPECT_TRUE(lines[3].contains("ClassIniFile.SaveIniFile: IOException.Message: "));
    // The device was written in place, not replaced by a renamed file.
    const QFileInfo device(QStringLiteral("/dev/full"));
    EXPECT_TRUE(device.exists());
    EXPECT_FALSE(device.isFile());
    EXPECT_EQ(Lines(ini), QStringList({"[A]", "k=v"}));
}

TEST_F(ClassIniFileTest, FailedSaveLeavesTheOldFileWhole) {
    const QByteArray old = "[Old]\nk=1";
    const QString path = Write("old.ini", old);
    ClassIniFile ini;
    // Far longer than the 64 bytes allowed below, so the save has to fail partway.
    Load(ini, {"[New]", QString("k=") + QString(4096, 'x')});

    // Writes past 64 bytes fail while the limit holds.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString written;
    const bool saved = ini.SaveIniFile(written, QFileInfo(path));
    // The limit holds for the whole process, including gtest's own output to files. It is lifted
    // before the first check, which is why the result was stored in a variable.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(written, path);
    EXPECT_EQ(ReadBytes(path), old);
    // load.ini comes from Load above. Any other name would be a partly written file left behind by
    // the failed save.
    EXPECT_EQ(QDir(pDir.path()).entryList(QDir::Files), QStringList({"load.ini", "old.ini"}));
}

TEST_F(ClassIniFileTest, SaveBelowARegularFileFails) {
    const QString blocker = Write("blocker", "x");
    ClassIniFile ini;
    QString path;
    // A regular file stands where the parent folder would have to be, so the folder can be neither
    // used nor created.
    EXPECT_FALSE(ini.SaveIniFile(path, QFileInfo(blocker + "/config.ini")));
    EXPECT_EQ(path, blocker + "/config.ini");
    EXPECT_EQ(ReadBytes(blocker), "x");
}

// The user settings file: the resource file stands in until the first save creates it.
class ClassIniFileUserTest : public testing::Test {
protected:
    // Without the vendor folder there is no user file, the state in which loading falls back to
    // the resource file.
    void SetUp() override { QDir(pVendorFolder).removeRecursively(); }
    void TearDown() override { QDir(pVendorFolder).removeRecursively(); }

    // Declared before pUserFile, which is built from it: members are initialised in the order of
    // their declaration.
    const QString pVendorFolder = TestSupport::DataHome() + "/" + ModuleConfig::csVendorFolder;
    const QString pUserFile =
        pVendorFolder + "/" + ModuleConfig::csProgramFolder + "/" + ModuleConfig::csConfigFileName;
    const QString pResourceFile =
        QStringLiteral(ZELVO_BINARY_DIR "/share/zelvo-bildschirmkopie/config.ini");
};

TEST_F(ClassIniFileUserTest, MissingUserFileLoadsResourceFileAndSaveCreatesIt) {
    ASSERT_TRUE(QFileInfo::exists(pResourceFile));
    ClassIniFile user;
    ASSERT_TRUE(user.LoadIniFile());
    // While the resource file stands in, its path is kept. After loading the real user file the
    // path is empty, as checked at the end, so the two cases can be told apart.
    EXPECT_EQ(user.GetIniFilePath(), QFileInfo(pResourceFile).absoluteFilePath());
    const ClassIniFile resources(ModuleConfig::csConfigFileName, true);
    EXPECT_EQ(resources.GetIniFilePath(), user.GetIniFilePath());
    EXPECT_EQ(Lines(user), Lines(resources));

    ASSERT_TRUE(user.SetValue("Language", "user", "fr", true));
    QString path;
    // Without a target the save goes to the user file, not to the resource file the lines came
    // from. It also creates the folders that SetUp removed.
    ASSERT_TRUE(user.SaveIniFile(path));
    EXPECT_EQ(path, pUserFile);
    const QByteArray bytes = ReadBytes(pUserFile);
    EXPECT_TRUE(bytes.startsWith(cmbBOM));
    // Skips the three bytes of the mark, which are written to the file but are not part of the
    // content.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), user.GetIniContent());

    // Now the user file is loaded, and it keeps no file reference.
    ClassIniFile again;
    ASSERT_TRUE(again.LoadIniFile());
    EXPECT_EQ(again.GetValue("Language", "user", ""), "fr");
    EXPECT_EQ(again.GetIniFilePath(), "");
    EXPECT_EQ(Lines(again), Lines(user));
}

TEST_F(ClassIniFileUserTest, SaveFailsWhenTheVendorFolderIsAFile) {
    // An empty file takes the place of the folder, so the program folder below it cannot be
    // created.
    QFile blocker(pVendorFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ClassIniFile user;
    QString path;
    const QStringList lines =
        TestSupport::DebugLines([&] { EXPECT_FALSE(user.SaveIniFile(path)); });
    EXPECT_EQ(path, pUserFile);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith("ClassIniFile.SaveIniFile>" + pUserFile + "<"));
    // TearDown removes a folder and would leave a plain file in its place, which would then block
    // the saves of later tests.
    QFile::remove(pVendorFolder);
}

} // namespace
