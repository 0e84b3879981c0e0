// Benchmarks of the USB transport: a screen-copy answer of 1.15 MB read through ClassUSBTMC from
// the libusb test double, synchronously and on the worker thread, against a memcpy of its bytes.
#include "BenchSupport.h"

#include "UsbDouble.h"

#include "usb/ClassUSBTMC.h"
#include "usb/LibUSB1.h"

#include <QEventLoop>

#include <memory>

namespace {

const char* const ksCommand = ":DISP:DATA?";

// The double's default instrument with its 800 x 480 screen, opened and claimed.
struct StructInstrument {
    UsbDoubleApi* poApi = nullptr;
    StructDevice puDevice;
    qint64 piAnswerSize = 0;
    QString psError;

    // False with psError when the double cannot be loaded or the instrument opened.
    bool Open() {
        static UsbDoubleApi api;
        static const bool loaded = api.Load(ZELVO_USBDOUBLE);
        if (!loaded) {
            psError = QStringLiteral("test double not loadable");
            return false;
        }
        poApi = &api;
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        api.usbdouble_reset();
        piAnswerSize = api.usbdouble_answer(0, ksCommand, nullptr, 0);
        void* handle = nullptr;
        if (!LibUSB1::OpenDevice(api.usbdouble_device(0), handle, psError) ||
            !LibUSB1::ClaimInterface(handle, 0, psError)) {
            return false;
        }
        puDevice.fUSB = true;
        puDevice.ptrUSBHandle = handle;
        puDevice.iEndpointBulkOut = 0x02;
        puDevice.iEndpointBulkIn = 0x81;
        puDevice.iInterfaceNumber = 0;
        return true;
    }
};

// The answer's checks, outside the timing.
bool Complete(benchmark::State& state, const StructInstrument& instrument, bool receivedOk,
              const QByteArray& data) {
    if (!receivedOk || data.size() != instrument.piAnswerSize) {
        state.SkipWithError("the screen copy did not arrive whole");
        return false;
    }
    state.PauseTiming();
    instrument.poApi->usbdouble_clear_calls(); // the double keeps a copy of every transfer
    state.ResumeTiming();
    return true;
}

// SendSync: the exchange in the calling thread.
void ScreenCopySendSync(benchmark::State& state) {
    StructInstrument instrument;
    if (!instrument.Open()) {
        state.SkipWithError(instrument.psError.toStdString().c_str());
        return;
    }
    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(instrument.puDevice, 5000);
    for (auto _ : state) {
        auto data = std::make_shared<QByteArray>();
        bool sendOk = false;
        bool receivedOk = false;
        transport->SendSync(ksCommand, data, true, sendOk, receivedOk, false);
        if (!Complete(state, instrument, receivedOk, *data)) {
            break;
        }
    }
    BenchSupport::ReportAgainstMemcpy(state, instrument.piAnswerSize);
}

// Send with progress, as the main window fetches a screen copy: the worker thread, the progress
// events and the completion on this (the UI) thread.
void ScreenCopySend(benchmark::State& state) {
    StructInstrument instrument;
    if (!instrument.Open()) {
        state.SkipWithError(instrument.psError.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        auto transport = std::make_shared<ClassUSBTMC>();
        transport->SetDevice(instrument.puDevice, 5000);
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
        if (!Complete(state, instrument, receivedOk, data ? *data : QByteArray())) {
            break;
        }
    }
    BenchSupport::ReportAgainstMemcpy(state, instrument.piAnswerSize);
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("USBTMC/ScreenCopy/SendSync", ScreenCopySendSync)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("USBTMC/ScreenCopy/Send", ScreenCopySend)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

} // namespace
