// Benchmarks of the USB transport: a screen-copy answer of 1.15 MB read through ClassUSBTMC from
// the libusb test double, synchronously and on the worker thread, against a memcpy of its bytes
// and against a direct loop of the same bulk transfers and pauses.
#include "BenchSupport.h"

#include "UsbDouble.h"
#include "UsbDoubleInstrument.h"

#include "usb/ClassUSBTMC.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBTMC.h"

#include <QEventLoop>
#include <QThread>
#include <QtEndian>

#include <chrono>
#include <memory>

namespace {

const char* const ksCommand = ":DISP:DATA?";
const qint32 kiTimeOut = 5000;
// Counter of a transport run: its mean time per copy as a multiple of the direct loop's.
const char* const ksDirectLoopCounter = "x_direct_loop";

// The double's default instrument with its 800 x 480 screen, opened and claimed.
struct StructInstrument {
    UsbDoubleApi* poApi = nullptr;
    StructDevice puDevice;
    qint64 piAnswerSize = 0;
    QString psError;

    // False with psError when the double cannot be loaded or the instrument opened.
    bool Open() {
        poApi = UsbDoubleInstrument::Load();
        if (poApi == nullptr) {
            psError = QStringLiteral("test double not loadable");
            return false;
        }
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        poApi->usbdouble_reset();
        piAnswerSize = poApi->usbdouble_answer(0, ksCommand, nullptr, 0);
        return UsbDoubleInstrument::Open(*poApi, puDevice, psError);
    }
};

// Real time of the copies of a run, without the checks between them.
class ClassCopyClock {
public:
    void Start() { ptStart = std::chrono::steady_clock::now(); }
    void Stop() {
        pdSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - ptStart).count();
        piCopies++;
    }
    double MeanSeconds() const { return piCopies > 0 ? pdSeconds / piCopies : 0; }

private:
    std::chrono::steady_clock::time_point ptStart;
    double pdSeconds = 0;
    qint64 piCopies = 0;
};

// Mean seconds of one copy by the direct loop, once its benchmark has run.
double gdDirectLoopSeconds = 0;

// The answer's checks, outside the timing.
bool Complete(benchmark::State& state, const StructInstrument& instrument, bool receivedOk,
              const QByteArray& data) {
    state.PauseTiming();
    const bool whole = receivedOk && data.size() == instrument.piAnswerSize;
    if (!whole) {
        state.SkipWithError("the screen copy did not arrive whole");
    }
    instrument.poApi->usbdouble_clear_calls(); // the double keeps a copy of every transfer
    state.ResumeTiming();
    return whole;
}

// The reports of a transport run: against memcpy and, when it has run, the direct loop.
void Report(benchmark::State& state, const StructInstrument& instrument,
            const ClassCopyClock& clock) {
    BenchSupport::ReportAgainstMemcpy(state, instrument.piAnswerSize);
    if (gdDirectLoopSeconds > 0) {
        state.counters[ksDirectLoopCounter] = clock.MeanSeconds() / gdDirectLoopSeconds;
    }
}

// One screen copy straight through the binding: the command message, then per transfer the
// request and one bulk IN read of the transport's size, the data appended to answer, and the
// transport's pause between two passes. False when a transfer fails or an answer header is not
// the one expected.
bool DirectCopy(const StructDevice& device, quint8& lastTag, QByteArray& command,
                QByteArray& request, QByteArray& in, QByteArray& answer) {
    using namespace ModuleUSBTMC;
    QString error;
    qint32 moved = 0;
    command = CommandMessage(ksCommand, NextHeaderTag(lastTag), false);
    if (!LibUSB1::BulkTransfer(device.ptrUSBHandle, device.iEndpointBulkOut, command, moved,
                               kiTimeOut, error)) {
        return false;
    }
    answer.resize(0);
    for (;;) {
        PutHeaderTag(request, NextHeaderTag(lastTag));
        if (!LibUSB1::BulkTransfer(device.ptrUSBHandle, device.iEndpointBulkOut, request, moved,
                                   kiTimeOut, error) ||
            !LibUSB1::BulkTransfer(device.ptrUSBHandle, device.iEndpointBulkIn, in, moved,
                                   kiTimeOut, error)) {
            return false;
        }
        StructInHeader header;
        if (!ParseInHeader(in, moved, request, header) ||
            header.piTransferSize > moved - ciHeaderSize) {
            return false;
        }
        answer.append(in.constData() + ciHeaderSize, header.piTransferSize);
        if (header.pfEOM) {
            return true;
        }
        QThread::msleep(ClassUSBTMC::ciReadPassPauseMs);
    }
}

