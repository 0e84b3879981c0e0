// Blocking TCP client that carries one ONC RPC record per call, with record marking.
#include "lan/ClassSyncTCPDataRPC.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassTickDeadline.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr quint32 cuLastFragment = 0x80000000u;
constexpr qint32 ciMarkSize = 4;
// Most bytes taken from the socket in one read.
constexpr qint64 ciReadSlice = 256 * 1024;
// The error code shown when the peer closed the connection during a read.
constexpr int ciErrorClosedByPeer = ECONNRESET;

bool ParseIPv4(const QString& text, in_addr& address) {
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

} // namespace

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

void ClassSyncTCPDataRPC::SetSocket(const std::optional<StructNetworkInterface>& networkInterface,
                                    const QString& ip, qint32 port) {
    SetInterface(networkInterface);
    SetIPAddress(ip);
    SetPort(port);
}

bool ClassSyncTCPDataRPC::Send(const QByteArray& request, std::shared_ptr<QByteArray>& reply,
                               qint32 timeoutMs) {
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
    in_addr remote{};
    in_addr local{};
    if (!pnetiInterface || psIPAddress.isEmpty() || piPort < 1 || piPort > 65535 ||
        !ParseIPv4(psIPAddress, remote) || !ParseIPv4(pnetiInterface->psIPv4, local)) {
        ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung "
                                            "wurde nicht hergestellt, die Verbindungsdaten sind "
                                            "ungültig."),
                             EnumDebug::Err, piInstanceID);
        return false;
    }
    Close();
    piSocketError = 0;
    const QString errorText =
        QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung "
                       "konnte nicht hergestellt werden - von ");
    piSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (piSocket < 0) {
        piSocketError = errno;
        ClassDebug::DebugOut(errorText + ConnectionTail(), EnumDebug::Err, piInstanceID);
        return false;
    }
    // Call records are small and answered one by one: send each at once.
    const int noDelay = 1;
    ::setsockopt(piSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

    sockaddr_in localAddress{};
    localAddress.sin_family = AF_INET;
    localAddress.sin_addr = local;
    sockaddr_in remoteAddress{};
    remoteAddress.sin_family = AF_INET;
    remoteAddress.sin_addr = remote;
    remoteAddress.sin_port = htons(static_cast<quint16>(piPort));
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

bool ClassSyncTCPDataRPC::SocketWrite(const QByteArray& request, qint32 timeoutMs) {
    const ClassTickDeadline deadline(timeoutMs);
    qint64 written = 0;
    while (written < request.size()) {
        const ssize_t count = ::send(piSocket, request.constData() + written,
                                     static_cast<size_t>(request.size() - written), MSG_NOSIGNAL);
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            piSocketError = errno;
            ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketWrite: Die RPC-Daten "
                                                "konnten nicht gesendet werden an ") +
                                     WriteTail(),
                                 EnumDebug::Err, piInstanceID);
            return false;
        }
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

bool ClassSyncTCPDataRPC::SocketRead(std::shared_ptr<QByteArray>& reply, qint32 timeoutMs) {
    ClassTickDeadline deadline(timeoutMs);
    reply = std::make_shared<QByteArray>();
    QByteArray& buffer = *reply;
    buffer.reserve(ciReplyBufferStep);

    uchar mark[ciMarkSize] = {};
    qint32 markHeld = 0;
    // Length of the current fragment's data once its mark is complete, -1 before.
    qint64 fragmentLength = -1;
    qint64 fragmentHeld = 0;
    bool lastFragment = false;
    bool firstFragment = true;
    // Bytes of the record so far, marks included; bounded before anything is stored.
    qint64 recordSize = 0;

    for (;;) {
        if (ModuleWork::pfCloseApp || ModuleWork::pfCancelTransfer) {
            return false;
        }

        ssize_t count = 0;
        if (fragmentLength < 0) {
            count =
                ::recv(piSocket, mark + markHeld, static_cast<size_t>(ciMarkSize - markHeld), 0);
            if (count > 0) {
                markHeld += static_cast<qint32>(count);
                if (markHeld == ciMarkSize) {
                    const quint32 value = qFromBigEndian<quint32>(mark);
                    lastFragment = (value & cuLastFragment) != 0;
                    fragmentLength = value & ~cuLastFragment;
                    fragmentHeld = 0;
                    recordSize += ciMarkSize + fragmentLength;
                    if (recordSize > ciReplyRecordMax) {
                        ClassDebug::DebugOut(
                            QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Die Antwort ist mit %1 "
                                           "Bytes größer als die erlaubten %2 Bytes.")
                                .arg(recordSize)
                                .arg(ciReplyRecordMax),
                            EnumDebug::Err, piInstanceID);
                        return false;
                    }
                    if (firstFragment) {
                        buffer.append(reinterpret_cast<const char*>(mark), ciMarkSize);
                    }
                }
            }
        } else if (fragmentHeld < fragmentLength) {
            const qint64 want = std::min(fragmentLength - fragmentHeld, ciReadSlice);
            const qint64 stored = buffer.size();
            if (buffer.capacity() < stored + want) {
                buffer.reserve(std::max(stored + want, buffer.capacity() * 2));
            }
            buffer.resize(stored + want);
            count = ::recv(piSocket, buffer.data() + stored, static_cast<size_t>(want), 0);
            buffer.resize(stored + std::max<ssize_t>(count, 0));
            if (count > 0) {
                fragmentHeld += count;
            }
        }

        if (count == 0 && (fragmentLength < 0 || fragmentHeld < fragmentLength)) {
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

        if (fragmentLength >= 0 && fragmentHeld == fragmentLength) {
            if (lastFragment) {
                qToBigEndian<quint32>(static_cast<quint32>(buffer.size() - ciMarkSize) |
                                          cuLastFragment,
                                      buffer.data());
                return true;
            }
            deadline.Restart();
            firstFragment = false;
            markHeld = 0;
            fragmentLength = -1;
            continue;
        }
        if (count > 0) {
            continue;
        }
        if (deadline.Passed()) {
            ClassDebug::DebugOut(QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der "
                                                "Antwort wurde nach %1 Millisekunden beendet.")
                                     .arg(timeoutMs),
                                 EnumDebug::Err, piInstanceID);
            return false;
        }
        PollSocket(POLLIN);
    }
}

void ClassSyncTCPDataRPC::PollSocket(short events) const {
    pollfd entry{piSocket, events, 0};
    ::poll(&entry, 1, ciPollSliceMs);
}

qint32 ClassSyncTCPDataRPC::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (piSocket < 0 ||
        ::getsockname(piSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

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
