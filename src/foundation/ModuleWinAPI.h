// Stand-ins for the two window-system calls the program makes; both do nothing.
#pragma once

#include <QtGlobal>

namespace ModuleWinAPI {

// Whether the window is maximised; always false.
bool IsZoomed(qint32 windowHandle);

// Ends a raised timer period; always false, as no period is ever raised.
bool TimeEndPeriod(qint32 period);

} // namespace ModuleWinAPI
