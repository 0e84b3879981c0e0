// Writing to the log window from any floor and thread; does nothing while no log window exists.
#include "foundation/ModuleLog.h"

#include "foundation/ModuleApp.h"
#include "foundation/WindowLog.h"

namespace ModuleLog {

void Write(const QString& text) {
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->Write(text);
    }
}

void Error(const QString& text) {
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->Error(text);
    }
}

void Line() {
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->Line();
    }
}

} // namespace ModuleLog
