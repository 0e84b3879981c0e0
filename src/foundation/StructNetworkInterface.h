// One local network interface with one IPv4 address, as the LAN code binds and broadcasts on it.
#pragma once

#include <QString>

// The address texts are dotted IPv4 ("192.168.1.10"). An interface without an IPv4 address has
// psIPv4 and psNetmask "0.0.0.0". psBroadcast is the directed broadcast address of the
// interface's network, or "" when the interface cannot broadcast (loopback, point-to-point, no
// address). To bind a socket, use QHostAddress(psIPv4).
struct StructNetworkInterface {
    QString psName;      // the system's name of the interface, e.g. "eth0"
    QString psIPv4;      // the interface's IPv4 address
    QString psBroadcast; // the broadcast address of its network, or ""
    QString psNetmask;   // the network mask, e.g. "255.255.255.0"

    bool operator==(const StructNetworkInterface&) const = default;
};
