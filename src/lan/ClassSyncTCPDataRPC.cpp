// Blocking TCP client that carries one ONC RPC record per call, with record marking.
#include "lan/ClassSyncTCPDataRPC.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassTickDeadline.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"
#include "lan/ModuleRPC.h"
#include "lan/ModuleRPCRecord.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Most bytes taken from the socket in one read.
constexpr qint64 ciReadSlice = 256 * 1024;
// The error code shown when the peer closed the connection during a read.
constexpr int ciErrorClosedByPeer = ECONNRESET;

} // namespace

// The live count falls again in the destructor, the other counter only rises, so no two objects
// share an instance number. No socket is opened before the first Send.
ClassSyncTCPDataRPC::ClassSyncTCPDataRPC() {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ClassSyncTCPDataRPC::~ClassSyncTCPDataRPC() {
    pcInstanceCounter--;
    Close();
}

void ClassSyncTCPDataRPC::SetIPAddress(const QString& ip) {
    psIPAddress = ip.trimmed();
}

void ClassSyncTCPDataRPC::SetPort(qint32 port) {
    piPort = port;
}

void ClassSyncTCPDataRPC::SetInterface(
    const std::optional<StructNetworkInterface>& networkInterface) {
    pnetiInterface = networkInterface;
}

// A bound above ciReplyRecordMax has no effect: the smaller value is kept. SocketRead applies it
// both to the marks and to the growth of the buffer.
void ClassSyncTCPDataRPC::SetReplyRecordMax(qint64 recordMax) {
    piReplyRecordMax = std::min(recordMax, ciReplyRecordMax);
}

// A new target counts from the next connect on. Send goes on using a connection that is already
// open, so call Close first to move to another instrument.
void ClassSyncTCPDataRPC::SetSocket(const std::optional<StructNetworkInterface>& networkInterface,
                                    const QString& ip, qint32 port) {
    SetInterface(networkInterface);
    SetIPAddress(ip);
    SetPort(port);
}

// A successful call leaves the connection open for the next one. After a failed connect
// pfIsConnected stays false, so the next Send tries again from the start.
bool ClassSyncTCPDataRPC::Send(const QByteArray& request, std::shared_ptr<QByteArray>& reply,
                               qint32 timeoutMs) {
    pfReplyTooLarge = false;
    if (!pfIsConnected) {
        pfIsConnected = SocketConnect(timeoutMs);
    }
    if (!pfIsConnected) {
        return false;
    }
    if (!SocketWrite(request, timeoutMs)) {
        Close();
        return false;
    }
    if (!SocketRead(reply, timeoutMs)) {
        Close();
        return false;
    }
    return true;
}

void ClassSyncTCPDataRPC::Close() {
    // close() hands the connection to the system, which ends it in the background: nothing to
    // wait for here.
    if (piSocket >= 0) {
        ::close(piSocket);
        piSocket = -1;
    }
    pfIsConnected = false;
}

bool ClassSyncTCPDataRPC::SocketConnect(qint32 timeoutMs) {
    quint32 remote = 0;
    quint32 local = 0;
    // The order matters: the interface is tested first because the last condition dereferences it.
    // The parsed addresses are in host byte order, hence the htonl calls below.
    if (!pnetiInterface || psIPAddress.isEmpty() || piPort < 1 ||
        piPort > ModuleNumber::ciPortMax || !ModuleString::ParseIPv4(psIPAddress, remote) ||
        !ModuleString::ParseIPv4(pnetiInterface->psIPv4, local)) {
        ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung "
                                            "wurde nicht hergestellt, die Verbindungsdaten sind "
                                            "ungültig."),
                             EnumDebug::Err, piInstanceID);
        return false;
    }
    // A failed earlier attempt can leave its descriptor in piSocket. Without this close it would
    // leak when the new one is stored.
    Close();
    // SocketRead takes any value other than 0 as a failure of its current pass, so an error left
    // from an earlier connection would make the first read on the new one fail.
    piSocketError = 0;
    const QString errorText =
        QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung "
                       "konnte nicht hergestellt werden - von ");
    // Non-blocking, so that connect, send and recv return at once and the waiting is done in
    // poll() with a bounded slice. SOCK_CLOEXEC keeps the descriptor out of programs started by
    // this process.
    piSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (piSocket < 0) {
        piSocketError = errno;
        ClassDebug::DebugOut(errorText + ConnectionTail(), EnumDebug::Err, piInstanceID);
        return false;
    }
    // Call records are small and answered one by one: send each at once.
    const int noDelay = 1;
    ::setsockopt(piSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

    // Only the address is set: the port stays 0, which lets the system pick a free local port.
    // Binding makes the connection start from the chosen interface's address.
    sockaddr_in localAddress{};
    localAddress.sin_family = AF_INET;
    localAddress.sin_addr.s_addr = htonl(local);
    sockaddr_in remoteAddress{};
    remoteAddress.sin_family = AF_INET;
    remoteAddress.sin_addr.s_addr = htonl(remote);
    remoteAddress.sin_port = htons(static_cast<quint16>(piPort));
    // A non-blocking connect normally returns with EINPROGRESS, which means under way and not
    // failed; the loop below fetches the outcome. bind has to come first, as connect would
    // otherwise choose the local address itself.
    if (::bind(piSocket, reinterpret_cast<const sockaddr*>(&localAddress), sizeof(localAddress)) !=
            0 ||
        (::connect(piSocket, reinterpret_cast<const sockaddr*>(&remoteAddress),
                   sizeof(remoteAddress)) != 0 &&
         errno != EINPROGRESS)) {
        piSocketError = errno;
        ClassDebug::DebugOut(errorText + ConnectionTail(), EnumDebug::Err, piInstanceID);
        return false;
    }

    const ClassTickDeadline deadline(timeoutMs);
    for (;;) {
        pollfd entry{piSocket, POLLOUT, 0};
        // A ready socket only says that the attempt has ended, not how. SO_ERROR tells: 0 is a
        // connection, anything else the reason of the failure. A poll() that is interrupted or
        // runs out just leads to the deadline check and another pass.
        if (::poll(&entry, 1, ciPollSliceMs) > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            ::getsockopt(piSocket, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                piSocketError = error;
                ClassDebug::DebugOut(errorText + ConnectionTail(), EnumDebug::Err, piInstanceID);
                return false;
            }
            return true;
        }
        if (deadline.Passed()) {
            ClassDebug::DebugOut(
                QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung konnte nicht "
                               "innerhalb des TimeOuts von %1 Millisekunden hergestellt werden - "
                               "von ")
                        .arg(timeoutMs) +
                    ConnectionTail(),
                EnumDebug::Err, piInstanceID);
            return false;
        }
    }
}

