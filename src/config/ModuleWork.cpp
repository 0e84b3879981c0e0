// The device registries (lists of keys compared without regard to letter case) and the
// screen-copy processing: bitmap check, colour modes, scaling, repeat interval, saving, clipboard.
#include "config/ModuleWork.h"

#include "config/ClassIniFile.h"
#include "config/FileTypes.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassJobQueue.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleFile.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <QtEndian>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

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
    qint64 iCount = 0;     // bytes from the first row to the last pixel byte of the last row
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
    const qint64 rowBytes = (width * bitsPerPixel + 7) / 8;
    const qint64 rowStride = ModuleNumber::PadTo4(rowBytes);
    const qint64 available = size - pixelOffset;
    // The last row needs only its pixel bytes: its padding is never read.
    if (rows > 0 &&
        (rowBytes > available || (rows > 1 && rowStride > (available - rowBytes) / (rows - 1)))) {
        return false;
    }
    const qint64 count = rows > 0 ? rowStride * (rows - 1) + rowBytes : 0;
    layout = {pixelOffset, width, rows, bitsPerPixel, rowStride, count};
    return true;
}

// Grey level of a B, G, R pixel: the integer parts of 0.114 B, 0.584 G and 0.3 R, added. Each
// integer part equals (value * weight) >> 16 for every byte value, which the vector path uses;
// the tables hold the same numbers for the pixel-by-pixel path.
constexpr quint16 kWeightBlue = 7471;
constexpr quint16 kWeightGreen = 38274;
constexpr quint16 kWeightRed = 19661;
// The bands of the grey level: above kLightAbove is light, below kDarkBelow dark.
constexpr qint32 kLightAbove = 250;
constexpr qint32 kDarkBelow = 30;

constexpr uchar Weighted(qint32 value, quint16 weight) {
    return static_cast<uchar>((value * weight) >> 16);
}

constexpr bool WeightsAreExact() {
    for (qint32 i = 0; i < 256; i++) {
        if (Weighted(i, kWeightBlue) != i * 114 / 1000 ||
            Weighted(i, kWeightGreen) != i * 584 / 1000 || Weighted(i, kWeightRed) != i * 3 / 10) {
            return false;
        }
    }
    return true;
}
static_assert(WeightsAreExact());

// What a grey mode does in one band: every byte b of the pixel becomes
// (b & uKeep) ^ ((grey & uGreyMask) ^ uConstant).
struct StructBandRule {
    uchar uKeep;
    uchar uGreyMask;
    uchar uConstant;
};

// A grey mode's rules for the light, the dark and the middle band.
struct StructModeRule {
    StructBandRule oLight;
    StructBandRule oDark;
    StructBandRule oMiddle;
};

constexpr StructModeRule ModeRule(ModuleWork::EnumColorMode mode) {
    switch (mode) {
    case ModuleWork::EnumColorMode::BlackWhite:
        return {{0, 0, 90}, {0, 0, 255}, {0, 0, 0}};
    case ModuleWork::EnumColorMode::Gray:
        return {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}};
    case ModuleWork::EnumColorMode::GrayInvert:
        return {{0, 255, 255}, {0, 255, 255}, {0, 255, 255}};
    default: // Brighten: light pixels become black, dark ones are inverted, the rest stay
        return {{0, 0, 0}, {255, 0, 255}, {255, 0, 0}};
    }
}

// The pixel-by-pixel path: the weight tables and, for each grey level, the keep and flip bytes.
struct StructPixelTables {
    std::array<uchar, 256> aiBlue{};
    std::array<uchar, 256> aiGreen{};
    std::array<uchar, 256> aiRed{};
    std::array<uchar, 256> aiKeep{};
    std::array<uchar, 256> aiFlip{};

    explicit StructPixelTables(const StructModeRule& rule) {
        for (qint32 i = 0; i < 256; i++) {
            aiBlue[i] = Weighted(i, kWeightBlue);
            aiGreen[i] = Weighted(i, kWeightGreen);
            aiRed[i] = Weighted(i, kWeightRed);
            const StructBandRule& band =
                i > kLightAbove ? rule.oLight : (i < kDarkBelow ? rule.oDark : rule.oMiddle);
            aiKeep[i] = band.uKeep;
            aiFlip[i] = static_cast<uchar>((i & band.uGreyMask) ^ band.uConstant);
        }
    }