// The reference: the transfers and pauses of a screen copy without the transport, its buffers
// made once.
void ScreenCopyDirectLoop(benchmark::State& state) {
    StructInstrument instrument;
    if (!instrument.Open()) {
        state.SkipWithError(instrument.psError.toStdString().c_str());
        return;
    }
    quint8 lastTag = 0;
    QByteArray command;
    QByteArray request = ModuleUSBTMC::RequestMessage(false);
    QByteArray in(ModuleUSBTMC::ciInBufferSize, Qt::Uninitialized);
    QByteArray answer;
    answer.reserve(instrument.piAnswerSize);
    ClassCopyClock clock;
    for (auto _ : state) {
        clock.Start();
        const bool ok = DirectCopy(instrument.puDevice, lastTag, command, request, in, answer);
        clock.Stop();
        if (!Complete(state, instrument, ok, answer)) {
            break;
        }
    }
    gdDirectLoopSeconds = clock.MeanSeconds();
    BenchSupport::ReportAgainstMemcpy(state, instrument.piAnswerSize);
}

// SendSync: the exchange in the calling thread.
void ScreenCopySendSync(benchmark::State& state) {
    StructInstrument instrument;
    if (!instrument.Open()) {
        state.SkipWithError(instrument.psError.toStdString().c_str());
        return;
    }
    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(instrument.puDevice, kiTimeOut);
    ClassCopyClock clock;
    for (auto _ : state) {
        auto data = std::make_shared<QByteArray>();
        bool sendOk = false;
        bool receivedOk = false;
        clock.Start();
        transport->SendSync(ksCommand, data, true, sendOk, receivedOk, false);
        clock.Stop();
        if (!Complete(state, instrument, receivedOk, *data)) {
            break;
        }
    }
    Report(state, instrument, clock);
}

// Send with progress, as the main window fetches a screen copy: the worker thread, the progress
// events and the completion on this (the UI) thread.
void ScreenCopySend(benchmark::State& state) {
    StructInstrument instrument;
    if (!instrument.Open()) {
        state.SkipWithError(instrument.psError.toStdString().c_str());
        return;
    }
    ClassCopyClock clock;
    for (auto _ : state) {
        clock.Start();
        auto transport = std::make_shared<ClassUSBTMC>();
        transport->SetDevice(instrument.puDevice, kiTimeOut);
        QEventLoop loop;
        std::shared_ptr<QByteArray> data;
        bool receivedOk = false;
        transport->BindReceivedStatus(
            [](InterfaceSendSCPI&, qint32 bytes) { benchmark::DoNotOptimize(bytes); });
        transport->BindReceivedComplete(
            nullptr, [&](InterfaceSendSCPI&, std::shared_ptr<QByteArray>& answer, bool, bool ok) {
                data = answer;
                receivedOk = ok;
                loop.quit();
            });
        transport->Send(ksCommand, std::make_shared<QByteArray>(), true, true, false, 0);
        loop.exec();
        clock.Stop();
        if (!Complete(state, instrument, receivedOk, data ? *data : QByteArray())) {
            break;
        }
    }
    Report(state, instrument, clock);
}

// The direct loop first, so that the transport runs can be compared with it.
const bool kRegistered = [] {
    benchmark::RegisterBenchmark("USBTMC/ScreenCopy/DirectLoop", ScreenCopyDirectLoop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("USBTMC/ScreenCopy/SendSync", ScreenCopySendSync)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("USBTMC/ScreenCopy/Send", ScreenCopySend)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace
