// The file-type sets of the program's file dialogs: screen-copy pictures and SCPI answers.
#pragma once

#include "foundation/ModuleDialog.h"

namespace ftBitmap {

// PNG pictures (".png"): every screen-copy file and the filter of its save dialog.
ModuleDialog::StructFileType Png();

} // namespace ftBitmap

namespace ftAny {

// SCPI answers saved by the console (".scpi"), named in the current language.
ModuleDialog::StructFileType SCPIReply();

} // namespace ftAny
