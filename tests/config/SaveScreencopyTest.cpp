// Tests of saving screen copies (manual save, automatic save into a folder), the folder chooser
// and the clipboard.
#include "config/ModuleWork.h"

#include "ClassLogCapture.h"
#include "DebugCapture.h"
#include "FakeDialog.h"
#include "TestSupport.h"
#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ModuleApp.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using Call = FakeDialog::EnumCall;

namespace {

// Line that precedes the log entry of a manual save. Automatic saves write none, and the expected
// log lists depend on that difference.
const QString ksSeparator = QString(60, QLatin1Char('-'));
// Month, day and second have one digit each, so the expected "20170209-171305" also proves the
// padding with zeros.
const QDateTime kDate(QDate(2017, 2, 9), QTime(17, 13, 5));

// Sets the model and nothing else, so the file name can draw only on the model, the date and the
// template.
StructDevice LanDevice(const QByteArray& model) {
    StructDevice device;
    device.sIDNModel(model);
    return device;
}

// A 24-bit bitmap of width x height whose pixel bytes all differ from their neighbours.
QByteArray Bitmap24(qint32 width, qint32 height) {
    // Bitmap rows are padded to a multiple of four bytes: 7 pixels take 21 bytes and are stored as
    // 24, 801 pixels take 2403 and are stored as 2404.
    const qint32 stride = (width * 3 + 3) / 4 * 4;
    // The pixels start behind 54 bytes of header. Bytes not written below stay zero, among them
    // the compression field, where zero means uncompressed, and the row padding.
    QByteArray data(54 + stride * height, '\0');
    uchar* d = reinterpret_cast<uchar*>(data.data());
    d[0] = 'B';
    d[1] = 'M';
    // Header fields are little-endian whatever the host is, and some lie at unaligned offsets,
    // which qToLittleEndian() handles.
    qToLittleEndian<qint32>(data.size(), d + 2);
    qToLittleEndian<qint32>(54, d + 10);
    qToLittleEndian<qint32>(40, d + 14);
    qToLittleEndian<qint32>(width, d + 18);
    // A positive height means that the rows are stored from the bottom up; the pixel comparison in
    // the manual save test relies on it.
    qToLittleEndian<qint32>(height, d + 22);
    qToLittleEndian<qint16>(1, d + 26);
    qToLittleEndian<qint16>(24, d + 28);
    for (qint32 row = 0; row < height; row++) {
        for (qint32 i = 0; i < width * 3; i++) {
            // Adjacent bytes differ by 11 or 12 and adjacent rows by 37, modulo 256, so swapped
            // colour channels or shifted rows change the picture. Row 1, byte 3 gives 37 + 33 + 1
            // = 71.
            d[54 + row * stride + i] = uchar(row * 37 + i * 11 + i / 3);
        }
    }
    return data;
}

// Surrounds each test with a temporary folder, an empty configuration, a log capture and a fake
// dialog. Automatic saves finish in the background, so files and log lines are read through the
// helpers, which wait for pending saves first.
class SaveScreencopyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pDir.isValid());
        // A new configuration holds no templates, so the default file names apply until
        // SetTemplate() is called.
        ModuleApp::poConfigUser = std::make_shared<ClassIniFile>();
        pLog = std::make_unique<ClassLogCapture>();
        // Last name and counter are global and decide the number at the end of the next automatic
        // file name. Left over from another test, they would shift the expected "-00".
        ModuleWork::psAutoSaveLastName.clear();
        ModuleWork::piAutoSaveCounter = 0;
        pPicture = QImage::fromData(Bitmap24(7, 5), "BMP");
        ASSERT_FALSE(pPicture.isNull());
    }
    void TearDown() override {
        pLog.reset();
        ModuleApp::poConfigUser.reset();
    }

    // The texts of the log lines written since the last call, once every automatic save ended.
    QStringList LogLines() {
        ModuleWork::WaitScreencopySaves();
        return pLog->TakeTexts();
    }

    // Sorted by name and not by time of saving, so expected lists must be in that order too.
    QStringList FilesInDir() const {
        ModuleWork::WaitScreencopySaves();
        return QDir(pDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    void SetTemplate(const QString& key, const QString& value) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(ModuleApp::poConfigUser->SetValue("Screencopy", key, value, true));
    }

    QTemporaryDir pDir;
    // Records each dialog call and answers path questions from pasPathAnswers in turn. Without an
    // answer it behaves like a user who cancels.
    FakeDialog pDialog;
    std::unique_ptr<ClassLogCapture> pLog;
    // Small valid picture of 7 x 5 pixels for tests in which the content matters little.
    QImage pPicture;
};