    void Convert(uchar* pixels, qint64 count) const {
        for (uchar* const end = pixels + 3 * count; pixels != end; pixels += 3) {
            const uchar b = pixels[0];
            const uchar g = pixels[1];
            const uchar r = pixels[2];
            const qint32 grey = aiBlue[b] + aiGreen[g] + aiRed[r];
            const uchar keep = aiKeep[grey];
            const uchar flip = aiFlip[grey];
            pixels[0] = static_cast<uchar>((b & keep) ^ flip);
            pixels[1] = static_cast<uchar>((g & keep) ^ flip);
            pixels[2] = static_cast<uchar>((r & keep) ^ flip);
        }
    }
};

#if defined(__x86_64__) || defined(__i386__)

// The vector path: 16 pixels (48 bytes) at a time with SSSE3 byte shuffles.
constexpr qint64 kVectorPixels = 16;

#define ZELVO_VECTOR_INLINE __attribute__((target("ssse3"), always_inline)) inline

// Shuffle that gathers the bytes of channel (0 B, 1 G, 2 R) of 16 pixels found in source vector
// part (0 to 2) of 48 bytes; the other lanes become 0.
constexpr std::array<char, 16> GatherMask(qint32 channel, qint32 part) {
    std::array<char, 16> mask{};
    for (qint32 pixel = 0; pixel < 16; pixel++) {
        const qint32 at = 3 * pixel + channel - 16 * part;
        mask[pixel] = static_cast<char>(at >= 0 && at < 16 ? at : 0x80);
    }
    return mask;
}

// Shuffle that spreads 16 per-pixel bytes over part (0 to 2) of the 48 bytes of 16 pixels.
constexpr std::array<char, 16> SpreadMask(qint32 part) {
    std::array<char, 16> mask{};
    for (qint32 at = 0; at < 16; at++) {
        mask[at] = static_cast<char>((16 * part + at) / 3);
    }
    return mask;
}

struct StructVectorMasks {
    std::array<std::array<std::array<char, 16>, 3>, 3> aaGather{};
    std::array<std::array<char, 16>, 3> aSpread{};
};

constexpr StructVectorMasks MakeVectorMasks() {
    StructVectorMasks masks;
    for (qint32 part = 0; part < 3; part++) {
        for (qint32 channel = 0; channel < 3; channel++) {
            masks.aaGather[channel][part] = GatherMask(channel, part);
        }
        masks.aSpread[part] = SpreadMask(part);
    }
    return masks;
}

constexpr StructVectorMasks kVectorMasks = MakeVectorMasks();

ZELVO_VECTOR_INLINE __m128i Load(const std::array<char, 16>& bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// The weighted bytes of one channel of 16 pixels, as 16-bit lanes (low and high 8 pixels).
ZELVO_VECTOR_INLINE void WeightedChannel(const __m128i parts[3], qint32 channel, quint16 weight,
                                         __m128i& low, __m128i& high) {
    const __m128i bytes = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(parts[0], Load(kVectorMasks.aaGather[channel][0])),
                     _mm_shuffle_epi8(parts[1], Load(kVectorMasks.aaGather[channel][1]))),
        _mm_shuffle_epi8(parts[2], Load(kVectorMasks.aaGather[channel][2])));
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(weight));
    low = _mm_add_epi16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(bytes, zero), factor));
    high = _mm_add_epi16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(bytes, zero), factor));
}

// The band rule of one byte per pixel: the light, dark and middle lanes each take their value.
ZELVO_VECTOR_INLINE __m128i Select(__m128i light, __m128i dark, uchar lightValue, uchar darkValue,
                                   uchar middleValue) {
    if (lightValue == darkValue && darkValue == middleValue) {
        return _mm_set1_epi8(static_cast<char>(lightValue));
    }
    const __m128i middle = _mm_xor_si128(_mm_or_si128(light, dark), _mm_set1_epi8(-1));
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(light, _mm_set1_epi8(static_cast<char>(lightValue))),
                     _mm_and_si128(dark, _mm_set1_epi8(static_cast<char>(darkValue)))),
        _mm_and_si128(middle, _mm_set1_epi8(static_cast<char>(middleValue))));
}

