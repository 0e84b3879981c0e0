// Test helper for the LAN tests: a scripted TCP server on loopback and raw socket helpers.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TestTCP {

// A record-marking fragment header.
inline QByteArray Mark(quint32 length, bool last) {
    QByteArray mark(4, '\0');
    qToBigEndian<quint32>(length | (last ? 0x80000000u : 0u), mark.data());
    return mark;
}

// Reads exactly count bytes (blocking); false when the peer closed first or stop was raised.
inline bool ReadExactly(int fd, qint64 count, QByteArray& out, const std::atomic<bool>* stop) {
    out.clear();
    while (out.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) {
            if (stop != nullptr && stop->load()) {
                return false;
            }
            continue;
        }
        char chunk[65536];
        const ssize_t n =
            ::recv(fd, chunk, static_cast<size_t>(std::min<qint64>(count - out.size(), 65536)), 0);
        if (n <= 0) {
            return false;
        }
        out.append(chunk, n);
    }
    return true;
}

// Reads one record-marked record; its data without marks goes to data.
inline bool ReadRecord(int fd, QByteArray& data, const std::atomic<bool>* stop) {
    data.clear();
    for (;;) {
        QByteArray mark;
        if (!ReadExactly(fd, 4, mark, stop)) {
            return false;
        }
        const quint32 value = qFromBigEndian<quint32>(mark.constData());
        QByteArray part;
        if (!ReadExactly(fd, value & 0x7fffffffu, part, stop)) {
            return false;
        }
        data += part;
        if ((value & 0x80000000u) != 0) {
            return true;
        }
    }
}

inline bool WriteAll(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done,
                                 static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

inline void PauseMs(qint32 ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Listens on 127.0.0.1 on a free port; each accepted connection runs the handler on a thread of
// its own with the connection's number (from 1). Stop (or the destructor) ends the accept loop,
// raises stop for the handlers, joins them and closes their sockets. A handler that wants to close
// its connection shuts the socket down; the server closes it.
class Server {
public:
    using Handler = std::function<void(int fd, qint32 connection, const std::atomic<bool>& stop)>;

    explicit Server(Handler handler, int backlog = 16) : pdelHandler(std::move(handler)) {
        piListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(piListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(piListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(piListen, backlog);
        socklen_t length = sizeof(address);
        ::getsockname(piListen, reinterpret_cast<sockaddr*>(&address), &length);
        puPort = ntohs(address.sin_port);
        pthrAccept = std::thread([this] { AcceptLoop(); });
    }
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    quint16 Port() const { return puPort; }
    qint32 Connections() const { return piConnections.load(); }

    void Stop() {
        if (pfStop.exchange(true)) {
            return;
        }
        pthrAccept.join();
        std::vector<std::thread> handlers;
        {
            std::lock_guard<std::mutex> lock(pmtx);
            handlers.swap(pathrHandlers);
        }
        for (std::thread& handler : handlers) {
            handler.join();
        }
        for (int fd : paiSockets) {
            ::close(fd);
        }
        ::close(piListen);
    }

private:
    void AcceptLoop() {
        while (!pfStop) {
            pollfd entry{piListen, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept4(piListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            const qint32 number = ++piConnections;
            std::lock_guard<std::mutex> lock(pmtx);
            paiSockets.push_back(fd);
            pathrHandlers.emplace_back([this, fd, number] { pdelHandler(fd, number, pfStop); });
        }
    }

    Handler pdelHandler;
    int piListen = -1;
    quint16 puPort = 0;
    std::atomic<bool> pfStop{false};
    std::atomic<qint32> piConnections{0};
    std::mutex pmtx;
    std::vector<std::thread> pathrHandlers;
    std::vector<int> paiSockets;
    std::thread pthrAccept;
};

} // namespace TestTCP