// send may take only part of the data, so written marks where the next pass goes on: of 100 bytes
// with 60 taken, the next call offers the 40 from offset 60.
bool ClassSyncTCPDataRPC::SocketWrite(const QByteArray& request, qint32 timeoutMs) {
    const ClassTickDeadline deadline(timeoutMs);
    qint64 written = 0;
    while (written < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t count = ::send(piSocket, request.constData() + written,
                                     static_cast<size_t>(request.size() - written), MSG_NOSIGNAL);
        if (count > 0) {
            written += count;
            continue;
        }
        // A full send buffer (EAGAIN, EWOULDBLOCK) or an interrupted call (EINTR) is no failure:
        // the bytes are offered again after the wait.
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            piSocketError = errno;
            ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketWrite: Die RPC-Daten "
                                                "konnten nicht gesendet werden an ") +
                                     WriteTail(),
                                 EnumDebug::Err, piInstanceID);
            return false;
        }
        // Reached only when a pass sent nothing. While the socket keeps taking bytes, the loop
        // goes on without looking at the deadline.
        if (deadline.Passed()) {
            ClassDebug::DebugOut(
                QStringLiteral("ClassSyncTCPDataRPC.SocketWrite: Die RPC-Daten konnten nicht "
                               "innerhalbs des TimeOuts von %1 Sekunden gesendet werden an ")
                        .arg(deadline.Seconds()) +
                    WriteTail(),
                EnumDebug::Err, piInstanceID);
            return false;
        }
        PollSocket(POLLOUT);
    }
    return true;
}

