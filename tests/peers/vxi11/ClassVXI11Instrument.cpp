// The VXI-11 test instrument: a VXI-11 core channel and a port mapper on loopback, faults on
// demand.
#include "ClassVXI11Instrument.h"

#include "ModuleVXI11Answer.h"
#include "ModuleVXI11Wire.h"

#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sent in the CreateLink answer until SetMaxRecvSize replaces it.
constexpr quint32 cuDefaultMaxRecvSize = 1024 * 1024;
constexpr qint32 ciDefaultScreenWidth = 800;
constexpr qint32 ciDefaultScreenHeight = 480;
// Largest data of one device_read answer, whatever requestSize asks for.
constexpr quint32 cuMaxReadData = 16 * 1024 * 1024;
// Protocol number of TCP in a port mapper query; Perform knows a port for this one only.
constexpr quint32 cuProtocolTCP = 6;
// Longest pause a fault can ask for.
constexpr qint64 ciMaxPauseMs = 3600 * 1000;

// Callers go on only with Ready; both other results end their loop.
enum class EnumWait { Ready, Stopped, Failed };

// Waits until fd has the events or the stop event fires.
EnumWait WaitFor(int fd, short events, int stopEvent) {
    pollfd fds[2] = {{fd, events, 0}, {stopEvent, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // POLLNVAL means fd is not open. A hangup or error still counts as Ready, so that the recv
        // or send that follows reports it.
        if (n < 0 || fds[0].revents & POLLNVAL) {
            return EnumWait::Failed;
        }
        // Tested before fd's own events, so a peer that keeps sending can't hold up Stop.
        if (fds[1].revents) {
            return EnumWait::Stopped;
        }
        return EnumWait::Ready;
    }
}

// Gathers exactly size bytes over as many recv calls as it takes. False means close, error or
// stop, with buffer perhaps partly filled. Size 0 succeeds without waiting, which an empty
// fragment needs.
bool ReadExact(int fd, int stopEvent, char* buffer, qint64 size) {
    while (size > 0) {
        if (WaitFor(fd, POLLIN, stopEvent) != EnumWait::Ready) {
            return false;
        }
        const ssize_t n = recv(fd, buffer, static_cast<size_t>(size), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer += n;
        size -= n;
    }
    return true;
}

bool WriteExact(int fd, int stopEvent, const char* bytes, qint64 size) {
    while (size > 0) {
        if (WaitFor(fd, POLLOUT, stopEvent) != EnumWait::Ready) {
            return false;
        }
        // MSG_DONTWAIT keeps a peer that does not read from blocking send beyond the reach of the
        // stop event; a full buffer gives EAGAIN and leads back to the poll. MSG_NOSIGNAL turns
        // SIGPIPE into an ordinary error.
        const ssize_t n = send(fd, bytes, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= n;
    }
    return true;
}

// Reads one record (all its fragments) into message; False on close, stop or a bad mark.
bool ReadRecord(int fd, int stopEvent, QByteArray& message) {
    message.clear();
    for (;;) {
        char mark[4];
        if (!ReadExact(fd, stopEvent, mark, 4)) {
            return false;
        }
        const quint32 word = qFromBigEndian<quint32>(mark);
        // The mark's top bit flags the last fragment and the rest is the length: the bytes 80 00
        // 00 2C announce a last fragment of 44 bytes.
        const qint64 length = word & ~ModuleVXI11Wire::cuLastFragment;
        // Checked before the resize, so a huge announced length allocates nothing. The limit holds
        // for the sum of all fragments.
        if (message.size() + length > ModuleVXI11Wire::ciMaxCallRecord) {
            return false;
        }
        const qint64 offset = message.size();
        message.resize(offset + length);
        if (!ReadExact(fd, stopEvent, message.data() + offset, length)) {
            return false;
        }
        if (word & ModuleVXI11Wire::cuLastFragment) {
            return true;
        }
    }
}

// Returns a bound socket that the caller must close, or -1 with reason set. Port 0 lets the system
// choose; LocalPort then tells which port it became.
int OpenSocket(int type, const QString& address, qint32 port, QString& reason) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<quint16>(port));
    if (port < 0 || port > 65535 ||
        inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr) != 1) {
        reason = QStringLiteral("invalid address %1:%2").arg(address).arg(port);
        return -1;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    const int one = 1;
    // Lets a restarted instrument bind the same port while old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (type == SOCK_DGRAM) {
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The text is built before close, which could overwrite errno.
        reason = QStringLiteral("bind %1:%2: %3")
                     .arg(address)
                     .arg(port)
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        close(fd);
        return -1;
    }
    return fd;
}

quint16 LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    return ntohs(addr.sin_port);
}

