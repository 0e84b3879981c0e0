// The local network interfaces: lookup by address and the list of local addresses; the local port
// of a socket.
#pragma once

#include "foundation/StructNetworkInterface.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ModuleNetwork {

// The text of an interface that has no IPv4 address.
inline const QString csNoAddress = QStringLiteral("0.0.0.0");

using InterfaceListProvider = std::function<QList<StructNetworkInterface>()>;

// Where the interface list comes from; empty means the system's. Tests replace it before any
// worker thread runs and restore it afterwards.
inline InterfaceListProvider pdelInterfaceList;

// Replaces the source of the interface list; an empty provider restores the system's.
void SetInterfaceListProvider(InterfaceListProvider provider);

// The system's interfaces in its order: one entry per IPv4 address of an interface, and one
// entry with csNoAddress for an interface without an IPv4 address.
QList<StructNetworkInterface> SystemInterfaceList();

// The current interface list (from the provider, or the system's).
QList<StructNetworkInterface> InterfaceList();

// The first interface whose address is ip, read as ModuleString::ParseIPv4 reads it (so
// "010.001.002.003" is 10.1.2.3), or nothing; a text that is no such address finds nothing.
std::optional<StructNetworkInterface> GetNetworkInterfaceFromIP(const QString& ip);

// all true: list becomes the addresses of every interface, one entry each. all false: the
// addresses other than csNoAddress are appended to list. Returns the entries in list afterwards.
qint32 GetNetworkInterfaceAllIPs(QStringList& list, bool all);

// The local port an IPv4 socket is bound to; 0 for no socket (below 0) or one without a port.
qint32 LocalPort(int socket);

} // namespace ModuleNetwork
