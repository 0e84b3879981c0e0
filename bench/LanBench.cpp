// Benchmarks of the LAN transport: screen copies of 800x480 and 1920x1080 at 24 bits from the
// VXI-11 test instrument on loopback through SendSync, against a plain TCP read of the same bytes.
#include "ClassVXI11Instrument.h"
#include "lan/ClassSendSCPI.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

const StructNetworkInterface kLoopback{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QString(),
                                       QStringLiteral("255.0.0.0")};

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A trivial TCP server on loopback: every connection it accepts gets bytes bytes, then the close.
class ClassPlainServer {
public:
    explicit ClassPlainServer(qint64 bytes) : pbaData(bytes, '\x5a') {
        piListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(piListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(piListen, 16);
        socklen_t length = sizeof(address);
        ::getsockname(piListen, reinterpret_cast<sockaddr*>(&address), &length);
        puPort = ntohs(address.sin_port);
        pthrServer = std::thread([this] {
            while (!pfStop) {
                pollfd entry{piListen, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0) {
                    continue;
                }
                const int fd = ::accept4(piListen, nullptr, nullptr, SOCK_CLOEXEC);
                qint64 sent = 0;
                while (fd >= 0 && sent < pbaData.size()) {
                    const ssize_t n =
                        ::send(fd, pbaData.constData() + sent,
                               static_cast<size_t>(pbaData.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    sent += n;
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    ~ClassPlainServer() {
        pfStop = true;
        pthrServer.join();
        ::close(piListen);
    }
    ClassPlainServer(const ClassPlainServer&) = delete;
    ClassPlainServer& operator=(const ClassPlainServer&) = delete;

    // One plain client: connect, read every byte until the close; its wall time in seconds.
    double ReadOnce() const {
        const double start = WallSeconds();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(puPort);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        std::vector<char> buffer(256 * 1024);
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
        }
        ::close(fd);
        return WallSeconds() - start;
    }

private:
    const QByteArray pbaData;
    int piListen = -1;
    quint16 puPort = 0;
    std::atomic<bool> pfStop{false};
    std::thread pthrServer;
};

// The best wall time of a plain TCP read of bytes, measured once per size.
double PlainTCPSeconds(qint64 bytes) {
    static std::map<qint64, double> measured;
    const auto found = measured.find(bytes);
    if (found != measured.end()) {
        return found->second;
    }
    ClassPlainServer server(bytes);
    double best = server.ReadOnce();
    for (qint32 run = 0; run < 30; run++) {
        best = std::min(best, server.ReadOnce());
    }
    measured[bytes] = best;
    return best;
}

// One screen copy per iteration: a new transport, SendSync of the screen-copy query with answer.
void BM_LanScreencopy(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    QString reason;
    if (!instrument.Start({}, reason) ||
        !instrument.SetScreenCopySize(static_cast<qint32>(state.range(0)),
                                      static_cast<qint32>(state.range(1)))) {
        state.SkipWithError(reason.toStdString().c_str());
        return;
    }
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = WallSeconds();
        auto transport = std::make_shared<ClassSendSCPI>();
        transport->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), instrument.CorePort(), 5000);
        auto data = std::make_shared<QByteArray>();
        bool sendOk = false;
        bool receivedOk = false;
        transport->SendSync(QStringLiteral(":DISP:DATA?"), data, true, sendOk, receivedOk, false);
        if (!receivedOk) {
            state.SkipWithError("the screen copy failed");
            return;
        }
        bytes = data->size();
        benchmark::DoNotOptimize(data->constData());
        seconds += WallSeconds() - start;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // The transport's time per screen copy as a multiple of a plain TCP read of the same bytes.
    state.counters["x_plain_tcp"] =
        seconds / static_cast<double>(state.iterations()) / PlainTCPSeconds(bytes);
}

BENCHMARK(BM_LanScreencopy)
    ->Args({800, 480})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
