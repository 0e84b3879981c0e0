// Helpers shared by every test program: printing Qt types and temporary folders.
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);

namespace TestSupport {

// Bytes from a hex text such as "01 02 fe"; blanks are ignored.
QByteArray Hex(const char* hex);

// The temporary folder that XDG_DATA_HOME points to for this test program.
QString DataHome();

} // namespace TestSupport
