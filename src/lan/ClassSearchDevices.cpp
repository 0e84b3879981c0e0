// LAN search on one network: the broadcast discovery on a worker thread, its end on the UI thread.
#include "lan/ClassSearchDevices.h"

#include "foundation/ClassDebug.h"
#include "lan/ClassSearchDevicesUDP.h"
#include "transport/ModuleWorker.h"

#include <utility>

std::shared_ptr<ClassSearchDevices> ClassSearchDevices::Create() {
    return std::shared_ptr<ClassSearchDevices>(new ClassSearchDevices());
}

ClassSearchDevices::ClassSearchDevices() {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ClassSearchDevices::~ClassSearchDevices() {
    pcInstanceCounter--;
    InstanceCounterDebugOut();
}

void ClassSearchDevices::SetSearchComplete(QObject* receiver, SearchCompleteHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    poSearchCompleteReceiver = receiver;
    pdelSearchComplete = receiver ? std::move(handler) : SearchCompleteHandler();
}

void ClassSearchDevices::SetDeviceFound(DeviceFoundHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    pdelDeviceFound = std::move(handler);
}

void ClassSearchDevices::Unbind() {
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    pdelSearchComplete = nullptr;
    poSearchCompleteReceiver = nullptr;
    pdelDeviceFound = nullptr;
}

void ClassSearchDevices::Search(const QString& localIP, qint32 timeoutMs) {
    if (pfSearching.exchange(true)) {
        ClassDebug::DebugOut(
            QStringLiteral("ClassSearchDevices.Search: Die Suche läuft bereits: ") + psLocalIP,
            EnumDebug::Err, piInstanceID);
        return;
    }
    psLocalIP = localIP;
    piTimeOutMilliseconds = timeoutMs;
    // The worker holds this object until it has handed over the completion, and the completion
    // holds it until it has run on the UI thread.
    const std::shared_ptr<ClassSearchDevices> self = shared_from_this();
    if (!ModuleWorker::Start([self] { self->ThreadSearchRun(); },
                             [self] { self->TimerCompleteAction(); })) {
        pfSearching = false;
        ClassDebug::DebugOut(
            QStringLiteral("ClassSearchDevices.Search: Der Thread konnte nicht gestartet werden."),
            EnumDebug::Err, piInstanceID);
    }
}

void ClassSearchDevices::ThreadSearchRun() {
    ClassSearchDevicesUDP discovery;
    discovery.SetDeviceFound(
        [this](ClassSearchDevicesUDP&, const StructDevice& device) { DeviceFound(device); });
    discovery.Search(psLocalIP, piTimeOutMilliseconds);
}

void ClassSearchDevices::DeviceFound(const StructDevice& device) {
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    if (pdelDeviceFound) {
        pdelDeviceFound(*this, device);
    }
}

void ClassSearchDevices::TimerCompleteAction() {
    pfSearching = false;
    SearchCompleteHandler handler;
    {
        std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
        if (!poSearchCompleteReceiver) {
            return;
        }
        handler = pdelSearchComplete;
    }
    if (handler) {
        const QString localIP = psLocalIP;
        handler(*this, localIP);
    }
}
