// Benchmarks of the screen-copy processing on 24-bit screen copies of 800x480 and 1920x1080:
// colour modes, block check, scaling and the PNG save, each against a memcpy of the same bytes.
#include "BenchSupport.h"

#include "config/ModuleDSA.h"
#include "config/ModuleWork.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

using ModuleWork::EnumColorMode;
using ModuleWork::EnumScale;

namespace {

// One screen copy in the forms the processing sees it.
struct StructScreen {
    // Empty marks an entry that Screen() has yet to build.
    QByteArray mbBitmap; // the 24-bit BMP file image
    // Ends with a newline after the payload, which the length in the block header does not count.
    QByteArray mbBlock;  // the bitmap inside an IEEE 488.2 definite-length block
    // Decoded once from mbBitmap, so Scale and SavePNG do not time the decoding.
    QImage oPicture;     // the decoded picture
};

// An instrument-like screen: dark background, grid, a few traces and light panels.
QImage DrawScreen(qint32 width, qint32 height) {
    // Qt writes a 32-bit RGB image as a 24-bit BMP, the depth ColorMode insists on.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(8, 12, 24));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(70, 70, 80), 1, Qt::DotLine));
    for (qint32 i = 1; i < 10; i++) {
        painter.drawLine(width * i / 10, 0, width * i / 10, height);
        painter.drawLine(0, height * i / 8, width, height * i / 8);
    }
    const QColor traces[] = {QColor(250, 230, 20), QColor(20, 220, 250), QColor(250, 60, 200)};
    for (qint32 t = 0; t < 3; t++) {
        QPainterPath path;
        for (qint32 x = 0; x < width; x++) {
            // Trace t makes t + 1 full waves across the width, shifted by t radians, and swings
            // between 0.2 and 0.8 of the height: rows 96 to 384 of 480.
            const double y = height * (0.5 + 0.3 * std::sin(x * (t + 1) * 6.283 / width + t));
            // The first point has to open the path, since a lineTo on an empty path would start at
            // the origin and add a stray line.
            x == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
        }
        painter.setPen(QPen(traces[t], 2));
        painter.drawPath(path);
    }
    painter.fillRect(0, height - height / 12, width, height / 12, QColor(230, 230, 235));
    // Painted after the bottom panel, so it covers the shared corner. At 800 x 480 it takes the
    // 100 columns from x = 700, the bottom panel the 40 rows from y = 440.
    painter.fillRect(width - width / 8, 0, width / 8, height, QColor(40, 60, 110));
    // Painting has to finish before the image is handed to the caller.
    painter.end();
    return image;
}

// The worst case of the colour modes: no two neighbouring pixels alike.
QImage DrawNoise(qint32 width, qint32 height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same noise in every run, which keeps results comparable.
    QRandomGenerator random(20170209);
    for (qint32 y = 0; y < height; y++) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (qint32 x = 0; x < width; x++) {
            // Only the colour bits are random. The top byte stays 0xff, as Format_RGB32 expects:
            // 0x12345678 becomes 0xff345678.
            line[x] = random.generate() | 0xff000000;
        }
    }
    return image;
}

enum class EnumContent { Screen, Noise };

// Builds a screen on its first request and keeps it until the program ends. The returned reference
// stays valid when other sizes are added, because a std::map does not move its elements. The
// benchmarks call this before their loops, so the building is not timed.
const StructScreen& Screen(qint32 width, qint32 height, EnumContent content = EnumContent::Screen) {
    static std::map<std::tuple<qint32, qint32, EnumContent>, StructScreen> screens;
    StructScreen& screen = screens[{width, height, content}];
    if (screen.mbBitmap.isEmpty()) {
        QBuffer buffer(&screen.mbBitmap);
        buffer.open(QIODevice::WriteOnly);
        (content == EnumContent::Screen ? DrawScreen(width, height) : DrawNoise(width, height))
            .save(&buffer, "BMP");
        // At 800 x 480 the bitmap has 1152000 pixel bytes and 54 header bytes, so the length is
        // 1152054, seven digits, and the block starts with #71152054.
        const QByteArray length = QByteArray::number(screen.mbBitmap.size());
        screen.mbBlock = "#" + QByteArray::number(length.size()) + length + screen.mbBitmap + "\n";
        screen.oPicture = ModuleWork::BitmapPicture(screen.mbBitmap);
    }
    return screen;
}

void Memcpy(benchmark::State& state, qint32 width, qint32 height) {
    const QByteArray& source = Screen(width, height).mbBitmap;
    // Allocated and filled before the loop, so that the iterations time the copying alone.
    QByteArray target(source.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), source.constData(), static_cast<size_t>(source.size()));
        // Makes the compiler treat the copied bytes as read, or it could drop the copy as unused.
        benchmark::ClobberMemory();
    }
    BenchSupport::ReportAgainstMemcpy(state, source.size());
}

