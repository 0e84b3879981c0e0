// Benchmarks of the main window's whole screen-copy road, 1920x1080 at 24 bits, from the Copy
// command to the picture on the canvas, from the VXI-11 test instrument and the libusb double;
// and of the automatic repetition with saving into a folder.
#include "BenchSupport.h"

#include "ClassVXI11Instrument.h"
#include "LoopbackLanRecord.h"
#include "UsbDouble.h"

#include "config/ModuleWork.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleNetwork.h"
#include "lan/ClassSendSCPI.h"
#include "main/ControlCanvas.h"
#include "main/WindowStart.h"
#include "usb/ClassUSBTMC.h"
#include "usb/LibUSB1.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

constexpr qint32 kiWidth = 1920;
constexpr qint32 kiHeight = 1080;
const char* const ksCommand = ":DISP:DATA?";

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A /proc/self/status value in MB ("VmRSS", "VmHWM").
double StatusMB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
        }
    }
    return 0;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The longest gap between the ticks of a 1 ms UI timer: how long the UI thread stalled.
class ClassStallMeter {
public:
    ClassStallMeter() {
        ptimTick.setInterval(1);
        QObject::connect(&ptimTick, &QTimer::timeout, [this] {
            const qint64 now = pclkGap.nsecsElapsed();
            pdLongestMs = std::max(pdLongestMs, static_cast<double>(now - piLast) / 1e6);
            piLast = now;
        });
    }
    void Start() {
        pclkGap.start();
        piLast = 0;
        ptimTick.start();
    }
    void Stop() { ptimTick.stop(); }
    double LongestMs() const { return pdLongestMs; }

private:
    QTimer ptimTick;
    QElapsedTimer pclkGap;
    qint64 piLast = 0;
    double pdLongestMs = 0;
};

// Counts the paint events of a widget.
class ClassPaintCounter final : public QObject {
public:
    explicit ClassPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    qint64 Count() const { return piPaints; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            piPaints++;
        }
        return false;
    }

private:
    qint64 piPaints = 0;
};

// Runs the event loop until the window has released the device.
bool WaitReleased(WindowStart& window) {
    const double start = WallSeconds();
    while (window.DeviceHeld()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (WallSeconds() - start > 20) {
            return false;
        }
    }
    return true;
}

// The dialogs of a run without a user: the save folder is the bench's own.
class ClassFolderDialog final : public ModuleDialog::InterfaceDialog {
public:
    explicit ClassFolderDialog(const QString& folder) : psFolder(folder) {
        ModuleDialog::SetDialog(this);
    }
    ~ClassFolderDialog() override { ModuleDialog::SetDialog(nullptr); }
    ClassFolderDialog(const ClassFolderDialog&) = delete;
    ClassFolderDialog& operator=(const ClassFolderDialog&) = delete;
    void MessageBox(QWidget*, const QString&, const QString&,
                    ModuleDialog::EnumMessageIcon) override {}
    qint32 Question(QWidget*, const QString&, const QString&, const QStringList&,
                    ModuleDialog::EnumMessageIcon) override {
        return -1;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&,
                         const ModuleDialog::StructFileType&) override {
        return QString();
    }
    QString OpenFileName(QWidget*, const QString&, const ModuleDialog::StructFileType&) override {
        return QString();
    }
    QString SelectFolder(QWidget*, const QString&) override { return psFolder; }
    void SetClipboardText(const QString&) override {}
    void SetClipboardImage(const QImage&) override {}

private:
    QString psFolder;
};

// The LAN record of the instrument, 1920x1080.
bool LanRecord(ClassVXI11Instrument& instrument, StructDevice& device, QString& reason) {
    if (!instrument.Start({}, reason) || !instrument.SetScreenCopySize(kiWidth, kiHeight)) {
        return false;
    }
    device = TestSupport::LoopbackLanRecord(instrument.CorePort(),
                                            QStringLiteral("ZELVO,DS1104Z,DS1ZA123,00.04.05"));
    return true;
}

UsbDoubleApi& DoubleApi() {
    static UsbDoubleApi api;
    return api;
}

// The double's instrument with a 1920x1080 screen, opened and claimed.
bool UsbRecord(StructDevice& device, QString& reason) {
    UsbDoubleApi& api = DoubleApi();
    static const bool loaded = api.Load(ZELVO_USBDOUBLE);
    if (!loaded) {
        reason = QStringLiteral("test double not loadable");
        return false;
    }
    LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
    api.usbdouble_reset();
    api.usbdouble_set_screen(0, ksCommand, kiWidth, kiHeight);
    void* handle = nullptr;
    if (!LibUSB1::OpenDevice(api.usbdouble_device(0), handle, reason) ||
        !LibUSB1::ClaimInterface(handle, 0, reason)) {
        return false;
    }
    device.fUSB = true;
    device.fUSBOpen = true;
    device.ptrUSBHandle = handle;
    device.iEndpointBulkOut = 0x02;
    device.iEndpointBulkIn = 0x81;
    device.sUSBProduct(QStringLiteral("DS1054Z"));
    device.sUSBSerialNumber(QStringLiteral("DS1ZB1"));
    return true;
}