// Leaves fd open on failure; Start then closes it through CloseSockets.
bool Listen(int fd, const QString& what, QString& reason) {
    if (listen(fd, 16) == 0) {
        return true;
    }
    reason = QStringLiteral("listen %1: %2").arg(what, QString::fromLocal8Bit(strerror(errno)));
    return false;
}

} // namespace

// Without further setup, a query that is neither *IDN? nor a screen copy command is answered with
// "0".
ClassVXI11Instrument::ClassVXI11Instrument()
    : psIdentity(QStringLiteral("ZELVO,RTB2004,1234567890,01.500")),
      piScreenWidth(ciDefaultScreenWidth), piScreenHeight(ciDefaultScreenHeight),
      pasScreenCopyCommands({QStringLiteral(":DISP:DATA?"), QStringLiteral(":DISPlay:DATA?")}),
      pbaDefaultAnswer("0"), puMaxRecvSize(cuDefaultMaxRecvSize) {}

ClassVXI11Instrument::~ClassVXI11Instrument() {
    // The threads use this object, and destroying a joinable std::thread would end the process, so
    // they must be joined before the members go.
    Stop();
}

bool ClassVXI11Instrument::Start(const StructConfig& config, QString& reason) {
    if (pfRunning.load()) {
        reason = QStringLiteral("the instrument is already running");
        return false;
    }
    // Each start needs a fresh event, because Stop leaves the old one signalled and closes it.
    piStopEvent = eventfd(0, EFD_CLOEXEC);
    if (piStopEvent < 0) {
        reason = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // With fRefuseCore the socket is bound but does not listen: the port stays reserved while
    // clients get their connections refused.
    piCoreSocket = OpenSocket(SOCK_STREAM, config.sAddress, config.iCorePort, reason);
    bool ok = piCoreSocket >= 0 &&
              (config.fRefuseCore || Listen(piCoreSocket, QStringLiteral("core"), reason));
    // A negative iPortmapPort means no port mapper, neither TCP nor UDP.
    if (ok && config.iPortmapPort >= 0) {
        piPortmapTCPSocket = OpenSocket(SOCK_STREAM, config.sAddress, config.iPortmapPort, reason);
        ok = piPortmapTCPSocket >= 0 &&
             Listen(piPortmapTCPSocket, QStringLiteral("port mapper"), reason);
        if (ok) {
            // UDP on the port number that TCP got.
            piPortmapUDPSocket =
                OpenSocket(SOCK_DGRAM, config.sAddress, LocalPort(piPortmapTCPSocket), reason);
            ok = piPortmapUDPSocket >= 0;
        }
    }
    if (!ok) {
        CloseSockets();
        return false;
    }
    // The ports are read back from the sockets because the configured port may be 0. This comes
    // before the threads start, as Perform hands out puCorePort.
    puCorePort = LocalPort(piCoreSocket);
    puPortmapPort = piPortmapTCPSocket >= 0 ? LocalPort(piPortmapTCPSocket) : 0;
    // The first core connection after each start gets number 1. Recorded calls, faults and
    // settings survive a restart.
    piConnectionCount = 0;
    pfRunning = true;
    pthrListener = std::thread(&ClassVXI11Instrument::ListenerThread, this);
    if (piPortmapUDPSocket >= 0) {
        pthrUDP = std::thread(&ClassVXI11Instrument::UDPThread, this);
    }
    return true;
}

void ClassVXI11Instrument::Stop() {
    // The exchange lets just one caller shut down. Another call returns at once, even if the first
    // is still joining threads.
    if (!pfRunning.exchange(false)) {
        return;
    }
    // Every thread polls the event; it stays readable, so one count wakes them all.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(piStopEvent, &one, sizeof one);
    // The listener goes first: once it has ended, no new connection thread can appear after the
    // swap below.
    if (pthrListener.joinable()) {
        pthrListener.join();
    }
    if (pthrUDP.joinable()) {
        pthrUDP.join();
    }
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(pmtxThreads);
        connections.swap(pathrConnections);
    }
    // Joined without pmtxThreads or pmtxState held, since a connection thread takes pmtxState in
    // Answer and DropLinks and would deadlock with this one.
    for (std::thread& thread : connections) {
        thread.join();
    }
    // Only now, as the joined threads were using these descriptors; closed earlier, a number could
    // be reused under them.
    CloseSockets();
    std::lock_guard<std::mutex> lock(pmtxState);
    pmapLinks.clear();
    puLockLid = 0;
}

