// The device registries (lists of keys compared without regard to letter case) and the
// screen-copy processing: bitmap check, colour modes, scaling, repeat interval, saving, clipboard.
#include "config/ModuleWork.h"

#include "config/ClassIniFile.h"
#include "config/FileTypes.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleFile.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace ModuleWork {

namespace {

qint32 FindKey(const QStringList& registry, const QString& key) {
    for (qint32 i = 0; i < registry.size(); ++i) {
        if (QString::compare(registry.at(i), key, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void SetKey(QStringList& registry, const QString& key, bool value) {
    const qint32 index = FindKey(registry, key);
    if (value && index < 0) {
        registry.append(key);
    } else if (!value && index >= 0) {
        registry.removeAt(index);
    }
}

} // namespace

bool DeviceIsUsed(const QString& key) {
    return FindKey(pasDeviceIsUsed, key) >= 0;
}

void DeviceIsUsed(const QString& key, bool value) {
    SetKey(pasDeviceIsUsed, key, value);
}

bool DeviceIsSelectedUSB(const QString& key) {
    return FindKey(pasDeviceIsSelected, key) >= 0;
}

void DeviceIsSelectedUSB(const QString& key, bool value) {
    SetKey(pasDeviceIsSelected, key, value);
}

} // namespace ModuleWork

namespace {

// File header (14 bytes) and bitmap information header (40 bytes) together.
constexpr qint64 kBitmapFileHeaderSize = 14;
constexpr qint64 kBitmapInfoHeaderSize = 40;
constexpr qint64 kBitmapHeadersSize = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
constexpr qint16 kBitmapSignature = 19778; // "BM"
constexpr qint64 kOffsetPixelOffset = 10;
constexpr qint64 kOffsetInfoHeaderSize = 14;
constexpr qint64 kOffsetWidth = 18;
constexpr qint64 kOffsetHeight = 22;
constexpr qint64 kOffsetBitsPerPixel = 28;

// Where the pixel rows of a checked bitmap lie.
struct StructBitmapLayout {
    qint64 iPixelOffset = 0;
    qint64 iWidth = 0;
    qint64 iRows = 0;
    qint32 iBitsPerPixel = 0;
    qint64 iRowStride = 0; // bytes per row including the padding to 4 bytes
    qint64 iCount = 0;     // bytes of all rows
};

template <typename T> T ReadLE(const QByteArray& data, qint64 offset) {
    return qFromLittleEndian<T>(data.constData() + offset);
}

// Reads and checks the headers; every product and sum is bounded by the buffer size before it is
// formed, so no header value can lead outside data.
bool ReadBitmapLayout(const QByteArray& data, StructBitmapLayout& layout) {
    const qint64 size = data.size();
    if (size <= kBitmapHeadersSize || ReadLE<qint16>(data, 0) != kBitmapSignature) {
        return false;
    }
    const qint64 pixelOffset = ReadLE<qint32>(data, kOffsetPixelOffset);
    const qint64 infoHeaderSize = ReadLE<quint32>(data, kOffsetInfoHeaderSize);
    const qint64 width = ReadLE<qint32>(data, kOffsetWidth);
    const qint64 height = ReadLE<qint32>(data, kOffsetHeight);
    const qint32 bitsPerPixel = ReadLE<qint16>(data, kOffsetBitsPerPixel);
    const qint64 headersEnd =
        kBitmapFileHeaderSize + std::max(kBitmapInfoHeaderSize, infoHeaderSize);
    if (pixelOffset < headersEnd || pixelOffset > size || width < 0 ||
        height == std::numeric_limits<qint32>::min() || bitsPerPixel < 0) {
        return false;
    }
    const qint64 rows = height < 0 ? -height : height;
    const qint64 rowStride = ModuleNumber::PadTo4((width * bitsPerPixel + 7) / 8);
    const qint64 available = size - pixelOffset;
    if (rows > 0 && rowStride > available / rows) {
        return false;
    }
    layout = {pixelOffset, width, rows, bitsPerPixel, rowStride, rowStride * rows};
    return true;
}

// Grey level of a B, G, R pixel from the weight tables of red, green and blue.
struct StructGreyTables {
    std::array<uchar, 256> aiRed{};
    std::array<uchar, 256> aiGreen{};
    std::array<uchar, 256> aiBlue{};

    StructGreyTables() {
        for (qint32 i = 0; i < 256; i++) {
            aiRed[i] = static_cast<uchar>(i * 3 / 10);
            aiGreen[i] = static_cast<uchar>(i * 584 / 1000);
            aiBlue[i] = static_cast<uchar>(i * 114 / 1000);
        }
    }

    uchar Grey(const uchar* pixel) const {
        return static_cast<uchar>(aiBlue[pixel[0]] + aiGreen[pixel[1]] + aiRed[pixel[2]]);
    }
};

// Every byte b := 255 - b, eight bytes at a time.
void ApplyInvert(uchar* bytes, qint64 count) {
    qint64 i = 0;
    for (; i + 8 <= count; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        word = ~word;
        std::memcpy(bytes + i, &word, sizeof word);
    }
    for (; i < count; i++) {
        bytes[i] = static_cast<uchar>(~bytes[i]);
    }
}

// A single pixel is written directly: a call per pixel would cost more than the conversion.
void Fill(uchar* bytes, uchar value, qint64 count) {
    if (count == 3) {
        bytes[0] = value;
        bytes[1] = value;
        bytes[2] = value;
    } else {
        std::memset(bytes, value, static_cast<size_t>(count));
    }
}

// Bytes of the run of 3-byte pixels equal to the one at begin, at least that pixel, up to end.
// A pixel unlike its right neighbour is a run of its own; a longer run is measured comparing 8
// bytes with those 3 before, as equal pixels repeat every 3 bytes.
qint64 RunBytes(const uchar* begin, const uchar* end) {
    const uchar* next = begin + 3;
    if (next == end || next[0] != begin[0] || next[1] != begin[1] || next[2] != begin[2]) {
        return 3;
    }
    for (; next + 8 <= end; next += 8) {
        quint64 word;
        quint64 before;
        std::memcpy(&word, next, sizeof word);
        std::memcpy(&before, next - 3, sizeof before);
        if (word != before) {
            break;
        }
    }
    while (next < end && *next == *(next - 3)) {
        next++;
    }
    return (next - begin) / 3 * 3;
}

// Calls convert(run, bytes) for every run of equal B, G, R pixels of every row, in order; the
// row padding is skipped. A screen copy is mostly such runs, so each run is converted at once.
template <typename F>
void ForEachRun24(uchar* pixels, const StructBitmapLayout& layout, F convert) {
    for (qint64 row = 0; row < layout.iRows; row++) {
        uchar* run = pixels + row * layout.iRowStride;
        const uchar* const rowEnd = run + layout.iWidth * 3;
        while (run != rowEnd) {
            const qint64 bytes = RunBytes(run, rowEnd);
            convert(run, bytes);
            run += bytes;
        }
    }
}

// Modes that paint every pixel with one grey value chosen by its grey level.
void ApplyGreyMap(uchar* pixels, const StructBitmapLayout& layout, ModuleWork::EnumColorMode mode) {
    const StructGreyTables tables;
    std::array<uchar, 256> greyMap{};
    for (qint32 grey = 0; grey < 256; grey++) {
        switch (mode) {
        case ModuleWork::EnumColorMode::BlackWhite:
            greyMap[grey] = grey > 250 ? 90 : (grey < 30 ? 255 : 0);
            break;
        case ModuleWork::EnumColorMode::Gray:
            greyMap[grey] = static_cast<uchar>(grey);
            break;
        default:
            greyMap[grey] = static_cast<uchar>(255 - grey);
            break;
        }
    }
    ForEachRun24(pixels, layout,
                 [&](uchar* run, qint64 bytes) { Fill(run, greyMap[tables.Grey(run)], bytes); });
}

// Very light pixels become black, very dark ones are inverted, the rest stay.
void ApplyBrighten(uchar* pixels, const StructBitmapLayout& layout) {
    const StructGreyTables tables;
    ForEachRun24(pixels, layout, [&](uchar* run, qint64 bytes) {
        const uchar grey = tables.Grey(run);
        if (grey > 250) {
            Fill(run, 0, bytes);
        } else if (grey < 30) {
            ApplyInvert(run, bytes);
        }
    });
}

const QString ksSection = QStringLiteral("Screencopy");
const QString ksKeyDefaultFileName = QStringLiteral("DefaultFileName");
const QString ksKeyAutoSaveFileName = QStringLiteral("AutoSaveFileName");

// The file-name template of key from the user settings.
QString FileNameTemplate(const QString& key) {
    const std::shared_ptr<ClassIniFile> config = ModuleApp::poConfigUser;
    return config ? config->GetValue(ksSection, key, ModuleWork::csScreencopyFileName)
                  : ModuleWork::csScreencopyFileName;
}

// The model part of a file name: the identification model, for a USB device without one its
// product string; made safe for a file name.
QString ModelText(const StructDevice& device) {
    QByteArray model = device.sIDNModel().trimmed();
    if (device.fUSB && model.isEmpty()) {
        model = device.sUSBProduct().trimmed();
    }
    return ModuleWork::SafeFileNameText(ModuleString::UTF(model, false));
}

// Replaces the first occurrence of placeholder in text.
void ReplaceFirst(QString& text, const QString& placeholder, const QString& value) {
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0) {
        text.replace(at, placeholder.size(), value);
    }
}

// The template of key filled with the device's model and the date (a null date: now), local time.
QString ScreencopyFileName(const QString& key, const StructDevice& device, const QDateTime& date) {
    const QDateTime local = (date.isValid() ? date : QDateTime::currentDateTime()).toLocalTime();
    const auto twoDigits = [](qint32 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    QString name = FileNameTemplate(key);
    ReplaceFirst(name, QStringLiteral("%IDNModel%"), ModelText(device));
    ReplaceFirst(name, QStringLiteral("%Y%"), QString::number(local.date().year()));
    ReplaceFirst(name, QStringLiteral("%M%"), twoDigits(local.date().month()));
    ReplaceFirst(name, QStringLiteral("%D%"), twoDigits(local.date().day()));
    ReplaceFirst(name, QStringLiteral("%H%"), twoDigits(local.time().hour()));
    ReplaceFirst(name, QStringLiteral("%MN%"), twoDigits(local.time().minute()));
    ReplaceFirst(name, QStringLiteral("%S%"), twoDigits(local.time().second()));
    return name;
}

// Writes picture as PNG at the default quality, atomically: a failed write leaves an existing
// file as it was.
bool WritePNG(const QImage& picture, const QString& path) {
    if (picture.isNull()) {
        return false;
    }
    QFileDevice::FileError error = QFileDevice::NoError;
    QString message;
    return ModuleFile::SaveAtomic(
        path, [&](QIODevice& device) { return QImageWriter(&device, "PNG").write(picture); }, error,
        message);
}

QString NotCreated(const QString& path) {
    return QStringLiteral("Die Datei >") + path + QStringLiteral("< konnte nicht erstellt werden.");
}

} // namespace

namespace ModuleWork {

bool CheckBitmapData(const QByteArray* data) {
    StructBitmapLayout layout;
    return data != nullptr && ReadBitmapLayout(*data, layout);
}

bool ScreencopyColorMode(QByteArray* data, EnumColorMode& mode, bool& is24Bit) {
    StructBitmapLayout layout;
    if (data == nullptr || !ReadBitmapLayout(*data, layout)) {
        return false;
    }
    is24Bit = layout.iBitsPerPixel == 24;
    if (!is24Bit && mode != EnumColorMode::Normal && mode != EnumColorMode::Invert) {
        mode = EnumColorMode::Normal;
    }
    // Without pixel bytes (zero width) there is nothing to convert, however many rows the
    // header announces.
    if (layout.iCount == 0) {
        return true;
    }
    uchar* const pixels = reinterpret_cast<uchar*>(data->data()) + layout.iPixelOffset;
    switch (mode) {
    case EnumColorMode::BlackWhite:
    case EnumColorMode::Gray:
    case EnumColorMode::GrayInvert:
        ApplyGreyMap(pixels, layout, mode);
        break;
    case EnumColorMode::Brighten:
        ApplyBrighten(pixels, layout);
        break;
    case EnumColorMode::Invert:
        ApplyInvert(pixels, layout.iCount);
        break;
    default:
        break;
    }
    return true;
}

QImage ScaleScreencopy(const QImage* picture, qint32& left, qint32& top, qint32 width,
                       qint32 height, EnumScale scale) {
    if (width < 0) {
        width = 1;
    }
    if (height < 0) {
        height = 1;
    }
    if (picture == nullptr) {
        return QImage();
    }
    const qint64 pictureWidth = picture->width();
    const qint64 pictureHeight = picture->height();
    if (pictureWidth == width && pictureHeight == height) {
        return *picture;
    }

    // The picture's reduced aspect ratio; 10 : 6 for a picture without pixels.
    const qint32 divisor = ModuleNumber::GreatestCommonDivisor(picture->width(), picture->height());
    const qint64 ratioWidth = divisor != 0 ? pictureWidth / divisor : 10;
    const qint64 ratioHeight = divisor != 0 ? pictureHeight / divisor : 6;
    qint64 fitWidth = width;
    qint64 fitHeight = ratioHeight * (width / ratioWidth);
    if (height < ratioHeight * (width / ratioWidth)) {
        fitHeight = height;
        fitWidth = ratioWidth * (height / ratioHeight);
    }

    QImage canvas(static_cast<qint32>(fitWidth), static_cast<qint32>(fitHeight),
                  QImage::Format_RGB32);
    canvas.fill(Qt::black);
    qint64 drawnWidth = 0;
    qint64 drawnHeight = 0;
    if (pictureWidth > 0 && pictureHeight > 0) {
        const qint32 factor = static_cast<qint32>(scale);
        if (scale == EnumScale::Scale2 || scale == EnumScale::Scale3 ||
            scale == EnumScale::Scale4) {
            drawnWidth = pictureWidth * factor;
            drawnHeight = pictureHeight * factor;
        } else if (scale == EnumScale::Original) {
            drawnWidth = pictureWidth;
            drawnHeight = pictureHeight;
        } else {
            drawnWidth = fitWidth;
            drawnHeight = fitHeight;
        }
        if (!canvas.isNull()) {
            QPainter painter(&canvas);
            painter.drawImage(
                QRectF(0, 0, static_cast<qreal>(drawnWidth), static_cast<qreal>(drawnHeight)),
                *picture);
        }
    }
    left = static_cast<qint32>(std::max<qint64>((width - drawnWidth) / 2, 0));
    top = static_cast<qint32>(std::max<qint64>((height - drawnHeight) / 2, 0));
    return canvas;
}

qint32 GetScreencopyAutoTime(EnumTime interval) {
    static constexpr std::array<qint32, 10> kIntervals = {0,     1000,  2000,  5000,  10000,
                                                          15000, 20000, 30000, 45000, 60000};
    const qint32 index = static_cast<qint32>(interval);
    if (index < 0 || index >= static_cast<qint32>(kIntervals.size())) {
        ClassDebug::DebugOut(QStringLiteral("ModuleWork.GetScreencopyAutoTime: Die Zeitvorgabe ") +
                                 QString::number(index) + QStringLiteral(" ist nicht vorhanden!"),
                             EnumDebug::Err, 0);
        return 0;
    }
    return kIntervals[index];
}

QString SafeFileNameText(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        safe.append(separator || c.category() == QChar::Other_Control ? QLatin1Char('_') : c);
    }
    return safe.replace(QStringLiteral(".."), QStringLiteral("_"));
}

void SaveScreencopy(StructDevice device, const QDateTime& date, const QImage& picture) {
    if (picture.isNull()) {
        return;
    }
    const QString name =
        ScreencopyFileName(ksKeyDefaultFileName, device, date) + ftBitmap::Png().psExtension;
    const QString chosen =
        ModuleDialog::Dialog().SaveFileName(nullptr, QString(), name, ftBitmap::Png());
    if (chosen.isEmpty()) {
        return;
    }
    const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    if (WritePNG(picture, path)) {
        ModuleLog::Line();
        ModuleLog::Write(QStringLiteral("Die Bildschirmkopie wurde gespeichert >") + path +
                         QStringLiteral("<"));
        return;
    }
    ModuleDialog::Dialog().MessageBox(nullptr, QString(),
                                      QStringLiteral("The file could not be saved >") + path +
                                          QStringLiteral("<"),
                                      ModuleDialog::EnumMessageIcon::Warning);
    ModuleLog::Line();
    ModuleLog::Error(NotCreated(path));
    ClassDebug::DebugOut(QStringLiteral("ModuleWork.SaveScreencopy: ") + NotCreated(path),
                         EnumDebug::Err, 0);
}

void SaveScreencopyToFolder(StructDevice device, const QDateTime& date, const QImage& picture,
                            const QString& folder) {
    const QString base = ScreencopyFileName(ksKeyAutoSaveFileName, device, date);
    if (QString::compare(base, psAutoSaveLastName, Qt::CaseInsensitive) == 0) {
        piAutoSaveCounter++;
    } else {
        psAutoSaveLastName = base;
        piAutoSaveCounter = 0;
    }
    const auto fileName = [&base] {
        return base + QLatin1Char('-') +
               QStringLiteral("%1").arg(piAutoSaveCounter, 2, 10, QLatin1Char('0')) +
               ftBitmap::Png().psExtension;
    };
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || picture.isNull()) {
        return;
    }
    while (QFileInfo::exists(dir.filePath(fileName()))) {
        piAutoSaveCounter++;
    }
    const QString path =
        QDir::toNativeSeparators(QFileInfo(dir.filePath(fileName())).absoluteFilePath());
    if (WritePNG(picture, path)) {
        ModuleLog::Write(QStringLiteral("Die autom. Bildschirmkopie wurde gespeichert >") + path +
                         QStringLiteral("<"));
        return;
    }
    ModuleLog::Error(NotCreated(path));
    ClassDebug::DebugOut(QStringLiteral("ModuleWork.SaveScreencopyToFolder: ") + NotCreated(path),
                         EnumDebug::Err, 0);
}

bool SelectSaveToFolder(QString& folder) {
    folder = ModuleDialog::Dialog().SelectFolder(nullptr, QString());
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

void CopyScreencopy(const QImage& picture) {
    if (!picture.isNull()) {
        ModuleDialog::Dialog().SetClipboardImage(picture);
    }
}

} // namespace ModuleWork
