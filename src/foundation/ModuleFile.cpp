// File helpers: whether a file or folder exists and, on request, can be read; saving a file whole.
#include "foundation/ModuleFile.h"

#include <QFile>
#include <QSaveFile>

#include <filesystem>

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

bool SaveAtomic(const QString& path, const std::function<bool(QIODevice&)>& writer,
                QFileDevice::FileError& error, QString& message) {
    const auto fail = [&](const QFileDevice& file) {
        error = file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError;
        message = file.errorString();
        return false;
    };
    std::error_code statusError;
    const auto type = std::filesystem::status(path.toStdString(), statusError).type();
    if (type == std::filesystem::file_type::character ||
        type == std::filesystem::file_type::block) {
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writer(device) ||
            !device.flush()) {
            return fail(device);
        }
        return true;
    }
    if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket) {
        error = QFileDevice::OpenError;
        message = QStringLiteral("Not a regular file or device");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file);
    }
    // commit() does not see a failure of the buffered bytes' final flush, so flush first.
    if (!writer(file) || !file.flush()) {
        fail(file);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        return fail(file);
    }
    return true;
}

} // namespace ModuleFile