void ClassVXI11Instrument::CloseSockets() {
    // Resetting to -1 makes a repeated call harmless, and poll ignores negative descriptors.
    for (int* fd : {&piCoreSocket, &piPortmapTCPSocket, &piPortmapUDPSocket, &piStopEvent}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void ClassVXI11Instrument::SetIdentity(const QString& identity) {
    std::lock_guard<std::mutex> lock(pmtxState);
    psIdentity = identity;
}

// Both sides must lie between 1 and ciMaxBitmapSide; otherwise nothing changes.
bool ClassVXI11Instrument::SetScreenCopySize(qint32 width, qint32 height) {
    if (width < 1 || height < 1 || width > ModuleVXI11Answer::ciMaxBitmapSide ||
        height > ModuleVXI11Answer::ciMaxBitmapSide) {
        return false;
    }
    std::lock_guard<std::mutex> lock(pmtxState);
    piScreenWidth = width;
    piScreenHeight = height;
    // Dropping the block makes ScreenCopyBlockLocked build one of the new size when next needed.
    // It also discards a bitmap given to SetScreenCopyBitmap.
    pbaScreenCopyBlock.clear();
    return true;
}

// Stores the bitmap already wrapped as a block; piScreenWidth and piScreenHeight keep their values
// and do not describe it.
void ClassVXI11Instrument::SetScreenCopyBitmap(const QByteArray& bitmap) {
    std::lock_guard<std::mutex> lock(pmtxState);
    pbaScreenCopyBlock = ModuleVXI11Answer::CreateBlock(bitmap);
}

void ClassVXI11Instrument::SetScreenCopyCommands(const QStringList& commands) {
    std::lock_guard<std::mutex> lock(pmtxState);
    pasScreenCopyCommands = commands;
}

// The key is the header that CommandHeader yields, the same form AnswerQuery looks up. A second
// answer for the same header replaces the first.
void ClassVXI11Instrument::SetAnswer(const QString& query, const QByteArray& answer) {
    std::lock_guard<std::mutex> lock(pmtxState);
    pmapAnswers.insert(ModuleVXI11Answer::CommandHeader(query.toUtf8()), answer);
}

void ClassVXI11Instrument::SetDefaultAnswer(const QByteArray& answer) {
    std::lock_guard<std::mutex> lock(pmtxState);
    pbaDefaultAnswer = answer;
}

void ClassVXI11Instrument::SetMaxRecvSize(quint32 maxRecvSize) {
    std::lock_guard<std::mutex> lock(pmtxState);
    puMaxRecvSize = maxRecvSize;
}

// The port is only announced in the CreateLink answer; Start opens no socket for it.
void ClassVXI11Instrument::SetAbortPort(quint32 abortPort) {
    std::lock_guard<std::mutex> lock(pmtxState);
    puAbortPort = abortPort;
}

// Caps the data of each DeviceRead answer, which forces a client to read in several steps; 0 means
// no cap.
void ClassVXI11Instrument::SetReadChunkSize(quint32 size) {
    std::lock_guard<std::mutex> lock(pmtxState);
    puReadChunkSize = size;
}

// A value of 0 or more replaces the real core port in GetPort answers; a negative one restores it.
void ClassVXI11Instrument::SetGetPortAnswer(qint64 port) {
    std::lock_guard<std::mutex> lock(pmtxState);
    piGetPortAnswer = port;
}

// Order matters: TakeFault uses the first entry that fits a call.
void ClassVXI11Instrument::AddFault(const StructFault& fault) {
    std::lock_guard<std::mutex> lock(pmtxState);
    pauFaults.append(fault);
}

void ClassVXI11Instrument::ClearFaults() {
    std::lock_guard<std::mutex> lock(pmtxState);
    pauFaults.clear();
}

QList<ClassVXI11Instrument::StructCall> ClassVXI11Instrument::Calls() const {
    std::lock_guard<std::mutex> lock(pmtxState);
    // A copy of its own, made under the lock: the serving threads go on appending.
    QList<StructCall> calls = pauCalls;
    calls.detach();
    return calls;
}

// Takes no lock itself because Calls() does, and pmtxState can't be locked twice by one thread.
// Only the procedure number is compared, so Null calls to the core channel and to the port mapper
// both come back.
QList<ClassVXI11Instrument::StructCall> ClassVXI11Instrument::Calls(EnumProcedure procedure) const {
    QList<StructCall> calls;
    const QList<StructCall> all = Calls();
    for (const StructCall& call : all) {
        if (call.uProcedure == static_cast<quint32>(procedure)) {
            calls.append(call);
        }
    }
    return calls;
}

void ClassVXI11Instrument::ClearCalls() {
    std::lock_guard<std::mutex> lock(pmtxState);
    pauCalls.clear();
}

// Counts all calls recorded since the last ClearCalls, of either program. A call counts once it is
// recorded, which is before its answer is built or sent. False means the time ran out first.
bool ClassVXI11Instrument::WaitForCalls(qint32 count, qint32 timeoutMs) const {
    std::unique_lock<std::mutex> lock(pmtxState);
    return pcvCalls.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return pauCalls.size() >= count; });
}

