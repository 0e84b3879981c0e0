// Device check of one LAN instrument: its VXI-11 core port by GETPORT over TCP, then its identity.
#pragma once

#include "config/StructDevice.h"
#include "transport/ClassGuardedHandler.h"
#include "transport/ClassWorkerJob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Made with Create and held by shared pointers: a running check keeps itself alive until its
// CheckComplete has run, so the caller may drop its pointer after Check. The stages run on one
// worker thread, in order: the port stage (GETPORT over TCP to the record's address and port;
// iPort becomes the core port, or 0), then, when a port was found, the identity stage (the
// identification query over VXI-11 to that port; sIDN becomes the trimmed answer, or empty).
// CheckComplete runs once per Check on the UI thread with the completed record, while its receiver
// lives (ClassGuardedHandler). Check, CheckIDN, SetCheckComplete and Unbind are for the UI thread.
class ClassCheckDevice : public std::enable_shared_from_this<ClassCheckDevice> {
public:
    using CheckCompleteHandler =
        std::function<void(ClassCheckDevice& sender, const StructDevice& device)>;

    // Largest identification answer taken: far beyond any instrument's, so that a device that
    // keeps answering costs no more than this.
    static constexpr qint64 ciIDNAnswerSizeMax = 4096;

    static std::shared_ptr<ClassCheckDevice> Create();
    ~ClassCheckDevice();
    ClassCheckDevice(const ClassCheckDevice&) = delete;
    ClassCheckDevice& operator=(const ClassCheckDevice&) = delete;

    // handler runs on the UI thread while receiver (a QObject of the UI thread, or none) lives.
    void SetCheckComplete(QObject* receiver, CheckCompleteHandler handler);
    // CheckComplete is not raised any more.
    void Unbind();

    // Checks device (its sIP, sLocalIP and portmapper port iPort) with timeoutMs for each
    // transport and returns at once. Refused, with a debug line, while a check of this object runs.
    void Check(const StructDevice& device, qint32 timeoutMs);
    // The identity stage alone, taking the record's iPort as the VXI-11 core port.
    void CheckIDN(const StructDevice& device, qint32 timeoutMs);

private:
    ClassCheckDevice();
    void InstanceCounterDebugOut() {}
    void ThreadCheckRun();
    void ThreadCheckGetTCPPort();
    void ThreadCheckGetIDN();
    void TimerCheckAction();
    QString DeviceAddress() const;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
    // The record under check; the worker fills in iPort and sIDN.
    StructDevice puDevice;
    qint32 piTimeOutMilliseconds = 0;
    // The identification query, read from the resource file on the UI thread.
    QString psIDNCommand;
    bool pfGetTCPPort = true;
    bool pfGetIDN = false;

    ClassWorkerJob poJob;
    ClassGuardedHandler<void(ClassCheckDevice&, const StructDevice&)> poCheckComplete;
};
