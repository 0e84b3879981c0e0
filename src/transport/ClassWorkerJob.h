// One job at a time per object: taken on the caller's thread, run on a worker, ended on the UI
// thread.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

// The gate and the start of the jobs of the transports, the control-command sender, the device
// check and the LAN search. Take refuses a second job while one runs; Start runs the job on a
// worker thread and its completion on the UI thread, and when no thread can be made it writes a
// debug line and queues the completion all the same, so every started job ends in exactly one
// completion. The completion is the place for the shared ownership that keeps the job's object
// alive (transport/ModuleWorker.h).
class ClassWorkerJob {
public:
    // className and instanceID head the debug lines.
    ClassWorkerJob(QString className, qint32 instanceID);

    // Takes the job if none runs; otherwise writes the refusal line for method (refusal, or the
    // transports' text when empty).
    bool Take(const char* method, const QString& refusal = {});
    // True, with a debug line for method, while a job runs: events are not bound then.
    bool RefuseBinding(const char* method) const;
    // True, with a debug line for method, while a job runs: the device is not changed then.
    bool RefuseDeviceChange(const char* method) const;
    // Ends the job (in its completion, or after a job run in the caller's thread).
    void Release() { pfBusy = false; }
    bool IsBusy() const { return pfBusy; }

    void Start(const char* method, std::function<void()> run, std::function<void()> complete);

private:
    // True, with the debug line text for method, while a job runs.
    bool Refuse(const char* method, const QString& text) const;

    const QString psClassName;
    const qint32 piInstanceID;
    std::atomic<bool> pfBusy{false};
};
