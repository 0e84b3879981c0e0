// Worker threads of the transports: run a job off the UI thread, hand its end to the UI thread.
#pragma once

#include <QtGlobal>

#include <functional>

namespace ModuleWorker {

// Runs run on a new worker thread; when it has returned, complete is queued to the UI thread (the
// thread of the application object) and runs there at the next pass of its event loop. complete
// is the place for the shared ownership that keeps the job's object alive: the worker hands it
// over to the UI thread, so the object's last reference is dropped there, never on the worker.
// Without an application object complete runs on the worker. False when no thread could be made;
// then neither function runs.
bool Start(std::function<void()> run, std::function<void()> complete);

// Workers that have not yet handed over their completion.
qint32 Running();

// Waits until no worker runs, at most timeoutMs; true when none runs. Shut-down calls it before
// it tears down what the workers use.
bool WaitForWorkers(qint32 timeoutMs);

// WaitForWorkers for transfers whose steps are bounded by transferTimeoutMs, taken as
// ModuleNumber::TimeOutInRange takes it, plus marginMs (0 or more); the sum never overflows.
bool WaitForTransfers(qint32 transferTimeoutMs, qint32 marginMs);

} // namespace ModuleWorker
