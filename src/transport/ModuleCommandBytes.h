// SCPI command texts that carry raw bytes: the text form of a byte string and the bytes sent.
#pragma once

#include <QByteArray>
#include <QString>

namespace ModuleCommandBytes {

// A raw byte 0x80 to 0xFF stands in a command text as the private-use character ciRawFirst + the
// byte - 0x80; every other character is sent as UTF-8.
inline constexpr char16_t ciRawFirst = 0xF780;

// The command text whose bytes are exactly bytes: 0x00 to 0x7F as those characters, the rest as
// raw-byte characters.
QString RawByteText(const QByteArray& bytes);

// The bytes that go out for command: raw-byte characters as their bytes, all else as UTF-8.
QByteArray CommandBytes(const QString& command);

} // namespace ModuleCommandBytes
