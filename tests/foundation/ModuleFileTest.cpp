// Tests of the file helpers: existence, folders, the read test and the atomic save.
#include "foundation/ModuleFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

// Exercises CheckFolderItem and SaveAtomic against real items on disk; files a test creates live
// in a local QTemporaryDir, which removes its folder when it is destroyed. The earlier tests ask
// CheckFolderItem about missing, present, newly created and unreadable items, with and without its
// read test. The save tests go through Save, which hands SaveAtomic a writer callback and gathers
// the answer with both out-values. They then look at the folder itself through ReadAll and
// entryList, so a leftover file fails a test just as wrong contents do.
TEST(ModuleFileTest, MissingAndAbsentItemsAreFalse) {
    QTemporaryDir dir;
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(), false));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(), true));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(dir.filePath("missing.ini")), false));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(dir.filePath("missing.ini")), true));
}

// The empty file matters with readTest on: reaching the end at once is not a read error. A folder
// passes as well, although it has no bytes to read.
TEST(ModuleFileTest, FoldersAndReadableFilesAreTrue) {
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile full(dir.filePath("full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    full.write("x");
    full.close();
    for (const bool readTest : {false, true}) {
        EXPECT_TRUE(ModuleFile::CheckFolderItem(QFileInfo(dir.path()), readTest));
        EXPECT_TRUE(ModuleFile::CheckFolderItem(QFileInfo(empty.fileName()), readTest));
        EXPECT_TRUE(ModuleFile::CheckFolderItem(QFileInfo(full.fileName()), readTest));
    }
}

TEST(ModuleFileTest, AnswerIsNotTakenFromAStaleFileInfo) {
    QTemporaryDir dir;
    const QFileInfo info(dir.filePath("later"));
    // More than a precondition: QFileInfo caches what it looks up, so this call stores "missing"
    // in info before the file is created. CheckFolderItem must ask the disk again to answer true.
    EXPECT_FALSE(info.exists());
    QFile file(info.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(ModuleFile::CheckFolderItem(info, false));
}

TEST(ModuleFileTest, FileThatFailsToReadPassesOnlyWithoutReadTest) {
    // Reading the process's memory file at offset 0 fails with an input/output error.
    const QFileInfo unreadable(QStringLiteral("/proc/self/mem"));
    EXPECT_TRUE(ModuleFile::CheckFolderItem(unreadable, false));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(unreadable, true));
}

// Saves bytes to path through SaveAtomic; error and message as it leaves them.
struct SaveResult {
    bool pfSaved = false;
    // Starts as NoError, so a failure that SaveAtomic does not report through it is noticed.
    QFileDevice::FileError eError = QFileDevice::NoError;
    QString psMessage;
};
// With writerOk false the callback still writes all bytes and only then reports failure, so the
// target must survive a writer that gives up after output has begun.
SaveResult Save(const QString& path, const QByteArray& bytes, bool writerOk = true) {
    SaveResult result;
    result.pfSaved = ModuleFile::SaveAtomic(
        path, [&](QIODevice& device) { return device.write(bytes) == bytes.size() && writerOk; },
        result.eError, result.psMessage);
    return result;
}

// The marker keeps a file that cannot be opened apart from an empty one, which is a valid result
// of saving no bytes.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

TEST(ModuleFileTest, SaveAtomicWritesNewFilesAndReplacesOldOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    // Each text is shorter than the one before, so bytes left over from the old contents would
    // show.
    for (const QByteArray& bytes : {QByteArray("first"), QByteArray("2"), QByteArray()}) {
        const SaveResult result = Save(path, bytes);
        EXPECT_TRUE(result.pfSaved) << result.psMessage.toStdString();
        EXPECT_EQ(ReadAll(path), bytes);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"out.txt"}));
}

TEST(ModuleFileTest, FailedSaveAtomicIsReportedAndLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString old = dir.filePath("old.txt");
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString psPath;
        bool pfWriterOk;
    };
    const Case cases[] = {
        {old, false},                        // the writer gives up
        {dir.filePath("old.txt/x"), true},   // the parent is a regular file
        {dir.path(), true},                  // a folder
        {fifo, true},                        // a FIFO would block without a reader
        {QStringLiteral("/dev/full"), true}, // a device that takes no byte
    };
    for (const Case& c : cases) {
        const SaveResult result = Save(c.psPath, QByteArray(8192, 'n'), c.pfWriterOk);
        EXPECT_FALSE(result.pfSaved) << c.psPath.toStdString();
        EXPECT_NE(result.eError, QFileDevice::NoError) << c.psPath.toStdString();
        EXPECT_FALSE(result.psMessage.isEmpty()) << c.psPath.toStdString();
    }
    EXPECT_EQ(ReadAll(old), "old");
    // Putting a new file in the place of the target would turn the device or the FIFO into a
    // regular file; both must keep their kind.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_TRUE(std::filesystem::is_fifo(QFile::encodeName(fifo).toStdString()));
    // QDir::System is needed for the FIFO to be listed at all.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList({"fifo", "old.txt"}));
}

} // namespace
