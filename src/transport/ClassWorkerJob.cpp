// One job at a time per object: taken on the caller's thread, run on a worker, ended on the UI
// thread.
#include "transport/ClassWorkerJob.h"

#include "foundation/ClassDebug.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

// Guards a single job slot with one atomic flag and hands accepted jobs to ModuleWorker. A caller
// first wins the flag with Take and then calls Start; nothing here clears it by itself, so the
// job's end has to call Release. The refusals for bindings and device changes only read the flag
// and reserve nothing.
ClassWorkerJob::ClassWorkerJob(QString className, qint32 instanceID)
    : psClassName(std::move(className)), piInstanceID(instanceID) {}

bool ClassWorkerJob::Take(const char* method, const QString& refusal) {
    bool idle = false;
    // Test and set are one atomic step: of two threads that call at the same time, one gets true
    // and the other the refusal.
    if (pfBusy.compare_exchange_strong(idle, true)) {
        return true;
    }
    ClassDebug::DebugOut(
        psClassName + QLatin1Char('.') + QLatin1String(method) + QStringLiteral(": ") +
            (refusal.isEmpty() ? QStringLiteral("Der vorige Befehl läuft noch, "
                                                "der neue Befehl wurde abgewiesen.")
                               : refusal),
        EnumDebug::Err, piInstanceID);
    return false;
}

bool ClassWorkerJob::RefuseBinding(const char* method) const {
    return Refuse(method, QStringLiteral("Während ein Befehl läuft, wird kein Ereignis gebunden."));
}

bool ClassWorkerJob::RefuseDeviceChange(const char* method) const {
    return Refuse(method,
                  QStringLiteral("Während ein Befehl läuft, wird das Gerät nicht gewechselt."));
}

bool ClassWorkerJob::Refuse(const char* method, const QString& text) const {
    // The sense is opposite to Take: false means that the caller may go on.
    if (!pfBusy) {
        return false;
    }
    ClassDebug::DebugOut(psClassName + QLatin1Char('.') + QLatin1String(method) +
                             QStringLiteral(": ") + text,
                         EnumDebug::Err, piInstanceID);
    return true;
}

void ClassWorkerJob::Start(const char* method, std::function<void()> run,
                           std::function<void()> complete) {
    // run is moved but complete is copied, because the failure path below still needs it.
    if (ModuleWorker::Start(std::move(run), complete)) {
        return;
    }
    ClassDebug::DebugOut(psClassName + QLatin1Char('.') + QLatin1String(method) +
                             QStringLiteral(": Der Thread konnte nicht gestartet werden."),
                         EnumDebug::Err, piInstanceID);
    // Queued even when the caller is already on the UI thread, so the completion does not run
    // inside Start.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(complete),
                              Qt::QueuedConnection);
}