QByteArray ClassVXI11Instrument::ScreenCopyBlock() const {
    std::lock_guard<std::mutex> lock(pmtxState);
    return ScreenCopyBlockLocked();
}

// The caller must hold pmtxState, also for as long as it uses the reference, because a setter may
// replace the block. The bitmap is built on first use and then kept.
const QByteArray& ClassVXI11Instrument::ScreenCopyBlockLocked() const {
    if (pbaScreenCopyBlock.isEmpty()) {
        pbaScreenCopyBlock = ModuleVXI11Answer::CreateBlock(
            ModuleVXI11Answer::CreateBitmap(piScreenWidth, piScreenHeight));
    }
    return pbaScreenCopyBlock;
}

// True when the full pause passed, false when the stop event cut it short. Clamping matters
// because poll would take a negative time as "wait forever"; the upper end is one hour.
bool ClassVXI11Instrument::SleepUnlessStopped(qint64 ms) const {
    pollfd fd = {piStopEvent, POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(std::clamp<qint64>(ms, 0, ciMaxPauseMs))) == 0;
}

// Accepts for both TCP sockets and gives each connection its own thread, so a stalled answer on
// one does not hold up the others. Ends on the stop event.
void ClassVXI11Instrument::ListenerThread() {
    for (;;) {
        // Without a port mapper its socket is -1, which poll skips and reports without events.
        pollfd fds[3] = {
            {piStopEvent, POLLIN, 0}, {piCoreSocket, POLLIN, 0}, {piPortmapTCPSocket, POLLIN, 0}};
        const int n = poll(fds, 3, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || fds[0].revents) {
            return;
        }
        for (int i = 1; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN)) {
                continue;
            }
            const int socket = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                continue;
            }
            const int one = 1;
            // Without this, the small pieces that SendRecord writes could be held back and merged,
            // which would blur the splits.
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const bool core = fds[i].fd == piCoreSocket;
            // Only core connections are numbered; port mapper connections share 0, as UDP calls
            // do.
            const qint32 connection = core ? ++piConnectionCount : 0;
            std::lock_guard<std::mutex> lock(pmtxThreads);
            // A thread that has finished stays in the list until Stop joins it.
            pathrConnections.emplace_back(&ClassVXI11Instrument::ConnectionThread, this, socket,
                                          connection, core ? cuProgramCore : cuProgramPortmap);
        }
    }
}

void ClassVXI11Instrument::UDPThread() {
    // Larger than any UDP payload, so no datagram is cut off.
    QByteArray datagram(65536, '\0');
    for (;;) {
        if (WaitFor(piPortmapUDPSocket, POLLIN, piStopEvent) != EnumWait::Ready) {
            return;
        }
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        // Poll can report a datagram that the kernel then drops for a bad checksum; MSG_DONTWAIT
        // keeps the thread from blocking there, out of reach of the stop event.
        const ssize_t n =
            recvfrom(piPortmapUDPSocket, datagram.data(), static_cast<size_t>(datagram.size()),
                     MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n < 0) {
            continue;
        }
        const StructAnswer answer =
            Answer(datagram.left(n), EnumTransport::UDP, 0, cuProgramPortmap);
        if (answer.fSend) {
            sendto(piPortmapUDPSocket, answer.baMessage.constData(),
                   static_cast<size_t>(answer.baMessage.size()), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&sender), senderSize);
            // UDP has no record marks, so DuplicateReply is the only sending fault handled here;
            // those that cut, split or delay a record act in SendRecord alone.
            if (answer.uFault.eFault == EnumFault::DuplicateReply) {
                sendto(piPortmapUDPSocket, answer.baMessage.constData(),
                       static_cast<size_t>(answer.baMessage.size()), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&sender), senderSize);
            }
        }
    }
}

// Handles one record at a time, so the calls of a connection are answered in order. An unanswered
// call does not end the loop; a failed read, a bad record or a false from SendRecord does.
void ClassVXI11Instrument::ConnectionThread(int socket, qint32 connection, quint32 program) {
    QByteArray message;
    while (ReadRecord(socket, piStopEvent, message)) {
        const StructAnswer answer = Answer(message, EnumTransport::TCP, connection, program);
        if (answer.fSend && !SendRecord(socket, answer)) {
            break;
        }
    }
    close(socket);
    // Links belong to their connection. For a port mapper connection the number is 0, which no
    // link carries, so nothing is dropped.
    DropLinks(connection);
}

