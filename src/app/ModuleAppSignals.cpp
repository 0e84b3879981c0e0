// The application shell's part of ModuleApp that turns SIGTERM, SIGINT and SIGHUP into the
// orderly quit: a self-pipe that the signal handler writes and the event loop reads.
#include "app/ModuleApp.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ModuleApp {

namespace {

// The self-pipe: the handler writes the signal's number into [1], the event loop reads [0].
int kaiQuitPipe[2] = {-1, -1};
// Set by the first signal; a lock-free flag, so the handler may test and set it.
std::atomic_flag kfQuitSignalled = ATOMIC_FLAG_INIT;

// Only async-signal-safe calls: the first signal is passed on through the pipe, a second one
// ends the program at once by the signal's default action.
void OnQuitSignal(int signal) {
    if (kfQuitSignalled.test_and_set()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(kaiQuitPipe[1], &number, 1);
    errno = savedErrno;
}

QString SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

void ReadQuitSignal() {
    unsigned char number = 0;
    if (::read(kaiQuitPipe[0], &number, 1) != 1) {
        return;
    }
    const QString text = QStringLiteral("Signal ") + SignalName(number) +
                         QStringLiteral(" erhalten: Das Programm wird beendet.");
    ClassDebug::DebugOut(QStringLiteral("ModuleApp.ReadQuitSignal: ") + text, EnumDebug::Inf, 0);
    ModuleLog::Write(text);
    AppCloseTimerStart();
}

} // namespace

bool QuitOnSignals() {
    if (kaiQuitPipe[0] >= 0) {
        return true;
    }
    if (::pipe2(kaiQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ClassDebug::DebugOut(QStringLiteral("ModuleApp.QuitOnSignals: Keine Pipe für die Signale."),
                             EnumDebug::Err, 0);
        return false;
    }
    auto* notifier =
        new QSocketNotifier(kaiQuitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { ReadQuitSignal(); });
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // A slow system call that the signal interrupts goes on.
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    }
    return installed;
}

} // namespace ModuleApp
