// The file-type sets of the program's file dialogs: screen-copy pictures and SCPI answers.
#include "config/FileTypes.h"

namespace ftBitmap {

const ModuleDialog::StructFileType& Png() {
    static const ModuleDialog::StructFileType type{QStringLiteral("PNG"), QStringLiteral(".png")};
    return type;
}

} // namespace ftBitmap

namespace ftAny {

const ModuleDialog::StructFileType& SCPIReply() {
    static const ModuleDialog::StructFileType type{QStringLiteral("SCPI-Antwort"),
                                                   QStringLiteral(".scpi")};
    return type;
}

} // namespace ftAny