// Converts the first count / 16 * 16 pixels at pixels with the rule of Mode, known at compile
// time so that a rule alike in all bands needs no band test; returns how many it converted.
template <ModuleWork::EnumColorMode Mode>
__attribute__((target("ssse3"))) qint64 ConvertVector(uchar* pixels, qint64 count) {
    constexpr StructModeRule rule = ModeRule(Mode);
    const qint64 blocks = count / kVectorPixels;
    const __m128i lightFloor = _mm_set1_epi8(static_cast<char>(kLightAbove + 1));
    const __m128i darkCeiling = _mm_set1_epi8(static_cast<char>(kDarkBelow - 1));
    const __m128i spread[3] = {Load(kVectorMasks.aSpread[0]), Load(kVectorMasks.aSpread[1]),
                               Load(kVectorMasks.aSpread[2])};
    for (qint64 block = 0; block < blocks; block++) {
        __m128i* const at = reinterpret_cast<__m128i*>(pixels + 3 * kVectorPixels * block);
        const __m128i parts[3] = {_mm_loadu_si128(at), _mm_loadu_si128(at + 1),
                                  _mm_loadu_si128(at + 2)};
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        WeightedChannel(parts, 0, kWeightBlue, low, high);
        WeightedChannel(parts, 1, kWeightGreen, low, high);
        WeightedChannel(parts, 2, kWeightRed, low, high);
        const __m128i grey = _mm_packus_epi16(low, high);
        const __m128i light = _mm_cmpeq_epi8(_mm_max_epu8(grey, lightFloor), grey);
        const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(grey, darkCeiling), grey);
        const __m128i keep =
            Select(light, dark, rule.oLight.uKeep, rule.oDark.uKeep, rule.oMiddle.uKeep);
        const __m128i flip =
            _mm_xor_si128(_mm_and_si128(grey, Select(light, dark, rule.oLight.uGreyMask,
                                                     rule.oDark.uGreyMask, rule.oMiddle.uGreyMask)),
                          Select(light, dark, rule.oLight.uConstant, rule.oDark.uConstant,
                                 rule.oMiddle.uConstant));
        for (qint32 part = 0; part < 3; part++) {
            _mm_storeu_si128(
                at + part,
                _mm_xor_si128(_mm_and_si128(parts[part], _mm_shuffle_epi8(keep, spread[part])),
                              _mm_shuffle_epi8(flip, spread[part])));
        }
    }
    return blocks * kVectorPixels;
}

#undef ZELVO_VECTOR_INLINE

bool HasVectorPath() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

// Applies the grey mode Mode to every pixel of every row; the row padding is skipped.
template <ModuleWork::EnumColorMode Mode>
void ApplyGreyMode(uchar* pixels, const StructBitmapLayout& layout) {
    const StructPixelTables tables(ModeRule(Mode));
    for (qint64 row = 0; row < layout.iRows; row++) {
        uchar* const start = pixels + row * layout.iRowStride;
        qint64 done = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (HasVectorPath()) {
            done = ConvertVector<Mode>(start, layout.iWidth);
        }
#endif
        tables.Convert(start + 3 * done, layout.iWidth - done);
    }
}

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

// The template of key filled with the device's model and the date (a null date: now), local time.
// Placeholders are found in the template only, never inside the model; the name never starts
// with a dot, which would hide the file.
QString ScreencopyFileName(const QString& key, const StructDevice& device, const QDateTime& date) {
    const QDateTime local = (date.isValid() ? date : QDateTime::currentDateTime()).toLocalTime();
    const auto twoDigits = [](qint32 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    QString name = ModuleString::FillPlaceholders(
        FileNameTemplate(key), {{QStringLiteral("%IDNModel%"), ModelText(device)},
                                {QStringLiteral("%Y%"), QString::number(local.date().year())},
                                {QStringLiteral("%M%"), twoDigits(local.date().month())},
                                {QStringLiteral("%D%"), twoDigits(local.date().day())},
                                {QStringLiteral("%H%"), twoDigits(local.time().hour())},
                                {QStringLiteral("%MN%"), twoDigits(local.time().minute())},
                                {QStringLiteral("%S%"), twoDigits(local.time().second())}});
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i) {
        name[i] = QLatin1Char('_');
    }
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

enum class EnumSaveState { Writing, Written, Failed };

// One automatic save: its file and, until written, its picture.
struct StructAutoSave {
    QString psPath;
    QImage pimgPicture;
    EnumSaveState peState = EnumSaveState::Writing;
};

// The automatic saves not yet logged, in the order they were asked for, and the threads that
// write them. The writers are the last member: they are destroyed first and finish their writes.
struct StructAutoSaves {
    std::mutex pMutex;
    std::deque<std::shared_ptr<StructAutoSave>> pauPending;
    ClassJobQueue poWriters{ModuleWork::ciAutoSaveThreads};
};

StructAutoSaves& AutoSaves() {
    static StructAutoSaves saves;
    return saves;
}

bool IsPendingSave(StructAutoSaves& saves, const QString& path) {
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const std::lock_guard<std::mutex> lock(saves.pMutex);
    return std::any_of(saves.pauPending.begin(), saves.pauPending.end(),
                       [&native](const auto& save) { return save->psPath == native; });
}

// Writes the log lines of the finished saves at the front of the queue, in order (UI thread).
void LogFinishedSaves(StructAutoSaves& saves) {
    for (;;) {
        std::shared_ptr<StructAutoSave> save;
        {
            const std::lock_guard<std::mutex> lock(saves.pMutex);
            if (saves.pauPending.empty() ||
                saves.pauPending.front()->peState == EnumSaveState::Writing) {
                return;
            }
            save = saves.pauPending.front();
            saves.pauPending.pop_front();
        }
        if (save->peState == EnumSaveState::Written) {
            ModuleLog::Write(QStringLiteral("Die autom. Bildschirmkopie wurde gespeichert >") +
                             save->psPath + QStringLiteral("<"));
            continue;
        }
        ModuleLog::Error(NotCreated(save->psPath));
        ClassDebug::DebugOut(QStringLiteral("ModuleWork.SaveScreencopyToFolder: ") +
                                 NotCreated(save->psPath),
                             EnumDebug::Err, 0);
    }
}

} // namespace