// Builds the whole record first, with the offsets at which to pause, then writes it piece by
// piece. False tells ConnectionThread to close, because of an error, a stop or a fault that wants
// it.
bool ClassVXI11Instrument::SendRecord(int socket, const StructAnswer& answer) {
    const StructFault& fault = answer.uFault;
    QList<qint64> splitPauses;
    QByteArray record;
    if (fault.eFault == EnumFault::RecordMarkLength) {
        record.resize(4);
        // The mark announces iParameter bytes whatever the message holds: with 100 for a 28-byte
        // answer, the client waits for 72 bytes that do not come.
        qToBigEndian(static_cast<quint32>(fault.iParameter) | ModuleVXI11Wire::cuLastFragment,
                     record.data());
        record.append(answer.baMessage);
    } else if (fault.eFault == EnumFault::Trickle) {
        record = ModuleVXI11Wire::FrameRecord(answer.baMessage, fault.iParameter, false, false,
                                              splitPauses);
        // Each fragment takes its 4-byte mark plus iParameter bytes, so with iParameter 10 the
        // pauses fall at offsets 14, 28, 42 and so on, short of the record's end.
        for (qint64 end = 4 + fault.iParameter; end < record.size(); end += 4 + fault.iParameter) {
            splitPauses.append(end);
        }
    } else if (fault.eFault == EnumFault::Fragments) {
        record = ModuleVXI11Wire::FrameRecord(answer.baMessage, fault.iParameter,
                                              fault.fSplitRecordMarks, fault.fEmptyLastFragment,
                                              splitPauses);
    } else {
        record = ModuleVXI11Wire::FrameRecord(answer.baMessage, 0, false, false, splitPauses);
    }
    // Pieces: (end offset, pause after it in ms).
    QList<std::pair<qint64, qint64>> pieces;
    for (qint64 offset : splitPauses) {
        pieces.append({offset, fault.iSplitPauseMs});
    }
    bool keepOpen = true;
    if (fault.eFault == EnumFault::CloseMidAnswer) {
        // A positive iParameter is the number of record bytes to send, marks included; otherwise
        // half the record goes out.
        const qint64 cut = fault.iParameter > 0 ? qMin<qint64>(fault.iParameter, record.size())
                                                : record.size() / 2;
        record.truncate(cut);
        keepOpen = false;
    } else if (fault.eFault == EnumFault::StallMidAnswer) {
        // Here iParameter is the pause in milliseconds, taken once after half the record.
        pieces.append({record.size() / 2, fault.iParameter});
    } else if (fault.eFault == EnumFault::DuplicateReply) {
        // The copy includes the record marks, so the client sees two complete records with the
        // same XID.
        record += record;
    }
    // The loop below moves forward only, so the offsets must ascend.
    std::sort(pieces.begin(), pieces.end());
    qint64 offset = 0;
    for (const auto& [end, pauseMs] : pieces) {
        // Skips repeated offsets, which would write nothing, and offsets at or past the end. The
        // last write below covers the rest.
        if (end <= offset || end >= record.size()) {
            continue;
        }
        // For a 40-byte record with pauses at 14 and 28, this writes bytes 0 to 13 and 14 to 27,
        // each followed by its pause; bytes 28 to 39 go out after the loop.
        if (!WriteExact(socket, piStopEvent, record.constData() + offset, end - offset) ||
            !SleepUnlessStopped(pauseMs)) {
            return false;
        }
        offset = end;
    }
    // After CloseMidAnswer the result is false even though the write worked, which makes
    // ConnectionThread close the socket.
    return WriteExact(socket, piStopEvent, record.constData() + offset, record.size() - offset) &&
           keepOpen;
}

// Must run under pmtxState, since it counts down the stored faults. An iCount of 0 marks a used-up
// fault, a negative one never runs out, and uProgram 0 fits either program.
ClassVXI11Instrument::StructFault ClassVXI11Instrument::TakeFault(const StructCall& call) {
    for (StructFault& fault : pauFaults) {
        if ((fault.uProgram != 0 && fault.uProgram != call.uProgram) ||
            (fault.eProcedure != EnumProcedure::Any &&
             static_cast<quint32>(fault.eProcedure) != call.uProcedure) ||
            fault.iCount == 0) {
            continue;
        }
        // A skipped call can still get a later fault from the list. With iSkip 2 and iCount 1, the
        // first two matching calls pass and the third is hit.
        if (fault.iSkip > 0) {
            --fault.iSkip;
            continue;
        }
        if (fault.iCount > 0) {
            --fault.iCount;
        }
        return fault;
    }
    return {};
}

