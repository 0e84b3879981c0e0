// File helpers: whether a file or folder exists and, on request, can be read; opening a regular
// file for reading; saving a file whole.
#include "foundation/ModuleFile.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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

bool OpenRegularFile(const QString& path, QFile& file, QFileDevice::FileError& error,
                     QString& message) {
    const auto fail = [&](const QString& text) {
        error = QFileDevice::OpenError;
        message = text;
        return false;
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return fail(QString::fromStdString(std::generic_category().message(errno)));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(QStringLiteral("Not a regular file"));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        error = file.error();
        message = file.errorString();
        return false;
    }
    return true;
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
