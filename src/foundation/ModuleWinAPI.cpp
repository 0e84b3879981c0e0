// Stand-ins for the two window-system calls the program makes; both do nothing.
#include "foundation/ModuleWinAPI.h"

namespace ModuleWinAPI {

bool IsZoomed(qint32 /*windowHandle*/) {
    return false;
}

bool TimeEndPeriod(qint32 /*period*/) {
    return false;
}

} // namespace ModuleWinAPI
