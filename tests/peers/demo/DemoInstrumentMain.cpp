// zelvo-demo-instrument: a Zelvo oscilloscope on loopback, serving its display as a screen copy.
#include "ClassVXI11Instrument.h"
#include "ModuleScreenPicture.h"

#include <QFile>
#include <QHostAddress>
#include <QPoint>
#include <QRect>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

constexpr qint32 ciScreenWidth = 800;
constexpr qint32 ciScreenHeight = 480;
// Lowest port a user may bind without root.
constexpr qint32 ciFirstUserPort = 1025;
const char* const ksIdentity = "ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2";
const char* const ksUsage =
    "usage: zelvo-demo-instrument [--address 127.x.y.z] [--portmap-port N] [--core-port N]\n"
    "                             [--save-bitmap FILE] [--flip-pixel X,Y] [--help]\n"
    "Serves a VXI-11 instrument on loopback; ports 0 (the default) pick free ones. "
    "--save-bitmap writes the screen copy (24-bit BMP) to FILE; --flip-pixel then serves it "
    "with the pixel at column X, row Y (0,0 top left) inverted, to show that a check sees it.\n";

// ParseOptions fills it and main reads it. The -1 column of the default pixel is what main tests;
// a parsed pixel must lie on the screen, so the default cannot clash with a real one.
struct StructOptions {
    ClassVXI11Instrument::StructConfig uConfig;
    QString sBitmapFile;
    QPoint uFlipPixel{-1, -1}; // none
    bool fHelp = false;
};

// A port option's value: 0 (a free port) or a port a user may bind.
bool ParsePort(const char* text, qint32& port) {
    bool ok = false;
    port = QByteArray(text).toInt(&ok);
    return ok && (port == 0 || (port >= ciFirstUserPort && port <= 65535));
}

// Options come in pairs of name and value, except --help, which ends parsing at once: what follows
// it goes unchecked, though an error before it still wins. False means that reason holds the text
// main prints before the usage. A repeated option overwrites the earlier value.
bool ParseOptions(int argc, char** argv, StructOptions& options, QString& reason) {
    // Set here so that the portmapper takes a free port unless the option names one, whatever
    // StructConfig starts with.
    options.uConfig.iPortmapPort = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray option = argv[i];
        if (option == "--help" || option == "-h") {
            options.fHelp = true;
            return true;
        }
        if (i + 1 >= argc) {
            reason = QStringLiteral("%1 needs a value").arg(QString::fromLocal8Bit(option));
            return false;
        }
        const char* value = argv[++i];
        if (option == "--address") {
            const QHostAddress address(QString::fromLocal8Bit(value));
            // The protocol test is needed on top of isLoopback because IPv6 has a loopback address
            // too. It also refuses text that does not parse as an address.
            if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback()) {
                reason = QStringLiteral("--address must be a loopback address (127.x.y.z)");
                return false;
            }
            options.uConfig.sAddress = address.toString();
        } else if (option == "--portmap-port" || option == "--core-port") {
            qint32& port =
                option == "--core-port" ? options.uConfig.iCorePort : options.uConfig.iPortmapPort;
            if (!ParsePort(value, port)) {
                reason = QStringLiteral("%1 takes 0 or a port from %2 to 65535")
                             .arg(QString::fromLocal8Bit(option))
                             .arg(ciFirstUserPort);
                return false;
            }
        } else if (option == "--flip-pixel") {
            const QList<QByteArray> xy = QByteArray(value).split(',');
            bool okX = false;
            bool okY = false;
            // Without exactly two parts neither toInt runs, both flags stay false and the check
            // below refuses the value. For 800,0 both parse, but column 800 lies outside the 0 to
            // 799 that the rectangle covers.
            options.uFlipPixel =
                xy.size() == 2 ? QPoint(xy[0].toInt(&okX), xy[1].toInt(&okY)) : QPoint(-1, -1);
            if (!okX || !okY ||
                !QRect(0, 0, ciScreenWidth, ciScreenHeight).contains(options.uFlipPixel)) {
                reason = QStringLiteral("--flip-pixel takes X,Y inside %1 x %2")
                             .arg(ciScreenWidth)
                             .arg(ciScreenHeight);
                return false;
            }
        } else if (option == "--save-bitmap") {
            options.sBitmapFile = QString::fromLocal8Bit(value);
        } else {
            reason = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(option));
            return false;
        }
    }
    return true;
}

