// Fuzz target: the RPC record reassembly of the TCP transport, fed by a loopback peer that answers
// the first call with the input bytes; the records it joins go on through the reply checks, and
// each must equal the record that the pure steps join from the same bytes.
// Byte 0 of the input is the size of the pieces the peer sends them in, with a short pause after
// each of the first pieces, so that marks and data also arrive split (0: all at once).
#include "FuzzSupport.h"

#include "lan/ClassSyncTCPDataRPC.h"
#include "lan/ModuleRPC.h"
#include "lan/ModuleRPCRecord.h"
#include "lan/ModuleVXI.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

constexpr qint32 kSendTimeoutMs = 1000;
constexpr qint32 kPeerWaitMs = 2000;
// Calls made on one connection while the replies keep coming whole.
constexpr qint32 kCallsMax = 3;
// Pieces sent with a pause after them; the rest follows at once.
constexpr qint32 kPausedPiecesMax = 16;
constexpr useconds_t kPiecePauseUs = 200;

// The listening loopback socket of the peer, made once; its port in port.
int Listener(quint16& port) {
    static quint16 listenPort = 0;
    static const int socket = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        listenPort = ntohs(address.sin_port);
        return fd;
    }();
    port = listenPort;
    return socket;
}

bool WaitReadable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, kPeerWaitMs) > 0;
}

// Accepts one connection, waits for the first call, writes the whole answer, ends its side and
// drains what the client still writes until it closes.
void Serve(int listener, const QByteArray& answer, qsizetype pieceSize) {
    if (!WaitReadable(listener)) {
        return;
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char buffer[4096];
    if (WaitReadable(fd) && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        qsizetype sent = 0;
        qint32 pieces = 0;
        while (sent < answer.size()) {
            const bool paused = pieceSize > 0 && pieces < kPausedPiecesMax;
            const qsizetype end =
                paused ? std::min(sent + pieceSize, answer.size()) : answer.size();
            while (sent < end) {
                const ssize_t count = ::send(fd, answer.constData() + sent,
                                             static_cast<size_t>(end - sent), MSG_NOSIGNAL);
                if (count <= 0) {
                    sent = answer.size();
                    break;
                }
                sent += count;
            }
            if (paused) {
                ++pieces;
                ::usleep(kPiecePauseUs);
            }
        }
        ::shutdown(fd, SHUT_WR);
    }
    while (WaitReadable(fd) && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    // Closed by a reset, so that no TIME_WAIT entry is left behind per input.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
}

QByteArray Fragment(const QByteArray& data, bool last) {
    return ModuleRPC::CreateDataRPC_RecordMark(data, last);
}

// The rest of an accepted reply after the record mark, as a VXI-11 device_read answer.
QByteArray ReadReplyMessage(const QByteArray& text) {
    ModuleRPC::StructRPCStubMessageReplyAccepted reply;
    reply.xid = 1;
    reply.msgType = static_cast<quint32>(ModuleRPC::EnumRPCType::Reply);
    ModuleVXI::StructVXIDeviceReadResp resp;
    resp.reason = ModuleVXI::kVXIReasonEnd;
    resp.dataLength = static_cast<qint32>(text.size());
    return reply.StringValue(false) + resp.StringValue(false) + text +
           ModuleVXI::FillBytesVXI(text.size());
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    const QByteArray message = ReadReplyMessage("ZELVO,DSA1204,ZV1234567,01.02.03\n");
    const QByteArray whole(1, '\0');
    const QByteArray split(1, '\3');
    return {whole + Fragment(message, true),
            whole + Fragment(message.left(10), false) + Fragment(message.mid(10), true),
            whole + Fragment(QByteArray(), false) + Fragment(message, true) +
                Fragment(message, true),
            whole + Fragment(message, true).left(30),
            split + Fragment(message.left(6), false) + Fragment(message.mid(6), true)};
}

void Run(const QByteArray& data) {
    quint16 port = 0;
    const int listener = Listener(port);
    if (data.isEmpty()) {
        return;
    }
    const QByteArray stream = data.mid(1);
    std::thread peer(Serve, listener, stream, static_cast<quint8>(data.at(0)));
    // Where the next record begins in the stream.
    qint64 offset = 0;
    {
        ClassSyncTCPDataRPC transport;
        transport.SetSocket(StructNetworkInterface{QStringLiteral("lo"),
                                                   QStringLiteral("127.0.0.1"), QString(),
                                                   QStringLiteral("255.0.0.0")},
                            QStringLiteral("127.0.0.1"), port);
        for (qint32 call = 0; call < kCallsMax; ++call) {
            quint32 xid = 0;
            const QByteArray request =
                ModuleVXI::CreateDataRPC_VXIDeviceRead(xid, 1, 1024, 0, 0, 0, 1000);
            std::shared_ptr<QByteArray> reply;
            if (!transport.Send(request, reply, kSendTimeoutMs)) {
                break;
            }
            // A joined record: one mark telling its size and the last fragment, within the bound.
            if (!reply || reply->size() < 4 ||
                reply->size() > ClassSyncTCPDataRPC::ciReplyRecordMax ||
                qFromBigEndian<quint32>(reply->constData()) !=
                    (static_cast<quint32>(reply->size() - 4) | ModuleRPC::kRPCLastFragment)) {
                std::abort();
            }
            ModuleRPC::StructRecordRead state;
            QByteArray joined(ModuleRPC::kRPCRecordMarkSize, '\0');
            ModuleRPC::EnumRecordStep step = ModuleRPC::EnumRecordStep::More;
            offset += ModuleRPC::RecordFeed(state, joined, QByteArrayView(stream).sliced(offset),
                                            ClassSyncTCPDataRPC::ciReplyRecordMax, step);
            if (step != ModuleRPC::EnumRecordStep::Complete) {
                std::abort();
            }
            ModuleRPC::RecordFinish(joined);
            if (joined != *reply) {
                std::abort();
            }
            std::shared_ptr<QByteArray> replyData;
            bool lastFragment = false;
            QString errorText;
            if (ModuleRPC::GetDataRPC_ReplyData(reply, 0, replyData, lastFragment, errorText)) {
                ModuleVXI::EnumVXIErrorCode error = ModuleVXI::EnumVXIErrorCode::NoError;
                std::shared_ptr<QByteArray> answer;
                quint32 reason = 0;
                qint32 length = 0;
                ModuleVXI::GetDataVXI_DeviceRead(replyData, error, answer, reason, length);
            }
        }
    }
    peer.join();
}

} // namespace FuzzSupport