namespace ModuleWork {

bool CheckBitmapData(const QByteArray* data) {
    StructBitmapLayout layout;
    return data != nullptr && ReadBitmapLayout(*data, layout);
}

QImage BitmapPicture(const QByteArray& data) {
    StructBitmapLayout layout;
    if (!ReadBitmapLayout(data, layout)) {
        return QImage();
    }
    const qint64 whole = layout.iPixelOffset + layout.iRowStride * layout.iRows;
    if (data.size() >= whole) {
        return QImage::fromData(data, "BMP");
    }
    // The reader takes whole rows only: the missing padding of the last row is added.
    QByteArray padded = data;
    padded.append(whole - data.size(), '\0');
    return QImage::fromData(padded, "BMP");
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
    if (layout.iCount == 0 || mode == EnumColorMode::Normal) {
        return true;
    }
    uchar* const pixels = reinterpret_cast<uchar*>(data->data()) + layout.iPixelOffset;
    switch (mode) {
    case EnumColorMode::BlackWhite:
        ApplyGreyMode<EnumColorMode::BlackWhite>(pixels, layout);
        break;
    case EnumColorMode::Gray:
        ApplyGreyMode<EnumColorMode::Gray>(pixels, layout);
        break;
    case EnumColorMode::GrayInvert:
        ApplyGreyMode<EnumColorMode::GrayInvert>(pixels, layout);
        break;
    case EnumColorMode::Brighten:
        ApplyGreyMode<EnumColorMode::Brighten>(pixels, layout);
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
    QString safe = ModuleString::SafeDeviceText(text);
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            c = QLatin1Char('_');
        }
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
    StructAutoSaves& saves = AutoSaves();
    LogFinishedSaves(saves);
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
    // A folder that has gone is tried all the same: the failed write logs the lost copy, and the
    // saves go on into the folder once it is back.
    const QDir dir(folder);
    if (folder.isEmpty() || picture.isNull()) {
        return;
    }
    // A file still being written counts as existing.
    while (QFileInfo::exists(dir.filePath(fileName())) ||
           IsPendingSave(saves, dir.filePath(fileName()))) {
        piAutoSaveCounter++;
    }
    auto save = std::make_shared<StructAutoSave>();
    save->psPath = QDir::toNativeSeparators(QFileInfo(dir.filePath(fileName())).absoluteFilePath());
    save->pimgPicture = picture;
    {
        const std::lock_guard<std::mutex> lock(saves.pMutex);
        saves.pauPending.push_back(save);
    }
    // The PNG is encoded and written off the UI thread; its log line follows on the UI thread.
    saves.poWriters.Run([save, &saves] {
        const bool ok = WritePNG(save->pimgPicture, save->psPath);
        {
            const std::lock_guard<std::mutex> lock(saves.pMutex);
            save->pimgPicture = QImage();
            save->peState = ok ? EnumSaveState::Written : EnumSaveState::Failed;
        }
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [] { LogFinishedSaves(AutoSaves()); }, Qt::QueuedConnection);
        }
    });
}

void WaitScreencopySaves() {
    StructAutoSaves& saves = AutoSaves();
    saves.poWriters.Wait();
    LogFinishedSaves(saves);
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
