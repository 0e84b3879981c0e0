// LAN search on one network: the broadcast discovery on a worker thread, its end on the UI thread.
#pragma once

#include "config/StructDevice.h"
#include "transport/ClassGuardedHandler.h"
#include "transport/ClassWorkerJob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Made with Create and held by shared pointers: a running search keeps itself alive until its
// SearchComplete has run on the UI thread, so the caller may drop its pointer after Search.
// DeviceFound runs on the worker thread for every valid answer, before the next one is read;
// SearchComplete runs once per Search on the UI thread, after every DeviceFound of that search,
// and only while its receiver lives. Unbind makes sure neither handler runs again, so an owner
// that goes away calls it first.
class ClassSearchDevices : public std::enable_shared_from_this<ClassSearchDevices> {
public:
    using SearchCompleteHandler =
        std::function<void(ClassSearchDevices& sender, const QString& localIP)>;
    using DeviceFoundHandler =
        std::function<void(ClassSearchDevices& sender, const StructDevice& device)>;

    static std::shared_ptr<ClassSearchDevices> Create();
    ~ClassSearchDevices();
    ClassSearchDevices(const ClassSearchDevices&) = delete;
    ClassSearchDevices& operator=(const ClassSearchDevices&) = delete;

    // UI thread. handler runs on the UI thread while receiver (a QObject of the UI thread) lives.
    void SetSearchComplete(QObject* receiver, SearchCompleteHandler handler);
    // handler runs on the worker thread; it must not touch widgets nor wait for the UI thread.
    void SetDeviceFound(DeviceFoundHandler handler);
    // Unbinds both events; once it returns neither handler runs. A DeviceFound handler running
    // now is waited for, unless Unbind is called from that handler.
    void Unbind();

    // Starts the discovery of localIP's network on a worker thread and returns at once. Refused,
    // with a debug line, while a search of this object runs.
    void Search(const QString& localIP, qint32 timeoutMs);

private:
    ClassSearchDevices();
    void InstanceCounterDebugOut() {}
    void ThreadSearchRun();
    void DeviceFound(const StructDevice& device);
    void TimerCompleteAction();

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
    qint32 piTimeOutMilliseconds = 0;
    QString psLocalIP;
    ClassWorkerJob poJob;

    // SearchComplete is bound and raised on the UI thread.
    ClassGuardedHandler<void(ClassSearchDevices&, const QString&)> poSearchComplete;
    // Guards DeviceFound, which runs on the worker; recursive so that the handler may unbind.
    std::recursive_mutex pmtxEvents;
    DeviceFoundHandler pdelDeviceFound;
};
