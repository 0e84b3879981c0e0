// The local network interfaces: lookup by address and the list of local addresses.
#include "foundation/ModuleNetwork.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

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
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) {
                continue;
            }
            hasIPv4 = true;
            const QHostAddress broadcast = entry.broadcast();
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

QList<StructNetworkInterface> InterfaceList() {
    return pdelInterfaceList ? pdelInterfaceList() : SystemInterfaceList();
}

std::optional<StructNetworkInterface> GetNetworkInterfaceFromIP(const QString& ip) {
    const QList<StructNetworkInterface> interfaces = InterfaceList();
    for (const StructNetworkInterface& networkInterface : interfaces) {
        if (networkInterface.psIPv4.compare(ip, Qt::CaseInsensitive) == 0) {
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

} // namespace ModuleNetwork
