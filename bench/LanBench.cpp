// Benchmarks of the LAN transport: screen copies of 800x480 and 1920x1080 at 24 bits from the
// VXI-11 test instrument on loopback through SendSync, against a plain TCP read of the same bytes
// and against libtirpc's own client making the same calls (CPU time side by side).
#include "ClassVXI11Instrument.h"
#include "lan/ClassSendSCPI.h"
#include "lan/ClassVXILink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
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

const QString ksScreenCopyQuery = QStringLiteral(":DISP:DATA?");

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds of the calling thread: the client's work, without the instrument's threads.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One screen copy through the LAN transport; its size, or -1 when it failed.
qint64 TransportScreencopy(quint16 port) {
    auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), port, 5000);
    auto data = std::make_shared<QByteArray>();
    bool sendOk = false;
    bool receivedOk = false;
    transport->SendSync(ksScreenCopyQuery, data, true, sendOk, receivedOk, false);
    benchmark::DoNotOptimize(data->constData());
    return receivedOk ? data->size() : -1;
}

// Arguments of a VXI-11 call for libtirpc: 32-bit words, then an optional opaque or string.
struct StructTirpcArguments {
    std::vector<u_int> auWords;
    QByteArray baOpaque;
    bool fOpaque = false;
};

bool_t EncodeArguments(XDR* xdr, StructTirpcArguments* arguments) {
    for (u_int& word : arguments->auWords) {
        if (!xdr_u_int(xdr, &word)) {
            return FALSE;
        }
    }
    if (!arguments->fOpaque) {
        return TRUE;
    }
    char* data = arguments->baOpaque.data();
    u_int length = static_cast<u_int>(arguments->baOpaque.size());
    return xdr_bytes(xdr, &data, &length, ~0u);
}

// Results of a call: 32-bit words and, for device_read, the data straight into the answer.
struct StructTirpcResults {
    std::vector<u_int> auWords;
    QByteArray* pbaAnswer = nullptr;
};

bool_t DecodeResults(XDR* xdr, StructTirpcResults* results) {
    for (u_int& word : results->auWords) {
        if (!xdr_u_int(xdr, &word)) {
            return FALSE;
        }
    }
    if (!results->pbaAnswer) {
        return TRUE;
    }
    QByteArray& answer = *results->pbaAnswer;
    const qint64 stored = answer.size();
    answer.resize(stored + ClassSendSCPI::ciRequestSize);
    char* data = answer.data() + stored;
    u_int length = 0;
    const bool_t ok = xdr_bytes(xdr, &data, &length, ClassSendSCPI::ciRequestSize);
    answer.resize(stored + (ok ? length : 0));
    return ok;
}

// One screen copy by libtirpc's client: create_link, device_write, 50 ms, device_read until END
// or CHR, destroy_link, on a connection of its own. Its size, or -1 when it failed.
qint64 TirpcScreencopy(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int socket = RPC_ANYSOCK;
    CLIENT* client =
        clnttcp_create(&address, ClassVXI11Instrument::cuProgramCore, 1, &socket, 0, 0);
    if (!client) {
        return -1;
    }
    const timeval timeout{5, 0};
    auto call = [&](u_long procedure, StructTirpcArguments arguments, StructTirpcResults& results) {
        return clnt_call(client, procedure, reinterpret_cast<xdrproc_t>(EncodeArguments),
                         reinterpret_cast<char*>(&arguments),
                         reinterpret_cast<xdrproc_t>(DecodeResults),
                         reinterpret_cast<char*>(&results), timeout) == RPC_SUCCESS &&
               results.auWords[0] == 0;
    };
    const u_int io = ClassVXILink::ciIOTimeout;
    qint64 size = -1;
    StructTirpcResults link{{0, 0, 0, 0}};
    if (call(10, {{1, 0, 0}, "inst0", true}, link)) {
        const u_int lid = link.auWords[1];
        StructTirpcResults written{{0, 0}};
        if (call(11,
                 {{lid, io, 0, ClassVXI11Instrument::cuFlagEnd},
                  ksScreenCopyQuery.toUtf8() + '\n',
                  true},
                 written)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ClassSendSCPI::ciReadPauseMs));
            QByteArray answer;
            answer.reserve(InterfaceSendSCPI::ciAnswerBufferStep);
            StructTirpcResults read{{0, 0}, &answer};
            bool more = true;
            while (more &&
                   call(12,
                        {{lid, ClassSendSCPI::ciRequestSize, io, 0, 0, ClassSendSCPI::ciTermChar},
                         {},
                         false},
                        read)) {
                more = (read.auWords[1] & (ClassVXI11Instrument::cuReasonEnd |
                                           ClassVXI11Instrument::cuReasonChr)) == 0;
                read.auWords = {0, 0};
            }
            if (!more) {
                size = answer.size();
            }
            benchmark::DoNotOptimize(answer.constData());
        }
        StructTirpcResults destroyed{{0}};
        call(23, {{lid}, {}, false}, destroyed);
    }
    clnt_destroy(client);
    return size;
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

// The instrument serving screen copies of the benchmark's size; false (with the error set) when
// it could not start.
bool StartInstrument(benchmark::State& state, ClassVXI11Instrument& instrument) {
    QString reason;
    if (!instrument.Start({}, reason) ||
        !instrument.SetScreenCopySize(static_cast<qint32>(state.range(0)),
                                      static_cast<qint32>(state.range(1)))) {
        state.SkipWithError(reason.toStdString().c_str());
        return false;
    }
    return true;
}

// One screen copy per iteration: a new transport, SendSync of the screen-copy query with answer.
void BM_LanScreencopy(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    if (!StartInstrument(state, instrument)) {
        return;
    }
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = WallSeconds();
        bytes = TransportScreencopy(instrument.CorePort());
        if (bytes < 0) {
            state.SkipWithError("the screen copy failed");
            return;
        }
        seconds += WallSeconds() - start;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // The transport's time per screen copy as a multiple of a plain TCP read of the same bytes.
    state.counters["x_plain_tcp"] =
        seconds / static_cast<double>(state.iterations()) / PlainTCPSeconds(bytes);
}

// The same screen copy by libtirpc's client, for comparison.
void BM_LanTirpcScreencopy(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    if (!StartInstrument(state, instrument)) {
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = TirpcScreencopy(instrument.CorePort());
        if (bytes < 0) {
            state.SkipWithError("the libtirpc screen copy failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Side by side: each iteration makes one screen copy through the transport and one through
// libtirpc's client, and sums the CPU time of the calling thread for each (the 50 ms pause costs
// none). x_tirpc_cpu is the transport's CPU time as a multiple of libtirpc's.
void BM_LanCpuAgainstTirpc(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    if (!StartInstrument(state, instrument)) {
        return;
    }
    double ours = 0;
    double tirpc = 0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        const qint64 oursBytes = TransportScreencopy(instrument.CorePort());
        ours += ThreadCpuSeconds() - start;
        start = ThreadCpuSeconds();
        const qint64 tirpcBytes = TirpcScreencopy(instrument.CorePort());
        tirpc += ThreadCpuSeconds() - start;
        if (oursBytes < 0 || oursBytes != tirpcBytes) {
            state.SkipWithError("the screen copies failed or differ");
            return;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = ours / iterations * 1e3;
    state.counters["tirpc_cpu_ms"] = tirpc / iterations * 1e3;
    state.counters["x_tirpc_cpu"] = ours / tirpc;
}

BENCHMARK(BM_LanScreencopy)
    ->Args({800, 480})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanTirpcScreencopy)
    ->Args({800, 480})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanCpuAgainstTirpc)
    ->Args({1920, 1080})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
