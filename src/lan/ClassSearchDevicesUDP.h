// Broadcast discovery of the VXI-11 instruments on one local network by a portmapper GETPORT.
#pragma once

#include "config/StructDevice.h"
#include "foundation/StructNetworkInterface.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// One object serves one search. Search binds a UDP socket to the address of the local interface,
// sends one GETPORT call for the VXI-11 core program to the interface's broadcast address, port
// 111, and reads every datagram that arrives within the time-out. A datagram is a valid answer
// only when it comes from an address on the searched network and passes the GETPORT reply check
// (the XID of our call, an accepted and successful reply, a port in 1..65535); DeviceFound is
// raised for each valid answer, on the thread that runs Search. An interface without a broadcast
// address (loopback) is read from without sending. Every wait sleeps in poll() for at most
// ciPollSliceMs, so the quit flag ends the read phase at once and a quiet network costs no CPU.
class ClassSearchDevicesUDP {
public:
    using DeviceFoundHandler =
        std::function<void(ClassSearchDevicesUDP& sender, const StructDevice& device)>;

    // The portmapper port that the broadcast goes to.
    static constexpr quint16 ciPortmapPort = 111;
    // Pause between sending and reading.
    static constexpr qint32 ciPauseMs = 10;
    // Longest sleep of one pass of a wait.
    static constexpr qint32 ciPollSliceMs = 10;
    // Largest datagram taken as an answer; a GETPORT reply has 28 bytes.
    static constexpr qint32 ciDatagramMax = 1024;

    ClassSearchDevicesUDP();
    ~ClassSearchDevicesUDP();
    ClassSearchDevicesUDP(const ClassSearchDevicesUDP&) = delete;
    ClassSearchDevicesUDP& operator=(const ClassSearchDevicesUDP&) = delete;

    // Binds DeviceFound; an empty handler unbinds it. Not while Search runs.
    void SetDeviceFound(DeviceFoundHandler handler);

    // One complete discovery on the network of the local interface that owns localIP; returns
    // when the read phase of timeoutMs and the close are over.
    void Search(const QString& localIP, qint32 timeoutMs);

private:
    // A datagram to send (destination) or one received (sender).
    struct StructDatagram {
        QString psAddress;
        quint32 piAddress = 0; // psAddress as a host-order number
        quint16 piPort = 0;
        QByteArray pmbData;
        bool pfTruncated = false; // longer than ciDatagramMax
    };

    enum class EnumReceive { Nothing, Datagram, Error };

    void InstanceCounterDebugOut() {}
    bool SocketConnect();
    quint32 DatagramSetBroadcast(StructDatagram& dg);
    bool SocketWrite(const StructDatagram& dg, qint32 timeoutMs);
    bool SocketRead(quint32 xid, qint32 timeoutMs);
    bool DatagramGetBroadcastReply(const StructDatagram& dg, StructDevice& device, quint32 xid);
    bool SocketClose();
    // Sleeps until a datagram is waiting or a slice has passed, then reads at most one.
    EnumReceive SocketReceive(StructDatagram& dg);
    bool OnSearchedNetwork(quint32 address) const;
    QString InterfaceAddress() const;
    qint32 LocalPort() const;
    void LogError(const QString& method, const QString& text) const;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
    int pudpRPC = -1;
    // The error code of the socket's last failure (an errno value); 0 while there is none.
    int piSocketError = 0;
    StructDatagram pdgRPC;
    QString psLocalIP;
    std::optional<StructNetworkInterface> pnetiInterface;
    DeviceFoundHandler pdelDeviceFound;
};