// No path answer is set, so the dialog counts as cancelled. The proposed name is still recorded,
// with the blanks around " ABC " trimmed, and neither a file nor a log line may follow.
TEST_F(SaveScreencopyTest, ManualSaveProposesTheTemplateNameAndCancelLeavesNoTrace) {
    ModuleWork::SaveScreencopy(LanDevice(" ABC "), kDate, pPicture);
    ASSERT_EQ(pDialog.pauCalls.size(), 1);
    const FakeDialog::StructCall& call = pDialog.pauCalls.first();
    EXPECT_EQ(call.peKind, Call::SaveFileName);
    EXPECT_EQ(call.psText, QStringLiteral("ABC_20170209-171305.png"));
    EXPECT_EQ(call.puFileType.psName, QStringLiteral("PNG"));
    EXPECT_EQ(call.puFileType.psExtension, QStringLiteral(".png"));
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(FilesInDir().isEmpty());
}

// Reads the proposed name from the recorded dialog call, so no file has to be written. The cases
// cover placeholder replacement, the choice between model and USB product, and the cleaning of
// characters that don't belong in a file name.
TEST_F(SaveScreencopyTest, FileNamesFromTemplatesAndModels) {
    struct Case {
        const char* name;
        const char* templateText; // nullptr: the default
        StructDevice device;
        const char* proposed;
    };
    // With an empty model a USB device falls back to its trimmed product name. A model takes
    // precedence over it, and a LAN device without one gets an empty first part.
    StructDevice usbNoModel;
    usbNoModel.fUSB = true;
    usbNoModel.sUSBProduct(QByteArray("  ZDS Scope "));
    StructDevice usbWithModel = usbNoModel;
    usbWithModel.sIDNModel(QByteArray("ZDS1104"));
    // Only the first occurrence of a placeholder is replaced, and text that came from the model is
    // not searched for placeholders. Separators, control and direction characters become '_', and
    // so do a pair of dots and a leading dot: "../x" turns into "__x", "..." into "_.". The
    // literal with \x01 is split because a following 'b' would be read as part of the hex escape.
    const Case cases[] = {
        {"year twice", "%Y%-%Y%_%IDNModel%", LanDevice("ABC"), "2017-%Y%_ABC.png"},
        {"every placeholder once", "%S%%MN%%H%%D%%M%%Y%", LanDevice("ABC"), "05131709022017.png"},
        {"no placeholder", "fixed", LanDevice("ABC"), "fixed.png"},
        {"USB without model", nullptr, usbNoModel, "ZDS Scope_20170209-171305.png"},
        {"USB with model", nullptr, usbWithModel, "ZDS1104_20170209-171305.png"},
        {"LAN without model", nullptr, LanDevice(""), "_20170209-171305.png"},
        {"model climbing up", nullptr, LanDevice("../x"), "__x_20170209-171305.png"},
        {"model with a slash", nullptr, LanDevice("a/b"), "a_b_20170209-171305.png"},
        {"model with a backslash and a tab", nullptr, LanDevice("a\\b\tc"),
         "a_b_c_20170209-171305.png"},
        {"model of dots", nullptr, LanDevice("..."), "_._20170209-171305.png"},
        // Hostile models: no hidden file, nothing that reorders or runs, no placeholder inside.
        {"model of one dot", nullptr, LanDevice("."), "__20170209-171305.png"},
        {"model of two dots", nullptr, LanDevice(".."), "__20170209-171305.png"},
        {"model with a leading dot", nullptr, LanDevice(".hidden"), "_hidden_20170209-171305.png"},
        {"template with a leading dot", ".%IDNModel%", LanDevice("ABC"), "_ABC.png"},
        {"right-to-left override", nullptr, LanDevice("abc\u202Egnp.exe"),
         "abc_gnp.exe_20170209-171305.png"},
        {"isolates", nullptr, LanDevice("\u2066\u2067\u2068x\u2069"), "___x__20170209-171305.png"},
        {"marks", nullptr, LanDevice("\u200Ex\u200F"), "_x__20170209-171305.png"},
        {"ESC sequence", nullptr, LanDevice("\x1b[31mZDS\x1b[0m"),
         "_[31mZDS_[0m_20170209-171305.png"},
        {"control characters", nullptr,
         LanDevice("a\x01"
                   "b\x7f"
                   "c"),
         "a_b_c_20170209-171305.png"},
        {"placeholder in the model", nullptr, LanDevice("%Y%"), "%Y%_20170209-171305.png"},
        {"placeholder in the model before its own", "%IDNModel%-%M%", LanDevice("%M%%D%"),
         "%M%%D%-02.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the template of the previous row, so that rows with a null template really use the
        // default.
        ModuleApp::poConfigUser = std::make_shared<ClassIniFile>();
        if (c.templateText != nullptr) {
            SetTemplate("DefaultFileName", QString::fromUtf8(c.templateText));
        }
        // The check below expects exactly one call and reads the first, so earlier rows must be
        // gone.
        pDialog.pauCalls.clear();
        ModuleWork::SaveScreencopy(c.device, kDate, pPicture);
        ASSERT_EQ(pDialog.pauCalls.size(), 1);
        EXPECT_EQ(pDialog.pauCalls.first().psText, QString::fromUtf8(c.proposed));
    }
}

TEST_F(SaveScreencopyTest, ManualSaveWritesAPngWithTheBitmapsPixels) {
    // 801 pixels need 2403 bytes per row and thus one padding byte, so code that ignores the
    // padding would skew the picture.
    const qint32 width = 801;
    const qint32 height = 3;
    const QByteArray bitmap = Bitmap24(width, height);
    const QImage picture = QImage::fromData(bitmap, "BMP");
    ASSERT_EQ(picture.size(), QSize(width, height));
    const QString path = pDir.filePath("copy.png");
    pDialog.pasPathAnswers = {path};
    ModuleWork::SaveScreencopy(LanDevice("ABC"), kDate, picture);

    EXPECT_EQ(LogLines(), QStringList({ksSeparator, "Die Bildschirmkopie wurde gespeichert >" +
                                                        QDir::toNativeSeparators(path) + "<"}));
    const QImage saved(path, "PNG");
    ASSERT_EQ(saved.size(), QSize(width, height));
    const qint32 stride = (width * 3 + 3) / 4 * 4;
    for (qint32 y = 0; y < height; y++) {
        const qint32 row = height - 1 - y; // rows are stored bottom-up
        for (qint32 x = 0; x < width; x++) {
            // Pixel bytes are stored as blue, green, red, hence the reversed order in qRgb(). For
            // x = 1, y = 0 the row is 2 and the offset 54 + 2 * 2404 + 3 = 4865.
            const char* p = bitmap.constData() + 54 + row * stride + x * 3;
            // ASSERT ends the test at the first wrong pixel; a shifted picture would otherwise
            // report up to 2403 failures.
            ASSERT_EQ(saved.pixel(x, y), qRgb(uchar(p[2]), uchar(p[1]), uchar(p[0])))
                << x << "," << y;
        }
    }

    // Saving again under the same name replaces the file.
    pDialog.pasPathAnswers = {path};
    // The second picture is 7 x 5 instead of 801 x 3, so the size alone shows that the old file
    // was replaced.
    ModuleWork::SaveScreencopy(LanDevice("ABC"), kDate, pPicture);
    EXPECT_EQ(QImage(path, "PNG").size(), pPicture.size());
}

TEST_F(SaveScreencopyTest, ManualSaveFailureShowsTheBoxLogsAndWritesTheDebugLine) {
    // A plain file takes the place of a folder, so creating "file/copy.png" fails for every user,
    // root included.
    QFile blocker(pDir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = QDir::toNativeSeparators(pDir.filePath("file/copy.png"));
    pDialog.pasPathAnswers = {path};
    const QString debug = TestSupport::DebugText(
        [&] { ModuleWork::SaveScreencopy(LanDevice("ABC"), kDate, pPicture); });

    // The file name question is recorded as well, so the boxes are filtered out of the calls.
    const QList<FakeDialog::StructCall> boxes = pDialog.CallsOf(Call::MessageBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().psTitle, QString());
    EXPECT_EQ(boxes.first().psText, "The file could not be saved >" + path + "<");
    EXPECT_EQ(boxes.first().peIcon, ModuleDialog::EnumMessageIcon::Warning);
    // One failure reaches the user three ways: an English box, a German log entry behind the
    // separator, and a debug line that names the function.
    EXPECT_EQ(LogLines(), QStringList({ksSeparator, "Fehler - Die Datei >" + path +
                                                        "< konnte nicht erstellt werden."}));
    EXPECT_TRUE(debug.contains("Err: ModuleWork.SaveScreencopy: Die Datei >" + path +
                               "< konnte nicht erstellt werden."))
        << debug.toStdString();
}

// An empty picture ends the save before the dialog, so no name is asked for that could not be
// used.
TEST_F(SaveScreencopyTest, ManualSaveWithoutPictureAsksNothing) {
    ModuleWork::SaveScreencopy(LanDevice("ABC"), kDate, QImage());
    EXPECT_TRUE(pDialog.pauCalls.isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
}

// The number counts saves under the same name and starts again at 00 when the name changes, here
// through the next second.
TEST_F(SaveScreencopyTest, AutomaticSavesCountWithinOneName) {
    const StructDevice device = LanDevice("ABC");
    for (qint32 i = 0; i < 3; i++) {
        ModuleWork::SaveScreencopyToFolder(device, kDate, pPicture, pDir.path());
    }
    ModuleWork::SaveScreencopyToFolder(device, kDate.addSecs(1), pPicture, pDir.path());
    EXPECT_EQ(FilesInDir(),
              QStringList({"ABC_20170209-171305-00.png", "ABC_20170209-171305-01.png",
                           "ABC_20170209-171305-02.png", "ABC_20170209-171306-00.png"}));
    const QString folder = QDir::toNativeSeparators(pDir.path());
    EXPECT_EQ(LogLines(), QStringList({"Die autom. Bildschirmkopie wurde gespeichert >" + folder +
                                           "/ABC_20170209-171305-00.png<",
                                       "Die autom. Bildschirmkopie wurde gespeichert >" + folder +
                                           "/ABC_20170209-171305-01.png<",
                                       "Die autom. Bildschirmkopie wurde gespeichert >" + folder +
                                           "/ABC_20170209-171305-02.png<",
                                       "Die autom. Bildschirmkopie wurde gespeichert >" + folder +
                                           "/ABC_20170209-171306-00.png<"}));
    // QImage comparison treats different pixel formats as unequal, so the source is brought to
    // RGB32, the format in which the saved file is read back.
    EXPECT_EQ(QImage(pDir.filePath("ABC_20170209-171305-01.png"), "PNG"),
              pPicture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(SaveScreencopyTest, AutomaticSavesThreadedKeepOrderAndNeverReuseAPendingName) {
    // Asked for faster than written: a name whose file is still being written is not taken again,
    // and the log lines follow the order of the saves.
    const QList<QDateTime> dates{kDate, kDate.addSecs(1), kDate, kDate.addSecs(1), kDate};
    // Twenty saves are requested without waiting in between. The name changes nearly every time,
    // which restarts the count, so only a check against existing and pending files can keep the
    // numbers apart.
    for (qint32 round = 0; round < 4; round++) {
        for (const QDateTime& date : dates) {
            ModuleWork::SaveScreencopyToFolder(LanDevice("ABC"), date, pPicture, pDir.path());
        }
    }
    QStringList expected;
    QStringList logged;
    const QString folder = QDir::toNativeSeparators(pDir.path());
    for (qint32 i = 0; i < 20; i++) {
        // Positions 0, 2 and 4 of a round use the first date, 1 and 3 the second, so a round adds
        // three and two files. For i = 7 the number is 1 * 3 + 1 = 4 at second 05, for i = 8 it is
        // 1 * 2 + 1 = 3 at second 06.
        const bool first = i % 5 == 0 || i % 5 == 2 || i % 5 == 4;
        const qint32 number = first ? i / 5 * 3 + (i % 5) / 2 : i / 5 * 2 + (i % 5) / 2;
        const QString name = QStringLiteral("ABC_20170209-17130%1-%2.png")
                                 .arg(first ? 5 : 6)
                                 .arg(number, 2, 10, QLatin1Char('0'));
        expected.append(name);
        logged.append("Die autom. Bildschirmkopie wurde gespeichert >" + folder + "/" + name + "<");
    }
    EXPECT_EQ(LogLines(), logged);
    // The log is compared in order of saving, the folder by name, so the list is sorted only now.
    expected.sort();
    EXPECT_EQ(FilesInDir(), expected);
    for (const QString& name : expected) {
        // A name in the folder does not prove a complete file, so each one is decoded and
        // compared.
        EXPECT_EQ(QImage(pDir.filePath(name), "PNG"),
                  pPicture.convertToFormat(QImage::Format_RGB32))
            << name.toStdString();
    }
}

// "abc" and "ABC" share one count, since a file system that ignores case would treat both names as
// the same file. The capital spelling comes first in the listing because capitals sort before
// small letters.
TEST_F(SaveScreencopyTest, AutomaticSavesUseTheirOwnTemplateAndCompareNamesIgnoringCase) {
    SetTemplate("AutoSaveFileName", "shot_%IDNModel%");
    SetTemplate("DefaultFileName", "manual");
    ModuleWork::SaveScreencopyToFolder(LanDevice("abc"), kDate, pPicture, pDir.path());
    ModuleWork::SaveScreencopyToFolder(LanDevice("ABC"), kDate, pPicture, pDir.path());
    EXPECT_EQ(FilesInDir(), QStringList({"shot_ABC-01.png", "shot_abc-00.png"}));
}

TEST_F(SaveScreencopyTest, AutomaticSaveNeverOverwritesAndStaysInTheFolder) {
    // Occupies the first name the save would choose. The two saves must move on to 01 and 02.
    QFile existing(pDir.filePath("ABC_20170209-171305-00.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    ModuleWork::SaveScreencopyToFolder(LanDevice("ABC"), kDate, pPicture, pDir.path());
    ModuleWork::SaveScreencopyToFolder(LanDevice("ABC"), kDate, pPicture, pDir.path());
    EXPECT_EQ(FilesInDir(), QStringList({"ABC_20170209-171305-00.png", "ABC_20170209-171305-01.png",
                                         "ABC_20170209-171305-02.png"}));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));

    // A model that tries to leave the folder writes into the folder.
    const QDir sub(pDir.filePath("sub"));
    ASSERT_TRUE(QDir().mkpath(sub.path()));
    ModuleWork::SaveScreencopyToFolder(LanDevice("../x"), kDate, pPicture, sub.path());
    ModuleWork::SaveScreencopyToFolder(LanDevice("a/b"), kDate, pPicture, sub.path());
    // The subfolder is read directly and not through FilesInDir(), so the wait has to be explicit.
    ModuleWork::WaitScreencopySaves();
    EXPECT_EQ(sub.entryList(QDir::Files, QDir::Name),
              QStringList({"__x_20170209-171305-00.png", "a_b_20170209-171305-00.png"}));
    // The subfolder's parent still holds three files; "../x" taken literally would have added a
    // fourth there.
    EXPECT_EQ(FilesInDir().size(), 3);
}

// The number is taken before folder and picture are checked. The two saves that write nothing use
// up 00 and 01, so the first real file gets 02.
TEST_F(SaveScreencopyTest, AutomaticSaveWithoutFolderOrPictureOnlyCounts) {
    const StructDevice device = LanDevice("ABC");
    ModuleWork::SaveScreencopyToFolder(device, kDate, pPicture, QString());
    ModuleWork::SaveScreencopyToFolder(device, kDate, QImage(), pDir.path());
    EXPECT_TRUE(FilesInDir().isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(ModuleWork::piAutoSaveCounter, 1);
    ModuleWork::SaveScreencopyToFolder(device, kDate, pPicture, pDir.path());
    EXPECT_EQ(FilesInDir(), QStringList({"ABC_20170209-171305-02.png"}));
}

TEST_F(SaveScreencopyTest, AutomaticSavesIntoAVanishedFolderLogEachLostCopyAndResumeWhenItIsBack) {
    const QString folder = pDir.filePath("shots");
    const QString native = QDir::toNativeSeparators(folder);
    const StructDevice device = LanDevice("ABC");
    // Builds the expected log line for success or failure. The saves lie one second apart, so each
    // has a new name and ends in "-00".
    const auto line = [&native](const QString& time, bool saved) {
        const QString path = native + "/ABC_20170209-" + time + "-00.png";
        return saved ? "Die autom. Bildschirmkopie wurde gespeichert >" + path + "<"
                     : "Fehler - Die Datei >" + path + "< konnte nicht erstellt werden.";
    };
    ASSERT_TRUE(QDir().mkpath(folder));
    ModuleWork::SaveScreencopyToFolder(device, kDate, pPicture, folder);
    EXPECT_EQ(LogLines(), QStringList({line("171305", true)}));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString debug = TestSupport::DebugText([&] {
        for (qint32 i = 1; i <= 3; i++) {
            ModuleWork::SaveScreencopyToFolder(device, kDate.addSecs(i), pPicture, folder);
        }
        // Waits inside the capture, since a background save could otherwise write its debug line
        // after the capture has ended.
        ModuleWork::WaitScreencopySaves();
    });
    EXPECT_EQ(LogLines(),
              QStringList({line("171306", false), line("171307", false), line("171308", false)}));
    // Every lost copy is reported; repeated failures are not merged into one.
    EXPECT_EQ(debug.count("Err: ModuleWork.SaveScreencopyToFolder: Die Datei >"), 3)
        << debug.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)); // never made again behind the user's back

    ASSERT_TRUE(QDir().mkpath(folder));
    ModuleWork::SaveScreencopyToFolder(device, kDate.addSecs(4), pPicture, folder);
    // Earlier failures leave no lasting state: once the folder exists again, the next save
    // succeeds without any reset.
    EXPECT_EQ(LogLines(), QStringList({line("171309", true)}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"ABC_20170209-171309-00.png"}));
}

TEST_F(SaveScreencopyTest, AutomaticSaveFailureLogsWithoutSeparatorOrBox) {
    // As root every ordinary folder is writable; no file can be made in /proc.
    const QString debug = TestSupport::DebugText([&] {
        ModuleWork::SaveScreencopyToFolder(LanDevice("ABC"), kDate, pPicture, "/proc");
        ModuleWork::WaitScreencopySaves();
    });
    const QString path = "/proc/ABC_20170209-171305-00.png";
    // The log holds the error alone, without the separator line of a manual save.
    EXPECT_EQ(LogLines(),
              QStringList({"Fehler - Die Datei >" + path + "< konnte nicht erstellt werden."}));
    EXPECT_TRUE(debug.contains("Err: ModuleWork.SaveScreencopyToFolder: Die Datei >" + path +
                               "< konnte nicht erstellt werden."))
        << debug.toStdString();
    // An automatic save runs without a user's request, so its failure must not open a dialog.
    EXPECT_TRUE(pDialog.pauCalls.isEmpty());
}

// The result is true only for a folder that exists. The argument is overwritten in every case:
// cancelling empties it, and a missing folder leaves the chosen path in it although the result is
// false.
TEST_F(SaveScreencopyTest, SelectSaveToFolder) {
    QString folder = "old";
    pDialog.pasPathAnswers = {pDir.path(), QString(), pDir.filePath("missing")};
    EXPECT_TRUE(ModuleWork::SelectSaveToFolder(folder));
    EXPECT_EQ(folder, pDir.path());
    EXPECT_FALSE(ModuleWork::SelectSaveToFolder(folder));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_FALSE(ModuleWork::SelectSaveToFolder(folder));
    EXPECT_EQ(folder, pDir.filePath("missing"));
    EXPECT_EQ(pDialog.CallsOf(Call::SelectFolder).size(), 3);
}

TEST_F(SaveScreencopyTest, CopyScreencopyThroughTheDialogInterface) {
    // An empty picture must not reach the clipboard, where it would replace what the user had
    // copied.
    ModuleWork::CopyScreencopy(QImage());
    EXPECT_EQ(pDialog.piClipboardWrites, 0);
    ModuleWork::CopyScreencopy(pPicture);
    EXPECT_EQ(pDialog.piClipboardWrites, 1);
    EXPECT_EQ(pDialog.pimgClipboardImage, pPicture);
}

} // namespace

// Without the fake the picture reaches the platform's clipboard.
TEST(SaveScreencopyClipboardTest, CopyScreencopyFillsTheSystemClipboard) {
    const QImage picture = QImage::fromData(Bitmap24(9, 4), "BMP");
    ASSERT_FALSE(picture.isNull());
    // Emptied first, so that an image from elsewhere can't make the test pass.
    QGuiApplication::clipboard()->clear();
    ModuleWork::CopyScreencopy(picture);
    const QImage pasted = QGuiApplication::clipboard()->image();
    ASSERT_EQ(pasted.size(), picture.size());
    // The clipboard may hand back another pixel format, so both sides are converted before the
    // comparison.
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32),
              picture.convertToFormat(QImage::Format_RGB32));
}
