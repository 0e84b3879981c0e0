// The file-type sets of the program's file dialogs: screen-copy pictures and SCPI answers.
#include "config/FileTypes.h"

namespace ftBitmap {

ModuleDialog::StructFileType Png() {
    return ModuleDialog::FileType(QStringLiteral("PNG"), QStringLiteral("PNG"),
                                  QStringLiteral(".png"));
}

} // namespace ftBitmap

namespace ftAny {

ModuleDialog::StructFileType SCPIReply() {
    return ModuleDialog::FileType(QStringLiteral("SCPIReply"), QStringLiteral("SCPI-Antwort"),
                                  QStringLiteral(".scpi"));
}

} // namespace ftAny
