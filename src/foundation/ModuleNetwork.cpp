// The local network interfaces: lookup by address and the list of local addresses; the local port
// of a socket.
#include "foundation/ModuleNetwork.h"

#include "foundation/ModuleString.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

namespace ModuleNetwork {

void SetInterfaceListProvider(InterfaceListProvider provider) {
    pdelInterfaceList = std::move(provider);
}

QList<StructNetworkInterface> SystemInterfaceList() {
    QList<StructNetworkInterface> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const bool canBroadcast =
            networkInterface.flags().testFlag(QNetworkInterface::CanBroadcast);
        bool hasIPv4 = false;
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            // Other protocols, such as IPv6, are skipped without setting hasIPv4, so an interface
            // with only IPv6 addresses still gets its placeholder entry below.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) {
                continue;
            }
            hasIPv4 = true;
            const QHostAddress broadcast = entry.broadcast();
            // An interface with two IPv4 addresses gives two entries of the same name. The
            // broadcast text stays empty if the interface cannot broadcast or the entry names no
            // broadcast address.
            result.append({networkInterface.name(), entry.ip().toString(),
                           canBroadcast && !broadcast.isNull() ? broadcast.toString() : QString(),
                           entry.netmask().toString()});
        }
        if (!hasIPv4) {
            result.append({networkInterface.name(), csNoAddress, QString(), csNoAddress});
        }
    }
    return result;
}

// Nothing is cached: each call asks the provider or the system again, so results follow interfaces
// that come and go.
QList<StructNetworkInterface> InterfaceList() {
    return pdelInterfaceList ? pdelInterfaceList() : SystemInterfaceList();
}

std::optional<StructNetworkInterface> GetNetworkInterfaceFromIP(const QString& ip) {
    quint32 wanted = 0;
    if (!ModuleString::ParseIPv4(ip, wanted)) {
        return std::nullopt;
    }
    // Compares numbers, not texts, so different spellings of one address match. The result is a
    // copy and outlives this list.
    const QList<StructNetworkInterface> interfaces = InterfaceList();
    for (const StructNetworkInterface& networkInterface : interfaces) {
        quint32 address = 0;
        // An entry whose own address does not parse is passed over instead of ending the search.
        if (ModuleString::ParseIPv4(networkInterface.psIPv4, address) && address == wanted) {
            return networkInterface;
        }
    }
    return std::nullopt;
}

qint32 GetNetworkInterfaceAllIPs(QStringList& list, bool all) {
    const QList<StructNetworkInterface> interfaces = InterfaceList();
    if (all) {
        list.clear();
    }
    for (const StructNetworkInterface& networkInterface : interfaces) {
        if (all || networkInterface.psIPv4 != csNoAddress) {
            list.append(networkInterface.psIPv4);
        }
    }
    return static_cast<qint32>(list.size());
}

qint32 LocalPort(int socket) {
    sockaddr_in local{};
    // getsockname reads the buffer's size from here and writes the address's true length back, so
    // it must be set before the call.
    socklen_t size = sizeof local;
    // The order matters: a negative socket never reaches the call, and the family is read only
    // after it succeeded. A longer IPv6 address is cut to the buffer, but its family still arrives
    // and gives 0.
    if (socket < 0 || ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET) {
        return 0;
    }
    // The port is stored in network byte order; without ntohs, port 80 would read as 20480 on a
    // little-endian machine. An unbound IPv4 socket reports port 0, which passes through
    // unchanged.
    return ntohs(local.sin_port);
}

} // namespace ModuleNetwork
