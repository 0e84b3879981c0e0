// A network namespace that a test makes for itself: loopback up, veth links, deleted at the end.
#include "ClassNetworkNamespace.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Limit for each ip command in milliseconds, so a hanging ip makes a test fail rather than block.
constexpr qint32 ciCommandTimeoutMs = 10000;
// RemoveLeftovers spells this prefix again in its pattern, so change both together.
const QString csPrefix = QStringLiteral("zelvo-");

// On failure reason gets the command line and whatever ip printed; on success it stays untouched.
bool Ip(const QStringList& arguments, QString& reason) {
    QByteArray output;
    if (ClassNetworkNamespace::RunProcess(QStringLiteral("ip"), arguments, output,
                                          ciCommandTimeoutMs)) {
        return true;
    }
    reason = QStringLiteral("ip %1: %2")
                 .arg(arguments.join(' '), QString::fromLocal8Bit(output).trimmed());
    return false;
}

} // namespace

ClassNetworkNamespace::~ClassNetworkNamespace() {
    // psName is set only once "ip netns add" has worked, so an object whose Create failed before
    // that deletes nothing.
    if (!psName.isEmpty()) {
        QString reason;
        Ip({"netns", "del", psName}, reason);
    }
}

void ClassNetworkNamespace::RemoveLeftovers() {
    QByteArray output;
    if (!RunProcess(QStringLiteral("ip"), {"netns", "list"}, output, ciCommandTimeoutMs)) {
        return;
    }
    // Captures the process id that Create put into the name: "zelvo-4242-1" gives 4242.
    static const QRegularExpression leftover(QStringLiteral("^zelvo-(\\d+)-\\d+$"));
    for (const QByteArray& line : output.split('\n')) {
        // ip may print an id after the name, so only the first word counts. The empty text after
        // the last newline does not match.
        const QString name = QString::fromLocal8Bit(line.split(' ').first());
        const QRegularExpressionMatch match = leftover.match(name);
        // Signal 0 only tests whether the process exists. ESRCH means it is gone; EPERM means it
        // lives under another user, so its namespace stays.
        if (match.hasMatch() && kill(match.captured(1).toInt(), 0) != 0 && errno == ESRCH) {
            QString reason;
            Ip({"netns", "del", name}, reason);
        }
    }
}

bool ClassNetworkNamespace::Create(QString& reason) {
    if (!psName.isEmpty()) {
        reason = QStringLiteral("the namespace %1 exists already").arg(psName);
        return false;
    }
    RemoveLeftovers();
    // The process id keeps parallel test processes apart, the counter the objects within one
    // process.
    const QString name = csPrefix + QStringLiteral("%1-%2").arg(getpid()).arg(++pcCounter);
    if (!Ip({"netns", "add", name}, reason)) {
        return false;
    }
    // Set before the loopback step, so the destructor also removes a namespace whose loopback did
    // not come up.
    psName = name;
    return Ip({"-n", psName, "link", "set", "lo", "up"}, reason);
}

bool ClassNetworkNamespace::Connect(const ClassNetworkNamespace& other, const QString& addressHere,
                                    const QString& addressThere, QString& reason) const {
    // Interface names have at most 15 characters.
    const qint32 number = ++pcCounter;
    // Process 12345 with number 2 gives "zv12345a2" here and "zv12345b2" there. A 7-digit process
    // id leaves 5 digits for the number.
    const QString here = QStringLiteral("zv%1a%2").arg(getpid()).arg(number);
    const QString there = QStringLiteral("zv%1b%2").arg(getpid()).arg(number);
    return Ip({"link", "add", here, "netns", psName, "type", "veth", "peer", "name", there, "netns",
               other.psName},
              reason) &&
           Ip({"-n", psName, "addr", "add", addressHere, "brd", "+", "dev", here}, reason) &&
           Ip({"-n", other.psName, "addr", "add", addressThere, "brd", "+", "dev", there},
              reason) &&
           Ip({"-n", psName, "link", "set", here, "up"}, reason) &&
           Ip({"-n", other.psName, "link", "set", there, "up"}, reason);
}

bool ClassNetworkNamespace::RunInside(const std::function<void()>& work, QString& reason) const {
    const int fd = open(("/run/netns/" + psName).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = QStringLiteral("open namespace %1: %2").arg(psName, strerror(errno));
        return false;
    }
    bool entered = false;
    // setns moves only the calling thread, so a thread of its own keeps the caller in its old
    // namespace. The join makes the captured references valid throughout; an exception that leaves
    // work ends the process.
    std::thread inside([&] {
        entered = setns(fd, CLONE_NEWNET) == 0;
        if (entered) {
            work();
        } else {
            reason = QStringLiteral("setns %1: %2").arg(psName, strerror(errno));
        }
    });
    inside.join();
    close(fd);
    return entered;
}

bool ClassNetworkNamespace::Execute(const QString& program, const QStringList& arguments,
                                    QByteArray& output, qint32 timeoutMs) const {
    return RunProcess(QStringLiteral("ip"),
                      QStringList{"netns", "exec", psName, program} + arguments, output, timeoutMs);
}

bool ClassNetworkNamespace::RunProcess(const QString& program, const QStringList& arguments,
                                       QByteArray& output, qint32 timeoutMs) {
    output.clear();
    std::vector<QByteArray> texts = {program.toLocal8Bit()};
    for (const QString& argument : arguments) {
        texts.push_back(argument.toLocal8Bit());
    }
    // argv points into the buffers of texts, so texts must be complete before this and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (QByteArray& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other children started meanwhile, which would hold the
    // pipe open. The copies made by dup2 lose the flag and reach the program.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        output = QByteArray("pipe: ") + strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report the end of the output.
    close(pipeFds[1]);
    // posix_spawnp returns the error number itself, hence strerror(spawned).
    if (spawned != 0) {
        close(pipeFds[0]);
        output = QByteArray("cannot start ") + argv[0] + ": " + strerror(spawned);
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    bool timedOut = false;
    for (;;) {
        pollfd fd = {pipeFds[0], POLLIN, 0};
        // The limit covers the whole run, not each read: after 9500 of 10000 ms, poll waits at
        // most 500.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) != 1) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, n);
    }
    close(pipeFds[0]);
    int status = 0;
    // Also collects a killed child, which would otherwise stay a zombie.
    waitpid(pid, &status, 0);
    if (timedOut) {
        output += "\n(timed out after " + QByteArray::number(timeoutMs) + " ms)";
    }
    // A program ended by a signal has no exit code and counts as failed.
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