// Turns one call message into its reply, for TCP and UDP alike: decode, pick a fault, record the
// call, then build the reply. Runs on the thread of its connection, or on the UDP thread.
ClassVXI11Instrument::StructAnswer ClassVXI11Instrument::Answer(const QByteArray& message,
                                                                EnumTransport transport,
                                                                qint32 connection,
                                                                quint32 program) {
    using ModuleVXI11Wire::EnumDecode;
    StructAnswer answer;
    StructCall call;
    call.eTransport = transport;
    call.iConnection = connection;
    const EnumDecode decode = ModuleVXI11Wire::DecodeCall(message, program, call);
    // Such a message has no reply, is not recorded and uses up no fault.
    if (decode == EnumDecode::NotACall) {
        return answer;
    }
    {
        // Choosing the fault and recording the call under one lock keeps the order of the log the
        // same as the order in which faults were used up.
        std::lock_guard<std::mutex> lock(pmtxState);
        answer.uFault = TakeFault(call);
        call.eFault = answer.uFault.eFault;
        pauCalls.append(call);
    }
    pcvCalls.notify_all();
    const StructFault& fault = answer.uFault;
    // Runs without the lock, so a stalled call does not block other connections or the setters.
    // After a full Stall the call is answered normally; if Stop cuts it short, nothing is sent.
    if (fault.eFault == EnumFault::Silent ||
        (fault.eFault == EnumFault::Stall && !SleepUnlessStopped(fault.iParameter))) {
        return answer;
    }
    const quint32 version = ModuleVXI11Wire::ProgramVersion(program);
    // These three faults replace the reply before Perform is reached, so the call changes no link,
    // lock or buffer. They also win over a decoding error.
    switch (fault.eFault) {
    case EnumFault::Denied:
        answer.baMessage = ModuleVXI11Wire::ReplyDeniedMismatch(call.uXID, 2, 2);
        break;
    case EnumFault::DeniedAuth:
        answer.baMessage =
            ModuleVXI11Wire::ReplyDeniedAuth(call.uXID, static_cast<quint32>(fault.iParameter));
        break;
    case EnumFault::AcceptError:
        answer.baMessage = ModuleVXI11Wire::ReplyAcceptError(
            call.uXID, static_cast<quint32>(fault.iParameter), version, version);
        break;
    default:
        switch (decode) {
        case EnumDecode::RPCMismatch:
            // Lowest and highest RPC version supported, both 2.
            answer.baMessage = ModuleVXI11Wire::ReplyDeniedMismatch(call.uXID, 2, 2);
            break;
        case EnumDecode::ProgramUnavailable:
            answer.baMessage = ModuleVXI11Wire::ReplyAcceptError(
                call.uXID, ModuleVXI11Wire::cuProgramUnavailable, 0, 0);
            break;
        case EnumDecode::VersionMismatch:
            answer.baMessage = ModuleVXI11Wire::ReplyAcceptError(
                call.uXID, ModuleVXI11Wire::cuProgramMismatch, version, version);
            break;
        case EnumDecode::ProcedureUnavailable:
            answer.baMessage = ModuleVXI11Wire::ReplyAcceptError(
                call.uXID, ModuleVXI11Wire::cuProcedureUnavailable, 0, 0);
            break;
        case EnumDecode::GarbageArguments:
            answer.baMessage = ModuleVXI11Wire::ReplyAcceptError(
                call.uXID, ModuleVXI11Wire::cuGarbageArguments, 0, 0);
            break;
        default: {
            // Perform and its helpers read and change links, locks and settings without locking,
            // so the lock is held around the whole call.
            std::lock_guard<std::mutex> lock(pmtxState);
            answer.baMessage = Perform(call, fault);
        }
        }
    }
    // These faults only alter the finished reply; the call itself has already taken effect, for
    // example by creating a link or taking data out of the output.
    if (fault.eFault == EnumFault::WrongXID) {
        // An RPC reply starts with its XID, so this overwrites the first four bytes. The client
        // finds no call of its own that matches.
        qToBigEndian(call.uXID + 1, answer.baMessage.data());
    } else if (fault.eFault == EnumFault::ShortReply) {
        answer.baMessage.chop(qBound<qint64>(0, fault.iParameter, answer.baMessage.size()));
    } else if (fault.eFault == EnumFault::OversizedReply) {
        answer.baMessage.append(qBound<qint64>(0, fault.iParameter, cuMaxReadData), '\0');
    }
    // Reached only when a reply was built; the early returns above leave fSend at its default.
    answer.fSend = true;
    return answer;
}

