// LAN search on one network: the broadcast discovery on a worker thread, its end on the UI thread.
#include "lan/ClassSearchDevices.h"

#include "foundation/ClassDebug.h"
#include "lan/ClassSearchDevicesUDP.h"

#include <utility>

std::shared_ptr<ClassSearchDevices> ClassSearchDevices::Create() {
    return std::shared_ptr<ClassSearchDevices>(new ClassSearchDevices());
}

ClassSearchDevices::ClassSearchDevices()
    : piInstanceID(++pcInstanceCounterMax),
      poJob(QStringLiteral("ClassSearchDevices"), piInstanceID) {
    pcInstanceCounter++;
    InstanceCounterDebugOut();
}

ClassSearchDevices::~ClassSearchDevices() {
    pcInstanceCounter--;
    InstanceCounterDebugOut();
}

void ClassSearchDevices::SetSearchComplete(QObject* receiver, SearchCompleteHandler handler) {
    poSearchComplete.Bind(receiver, std::move(handler));
}

void ClassSearchDevices::SetDeviceFound(DeviceFoundHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    pdelDeviceFound = std::move(handler);
}

void ClassSearchDevices::Unbind() {
    poSearchComplete.Unbind();
    std::lock_guard<std::recursive_mutex> lock(pmtxEvents);
    pdelDeviceFound = nullptr;
}

void ClassSearchDevices::Search(const QString& localIP, qint32 timeoutMs) {
    if (!poJob.Take("Search", QStringLiteral("Die Suche läuft bereits: ") + psLocalIP)) {
        return;
    }
    psLocalIP = localIP;
    piTimeOutMilliseconds = timeoutMs;
    // The worker holds this object until it has handed over the completion, and the completion
    // holds it until it has run on the UI thread.
    const std::shared_ptr<ClassSearchDevices> self = shared_from_this();
    poJob.Start(
        "Search", [self] { self->ThreadSearchRun(); }, [self] { self->TimerCompleteAction(); });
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
    poJob.Release();
    const QString localIP = psLocalIP;
    poSearchComplete.Raise(*this, localIP);
}
