// File helpers: whether a file or folder exists and, on request, can be read.
#pragma once

#include <QFileInfo>

namespace ModuleFile {

// Whether item names an existing file or folder. An item with an empty path stands for no file
// and gives false. With readTest, an existing file (not a folder) must also open for reading and
// give up its first byte without an input/output error; an empty file passes.
bool CheckFolderItem(const QFileInfo& item, bool readTest);

} // namespace ModuleFile
