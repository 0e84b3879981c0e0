// File helpers: whether a file or folder exists and, on request, can be read; opening a regular
// file for reading; saving a file whole.
#pragma once

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QString>

#include <functional>

namespace ModuleFile {

// Whether item names an existing file or folder. An item with an empty path stands for no file
// and gives false. With readTest, an existing file (not a folder) must also open for reading and
// give up its first byte without an input/output error; an empty file passes.
bool CheckFolderItem(const QFileInfo& item, bool readTest);

// Opens path into file for reading when path names a regular file (a symbolic link to one
// included). Anything else (a FIFO, socket, device or folder) is refused at once: the open never
// waits for a writer. On failure error and message tell the file error and its text.
bool OpenRegularFile(const QString& path, QFile& file, QFileDevice::FileError& error,
                     QString& message);

// Saves path with the bytes writer puts on the device it is given; writer answers whether it
// wrote everything. An existing file is replaced only once everything was written and flushed,
// so a failed save leaves it as it was. A device chosen as the target (such as /dev/full) is
// written in place, never replaced; a FIFO or socket is refused. On failure error and message
// tell the file error and its text.
bool SaveAtomic(const QString& path, const std::function<bool(QIODevice&)>& writer,
                QFileDevice::FileError& error, QString& message);

} // namespace ModuleFile