// Each iteration converts a fresh copy of the raw bitmap; restoring it is not timed. Normal and
// Invert need no restoring: their work does not depend on what the bytes hold.
void ColorMode(benchmark::State& state, qint32 width, qint32 height, EnumColorMode mode,
               EnumContent content) {
    const QByteArray& raw = Screen(width, height, content).mbBitmap;
    QByteArray data = raw;
    // Separates data from the cached bitmap now. Otherwise the implicit sharing would put this
    // copy into the first write, possibly a timed one.
    data.detach();
    // The other modes choose by pixel value. After one BlackWhite pass only 0, 90 and 255 are
    // left, so a second pass over the same bytes would measure different input.
    const bool restore = mode != EnumColorMode::Normal && mode != EnumColorMode::Invert;
    for (auto _ : state) {
        if (restore) {
            state.PauseTiming();
            std::memcpy(data.data(), raw.constData(), static_cast<size_t>(raw.size()));
            state.ResumeTiming();
        }
        // The mode is passed by reference and can come back changed, so each iteration starts from
        // a new copy.
        EnumColorMode current = mode;
        bool is24Bit = false;
        // A refused bitmap or one of another depth would do less work than the benchmark's name
        // promises, so the run is marked as failed.
        if (!ModuleWork::ScreencopyColorMode(&data, current, is24Bit) || !is24Bit) {
            state.SkipWithError("the bitmap was refused");
            break;
        }
        benchmark::ClobberMemory();
    }
    BenchSupport::ReportAgainstMemcpy(state, raw.size(),
                                      mode == EnumColorMode::Normal
                                          ? BenchSupport::EnumBytes::NotMoved
                                          : BenchSupport::EnumBytes::Moved);
}

void BlockCheck(benchmark::State& state, qint32 width, qint32 height) {
    const QByteArray& block = Screen(width, height).mbBlock;
    for (auto _ : state) {
        // Reset for each iteration, as the check reports through these references.
        qint32 headerLen = 0;
        qint32 dataLen = 0;
        const bool ok = ModuleDSA::CheckSCPIDataBlockSize(&block, headerLen, dataLen);
        // Keeps the results in use, so that the compiler cannot remove the check.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(dataLen);
    }
    // The check reads the block's header only.
    BenchSupport::ReportAgainstMemcpy(state, block.size(), BenchSupport::EnumBytes::NotMoved);
}

// The reported bytes are those of the source bitmap, not of the canvas, which keeps the figures
// comparable with Memcpy at the same size.
void Scale(benchmark::State& state, qint32 width, qint32 height, EnumScale scale) {
    const StructScreen& screen = Screen(width, height);
    for (auto _ : state) {
        qint32 left = 0;
        qint32 top = 0;
        // The canvas size also stands in the registered name Scale960x550, so change both
        // together.
        const QImage canvas =
            ModuleWork::ScaleScreencopy(&screen.oPicture, left, top, 960, 550, scale);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    BenchSupport::ReportAgainstMemcpy(state, screen.mbBitmap.size());
}

// The automatic save into a folder: PNG encoding and the atomic write of a new file. Removing
// the file again is not timed.
void SavePNG(benchmark::State& state, qint32 width, qint32 height) {
    const StructScreen& screen = Screen(width, height);
    // Deletes itself with its contents at the end of the run, also after an early exit.
    QTemporaryDir folder;
    StructDevice device;
    device.sIDNModel(QByteArray("ZDS1104"));
    // Read once, so the clock is not part of the timing.
    const QDateTime date = QDateTime::currentDateTime();
    for (auto _ : state) {
        ModuleWork::SaveScreencopyToFolder(device, date, screen.oPicture, folder.path());
        state.PauseTiming();
        // Clears whatever files are there without having to know the name the save chose, so each
        // save starts with an empty folder.
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
            QFile::remove(folder.filePath(name));
        }
        state.ResumeTiming();
    }
    BenchSupport::ReportAgainstMemcpy(state, screen.mbBitmap.size());
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. The value itself carries no information.
const bool kRegistered = [] {
    const std::pair<qint32, qint32> sizes[] = {{800, 480}, {1920, 1080}};
    const std::pair<const char*, EnumColorMode> modes[] = {
        {"Normal", EnumColorMode::Normal},     {"BlackWhite", EnumColorMode::BlackWhite},
        {"Gray", EnumColorMode::Gray},         {"Invert", EnumColorMode::Invert},
        {"Brighten", EnumColorMode::Brighten}, {"GrayInvert", EnumColorMode::GrayInvert},
    };
    const std::pair<const char*, EnumScale> scales[] = {{"Fit", EnumScale::Fit},
                                                        {"Scale4", EnumScale::Scale4}};
    // Each size gets eleven benchmarks: Memcpy, six colour modes, BlockCheck, two scales and
    // SavePNG. With the six noise runs below that makes 28.
    for (const auto& [width, height] : sizes) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // The library copies the name, so the temporary string need only last for the call.
        benchmark::RegisterBenchmark(("Screencopy/Memcpy/" + size).c_str(), Memcpy, width, height);
        for (const auto& [name, mode] : modes) {
            benchmark::RegisterBenchmark(
                ("Screencopy/ColorMode/" + std::string(name) + "/" + size).c_str(), ColorMode,
                width, height, mode, EnumContent::Screen);
        }
        benchmark::RegisterBenchmark(("Screencopy/BlockCheck/" + size).c_str(), BlockCheck, width,
                                     height);
        for (const auto& [name, scale] : scales) {
            benchmark::RegisterBenchmark(
                ("Screencopy/Scale960x550/" + std::string(name) + "/" + size).c_str(), Scale, width,
                height, scale);
        }
        benchmark::RegisterBenchmark(("Screencopy/SavePNG/" + size).c_str(), SavePNG, width,
                                     height);
    }
    // The worst case, for comparison: noise instead of a screen.
    for (const auto& [name, mode] : modes) {
        // The ending /noise keeps these names apart from the screen runs of the same mode and
        // size.
        benchmark::RegisterBenchmark(
            ("Screencopy/ColorMode/" + std::string(name) + "/1920x1080/noise").c_str(), ColorMode,
            1920, 1080, mode, EnumContent::Noise);
    }
    return true;
}();

} // namespace
