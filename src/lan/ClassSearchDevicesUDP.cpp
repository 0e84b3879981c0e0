// Broadcast discovery of the VXI-11 instruments on one local network by a portmapper GETPORT.
#include "lan/ClassSearchDevicesUDP.h"

#include "config/ModuleWork.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassTickDeadline.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleString.h"
#include "lan/ModuleRPC.h"

#include <QThread>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace {

// Runs one broadcast discovery from start to end inside Search: SocketConnect opens the socket,
// DatagramSetBroadcast builds the call and yields its XID, SocketWrite sends it, SocketRead
// collects answers until the deadline, and SocketClose ends it. SocketRead takes datagrams one at
// a time from SocketReceive, has DatagramGetBroadcastReply check each, and raises DeviceFound for
// the valid ones before it reads on. The steps share the socket, the chosen interface and the last
// socket error as members, so SocketConnect must have succeeded before the others run. The XID is
// passed along as a value and ties the answers to this call.
const QString ksClass = QStringLiteral("ClassSearchDevicesUDP.");

} // namespace

ClassSearchDevicesUDP::ClassSearchDevicesUDP() {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ClassSearchDevicesUDP::~ClassSearchDevicesUDP() {
    // Covers the socket that SocketConnect leaves open when setting its options or binding fails;
    // after SocketClose the descriptor is -1 and nothing is closed here.
    if (pudpRPC >= 0) {
        close(pudpRPC);
    }
    pcInstanceCounter--;
    InstanceCounterDebugOut();
}

void ClassSearchDevicesUDP::SetDeviceFound(DeviceFoundHandler handler) {
    pdelDeviceFound = std::move(handler);
}

void ClassSearchDevicesUDP::Search(const QString& localIP, qint32 timeoutMs) {
    ModuleLog::Write(QStringLiteral("UDP-Broadcast 'GetPort' für Netzwerk ") + localIP +
                     QStringLiteral(" wird gesendet."));
    psLocalIP = localIP;
    // Without an interface or a bound socket the search ends here, and no handler call tells the
    // caller.
    if (!SocketConnect()) {
        return;
    }
    const quint32 xid = DatagramSetBroadcast(pdgRPC);
    if (SocketWrite(pdgRPC, timeoutMs)) {
        // Answers that arrive during this pause wait in the socket's receive buffer. The read
        // deadline starts after it, so the pause takes nothing from timeoutMs.
        QThread::msleep(ciPauseMs);
        SocketRead(xid, timeoutMs);
    }
    SocketClose();
}

bool ClassSearchDevicesUDP::SocketConnect() {
    if (pudpRPC >= 0) {
        close(pudpRPC);
    }
    pudpRPC = -1;
    // Cleared before the interface lookup, because that failure has no errno: a search that ends
    // there leaves 0, not the code of an earlier one.
    piSocketError = 0;
    pnetiInterface = ModuleNetwork::GetNetworkInterfaceFromIP(psLocalIP);
    quint32 localAddress = 0;
    // The interface's address is needed as a number for bind. When it can't be parsed the
    // interface is dropped as well, so that InterfaceAddress and OnSearchedNetwork treat it as not
    // found.
    if (!pnetiInterface || !ModuleString::ParseIPv4(pnetiInterface->psIPv4, localAddress)) {
        pnetiInterface.reset();
        return false;
    }
    // Non-blocking, so that sendto and recvfrom never wait in the kernel: waiting is left to poll,
    // whose short slices let the loops look at their deadline.
    pudpRPC = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(localAddress);
    // Port 0 lets the system choose a free port. The call leaves from that port, so the answers
    // come back to it.
    local.sin_port = 0;
    // SO_BROADCAST must be set before the send, as the system refuses a broadcast destination on a
    // socket without it. The checks stop at the first failure, so errno belongs to that call.
    if (pudpRPC < 0 || setsockopt(pudpRPC, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        bind(pudpRPC, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved before the message is built, since LocalPort and the logging may change errno.
        piSocketError = errno;
        LogError(QStringLiteral("SocketConnect"),
                 QStringLiteral("Die UDP-Verbindung konnte nicht hergestellt werden: ") +
                     InterfaceAddress() + QStringLiteral(":") + QString::number(LocalPort()) +
                     QStringLiteral(" - Err: ") + QString::number(piSocketError));
        return false;
    }
    return true;
}

quint32 ClassSearchDevicesUDP::DatagramSetBroadcast(StructDatagram& dg) {
    // Starts from an empty datagram, so an interface without a usable broadcast address leaves
    // psAddress empty. SocketWrite takes that as the sign to send nothing.
    dg = StructDatagram();
    if (ModuleString::ParseIPv4(pnetiInterface->psBroadcast, dg.piAddress)) {
        dg.psAddress = ModuleString::IPv4Text(dg.piAddress);
        dg.piPort = ciPortmapPort;
        ModuleLog::Write(QStringLiteral("UDP-Broadcast-Adresse ") + dg.psAddress +
                         QStringLiteral(":") + QString::number(dg.piPort) +
                         QStringLiteral(" für Netzwerk ") + psLocalIP);
    }
    quint32 xid = 0;
    // Built even when there is no destination: it also fills in xid, which SocketRead needs to
    // check the answers.
    dg.pmbData = ModuleRPC::CreateDataRPC_GetPort(xid, false, true);
    return xid;
}

bool ClassSearchDevicesUDP::SocketWrite(const StructDatagram& dg, qint32 timeoutMs) {
    if (dg.psAddress.isEmpty()) {
        // Counts as success so that Search still goes on to the read phase.
        return true; // no broadcast on this interface: nothing to send
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(dg.piAddress);
    destination.sin_port = htons(dg.piPort);
    const QString target = dg.psAddress + QStringLiteral(":") + QString::number(dg.piPort);
    const ClassTickDeadline deadline(timeoutMs);
    for (;;) {
        const ssize_t sent = sendto(
            pudpRPC, dg.pmbData.constData(), static_cast<size_t>(dg.pmbData.size()), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        // A datagram goes out whole or not at all, so the full size is the one good result. Any
        // other count of 0 or more is reported as EMSGSIZE, because errno is not set in that case.
        if (sent == dg.pmbData.size()) {
            return true;
        }
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            piSocketError = sent >= 0 ? EMSGSIZE : errno;
            LogError(QStringLiteral("SocketWrite"),
                     QStringLiteral("Das Datagram konnte nicht gesendet werden: ") + target +
                         QStringLiteral(" - Err: ") + QString::number(piSocketError));
            return false;
        }
        // Reached when the send buffer is full or a signal interrupted the call. The deadline is
        // checked after this wait, so even a timeoutMs of 0 gets one attempt to send.
        pollfd fd = {pudpRPC, POLLOUT, 0};
        poll(&fd, 1, ciPollSliceMs);
        if (deadline.Passed()) {
            LogError(QStringLiteral("SocketWrite"),
                     QStringLiteral("Das Datagram konnte nicht innerhalbs des TimeOuts von ") +
                         QString::number(timeoutMs) +
                         QStringLiteral(" Millisekunden gesendet werden: ") + target +
                         QStringLiteral(" - Err: ") + QString::number(piSocketError));
            return false;
        }
    }
}

bool ClassSearchDevicesUDP::SocketRead(quint32 xid, qint32 timeoutMs) {
    // One record serves all answers; DatagramGetBroadcastReply sets its address, port and local
    // address anew for each valid one. A device that answers twice is reported twice.
    StructDevice device;
    qint32 count = 0;
    bool result = false;
    const ClassTickDeadline deadline(timeoutMs);
    for (;;) {
        if (ModuleWork::pfCloseApp) {
            return false;
        }
        StructDatagram received;
        const EnumReceive state = SocketReceive(received);
        if (state == EnumReceive::Error) {
            LogError(QStringLiteral("SocketRead"),
                     QStringLiteral(
                         "Es ist ein Fehler beim Empfang der Broadcast-Antworten aufgetreten: ") +
                         InterfaceAddress() + QStringLiteral(":") + QString::number(LocalPort()) +
                         QStringLiteral(" - Err: ") + QString::number(piSocketError));
            // Devices reported before the error stay reported, and the result still tells whether
            // a datagram had arrived.
            return result;
        }
        if (state == EnumReceive::Datagram) {
            // Counts every datagram, also those that fail the check below, so the logged number
            // can be higher than the number of devices reported.
            ++count;
            result = true;
            if (DatagramGetBroadcastReply(received, device, xid) && pdelDeviceFound) {
                pdelDeviceFound(*this, device);
            }
        }
        // Checked after each pass, with or without a datagram, so a steady stream of datagrams
        // cannot prolong the read phase.
        if (deadline.Passed()) {
            ModuleLog::Write(count == 1
                                 ? QStringLiteral("Es wurde 1 UDP-Broadcast-Antwort im Netzwerk ") +
                                       InterfaceAddress() + QStringLiteral(" empfangen.")
                                 : QStringLiteral("Es wurden ") + QString::number(count) +
                                       QStringLiteral(" UDP-Broadcast-Antworten im Netzwerk ") +
                                       InterfaceAddress() + QStringLiteral(" empfangen."));
            return result;
        }
    }
}

ClassSearchDevicesUDP::EnumReceive ClassSearchDevicesUDP::SocketReceive(StructDatagram& dg) {
    pollfd fd = {pudpRPC, POLLIN, 0};
    const int ready = poll(&fd, 1, ciPollSliceMs);
    // An interrupted poll is no error: it falls through to the next test and counts as a pass
    // without a datagram.
    if (ready < 0 && errno != EINTR) {
        piSocketError = errno;
        return EnumReceive::Error;
    }
    if (ready <= 0) {
        return EnumReceive::Nothing;
    }
    QByteArray buffer(ciDatagramMax, '\0');
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    // With MSG_TRUNC the call returns the datagram's real length even when the buffer is smaller.
    // For 1500 bytes size is 1500, the buffer holds the first 1024 and pfTruncated is set; without
    // the flag size would be 1024 and the cut would go unnoticed.
    const ssize_t size =
        recvfrom(pudpRPC, buffer.data(), static_cast<size_t>(buffer.size()),
                 MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (size < 0) {
        // The datagram that poll announced can be gone by now, for example dropped for a bad
        // checksum, so this is a pass without a result.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return EnumReceive::Nothing;
        }
        piSocketError = errno;
        return EnumReceive::Error;
    }
    dg.piAddress = sender.sin_family == AF_INET ? ntohl(sender.sin_addr.s_addr) : 0;
    dg.psAddress = sender.sin_family == AF_INET ? ModuleString::IPv4Text(dg.piAddress) : QString();
    dg.piPort = ntohs(sender.sin_port);
    dg.pfTruncated = size > ciDatagramMax;
    buffer.truncate(dg.pfTruncated ? ciDatagramMax : static_cast<qsizetype>(size));
    dg.pmbData = std::move(buffer);
    return EnumReceive::Datagram;
}

bool ClassSearchDevicesUDP::DatagramGetBroadcastReply(const StructDatagram& dg,
                                                      StructDevice& device, quint32 xid) {
    qint32 port = 0;
    bool valid = false;
    // The sender is checked first, so datagrams from outside the network never reach the RPC
    // parser. Each of the first two branches leaves valid false and adds its own debug line before
    // the common error below.
    if (dg.psAddress.isEmpty() || !OnSearchedNetwork(dg.piAddress)) {
        ClassDebug::DebugOut(ksClass +
                                 QStringLiteral("DatagramGetBroadcastReply: Der Absender liegt "
                                                "nicht im durchsuchten Netzwerk: ") +
                                 dg.psAddress,
                             EnumDebug::Err, piInstanceID);
    } else if (dg.pfTruncated) {
        ClassDebug::DebugOut(ksClass +
                                 QStringLiteral("DatagramGetBroadcastReply: Das Datagram ist "
                                                "größer als ") +
                                 QString::number(ciDatagramMax) + QStringLiteral(" Bytes."),
                             EnumDebug::Err, piInstanceID);
    } else {
        valid = ModuleRPC::GetDataRPC_ReplyGetPort(std::make_shared<QByteArray>(dg.pmbData), xid,
                                                   port, false);
    }
    if (!valid) {
        LogError(QStringLiteral("DatagramGetBroadcastReply"),
                 QStringLiteral("Das empfangene Datagram von ") + dg.psAddress +
                     QStringLiteral(" ist nicht gültig."));
        return false;
    }
    // The record is written only after every check has passed; an invalid datagram leaves it as it
    // was.
    device.sIP(dg.psAddress);
    device.iPort = port;
    device.sLocalIP(psLocalIP);
    return true;
}

bool ClassSearchDevicesUDP::SocketClose() {
    // Taken before the close, because the local port can't be asked from a closed descriptor.
    const QString local = InterfaceAddress() + QStringLiteral(":") + QString::number(LocalPort());
    const int socketToClose = pudpRPC;
    // Cleared before the close, so that whatever close returns the destructor does not close the
    // same number again, which by then may belong to another open file.
    pudpRPC = -1;
    if (close(socketToClose) == 0) {
        return true;
    }
    piSocketError = errno;
    LogError(QStringLiteral("SocketClose"),
             QStringLiteral("Die UDP-Verbindung konnte nicht beendet werden: ") + local +
                 QStringLiteral(" - Err: ") + QString::number(piSocketError));
    return false;
}

bool ClassSearchDevicesUDP::OnSearchedNetwork(quint32 address) const {
    quint32 local = 0;
    quint32 mask = 0;
    return pnetiInterface && ModuleString::ParseIPv4(pnetiInterface->psIPv4, local) &&
           ModuleString::ParseIPv4(pnetiInterface->psNetmask, mask) &&
           (address & mask) == (local & mask);
}

QString ClassSearchDevicesUDP::InterfaceAddress() const {
    return pnetiInterface ? pnetiInterface->psIPv4 : QString();
}

qint32 ClassSearchDevicesUDP::LocalPort() const {
    return ModuleNetwork::LocalPort(pudpRPC);
}

void ClassSearchDevicesUDP::LogError(const QString& method, const QString& text) const {
    ModuleLog::Error(text);
    ClassDebug::DebugOut(ksClass + method + QStringLiteral(": ") + text, EnumDebug::Err,
                         piInstanceID);
}
