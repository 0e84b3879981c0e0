// The picture the test peers serve as a screen copy: an instrument's display and its bitmap.
#pragma once

#include <QByteArray>
#include <QImage>

namespace ModuleScreenPicture {

// Size of the BITMAPFILEHEADER plus BITMAPINFOHEADER: the offset of the first pixel row.
inline constexpr qint32 ciBitmapHeaderSize = 54;
// Largest width and height of a picture.
inline constexpr qint32 ciMaxSide = 4096;

// An oscilloscope's display of width x height: title bar, a 10 x 8 division grid, two traces,
// a trigger mark, a panel of readings and a status line. Drawn without antialiasing and with a
// built-in pixel font, so the same size gives the same pixels in every process (no fonts, no
// application object needed). Null when a side lies outside 1..ciMaxSide.
QImage DrawDisplay(qint32 width, qint32 height);

// The picture as a 24-bit Windows bitmap: rows bottom-up, padded to 4 bytes. Empty for a null
// picture or a side beyond ciMaxSide.
QByteArray EncodeBitmap(const QImage& image);

// EncodeBitmap(DrawDisplay(width, height)).
QByteArray DisplayBitmap(qint32 width, qint32 height);

} // namespace ModuleScreenPicture