// Each pass receives either a piece of a fragment mark, into the local array, or a piece of
// fragment data, straight into the reply buffer. The fragments are thus joined without their marks
// between them, and state carries the position in the record from pass to pass. On failure reply
// may hold a partial record and must not be used.
bool ClassSyncTCPDataRPC::SocketRead(std::shared_ptr<QByteArray>& reply, qint32 timeoutMs) {
    // The time-out bounds the whole record, however its fragments come.
    const ClassTickDeadline deadline(timeoutMs);
    reply = std::make_shared<QByteArray>();
    // Only the mark's room until data arrive: the buffer grows with them, so a device_read reply
    // takes one allocation of its own size and no room made before it is copied.
    QByteArray& buffer = *reply;
    buffer.resize(ModuleRPC::kRPCRecordMarkSize);
    ModuleRPC::StructRecordRead state;
    char mark[ModuleRPC::kRPCRecordMarkSize];

    for (;;) {
        // Tested in every pass, with at most one poll slice of sleep between two tests. The
        // caller, Send, then closes the connection, so the abandoned reply cannot reach a later
        // call.
        if (ModuleWork::pfCloseApp || ModuleWork::pfCancelTransfer) {
            return false;
        }
        const bool inMark = ModuleRPC::RecordInMark(state);
        // The slice limit brings the loop back to the cancel test during a long fragment. With
        // full reads, 600000 bytes come as 262144, 262144 and 75712.
        const qint64 want = std::min(ModuleRPC::RecordBytesWanted(state), ciReadSlice);
        const qint64 stored = buffer.size();
        char* target = mark;
        if (!inMark) {
            // The step is the larger of ciReplyBufferStep and the present capacity: at a capacity
            // of 50000 it is 120000, at 300000 it is 300000, which doubles the buffer. This keeps
            // the number of copies low for long answers.
            buffer.reserve(ModuleRPC::GrownCapacity(
                buffer.capacity(), stored + want,
                std::max<qint64>(ciReplyBufferStep, buffer.capacity()), piReplyRecordMax));
            buffer.resize(stored + want);
            // Taken only after reserve and resize, since either may move the buffer.
            target = buffer.data() + stored;
        }
        const ssize_t count = ::recv(piSocket, target, static_cast<size_t>(want), 0);
        if (!inMark) {
            // Cuts the buffer back to what really came: with 4 bytes stored, 1000 wanted and 300
            // received, it ends at 304. A count of -1 adds nothing, so the stored data stay intact
            // for the next pass.
            buffer.resize(stored + std::max<ssize_t>(count, 0));
        }

        // A count of 0 means that the peer has closed its side with the record still incomplete.
        // recv sets no errno for this, so a fixed code stands in.
        if (count == 0) {
            piSocketError = ciErrorClosedByPeer;
        } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            piSocketError = errno;
        }
        if (piSocketError != 0) {
            ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Es ist ein Fehler "
                                                "beim Empfang der Antwort aufgetreten - Err: %1")
                                     .arg(piSocketError),
                                 EnumDebug::Err, piInstanceID);
            return false;
        }
        if (count > 0) {
            // The state advances by count, not by want, because recv may deliver less than was
            // asked for, even within a mark. The size bound is applied when a mark is taken, so an
            // oversized fragment is refused before its data are read.
            const ModuleRPC::EnumRecordStep step =
                inMark ? ModuleRPC::RecordTakeMark(state, mark, count, piReplyRecordMax)
                       : ModuleRPC::RecordTakeData(state, count);
            if (step == ModuleRPC::EnumRecordStep::TooLarge) {
                pfReplyTooLarge = true;
                ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Die Antwort "
                                                    "ist mit %1 Bytes größer als die erlaubten %2 "
                                                    "Bytes.")
                                         .arg(state.iRecordSize)
                                         .arg(piReplyRecordMax),
                                     EnumDebug::Err, piInstanceID);
                return false;
            }
            if (step == ModuleRPC::EnumRecordStep::Complete) {
                // Puts one mark for the joined data into the room kept at the front of the buffer.
                ModuleRPC::RecordFinish(buffer);
                return true;
            }
        }
        // Also tested after a pass that received data, so a peer that sends a few bytes at a time
        // cannot stretch the wait. A record completed in this pass has already returned as a
        // success.
        if (deadline.Passed()) {
            ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der "
                                                "Antwort wurde nach %1 Millisekunden beendet.")
                                     .arg(timeoutMs),
                                 EnumDebug::Err, piInstanceID);
            return false;
        }
        // After received data the next recv is tried at once, as more may be waiting; sleeping
        // makes sense only when there was nothing to take.
        if (count < 0) {
            PollSocket(POLLIN);
        }
    }
}

// The result of poll() is not needed: the caller repeats its send or recv, which shows both
// readiness and errors.
void ClassSyncTCPDataRPC::PollSocket(short events) const {
    pollfd entry{piSocket, events, 0};
    ::poll(&entry, 1, ciPollSliceMs);
}

qint32 ClassSyncTCPDataRPC::LocalPort() const {
    return ModuleNetwork::LocalPort(piSocket);
}

// The local port is asked from the open socket, so the text has to be built before Close.
QString ClassSyncTCPDataRPC::ConnectionTail() const {
    return QStringLiteral("%1:%2 zu %3:%4 - Err: %5")
        .arg(pnetiInterface ? pnetiInterface->psIPv4 : QString())
        .arg(LocalPort())
        .arg(psIPAddress)
        .arg(piPort)
        .arg(piSocketError);
}

QString ClassSyncTCPDataRPC::WriteTail() const {
    return QStringLiteral("%1:%2 - Err: %3").arg(psIPAddress).arg(piPort).arg(piSocketError);
}