bool SaveBitmap(const QString& file, const QByteArray& bitmap, QString& reason) {
    // QSaveFile writes to a temporary file and renames it on commit, so a failure at any of the
    // three steps leaves an existing file untouched.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(bitmap) == bitmap.size() && out.commit()) {
        return true;
    }
    reason = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
    return false;
}

// Inverts the pixel at point (row 0 at the top) of a 24-bit bitmap of the screen's size.
void FlipPixel(QByteArray& bitmap, const QPoint& point) {
    // Bitmap rows are padded to a multiple of 4 bytes. At 800 pixels the row is 2400 bytes and
    // needs no padding; 801 pixels would give 2403 and round up to 2404.
    const qint32 rowSize = (ciScreenWidth * 3 + 3) / 4 * 4;
    // Rows are stored from the bottom up, hence the mirrored row. Pixel 0,0 lies in stored row
    // 479, which starts 479 * 2400 = 1149600 bytes after the header; pixel 10,0 sits 30 bytes
    // further on.
    const qint64 at = ModuleScreenPicture::ciBitmapHeaderSize +
                      static_cast<qint64>(ciScreenHeight - 1 - point.y()) * rowSize + point.x() * 3;
    for (qint64 i = at; i < at + 3; ++i) {
        bitmap[i] = static_cast<char>(~bitmap[i]);
    }
}

// One line per command received, with its count, in the order first received.
void PrintCommands(const ClassVXI11Instrument& instrument) {
    QList<QByteArray> commands;
    QList<qint32> counts;
    for (const ClassVXI11Instrument::StructCall& call :
         instrument.Calls(ClassVXI11Instrument::EnumProcedure::DeviceWrite)) {
        const QByteArray command = call.baData.trimmed();
        // commands and counts share an index, so both lists must grow together.
        const qsizetype at = commands.indexOf(command);
        if (at < 0) {
            commands.append(command);
            counts.append(1);
        } else {
            counts[at]++;
        }
    }
    for (qsizetype i = 0; i < commands.size(); ++i) {
        std::printf("received %d x %s\n", counts[i], commands[i].constData());
    }
}

} // namespace

int main(int argc, char** argv) {
    StructOptions options;
    QString reason;
    if (!ParseOptions(argc, argv, options, reason)) {
        std::fprintf(stderr, "zelvo-demo-instrument: %s\n%s", qPrintable(reason), ksUsage);
        return 2;
    }
    if (options.fHelp) {
        std::fputs(ksUsage, stdout);
        return 0;
    }
    QByteArray bitmap = ModuleScreenPicture::DisplayBitmap(ciScreenWidth, ciScreenHeight);
    // Saved before the flip below, so a check that compares the file with the served copy finds
    // exactly the one pixel that differs.
    if (!options.sBitmapFile.isEmpty() && !SaveBitmap(options.sBitmapFile, bitmap, reason)) {
        std::fprintf(stderr, "zelvo-demo-instrument: %s\n", qPrintable(reason));
        return 1;
    }
    if (options.uFlipPixel.x() >= 0) {
        FlipPixel(bitmap, options.uFlipPixel);
    }

    // The server threads inherit the blocked signals; only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ClassVXI11Instrument instrument;
    instrument.SetIdentity(QString::fromLatin1(ksIdentity));
    instrument.SetScreenCopyBitmap(bitmap);
    if (!instrument.Start(options.uConfig, reason)) {
        std::fprintf(stderr, "zelvo-demo-instrument: %s\n", qPrintable(reason));
        return 1;
    }
    // The ports are asked of the instrument, not of the options, since a 0 there means that a free
    // one was picked.
    std::printf("Zelvo demo instrument on %s: portmapper port %u, core port %u (%s)\n",
                qPrintable(options.uConfig.sAddress), instrument.PortmapPort(),
                instrument.CorePort(), ksIdentity);
    // Stdout is fully buffered when it goes to a pipe, so without the flush a parent process
    // waiting for the port numbers would see nothing while sigwait blocks.
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    instrument.Stop();
    std::printf("Zelvo demo instrument stopped (%s)\n", strsignal(signal));
    PrintCommands(instrument);
    return 0;
}