// The transport's own SendSync of the same query, best of a few, in seconds.
double SendSyncSeconds(const StructDevice& device) {
    double best = 1e9;
    for (qint32 run = 0; run < 5; run++) {
        std::shared_ptr<ClassSendSCPIWorker> transport;
        if (device.fUSB) {
            auto usb = std::make_shared<ClassUSBTMC>();
            usb->SetDevice(device, 5000);
            transport = usb;
        } else {
            auto lan = std::make_shared<ClassSendSCPI>();
            lan->SetDevice(ModuleNetwork::GetNetworkInterfaceFromIP(QStringLiteral("127.0.0.1")),
                           QStringLiteral("127.0.0.1"), device.iPort, 5000);
            transport = lan;
        }
        auto data = std::make_shared<QByteArray>();
        bool sendOk = false;
        bool receivedOk = false;
        const double start = WallSeconds();
        transport->SendSync(QString::fromLatin1(ksCommand), data, true, sendOk, receivedOk, false);
        best = std::min(best, WallSeconds() - start);
    }
    return best;
}

// One copy per iteration through the window: Copy, transfer, decoding, picture, repaint.
// betweenCopies runs before each copy, outside the time measured.
void RunRoad(benchmark::State& state, StructDevice device,
             const std::function<void()>& betweenCopies = {}) {
    WindowStart window;
    window.show();
    window.NewDeviceSelected(device, false);
    const double transport = SendSyncSeconds(ModuleWork::puSelectedDevice);
    ClassStallMeter stall;
    if (betweenCopies) {
        betweenCopies();
    }
    const double idle = StatusMB("VmRSS");
    ResetPeak();
    double seconds = 0;
    double best = 1e9;
    stall.Start();
    ClassPaintCounter paints(window.cnvScreencopy());
    for (auto _ : state) {
        if (betweenCopies) {
            betweenCopies();
        }
        const double start = WallSeconds();
        const qint64 painted = paints.Count();
        window._mniScreencopyCopy_Action();
        if (!WaitReleased(window) || window.Picture().isNull()) {
            state.SkipWithError("the screen copy failed");
            return;
        }
        // Until the new picture is on the canvas: the window's own paint, or a forced one when
        // that has not come yet.
        if (paints.Count() == painted) {
            window.cnvScreencopy()->repaint();
        }
        const double copy = WallSeconds() - start;
        seconds += copy;
        best = std::min(best, copy);
    }
    stall.Stop();
    const qint64 bitmap = qint64{kiWidth} * kiHeight * 3;
    const double road = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * bitmap);
    state.counters["road_ms"] = road * 1e3;
    state.counters["sendsync_ms"] = transport * 1e3;
    // The road's own cost beyond the transport, as a multiple of a memcpy of the bitmap.
    state.counters["own_x_memcpy"] =
        std::max(0.0, road - transport) / BenchSupport::MemcpySeconds(bitmap);
    // The same from the best copy against the best SendSync: less of the transport's jitter.
    state.counters["own_best_x_memcpy"] =
        std::max(0.0, best - transport) / BenchSupport::MemcpySeconds(bitmap);
    state.counters["ui_stall_ms"] = stall.LongestMs();
    state.counters["peak_mb_over_idle"] = StatusMB("VmHWM") - idle;
}

void BM_RoadLan(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    StructDevice device;
    QString reason;
    if (!LanRecord(instrument, device, reason)) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    RunRoad(state, device);
}

void BM_RoadUsb(benchmark::State& state) {
    StructDevice device;
    QString reason;
    if (!UsbRecord(device, reason)) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    // The double keeps a copy of every transfer; that record is no part of the road.
    RunRoad(state, device, [] { DoubleApi().usbdouble_clear_calls(); });
    QString error;
    LibUSB1::CloseDevice(device.ptrUSBHandle, error);
}

// Automatic mode at interval 0 from the LAN instrument, range(0) 1 with saving into a folder:
// 100 copies, their rate, the longest UI stall and the resident size after copy 10 and 100.
void BM_RoadAuto(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    StructDevice device;
    QString reason;
    if (!LanRecord(instrument, device, reason)) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    QTemporaryDir folder;
    ClassFolderDialog dialog(folder.path());
    const bool saving = state.range(0) != 0;
    for (auto _ : state) {
        WindowStart window;
        window.show();
        window.NewDeviceSelected(device, false);
        if (saving) {
            window._mniScreencopySave_Action();
        }
        window._mniScreencopyTime0_Action();
        ClassStallMeter stall;
        qint32 copies = 0;
        double rss10 = 0;
        QDateTime last;
        const double start = WallSeconds();
        stall.Start();
        window._mniScreencopyAuto_Action();
        while (copies < 100 && WallSeconds() - start < 120) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (window.PictureTime() != last) {
                last = window.PictureTime();
                copies++;
                if (copies == 10) {
                    rss10 = StatusMB("VmRSS");
                }
            }
        }
        window._mniScreencopyAuto_Action();
        WaitReleased(window);
        stall.Stop();
        const double seconds = WallSeconds() - start;
        ModuleWork::WaitScreencopySaves();
        state.counters["copies_per_s"] = copies / seconds;
        state.counters["ui_stall_ms"] = stall.LongestMs();
        state.counters["rss10_mb"] = rss10;
        state.counters["rss100_mb"] = StatusMB("VmRSS");
        state.counters["files"] =
            static_cast<double>(QDir(folder.path()).entryList(QDir::Files).size());
        state.counters["single_copy_rate"] = 1.0 / SendSyncSeconds(ModuleWork::puSelectedDevice);
    }
}

} // namespace

BENCHMARK(BM_RoadLan)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RoadUsb)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RoadAuto)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
