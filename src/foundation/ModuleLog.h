// Writing to the log window from any floor and thread; does nothing while no log window exists.
#pragma once

#include <QString>

namespace ModuleLog {

// WindowLog::Write, Error and Line of ModuleApp::pwndLog, when there is one.
void Write(const QString& text);
void Error(const QString& text);
void Line();

} // namespace ModuleLog