// Carries out a correctly decoded call and returns the reply. The caller holds pmtxState. With
// VXIError, the core procedures other than Null report iParameter as their error code.
QByteArray ClassVXI11Instrument::Perform(const StructCall& call, const StructFault& fault) {
    using ModuleVXI11Wire::ReplyDeviceError;
    const quint32 xid = call.uXID;
    const bool vxiError = fault.eFault == EnumFault::VXIError;
    const qint32 code = static_cast<qint32>(fault.iParameter);
    if (call.uProgram == cuProgramPortmap) {
        if (call.uProcedure == static_cast<quint32>(EnumProcedure::Null)) {
            return ModuleVXI11Wire::ReplyVoid(xid);
        }
        const bool known = call.uMapProgram == cuProgramCore && call.uMapVersion == 1 &&
                           call.uMapProtocol == cuProtocolTCP;
        const qint64 port = piGetPortAnswer >= 0 ? piGetPortAnswer : puCorePort.load();
        // Port 0 is the port mapper's way to say that a program is not registered. A port from
        // SetGetPortAnswer does not change that for other programs.
        return ModuleVXI11Wire::ReplyGetPort(xid, known ? static_cast<quint32>(port) : 0);
    }
    const auto procedure = static_cast<EnumProcedure>(call.uProcedure);
    if (procedure == EnumProcedure::Null) {
        return ModuleVXI11Wire::ReplyVoid(xid);
    }
    if (procedure == EnumProcedure::CreateLink) {
        if (vxiError) {
            return ModuleVXI11Wire::ReplyCreateLink(xid, code, 0, 0, 0);
        }
        // Any held lock makes this fail at once with 11; there is no waiting for the lock to be
        // released.
        if (call.fLockDevice && puLockLid != 0) {
            return ModuleVXI11Wire::ReplyCreateLink(xid, 11, 0, 0, 0);
        }
        // Neither Start nor Stop resets the counter, so an id from before a restart does not name
        // a new link.
        const quint32 lid = puNextLid++;
        pmapLinks[lid].iConnection = call.iConnection;
        if (call.fLockDevice) {
            puLockLid = lid;
        }
        return ModuleVXI11Wire::ReplyCreateLink(
            xid, 0, lid, puAbortPort,
            fault.eFault == EnumFault::MaxRecvSizeZero ? 0 : puMaxRecvSize);
    }
    const auto found = pmapLinks.find(call.uLid);
    // Decides in this order: the fault's code, 4 for an unknown link, 11 when another link holds
    // the lock. DestroyLink and DeviceUnlock are exempt from the lock test, so a link can be
    // removed while another has the lock. The cases below use found only when error is 0.
    const qint32 error = vxiError                   ? code
                         : found == pmapLinks.end() ? 4
                         : puLockLid != 0 && puLockLid != call.uLid &&
                                 procedure != EnumProcedure::DestroyLink &&
                                 procedure != EnumProcedure::DeviceUnlock
                             ? 11
                             : 0;
    switch (procedure) {
    case EnumProcedure::DeviceWrite:
        if (error != 0) {
            return ModuleVXI11Wire::ReplyDeviceWrite(xid, error, 0);
        }
        found->second.baInput += call.baData;
        // A message may arrive in several writes: "*ID" without the end flag only waits in
        // baInput, and "N?\n" then completes it. Either the flag or a final newline is enough.
        if ((call.uFlags & cuFlagEnd) || found->second.baInput.endsWith('\n')) {
            CompleteMessage(found->second);
        }
        // Reports the bytes of this write, not of the whole message collected so far.
        return ModuleVXI11Wire::ReplyDeviceWrite(xid, 0, static_cast<quint32>(call.baData.size()));
    case EnumProcedure::DeviceRead:
        if (error != 0) {
            return ModuleVXI11Wire::ReplyDeviceRead(xid, error, 0, {});
        }
        return PerformRead(call, fault, found->second);
    case EnumProcedure::DeviceClear:
        if (error == 0) {
            // Drops a half-written message as well as an unread answer; a lock stays as it is.
            found->second.baInput.clear();
            found->second.baOutput.clear();
        }
        return ReplyDeviceError(xid, error);
    case EnumProcedure::DeviceLock:
        if (error == 0) {
            // Locking again from the link that holds the lock succeeds too. Nothing is counted, so
            // one unlock releases it.
            puLockLid = call.uLid;
        }
        return ReplyDeviceError(xid, error);
    case EnumProcedure::DeviceUnlock:
        // Covers both no lock at all and a lock of another link, as the test for 11 leaves
        // DeviceUnlock out.
        if (error == 0 && puLockLid != call.uLid) {
            return ReplyDeviceError(xid, 12);
        }
        if (error == 0) {
            puLockLid = 0;
        }
        return ReplyDeviceError(xid, error);
    case EnumProcedure::DestroyLink:
        if (error == 0) {
            pmapLinks.erase(found);
            // Otherwise the lock would stay with an id that no longer exists and shut out all
            // other links.
            if (puLockLid == call.uLid) {
                puLockLid = 0;
            }
        }
        return ReplyDeviceError(xid, error);
    default:
        return ReplyDeviceError(xid, error);
    }
}

