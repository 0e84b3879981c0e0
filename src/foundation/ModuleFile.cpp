// File helpers: whether a file or folder exists and, on request, can be read.
#include "foundation/ModuleFile.h"

#include <QFile>

namespace ModuleFile {

bool CheckFolderItem(const QFileInfo& item, bool readTest) {
    if (item.filePath().isEmpty()) {
        return false;
    }
    // Asked afresh: a QFileInfo may hold an answer cached before the file changed.
    const QFileInfo current(item.filePath());
    if (!current.exists()) {
        return false;
    }
    if (!readTest || current.isDir()) {
        return true;
    }
    QFile file(current.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    file.read(1);
    const bool readOk = file.error() == QFileDevice::NoError;
    file.close();
    return readOk && file.error() == QFileDevice::NoError;
}

} // namespace ModuleFile
