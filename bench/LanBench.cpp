// Benchmarks of the LAN transport: screen copies of 800x480 and 1920x1080 at 24 bits from the
// VXI-11 test instrument on loopback through SendSync, against a plain TCP read of the same bytes
// and against a plain libtirpc client making the same calls (CPU time side by side).
#include "ClassVXI11Instrument.h"
#include "lan/ClassSendSCPI.h"
#include "lan/ClassVXILink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Minor page faults of the calling thread so far.
qint64 ThreadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// One screen copy through the LAN transport: its answer, empty when it failed.
QByteArray TransportScreencopy(quint16 port) {
    auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), port, 5000);
    auto data = std::make_shared<QByteArray>();
    bool sendOk = false;
    bool receivedOk = false;
    transport->SendSync(ksScreenCopyQuery, data, true, sendOk, receivedOk, false);
    benchmark::DoNotOptimize(data->constData());
    return receivedOk ? std::move(*data) : QByteArray();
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

// The answer of the plain client: one caller buffer that grows with the answer, as a plain C
// client keeps it (realloc, doubling), and nothing reserved beyond the next piece.
class ClassPlainAnswer {
public:
    ClassPlainAnswer() = default;
    ~ClassPlainAnswer() { std::free(pcData); }
    ClassPlainAnswer(const ClassPlainAnswer&) = delete;
    ClassPlainAnswer& operator=(const ClassPlainAnswer&) = delete;

    // Room for bytes more at the end; null when there is no memory.
    char* Room(size_t bytes) {
        if (puSize + bytes > puCapacity) {
            const size_t capacity = std::max(puCapacity * 2, puSize + bytes);
            char* grown = static_cast<char*>(std::realloc(pcData, capacity));
            if (!grown) {
                return nullptr;
            }
            pcData = grown;
            puCapacity = capacity;
        }
        return pcData + puSize;
    }
    void Grow(size_t bytes) { puSize += bytes; }
    QByteArrayView View() const { return {pcData, static_cast<qsizetype>(puSize)}; }

private:
    char* pcData = nullptr;
    size_t puSize = 0;
    size_t puCapacity = 0;
};

// Results of a call: 32-bit words and, for device_read, the piece decoded by xdr_bytes straight
// into the answer: its one copy.
struct StructTirpcResults {
    std::vector<u_int> auWords;
    ClassPlainAnswer* pAnswer = nullptr;
};

bool_t DecodeResults(XDR* xdr, StructTirpcResults* results) {
    for (u_int& word : results->auWords) {
        if (!xdr_u_int(xdr, &word)) {
            return FALSE;
        }
    }
    if (!results->pAnswer) {
        return TRUE;
    }
    char* data = results->pAnswer->Room(ClassSendSCPI::ciRequestSize);
    u_int length = 0;
    if (!data || !xdr_bytes(xdr, &data, &length, ClassSendSCPI::ciRequestSize)) {
        return FALSE;
    }
    results->pAnswer->Grow(length);
    return TRUE;
}

// One screen copy by a plain libtirpc client: create_link, device_write, 50 ms, device_read until
// END or CHR into answer, destroy_link, on a connection of its own. False when it failed.
bool PlainRpcScreencopy(quint16 port, ClassPlainAnswer& answer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int socket = RPC_ANYSOCK;
    CLIENT* client =
        clnttcp_create(&address, ClassVXI11Instrument::cuProgramCore, 1, &socket, 0, 0);
    if (!client) {
        return false;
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
    bool done = false;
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
            done = !more;
        }
        StructTirpcResults destroyed{{0}};
        call(23, {{lid}, {}, false}, destroyed);
    }
    clnt_destroy(client);
    return done;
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
        const QByteArray answer = TransportScreencopy(instrument.CorePort());
        if (answer.isEmpty()) {
            state.SkipWithError("the screen copy failed");
            return;
        }
        bytes = answer.size();
        seconds += WallSeconds() - start;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // The transport's time per screen copy as a multiple of a plain TCP read of the same bytes.
    state.counters["x_plain_tcp"] =
        seconds / static_cast<double>(state.iterations()) / PlainTCPSeconds(bytes);
}

// The same screen copy by the plain libtirpc client, for comparison.
void BM_LanPlainRpcScreencopy(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    if (!StartInstrument(state, instrument)) {
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        ClassPlainAnswer answer;
        if (!PlainRpcScreencopy(instrument.CorePort(), answer)) {
            state.SkipWithError("the libtirpc screen copy failed");
            return;
        }
        bytes = answer.View().size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The client thread's costs of one screen copy.
struct StructCopyCost {
    double dCpuSeconds = 0;
    double dWallSeconds = 0;
    qint64 iPageFaults = 0;
};

// Adds the costs of run() on the calling thread to cost.
template <typename Run> auto Measure(StructCopyCost& cost, Run run) {
    const double cpu = ThreadCpuSeconds();
    const double wall = WallSeconds();
    const qint64 faults = ThreadPageFaults();
    auto result = run();
    cost.dCpuSeconds += ThreadCpuSeconds() - cpu;
    cost.dWallSeconds += WallSeconds() - wall;
    cost.iPageFaults += ThreadPageFaults() - faults;
    return result;
}

// Side by side: each iteration makes one screen copy through the transport and one through the
// plain libtirpc client, checks that each answer is the instrument's bytes, and sums the costs of
// the calling thread for each: CPU time (the 50 ms pause costs none), the wall time beyond that
// pause and the minor page faults. Each answer is dropped before the other client runs, so each
// meets the heap as it would alone. x_plain_rpc_cpu is the transport's CPU time as a multiple of
// the plain client's.
void BM_LanCpuAgainstPlainRpc(benchmark::State& state) {
    ClassVXI11Instrument instrument;
    if (!StartInstrument(state, instrument)) {
        return;
    }
    const QByteArray expected = instrument.ScreenCopyBlock() + '\n';
    StructCopyCost ours;
    StructCopyCost plain;
    for (auto _ : state) {
        bool same =
            Measure(ours, [&] { return TransportScreencopy(instrument.CorePort()); }) == expected;
        ClassPlainAnswer plainAnswer;
        same = same &&
               Measure(plain,
                       [&] { return PlainRpcScreencopy(instrument.CorePort(), plainAnswer); }) &&
               plainAnswer.View() == expected;
        if (!same) {
            state.SkipWithError("a screen copy failed or differs from the instrument's bytes");
            return;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    const double pause = ClassSendSCPI::ciReadPauseMs / 1e3;
    auto report = [&](const std::string& prefix, const StructCopyCost& cost) {
        state.counters[prefix + "cpu_ms"] = cost.dCpuSeconds / iterations * 1e3;
        state.counters[prefix + "beyond_pause_ms"] = (cost.dWallSeconds / iterations - pause) * 1e3;
        state.counters[prefix + "faults"] = static_cast<double>(cost.iPageFaults) / iterations;
    };
    report("", ours);
    report("plain_rpc_", plain);
    state.counters["x_plain_rpc_cpu"] = ours.dCpuSeconds / plain.dCpuSeconds;
}

BENCHMARK(BM_LanScreencopy)
    ->Args({800, 480})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanPlainRpcScreencopy)
    ->Args({800, 480})
    ->Args({1920, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanCpuAgainstPlainRpc)
    ->Args({1920, 1080})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
