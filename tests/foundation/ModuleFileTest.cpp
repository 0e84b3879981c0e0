// Tests of the file helpers: existence, folders and the read test.
#include "foundation/ModuleFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ModuleFileTest, MissingAndAbsentItemsAreFalse) {
    QTemporaryDir dir;
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(), false));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(), true));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(dir.filePath("missing.ini")), false));
    EXPECT_FALSE(ModuleFile::CheckFolderItem(QFileInfo(dir.filePath("missing.ini")), true));
}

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

} // namespace