// Moves up to limit bytes from the link's output into the reply. With a 250-byte answer and
// requests of 100, the reads give 100 and 100 bytes with cuReasonReqCnt, then 50 with cuReasonEnd.
QByteArray ClassVXI11Instrument::PerformRead(const StructCall& call, const StructFault& fault,
                                             StructLink& link) {
    const quint32 xid = call.uXID;
    quint32 limit = qMin(call.uRequestSize, cuMaxReadData);
    if (puReadChunkSize > 0) {
        limit = qMin(limit, puReadChunkSize);
    }
    // Returns made-up letters A to Z and never cuReasonEnd, so a client that reads until the end
    // never gets there. The link's real output is not touched.
    if (fault.eFault == EnumFault::EndlessReqCnt) {
        QByteArray data(limit, '\0');
        for (quint32 i = 0; i < limit; ++i) {
            data[i] = static_cast<char>('A' + i % 26);
        }
        return ModuleVXI11Wire::ReplyDeviceRead(xid, 0, cuReasonReqCnt, data);
    }
    if (fault.eFault == EnumFault::ReadBeyondRequest) {
        // Replaces the limit, read chunk size included: a request for 100 with iParameter 20 can
        // return 120 bytes, if the output holds that many. Widening to 64 bits first avoids an
        // overflow.
        limit = static_cast<quint32>(
            qMin<qint64>(qint64{call.uRequestSize} + fault.iParameter, cuMaxReadData));
    }
    // Nothing to read, either because no query came or because the answer was read already. The
    // error comes at once, without waiting.
    if (link.baOutput.isEmpty()) {
        return ModuleVXI11Wire::ReplyDeviceRead(xid, 15, 0, {});
    }
    qsizetype length = qMin<qsizetype>(link.baOutput.size(), limit);
    quint32 reason = 0;
    if (call.uFlags & cuFlagTermChrSet) {
        // Searches only the part that fits this answer. The character itself is included: for
        // "ab;cd" and ';', at is 2 and three bytes are sent.
        const qsizetype at = link.baOutput.left(length).indexOf(static_cast<char>(call.uTermChar));
        if (at >= 0) {
            length = at + 1;
            reason |= cuReasonChr;
        }
    }
    const QByteArray data = link.baOutput.left(length);
    link.baOutput.remove(0, length);
    // Tested after the removal, so cuReasonEnd goes with the last bytes only.
    if (link.baOutput.isEmpty()) {
        reason |= cuReasonEnd;
    }
    // ReadBeyondRequest can exceed the request, hence >=. A read cut short by the chunk size may
    // carry no reason at all, which tells the client to go on reading.
    if (static_cast<quint64>(length) >= call.uRequestSize) {
        reason |= cuReasonReqCnt;
    }
    return ModuleVXI11Wire::ReplyDeviceRead(xid, 0, reason, data);
}

// Runs once a whole message has arrived and prepares the output for later DeviceRead calls.
void ClassVXI11Instrument::CompleteMessage(StructLink& link) {
    const QByteArray message = link.baInput;
    link.baInput.clear();
    // A new program message discards the answer that was not read.
    link.baOutput.clear();
    QList<QByteArray> answers;
    for (const QByteArray& command : ModuleVXI11Answer::SplitMessage(message)) {
        // Commands that are not queries are accepted without any effect, and a message made up of
        // them leaves the output empty.
        if (ModuleVXI11Answer::CommandHeader(command).endsWith('?')) {
            answers.append(AnswerQuery(command));
        }
    }
    if (!answers.isEmpty()) {
        // One line for the whole message: *IDN? together with an unknown query gives
        // "ZELVO,RTB2004,1234567890,01.500;0" and a newline by default.
        link.baOutput = answers.join(';') + '\n';
    }
}

// The first match wins: identity, screen copy commands, set answers, default. So SetAnswer has no
// effect for *IDN? or for a screen copy command.
QByteArray ClassVXI11Instrument::AnswerQuery(const QByteArray& command) const {
    const QByteArray header = ModuleVXI11Answer::CommandHeader(command);
    if (header == "*IDN?") {
        return psIdentity.toUtf8();
    }
    for (const QString& screenCopy : pasScreenCopyCommands) {
        // Both sides pass through CommandHeader, so they are compared in the same form.
        if (ModuleVXI11Answer::CommandHeader(screenCopy.toUtf8()) == header) {
            return ScreenCopyBlockLocked();
        }
    }
    return pmapAnswers.value(header, pbaDefaultAnswer);
}

// Called when a connection ends, so a client that vanished without DestroyLink leaves neither
// links nor a lock behind.
void ClassVXI11Instrument::DropLinks(qint32 connection) {
    std::lock_guard<std::mutex> lock(pmtxState);
    for (auto link = pmapLinks.begin(); link != pmapLinks.end();) {
        if (link->second.iConnection == connection) {
            if (puLockLid == link->first) {
                puLockLid = 0;
            }
            // erase returns the next element; the iterator to the erased one must not be advanced.
            link = pmapLinks.erase(link);
        } else {
            ++link;
        }
    }
}
