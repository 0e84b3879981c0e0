// What the test instrument answers: the screen-copy bitmap, its IEEE 488.2 block, SCPI parsing.
#pragma once

#include "ModuleScreenPicture.h"

#include <QByteArray>
#include <QList>

namespace ModuleVXI11Answer {

// Largest width and height of the screen-copy bitmap.
inline constexpr qint32 ciMaxBitmapSide = ModuleScreenPicture::ciMaxSide;

// Colour 0xRRGGBB of the pixel at column x and row y (row 0 at the top): eight vertical colour
// bars (white, yellow, cyan, green, magenta, red, blue, black) above a grey ramp from black on
// the left to white on the right in the bottom quarter.
quint32 PatternColor(qint32 x, qint32 y, qint32 width, qint32 height);

// A 24-bit Windows bitmap of the pattern, rows bottom-up and padded to 4 bytes; empty when a
// side lies outside 1..ciMaxBitmapSide.
QByteArray CreateBitmap(qint32 width, qint32 height);

// The IEEE 488.2 definite-length block: "#", the digit count, the length, the payload.
QByteArray CreateBlock(const QByteArray& payload);

// The commands of one program message: split at ";", trimmed, empty ones dropped.
QList<QByteArray> SplitMessage(const QByteArray& message);

// The header of a command for comparisons: up to the first blank, upper case, no leading ":".
QByteArray CommandHeader(const QByteArray& command);

} // namespace ModuleVXI11Answer
