// Tests of the VXI-11 test instrument against lxi-tools, libtirpc's client and raw RPC bytes.
#include "ClassNetworkNamespace.h"
#include "ClassVXI11Instrument.h"
#include "ModuleVXI11Answer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using Instrument = ClassVXI11Instrument;
using Fault = Instrument::EnumFault;
using Procedure = Instrument::EnumProcedure;

constexpr quint32 cuCore = Instrument::cuProgramCore;
constexpr quint32 cuPortmap = Instrument::cuProgramPortmap;
const QByteArray cbaIdentity = "ZELVO,RTB2004,1234567890,01.500";

// ---- raw RPC bytes ----

QByteArray Words(std::initializer_list<quint32> words) {
    // RPC encodes its integers as 32-bit big-endian words, whatever the byte order of the host.
    QByteArray bytes;
    for (quint32 word : words) {
        char be[4];
        qToBigEndian(word, be);
        bytes.append(be, 4);
    }
    return bytes;
}

QByteArray Opaque(const QByteArray& data) {
    // XDR opaque data is a length word, the bytes and zeros up to a multiple of 4. "inst0" becomes
    // 4 + 5 + 3 = 12 bytes, and the length word says 5.
    return Words({static_cast<quint32>(data.size())}) + data +
           QByteArray((4 - data.size() % 4) % 4, '\0');
}

QByteArray Call(quint32 xid, quint32 program, quint32 version, quint32 procedure,
                const QByteArray& arguments) {
    // After the XID come message type 0 (call), RPC version 2 and the target. The last four zeros
    // are an empty credential and an empty verifier, each a flavor and a length. The arguments
    // thus start at byte 40.
    return Words({xid, 0, 2, program, version, procedure, 0, 0, 0, 0}) + arguments;
}

QByteArray Record(const QByteArray& message) {
    // Over TCP a record mark precedes the message: the top bit marks the last fragment, the lower
    // 31 bits give its length. UDP messages go without it.
    return Words({static_cast<quint32>(message.size()) | 0x80000000u}) + message;
}

quint32 WordAt(const QByteArray& bytes, qint64 index) {
    // There is no bounds check here, so callers check the size of the reply first.
    return qFromBigEndian<quint32>(bytes.constData() + index * 4);
}

QByteArray CreateLinkArgs(quint32 clientId, bool lock, quint32 lockTimeout,
                          const QByteArray& device) {
    return Words({clientId, lock ? 1u : 0u, lockTimeout}) + Opaque(device);
}

QByteArray WriteArgs(quint32 lid, quint32 ioTimeout, quint32 lockTimeout, quint32 flags,
                     const QByteArray& data) {
    // The I/O time-out comes before the lock time-out, the reverse of the order that procedures 15
    // and 17 use.
    return Words({lid, ioTimeout, lockTimeout, flags}) + Opaque(data);
}

QByteArray ReadArgs(quint32 lid, quint32 requestSize, quint32 ioTimeout, quint32 lockTimeout,
                    quint32 flags, quint32 termChar) {
    // The request size sits between the link and the time-outs. The termination character counts
    // when flag 128 is set, as ThreadedReadsSplitByRequestSizeTermCharAndChunk does.
    return Words({lid, requestSize, ioTimeout, lockTimeout, flags, termChar});
}

// The accepted-reply header of xid with SUCCESS, then the result words.
QByteArray Success(quint32 xid, const QByteArray& result) {
    // Message type 1 (reply), accepted, an empty verifier of two words, accept status 0. These are
    // 24 bytes, so the first result is word 6 of a reply.
    return Words({xid, 1, 0, 0, 0, 0}) + result;
}

// A TCP client that speaks raw bytes and sees every fragment.
class RawClient {
public:
    ~RawClient() {
        if (piSocket >= 0) {
            close(piSocket);
        }
    }

    // 0 on success, else errno of the connect.
    int Connect(quint16 port) {
        piSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(piSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    }

    bool Send(const QByteArray& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. A partial send counts as failure.
        return send(piSocket, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    }

    // One recv within timeoutMs: the bytes (empty on time-out); closed tells an orderly close.
    QByteArray ReadOnce(int timeoutMs, bool* closed = nullptr) {
        pollfd fd = {piSocket, POLLIN, 0};
        // On a time-out the closed flag keeps the caller's value; it is written after a recv
        // alone.
        if (poll(&fd, 1, timeoutMs) != 1) {
            return {};
        }
        QByteArray buffer(1 << 20, '\0');
        // A recv returns what has arrived so far, which need not match what the peer wrote in one
        // go. More than 1 MiB takes several calls.
        const ssize_t n = recv(piSocket, buffer.data(), buffer.size(), 0);
        // A result of 0 is the orderly close. A reset gives -1, which also yields no bytes but
        // leaves closed false.
        if (closed) {
            *closed = n == 0;
        }
        buffer.truncate(n > 0 ? n : 0);
        return buffer;
    }

    // Everything that arrives until nothing more comes for quietMs or the peer closes.
    QByteArray ReadUntilQuiet(int quietMs, bool* closed = nullptr) {
        QByteArray all;
        // Must start as false, because ReadOnce does not touch it when the time runs out.
        bool eof = false;
        for (;;) {
            const QByteArray piece = ReadOnce(quietMs, &eof);
            all += piece;
            // An empty piece means time-out, close or error. The quiet time starts afresh with
            // every piece, so the whole read can last much longer than quietMs.
            if (piece.isEmpty()) {
                break;
            }
        }
        if (closed) {
            *closed = eof;
        }
        return all;
    }

    // Reads one record (all its fragments) within timeoutMs.
    bool ReadRecord(QByteArray& message, int timeoutMs = 3000) {
        // One timer runs over the whole record, so later fragments get what is left of the time
        // rather than a new full limit.
        QElapsedTimer timer;
        timer.start();
        message.clear();
        for (;;) {
            QByteArray mark;
            if (!ReadExact(4, mark, timeoutMs - timer.elapsed())) {
                return false;
            }
            const quint32 word = WordAt(mark, 0);
            QByteArray data;
            // An empty fragment asks for 0 bytes and succeeds at once without polling. A record
            // ending in an empty last fragment needs that.
            if (!ReadExact(word & 0x7FFFFFFF, data, timeoutMs - timer.elapsed())) {
                return false;
            }
            message += data;
            if (word & 0x80000000u) {
                return true;
            }
        }
    }

    // Sends a call as one record and reads the reply's message.
    QByteArray Exchange(const QByteArray& call) {
        QByteArray reply;
        // A failed send and a reply that does not arrive in time both give an empty result. The
        // XID is not compared, which lets the tests look at wrong ones.
        if (!Send(Record(call)) || !ReadRecord(reply)) {
            return {};
        }
        return reply;
    }

private:
    bool ReadExact(qint64 size, QByteArray& data, qint64 timeoutMs) {
        while (data.size() < size) {
            pollfd fd = {piSocket, POLLIN, 0};
            if (timeoutMs <= 0 || poll(&fd, 1, static_cast<int>(timeoutMs)) != 1) {
                return false;
            }
            // Asking for no more than the missing bytes leaves the next fragment's mark in the
            // socket for the next call.
            QByteArray buffer(size - data.size(), '\0');
            const ssize_t n = recv(piSocket, buffer.data(), buffer.size(), 0);
            // A close or an error before the size is reached fails the read; the bytes so far stay
            // in data.
            if (n <= 0) {
                return false;
            }
            data += buffer.left(n);
        }
        return true;
    }

    int piSocket = -1;
};

// ---- libtirpc's own client with hand-written XDR routines ----

// Arguments or results of a call: a run of 32-bit words, then optionally one opaque field.
struct StructXdrWords {
    // For results the size must be set before the call: the decoder reads as many words as the
    // vector holds.
    std::vector<u_int> auWords;
    bool fOpaque = false;
    QByteArray baOpaque;
};

bool_t EncodeWords(XDR* xdr, StructXdrWords* value) {
    for (u_int& word : value->auWords) {
        if (!xdr_u_int(xdr, &word)) {
            return FALSE;
        }
    }
    // Without the flag no length word is written either, which differs from an opaque field of 0
    // bytes.
    if (!value->fOpaque) {
        return TRUE;
    }
    char* data = value->baOpaque.data();
    u_int length = static_cast<u_int>(value->baOpaque.size());
    // xdr_bytes writes the length, the data and the padding. The limit ~0u accepts whatever length
    // fits the field.
    return xdr_bytes(xdr, &data, &length, ~0u);
}

bool_t DecodeWordsAndOpaque(XDR* xdr, StructXdrWords* value) {
    for (u_int& word : value->auWords) {
        if (!xdr_u_int(xdr, &word)) {
            return FALSE;
        }
    }
    if (!value->fOpaque) {
        return TRUE;
    }
    // xdr_bytes decodes into a buffer that is already there and allocates one for a null pointer.
    // The 8 MiB given here are also the limit: a longer field fails the decoding.
    value->baOpaque.resize(8 * 1024 * 1024);
    char* data = value->baOpaque.data();
    u_int length = 0;
    if (!xdr_bytes(xdr, &data, &length, static_cast<u_int>(value->baOpaque.size()))) {
        return FALSE;
    }
    // Cuts the buffer from its 8 MiB to the bytes received, so that tests can compare it directly.
    value->baOpaque.truncate(length);
    return TRUE;
}

class TirpcClient {
public:
    TirpcClient(quint16 port, quint32 program, quint32 version, bool udp = false) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // With a port in the address the library connects straight to it. A port of 0 would make
        // it ask the port mapper first.
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // RPC_ANYSOCK lets the library open the socket itself and close it again in clnt_destroy.
        int socket = RPC_ANYSOCK;
        if (udp) {
            // 200000 microseconds: a UDP call is sent again after 200 ms without an answer, until
            // the time-out of the call ends it.
            timeval retry = {0, 200000};
            pClient = clntudp_create(&addr, program, version, retry, &socket);
        } else {
            pClient = clnttcp_create(&addr, program, version, &socket, 0, 0);
        }
    }
    ~TirpcClient() {
        if (pClient) {
            clnt_destroy(pClient);
        }
    }
    // Creating a TCP client connects at once, so a refused connection shows here as a null client.
    // Invoke needs a valid one.
    bool Valid() const { return pClient != nullptr; }

    enum clnt_stat Invoke(quint32 procedure, StructXdrWords arguments, StructXdrWords& results,
                          int timeoutMs = 2000) {
        // Splits milliseconds into seconds and microseconds: 2000 gives 2 and 0, 2500 gives 2 and
        // 500000.
        timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // The arguments are a copy because the XDR routines take non-const pointers. The results
        // are filled in place and must come from Expect with the right number of words.
        return clnt_call(pClient, procedure, reinterpret_cast<xdrproc_t>(EncodeWords),
                         reinterpret_cast<char*>(&arguments),
                         reinterpret_cast<xdrproc_t>(DecodeWordsAndOpaque),
                         reinterpret_cast<char*>(&results), timeout);
    }

private:
    CLIENT* pClient = nullptr;
};

StructXdrWords Expect(size_t words, bool opaque = false) {
    StructXdrWords results;
    results.auWords.resize(words);
    results.fOpaque = opaque;
    return results;
}

StructXdrWords Args(std::vector<u_int> words, const QByteArray* opaque = nullptr) {
    StructXdrWords arguments;
    arguments.auWords = std::move(words);
    // A null pointer means the call has no opaque field; a pointer to an empty array would still
    // send a length word of 0.
    if (opaque) {
        arguments.fOpaque = true;
        arguments.baOpaque = *opaque;
    }
    return arguments;
}

// ---- fixture ----

class Vxi11InstrumentTest : public testing::Test {
protected:
    void SetUp() override {
        Instrument::StructConfig config;
        // Port 0 asks for a free port instead of the fixed 111, so the tests need no privileges
        // and can run side by side. PortmapPort then tells the number.
        config.iPortmapPort = 0;
        QString reason;
        ASSERT_TRUE(poInstrument.Start(config, reason)) << reason.toStdString();
        ASSERT_NE(poInstrument.CorePort(), 0);
        ASSERT_NE(poInstrument.PortmapPort(), 0);
    }

    // create_link over client; the lid, or 0 when it failed.
    quint32 Link(RawClient& client, quint32 xid = 100) {
        const QByteArray reply =
            client.Exchange(Call(xid, cuCore, 1, 10, CreateLinkArgs(7, false, 0, "inst0")));
        // A good reply has 24 header bytes and four words: error, link, abort port and largest
        // receive size. 0 serves as the failure value, which callers check with ASSERT_NE.
        return reply.size() == 40 && WordAt(reply, 6) == 0 ? WordAt(reply, 7) : 0;
    }

    // GoogleTest makes a new fixture for every test, so links, recorded calls and faults start
    // from nothing each time.
    Instrument poInstrument;
};

// ---- answers ----

TEST(Vxi11AnswerTest, BitmapIsBottomUp24BitWithPaddedRows) {
    // Width 5: 15 pixel bytes per row, padded to 16.
    const QByteArray bitmap = ModuleVXI11Answer::CreateBitmap(5, 4);
    ASSERT_EQ(bitmap.size(), 54 + 16 * 4);
    EXPECT_EQ(bitmap.left(2), QByteArray("BM"));
    // File size 118, pixel offset 54, info header size 40, then width and height. The positive
    // height is what makes the rows run bottom-up.
    EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 2), 54u + 64u);
    EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 10), 54u);
    EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 14), 40u);
    EXPECT_EQ(qFromLittleEndian<qint32>(bitmap.constData() + 18), 5);
    EXPECT_EQ(qFromLittleEndian<qint32>(bitmap.constData() + 22), 4);
    EXPECT_EQ(qFromLittleEndian<quint16>(bitmap.constData() + 26), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(bitmap.constData() + 28), 24);
    EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 30), 0u);
    // The pixel data with its padding: 4 rows of 16 bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(bitmap.constData() + 34), 64u);
    // The first row in the file is the bottom row: the grey ramp, black on the left.
    EXPECT_EQ(bitmap.mid(54, 16), TestSupport::Hex("000000 3f3f3f 7f7f7f bfbfbf ffffff 00"));
    // The last row is the top row: bars white, yellow, green, magenta, blue (stored B, G, R).
    EXPECT_EQ(bitmap.mid(54 + 48, 16), TestSupport::Hex("ffffff 00ffff 00ff00 ff00ff ff0000 00"));
}

TEST(Vxi11AnswerTest, BitmapDecodesToThePattern) {
    // The widths cover the paddings: 37 pixels are 111 bytes and need 1, 800 need none, 1 pixel
    // needs 1, and 3 pixels are 9 bytes and need 3.
    for (const auto& [width, height] : {std::pair{37, 21}, {800, 480}, {1, 1}, {3, 2}}) {
        QImage image;
        ASSERT_TRUE(image.loadFromData(ModuleVXI11Answer::CreateBitmap(width, height), "BMP"))
            << width << "x" << height;
        ASSERT_EQ(image.size(), QSize(width, height));
        // Samples about 7 rows and 11 columns. Sides below that would give a step of 0 and an
        // endless loop, so the step is at least 1.
        for (qint32 y = 0; y < height; y += qMax(1, height / 7)) {
            for (qint32 x = 0; x < width; x += qMax(1, width / 11)) {
                // The mask removes the alpha byte that QImage puts above the colour.
                EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF,
                          ModuleVXI11Answer::PatternColor(x, y, width, height))
                    << x << "," << y << " of " << width << "x" << height;
            }
        }
    }
}

TEST(Vxi11AnswerTest, BitmapSidesAreBounded) {
    // Zero, negative and 4097 give an empty array; 4096 is the largest side accepted.
    EXPECT_TRUE(ModuleVXI11Answer::CreateBitmap(0, 10).isEmpty());
    EXPECT_TRUE(ModuleVXI11Answer::CreateBitmap(10, -1).isEmpty());
    EXPECT_TRUE(ModuleVXI11Answer::CreateBitmap(4097, 1).isEmpty());
    EXPECT_FALSE(ModuleVXI11Answer::CreateBitmap(4096, 1).isEmpty());
}

TEST(Vxi11AnswerTest, BlockHeaderCountsTheLengthDigits) {
    // The first digit says how many length digits follow: "#1" and 3 for three bytes, "#4" and
    // 1234 for 1234 bytes. An empty block still has the one digit 0.
    EXPECT_EQ(ModuleVXI11Answer::CreateBlock("abc"), QByteArray("#13abc"));
    EXPECT_EQ(ModuleVXI11Answer::CreateBlock(QByteArray(1234, 'x')).left(6), QByteArray("#41234"));
    EXPECT_EQ(ModuleVXI11Answer::CreateBlock({}), QByteArray("#10"));
}

TEST(Vxi11AnswerTest, CommandsSplitAndCompareByHeader) {
    // The closing semicolon and the line feed leave no empty command behind.
    EXPECT_EQ(ModuleVXI11Answer::SplitMessage(":DISP:DATA?;:INIT:CONT 0;\n"),
              (QList<QByteArray>{":DISP:DATA?", ":INIT:CONT 0"}));
    // Leading space, leading colon, letter case and arguments do not count when commands are
    // compared. The asterisk of a common command stays.
    EXPECT_EQ(ModuleVXI11Answer::CommandHeader(" :disp:data? ON,BMP"), QByteArray("DISP:DATA?"));
    EXPECT_EQ(ModuleVXI11Answer::CommandHeader("*idn?"), QByteArray("*IDN?"));
}

// ---- the independent client: lxi-tools in a network namespace ----

QByteArray ParseLxiHex(const QByteArray& output) {
    QByteArray bytes;
    // simplified turns line breaks and runs of blanks into single blanks, so the layout of the
    // dump does not matter.
    for (const QByteArray& token : output.simplified().split(' ')) {
        bool ok = false;
        const uint value = token.toUInt(&ok, 16);
        // The conversion alone would also take a bare token such as "10" for a number, so the 0x
        // prefix is required too.
        if (ok && token.startsWith("0x")) {
            bytes.append(static_cast<char>(value));
        }
    }
    return bytes;
}

TEST(Vxi11InstrumentLxiTest, ThreadedLxiReadsIdentityAndScreenCopyBlock) {
    const QString lxi = QStandardPaths::findExecutable(QStringLiteral("lxi"));
    if (lxi.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        GTEST_SKIP() << "lxi-tools or iproute2 is not installed";
    }
    ClassNetworkNamespace ns;
    QString reason;
    if (!ns.Create(reason)) {
        GTEST_SKIP() << "network namespaces cannot be made here: " << reason.toStdString();
    }
    Instrument instrument;
    ASSERT_TRUE(instrument.SetScreenCopySize(37, 21));
    bool started = false;
    // A socket belongs to the network namespace it is created in, so the instrument has to be
    // started inside for the client there to reach it.
    ASSERT_TRUE(ns.RunInside(
        [&] {
            Instrument::StructConfig config;
            // The client asks for the core port at the well-known port 111, which is free in a new
            // namespace.
            config.iPortmapPort = 111;
            started = instrument.Start(config, reason);
        },
        reason))
        << reason.toStdString();
    ASSERT_TRUE(started) << reason.toStdString();

    QByteArray output;
    ASSERT_TRUE(ns.Execute(lxi, {"scpi", "-a", "127.0.0.1", "*IDN?"}, output, 20000))
        << output.toStdString();
    EXPECT_EQ(output.trimmed(), cbaIdentity);

    // The -x option prints the answer as hexadecimal bytes, which ParseLxiHex turns back into
    // binary data.
    ASSERT_TRUE(ns.Execute(lxi, {"scpi", "-a", "127.0.0.1", "-x", ":DISP:DATA?"}, output, 20000))
        << output.toStdString();
    const QByteArray block = instrument.ScreenCopyBlock();
    // 112 bytes per padded row of 37 pixels, 21 rows, 54 bytes of headers.
    EXPECT_EQ(block.left(6), QByteArray("#42406"));
    EXPECT_EQ(ParseLxiHex(output), block + '\n');

    // lxi asks the port mapper over TCP, then runs one link per command on the core port.
    const QList<Instrument::StructCall> calls = instrument.Calls();
    // Two commands with five calls: the port query, then create_link, device_write, device_read
    // and destroy_link. The groups start at 0 and 5.
    ASSERT_EQ(calls.size(), 10);
    for (qint32 i : {0, 5}) {
        EXPECT_EQ(calls[i].uProgram, cuPortmap);
        EXPECT_EQ(calls[i].uProcedure, 3u);
        EXPECT_EQ(calls[i].uMapProgram, cuCore);
        EXPECT_EQ(calls[i].uMapVersion, 1u);
        // Protocol 6 is TCP; 17 would be UDP.
        EXPECT_EQ(calls[i].uMapProtocol, 6u);
        const std::vector<quint32> procedures = {10, 11, 12, 23};
        for (size_t k = 0; k < procedures.size(); ++k) {
            EXPECT_EQ(calls[i + 1 + k].uProcedure, procedures[k]);
            // The four calls of a command must share one connection.
            EXPECT_EQ(calls[i + 1 + k].iConnection, calls[i + 1].iConnection);
        }
        EXPECT_EQ(calls[i + 1].sDevice, QStringLiteral("inst0"));
        // The client sends no line feed, so the END flag is what tells the instrument that the
        // command is complete.
        EXPECT_TRUE(calls[i + 2].uFlags & Instrument::cuFlagEnd);
    }
    EXPECT_EQ(calls[2].baData, QByteArray("*IDN?"));
    EXPECT_EQ(calls[7].baData, QByteArray(":DISP:DATA?"));
    instrument.Stop();
}

TEST(Vxi11InstrumentNamespaceTest, ThreadedPortMapperAnswersABroadcastBetweenNamespaces) {
    ClassNetworkNamespace instrumentSide;
    ClassNetworkNamespace clientSide;
    QString reason;
    if (!instrumentSide.Create(reason) || !clientSide.Create(reason)) {
        GTEST_SKIP() << "network namespaces cannot be made here: " << reason.toStdString();
    }
    ASSERT_TRUE(instrumentSide.Connect(clientSide, "10.213.7.2/24", "10.213.7.1/24", reason))
        << reason.toStdString();
    Instrument instrument;
    bool started = false;
    ASSERT_TRUE(instrumentSide.RunInside(
        [&] {
            Instrument::StructConfig config;
            // Listening on all addresses is needed here: on Linux a socket bound to a single host
            // address does not get datagrams sent to the broadcast address.
            config.sAddress = "0.0.0.0";
            config.iPortmapPort = 111;
            started = instrument.Start(config, reason);
        },
        reason));
    ASSERT_TRUE(started) << reason.toStdString();

    QByteArray reply;
    sockaddr_in sender{};
    // The UDP socket is created, used and closed inside, because it has to belong to the client's
    // namespace.
    ASSERT_TRUE(clientSide.RunInside(
        [&] {
            const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            // Without this option the kernel refuses to send to a broadcast address.
            setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(111);
            inet_pton(AF_INET, "10.213.7.255", &to.sin_addr);
            // Asks for program cuCore, version 1, over TCP (6). The last word, the port, has no
            // meaning in a query.
            const QByteArray call = Call(0x77, cuPortmap, 2, 3, Words({cuCore, 1, 6, 0}));
            sendto(udp, call.constData(), call.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
            pollfd fd = {udp, POLLIN, 0};
            if (poll(&fd, 1, 3000) == 1) {
                reply.resize(1000);
                socklen_t size = sizeof sender;
                const ssize_t n = recvfrom(udp, reply.data(), reply.size(), 0,
                                           reinterpret_cast<sockaddr*>(&sender), &size);
                // recvfrom gives -1 on an error, and that must not reach truncate as a length.
                reply.truncate(qMax<ssize_t>(n, 0));
            }
            close(udp);
        },
        reason));
    // A datagram has no record mark, so the reply compares directly: 24 header bytes and the port.
    EXPECT_EQ(reply, Success(0x77, Words({instrument.CorePort()})));
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    // The reply must come from the instrument's own address, not the broadcast one, since that is
    // how a client finds the instrument.
    EXPECT_STREQ(address, "10.213.7.2");
    ASSERT_EQ(instrument.Calls().size(), 1);
    EXPECT_EQ(instrument.Calls()[0].eTransport, Instrument::EnumTransport::UDP);
}

TEST(Vxi11InstrumentNamespaceTest, CreateRemovesLeftoversOfEndedProcesses) {
    // The process id of a program that has ended names the leftover.
    QByteArray output;
    // The shell prints its own process id and ends, which gives the id of a process that no longer
    // runs.
    ASSERT_TRUE(ClassNetworkNamespace::RunProcess("sh", {"-c", "echo $$"}, output, 5000));
    const QString leftover = QStringLiteral("zelvo-%1-1").arg(output.trimmed().toInt());
    // Making the leftover needs the same rights as Create, so a failure here skips the test rather
    // than failing it.
    if (!ClassNetworkNamespace::RunProcess("ip", {"netns", "add", leftover}, output, 5000)) {
        GTEST_SKIP() << "network namespaces cannot be made here: " << output.toStdString();
    }
    ClassNetworkNamespace ns;
    QString reason;
    ASSERT_TRUE(ns.Create(reason)) << reason.toStdString();
    ASSERT_TRUE(ClassNetworkNamespace::RunProcess("ip", {"netns", "list"}, output, 5000));
    EXPECT_FALSE(output.contains(leftover.toUtf8())) << output.toStdString();
    // The clean-up must spare the namespace just made: the leftover is gone and the new name is
    // listed.
    EXPECT_TRUE(output.contains(ns.Name().toUtf8())) << output.toStdString();
}

// ---- libtirpc's client ----

TEST_F(Vxi11InstrumentTest, ThreadedTirpcClientRunsAnExchange) {
    TirpcClient client(poInstrument.CorePort(), cuCore, 1);
    ASSERT_TRUE(client.Valid());
    const QByteArray device = "inst0";
    // Four words: error, link, abort port and largest receive size.
    StructXdrWords link = Expect(4);
    ASSERT_EQ(client.Invoke(10, Args({0x1234, 1, 5000}, &device), link), RPC_SUCCESS);
    EXPECT_EQ(link.auWords[0], 0u);
    EXPECT_EQ(link.auWords[3], 1024u * 1024u);
    const u_int lid = link.auWords[1];

    const QByteArray command = "*IDN?\n";
    StructXdrWords written = Expect(2);
    // The 8 is the END flag, and 2000 and 1000 are the I/O and lock time-outs, which the recorded
    // call has to show in this order.
    ASSERT_EQ(client.Invoke(11, Args({lid, 2000, 1000, 8}, &command), written), RPC_SUCCESS);
    EXPECT_EQ(written.auWords, (std::vector<u_int>{0, 6}));

    // The opaque field follows the error and the reason, so the result needs two words and the
    // flag.
    StructXdrWords read = Expect(2, true);
    ASSERT_EQ(client.Invoke(12, Args({lid, 120000, 3000, 500, 0, 0}), read), RPC_SUCCESS);
    EXPECT_EQ(read.auWords, (std::vector<u_int>{0, Instrument::cuReasonEnd}));
    EXPECT_EQ(read.baOpaque, cbaIdentity + '\n');

    // Lock, unlock, clear, local and destroy_link. Destroying must come last, since the calls
    // before it use the link.
    for (const auto& [procedure, words] :
         std::vector<std::pair<u_int, std::vector<u_int>>>{{18, {lid, 0, 0}},
                                                           {19, {lid}},
                                                           {15, {lid, 0, 250, 750}},
                                                           {17, {lid, 0, 250, 750}},
                                                           {23, {lid}}}) {
        StructXdrWords error = Expect(1);
        ASSERT_EQ(client.Invoke(procedure, Args(words), error), RPC_SUCCESS) << procedure;
        EXPECT_EQ(error.auWords[0], 0u) << procedure;
    }

    const QList<Instrument::StructCall> calls = poInstrument.Calls();
    ASSERT_EQ(calls.size(), 8);
    EXPECT_EQ(calls[0].uClientID, 0x1234u);
    EXPECT_TRUE(calls[0].fLockDevice);
    EXPECT_EQ(calls[0].uLockTimeout, 5000u);
    EXPECT_EQ(calls[0].sDevice, QStringLiteral("inst0"));
    EXPECT_EQ(calls[1].uLid, lid);
    EXPECT_EQ(calls[1].uIOTimeout, 2000u);
    EXPECT_EQ(calls[1].uLockTimeout, 1000u);
    EXPECT_EQ(calls[1].uFlags, 8u);
    EXPECT_EQ(calls[1].baData, command);
    EXPECT_EQ(calls[2].uRequestSize, 120000u);
    EXPECT_EQ(calls[2].uIOTimeout, 3000u);
    EXPECT_EQ(calls[2].uLockTimeout, 500u);
    // Call 5 is procedure 15, whose arguments put the lock time-out before the I/O time-out: 250
    // and 750. Different numbers show that the instrument does not swap them.
    EXPECT_EQ(calls[5].uLockTimeout, 250u);
    EXPECT_EQ(calls[5].uIOTimeout, 750u);
    const std::vector<quint32> procedures = {10, 11, 12, 18, 19, 15, 17, 23};
    for (qint32 i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].uProcedure, procedures[i]);
        // The first connection has number 1, and the client keeps it for the whole exchange.
        EXPECT_EQ(calls[i].iConnection, 1);
        EXPECT_TRUE(calls[i].fArgumentsValid);
        EXPECT_EQ(calls[i].eFault, Fault::None);
    }
}

TEST_F(Vxi11InstrumentTest, ThreadedTirpcClientReassemblesFragmentedAnswers) {
    ASSERT_TRUE(poInstrument.SetScreenCopySize(20, 10));
    for (const bool split : {false, true}) {
        Instrument::StructFault fault;
        fault.eFault = Fault::Fragments;
        fault.eProcedure = Procedure::DeviceRead;
        // The parameter is the fragment size. 7 is no multiple of 4, so the borders fall inside
        // XDR words and the client has to join them.
        fault.iParameter = 7;
        fault.fSplitRecordMarks = split;
        fault.fEmptyLastFragment = true;
        // The reply of 696 bytes makes 100 fragments, so a pause at every split would add up.
        fault.iSplitPauseMs = 0;
        // The fault of the first pass has no count and would still be active in the second.
        poInstrument.ClearFaults();
        poInstrument.AddFault(fault);
        TirpcClient client(poInstrument.CorePort(), cuCore, 1);
        const QByteArray device = "inst0";
        StructXdrWords link = Expect(4);
        ASSERT_EQ(client.Invoke(10, Args({1, 0, 0}, &device), link), RPC_SUCCESS);
        const QByteArray command = ":DISP:DATA?";
        StructXdrWords written = Expect(2);
        ASSERT_EQ(client.Invoke(11, Args({link.auWords[1], 1000, 0, 8}, &command), written),
                  RPC_SUCCESS);
        StructXdrWords read = Expect(2, true);
        ASSERT_EQ(client.Invoke(12, Args({link.auWords[1], 1000000, 1000, 0, 0, 0}), read),
                  RPC_SUCCESS);
        // A bitmap of 654 bytes: the block is "#3654", the bitmap and the line feed of the answer,
        // 660 bytes.
        EXPECT_EQ(read.baOpaque, poInstrument.ScreenCopyBlock() + '\n');
        EXPECT_EQ(poInstrument.Calls().last().eFault, Fault::Fragments);
    }
}

TEST_F(Vxi11InstrumentTest, ThreadedPortMapperAnswersGetPortOverTcpAndUdp) {
    for (const bool udp : {false, true}) {
        TirpcClient client(poInstrument.PortmapPort(), cuPortmap, 2, udp);
        ASSERT_TRUE(client.Valid());
        StructXdrWords port = Expect(1);
        // -1 brings back the real core port. The pass before left 65536 set.
        poInstrument.SetGetPortAnswer(-1);
        ASSERT_EQ(client.Invoke(3, Args({cuCore, 1, 6, 0}), port), RPC_SUCCESS);
        EXPECT_EQ(port.auWords[0], poInstrument.CorePort());
        // Only the core channel over TCP is registered.
        for (const std::vector<u_int>& query :
             {std::vector<u_int>{cuCore, 1, 17, 0}, std::vector<u_int>{cuCore, 2, 6, 0},
              std::vector<u_int>{100003, 3, 6, 0}}) {
            ASSERT_EQ(client.Invoke(3, Args(query), port), RPC_SUCCESS);
            EXPECT_EQ(port.auWords[0], 0u);
        }
        // One more than a 16-bit port can hold. The reply has a 32-bit word for the port, so a
        // client can receive this number and has to check it.
        poInstrument.SetGetPortAnswer(65536);
        ASSERT_EQ(client.Invoke(3, Args({cuCore, 1, 6, 0}), port), RPC_SUCCESS);
        EXPECT_EQ(port.auWords[0], 65536u);
    }
    // rpcbind versions 3 and 4 are a version mismatch, as from a version 2 port mapper.
    TirpcClient rpcbind(poInstrument.PortmapPort(), cuPortmap, 4);
    StructXdrWords nothing = Expect(0);
    EXPECT_EQ(rpcbind.Invoke(0, Args({}), nothing), RPC_PROGVERSMISMATCH);
    const QList<Instrument::StructCall> calls = poInstrument.Calls(Procedure::GetPort);
    // Five queries over TCP and five over UDP. The rejected rpcbind call is procedure 0 and does
    // not count.
    ASSERT_EQ(calls.size(), 10);
    EXPECT_EQ(calls[0].eTransport, Instrument::EnumTransport::TCP);
    EXPECT_EQ(calls[5].eTransport, Instrument::EnumTransport::UDP);
    EXPECT_EQ(calls[1].uMapProtocol, 17u);
}

// ---- raw bytes: replies and faults ----

TEST_F(Vxi11InstrumentTest, ThreadedAnswersCarryTheExactWireForm) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    // The first link has number 1. The XID with four different bytes would show a wrong byte
    // order.
    EXPECT_EQ(
        client.Exchange(Call(0x01020304, cuCore, 1, 10, CreateLinkArgs(9, false, 0, "inst0"))),
        Success(0x01020304, Words({0, 1, 0, 1024 * 1024})));
    EXPECT_EQ(client.Exchange(Call(5, cuCore, 1, 11, WriteArgs(1, 0, 0, 8, "*IDN?"))),
              Success(5, Words({0, 5})));
    // Reason 4 is END: the answer and its line feed fit into the 1000 bytes asked for.
    EXPECT_EQ(client.Exchange(Call(6, cuCore, 1, 12, ReadArgs(1, 1000, 0, 0, 0, 0))),
              Success(6, Words({0, 4}) + Opaque(cbaIdentity + '\n')));
    // Nothing to read: IO Time Out.
    EXPECT_EQ(client.Exchange(Call(7, cuCore, 1, 12, ReadArgs(1, 1000, 0, 0, 0, 0))),
              Success(7, Words({15, 0, 0})));
    // Unknown link.
    EXPECT_EQ(client.Exchange(Call(8, cuCore, 1, 11, WriteArgs(99, 0, 0, 8, "x"))),
              Success(8, Words({4, 0})));
    EXPECT_EQ(client.Exchange(Call(9, cuCore, 1, 23, Words({1}))), Success(9, Words({0})));
}

TEST_F(Vxi11InstrumentTest, ThreadedRpcErrorsWithoutFaults) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    struct Case {
        const char* name;
        QByteArray call;
        QByteArray reply;
    };
    // A wrong RPC version is denied with the supported range 2 to 2. The others are accepted with
    // a status: 1 unknown program, 2 unknown version with the range 1 to 1, 3 unknown procedure, 4
    // unreadable arguments. The garbage case announces 100 bytes of data and sends none.
    const std::vector<Case> cases = {
        {"rpcvers 3", Words({1, 0, 3, cuCore, 1, 10, 0, 0, 0, 0}), Words({1, 1, 1, 0, 2, 2})},
        {"other program", Call(2, 100003, 1, 10, {}), Words({2, 1, 0, 0, 0, 1})},
        {"other version", Call(3, cuCore, 3, 10, {}), Words({3, 1, 0, 0, 0, 2, 1, 1})},
        {"readstb", Call(4, cuCore, 1, 13, {}), Words({4, 1, 0, 0, 0, 3})},
        {"garbage", Call(5, cuCore, 1, 11, Words({1, 0, 0, 0, 100})), Words({5, 1, 0, 0, 0, 4})},
        {"null", Call(6, cuCore, 1, 0, {}), Words({6, 1, 0, 0, 0, 0})},
        {"port mapper on the core port", Call(7, cuPortmap, 2, 3, Words({cuCore, 1, 6, 0})),
         Words({7, 1, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client.Exchange(c.call), c.reply) << c.name;
    }
    // A reply instead of a call is dropped, and the connection goes on.
    ASSERT_TRUE(client.Send(Record(Words({8, 1, 0, 0, 0, 0}))));
    EXPECT_TRUE(client.ReadOnce(200).isEmpty());
    // The next call must get its own answer, which shows that the dropped message left nothing
    // behind in the stream.
    EXPECT_EQ(client.Exchange(Call(9, cuCore, 1, 0, {})), Words({9, 1, 0, 0, 0, 0}));
}

TEST_F(Vxi11InstrumentTest, ThreadedFaultsShapeTheReply) {
    struct Case {
        const char* name;
        Fault eFault;
        Procedure eProcedure;
        qint64 iParameter;
        QByteArray baPrefix; // of the reply to a create_link call with XID 0x50
        qsizetype iSize;
    };
    // The start of an accepted reply; a case adds its first result words to it.
    const QByteArray header = Words({0x50, 1, 0, 0, 0, 0});
    // A normal reply has 24 + 16 = 40 bytes. The short case takes 6 away and gives 34, the
    // oversized one adds 4 and gives 44. An accept status of 2 carries a version range and so has
    // 8 bytes more than the others.
    const std::vector<Case> cases = {
        {"wrong xid", Fault::WrongXID, Procedure::Any, 0, Words({0x51, 1, 0, 0, 0, 0, 0}), 40},
        {"denied", Fault::Denied, Procedure::CreateLink, 0, Words({0x50, 1, 1, 0, 2, 2}), 24},
        {"denied auth", Fault::DeniedAuth, Procedure::CreateLink, 2, Words({0x50, 1, 1, 1, 2}), 20},
        {"garbage args", Fault::AcceptError, Procedure::CreateLink, 4, Words({0x50, 1, 0, 0, 0, 4}),
         24},
        {"prog mismatch", Fault::AcceptError, Procedure::Any, 2, Words({0x50, 1, 0, 0, 0, 2, 1, 1}),
         32},
        {"unknown accept_stat", Fault::AcceptError, Procedure::Any, 7, Words({0x50, 1, 0, 0, 0, 7}),
         24},
        {"vxi error 3", Fault::VXIError, Procedure::CreateLink, 3, header + Words({3, 0, 0, 0}),
         40},
        {"vxi error 21", Fault::VXIError, Procedure::CreateLink, 21, header + Words({21, 0, 0, 0}),
         40},
        {"maxRecvSize 0", Fault::MaxRecvSizeZero, Procedure::CreateLink, 0, header + Words({0}),
         40},
        {"short", Fault::ShortReply, Procedure::CreateLink, 6, header + Words({0}), 34},
        {"oversized", Fault::OversizedReply, Procedure::CreateLink, 4, header + Words({0}), 44},
    };
    for (const Case& c : cases) {
        poInstrument.ClearFaults();
        // The fields are fault, procedure, program and parameter. What the parameter means depends
        // on the fault: a status, an error code or a number of bytes.
        poInstrument.AddFault({c.eFault, c.eProcedure, cuCore, c.iParameter});
        RawClient client;
        ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
        const QByteArray reply =
            client.Exchange(Call(0x50, cuCore, 1, 10, CreateLinkArgs(1, false, 0, "inst0")));
        EXPECT_EQ(reply.size(), c.iSize) << c.name;
        // Only the beginning is compared, because the link number differs from case to case.
        EXPECT_EQ(reply.left(c.baPrefix.size()), c.baPrefix) << c.name;
        EXPECT_EQ(poInstrument.Calls().last().eFault, c.eFault) << c.name;
    }
    // The maxRecvSize word is 0; the zero bytes of the oversized reply follow the result.
    poInstrument.ClearFaults();
    poInstrument.AddFault({Fault::MaxRecvSizeZero, Procedure::CreateLink});
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    QByteArray reply =
        client.Exchange(Call(1, cuCore, 1, 10, CreateLinkArgs(1, false, 0, "inst0")));
    ASSERT_EQ(reply.size(), 40);
    // Word 9 is the fourth result: six header words, then error, link and abort port come before
    // it.
    EXPECT_EQ(WordAt(reply, 9), 0u);
    poInstrument.ClearFaults();
    poInstrument.AddFault({Fault::OversizedReply, Procedure::CreateLink, cuCore, 4});
    reply = client.Exchange(Call(2, cuCore, 1, 10, CreateLinkArgs(1, false, 0, "inst0")));
    ASSERT_EQ(reply.size(), 44);
    // The real result must be intact, with the extra 4 zero bytes after it as word 10.
    EXPECT_EQ(WordAt(reply, 9), 1024u * 1024u);
    EXPECT_EQ(WordAt(reply, 10), 0u);
}

TEST_F(Vxi11InstrumentTest, ThreadedVxiErrorCodesOnWriteAndRead) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    // The link is made before the faults are added and is used for all the codes.
    const quint32 lid = Link(client);
    ASSERT_NE(lid, 0u);
    for (const qint32 code : {1, 3, 4, 5, 6, 8, 9, 11, 12, 15, 17, 21, 23, 29}) {
        // Without this the faults of the code before would still be there.
        poInstrument.ClearFaults();
        poInstrument.AddFault({Fault::VXIError, Procedure::DeviceWrite, cuCore, code});
        poInstrument.AddFault({Fault::VXIError, Procedure::DeviceRead, cuCore, code});
        EXPECT_EQ(client.Exchange(Call(1, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "*IDN?"))),
                  Success(1, Words({static_cast<quint32>(code), 0})));
        // An error reply keeps the full form: a write reports 0 bytes written, a read gives reason
        // 0 and an empty opaque field.
        EXPECT_EQ(client.Exchange(Call(2, cuCore, 1, 12, ReadArgs(lid, 100, 0, 0, 0, 0))),
                  Success(2, Words({static_cast<quint32>(code), 0, 0})));
    }
}

TEST_F(Vxi11InstrumentTest, ThreadedFaultsCountSkipAndSelectByProcedure) {
    // Error 17, skipping 1 matching call and then hitting 2. The create_link before does not use
    // up the skip, as the fault is for device_write.
    poInstrument.AddFault({Fault::VXIError, Procedure::DeviceWrite, cuCore, 17, 1, 2});
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    ASSERT_NE(lid, 0u);
    std::vector<quint32> errors;
    for (quint32 xid = 1; xid <= 4; ++xid) {
        const QByteArray reply =
            client.Exchange(Call(xid, cuCore, 1, 11, WriteArgs(lid, 0, 0, 0, "a")));
        // 24 header bytes, the error and the size written.
        ASSERT_EQ(reply.size(), 32);
        errors.push_back(WordAt(reply, 6));
    }
    EXPECT_EQ(errors, (std::vector<quint32>{0, 17, 17, 0}));
}

TEST_F(Vxi11InstrumentTest, ThreadedFragmentsAndSplitMarksOnTheWire) {
    // With this identity and its line feed, 21 bytes, the reply is 24 + 12 + 21 + 3 = 60 bytes, a
    // multiple of the fragment sizes used here and in the next test.
    poInstrument.SetIdentity("ZELVO,RTB2004,42,1.0");
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    ASSERT_FALSE(
        client.Exchange(Call(2, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "*IDN?"))).isEmpty());
    Instrument::StructFault fault;
    fault.eFault = Fault::Fragments;
    fault.eProcedure = Procedure::DeviceRead;
    fault.iParameter = 5;
    fault.fSplitRecordMarks = true;
    fault.fEmptyLastFragment = true;
    // Long enough for the two halves of a mark to arrive in separate reads, and shorter than the
    // 500 ms that end the reading below.
    fault.iSplitPauseMs = 100;
    poInstrument.AddFault(fault);
    ASSERT_TRUE(client.Send(Record(Call(3, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0)))));
    // The first write is half a record mark.
    EXPECT_EQ(client.ReadOnce(3000), QByteArray(2, '\0'));
    const QByteArray rest = client.ReadUntilQuiet(500);
    const QByteArray expected = Success(3, Words({0, 4}) + Opaque("ZELVO,RTB2004,42,1.0\n"));
    // 60 bytes in 12 fragments of 5 bytes, then the empty last fragment.
    QByteArray stream = QByteArray(2, '\0') + rest;
    QByteArray message;
    QList<quint32> marks;
    // Takes the stream apart by hand, since ReadRecord would hide the borders: the mark, then as
    // many bytes as its lower 31 bits say.
    while (stream.size() >= 4) {
        const quint32 mark = WordAt(stream, 0);
        marks.append(mark);
        message += stream.mid(4, mark & 0x7FFFFFFF);
        stream.remove(0, 4 + (mark & 0x7FFFFFFF));
    }
    // Leftover bytes would mean a mark that does not fit its data.
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_EQ(message, expected);
    ASSERT_EQ(marks.size(), 13);
    for (qint32 i = 0; i < 12; ++i) {
        EXPECT_EQ(marks[i], 5u) << i;
    }
    EXPECT_EQ(marks[12], 0x80000000u);
}

TEST_F(Vxi11InstrumentTest, ThreadedTrickleSendsOneFragmentAtATime) {
    poInstrument.SetIdentity("ZELVO,RTB2004,42,1.0");
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    ASSERT_FALSE(
        client.Exchange(Call(2, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "*IDN?"))).isEmpty());
    Instrument::StructFault fault;
    fault.eFault = Fault::Trickle;
    fault.eProcedure = Procedure::DeviceRead;
    // Fragments of 6 bytes: the reply of 60 bytes gives 10 of them, and 4 + 6 = 10 bytes arrive at
    // a time.
    fault.iParameter = 6;
    fault.iSplitPauseMs = 40;
    poInstrument.AddFault(fault);
    ASSERT_TRUE(client.Send(Record(Call(3, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0)))));
    // Each read brings one fragment of 6 bytes with its mark, a pause apart.
    QByteArray stream = client.ReadOnce(3000);
    QElapsedTimer gap;
    gap.start();
    EXPECT_EQ(stream.size(), 10);
    const QByteArray second = client.ReadOnce(3000);
    // The timer starts after the first fragment was received, when part of the 40 ms may be over,
    // hence the lower limit of 30.
    EXPECT_GE(gap.elapsed(), 30);
    EXPECT_EQ(second.size(), 10);
    stream += second + client.ReadUntilQuiet(500);
    const QByteArray expected = Success(3, Words({0, 4}) + Opaque("ZELVO,RTB2004,42,1.0\n"));
    QByteArray message;
    QList<quint32> marks;
    while (stream.size() >= 4) {
        const quint32 mark = WordAt(stream, 0);
        marks.append(mark);
        message += stream.mid(4, mark & 0x7FFFFFFF);
        stream.remove(0, 4 + (mark & 0x7FFFFFFF));
    }
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_EQ(message, expected);
    ASSERT_EQ(marks.size(), 10);
    EXPECT_EQ(marks.first(), 6u);
    // There is no empty last fragment in this test, so the tenth carries both the last-fragment
    // bit and its 6 bytes.
    EXPECT_EQ(marks.last(), 0x80000000u | 6u);
}

TEST_F(Vxi11InstrumentTest, ThreadedRecordMarkAndDuplicateFaults) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    // The last two fields are the skip and the count. With a count of 1 this fault serves the
    // first call and leaves the second to the duplicate fault.
    poInstrument.AddFault({Fault::RecordMarkLength, Procedure::Null, cuCore, 1000, 0, 1});
    poInstrument.AddFault({Fault::DuplicateReply, Procedure::Null, cuCore, 0, 0, 1});
    ASSERT_TRUE(client.Send(Record(Call(1, cuCore, 1, 0, {}))));
    // The mark announces 0x3E8 = 1000 bytes while 24 follow. ReadRecord would wait for the rest,
    // so the raw bytes are read.
    EXPECT_EQ(client.ReadUntilQuiet(300), Words({0x800003E8, 1, 1, 0, 0, 0, 0}));

    RawClient second;
    ASSERT_EQ(second.Connect(poInstrument.CorePort()), 0);
    ASSERT_TRUE(second.Send(Record(Call(2, cuCore, 1, 0, {}))));
    EXPECT_EQ(second.ReadUntilQuiet(300),
              Record(Words({2, 1, 0, 0, 0, 0})) + Record(Words({2, 1, 0, 0, 0, 0})));
}

TEST_F(Vxi11InstrumentTest, ThreadedSilentStallAndCloseMidAnswer) {
    // Silent: the call is recorded, nothing comes back, the connection stays open.
    poInstrument.AddFault({Fault::Silent, Procedure::CreateLink, cuCore, 0, 0, 1});
    RawClient silent;
    ASSERT_EQ(silent.Connect(poInstrument.CorePort()), 0);
    ASSERT_TRUE(silent.Send(Record(Call(1, cuCore, 1, 10, CreateLinkArgs(1, false, 0, "inst0")))));
    // Starts as true so that the check below proves it was cleared.
    bool closed = true;
    EXPECT_TRUE(silent.ReadUntilQuiet(300, &closed).isEmpty());
    EXPECT_FALSE(closed);
    ASSERT_EQ(poInstrument.Calls().size(), 1);
    EXPECT_EQ(poInstrument.Calls()[0].eFault, Fault::Silent);

    // Stall: the answer comes after the pause.
    poInstrument.AddFault({Fault::Stall, Procedure::Null, cuCore, 400, 0, 1});
    RawClient stalled;
    ASSERT_EQ(stalled.Connect(poInstrument.CorePort()), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(stalled.Exchange(Call(2, cuCore, 1, 0, {})), Words({2, 1, 0, 0, 0, 0}));
    // 10 ms below the pause of 400, as the clocks of the two sides need not agree exactly.
    EXPECT_GE(timer.elapsed(), 390);

    // Stall in the middle: half of the record, the pause, the rest.
    poInstrument.AddFault({Fault::StallMidAnswer, Procedure::Null, cuCore, 400, 0, 1});
    ASSERT_TRUE(stalled.Send(Record(Call(3, cuCore, 1, 0, {}))));
    // The record has 4 + 24 = 28 bytes, so half is 14. Reading stops after 200 ms of silence, well
    // inside the pause of 400.
    EXPECT_EQ(stalled.ReadUntilQuiet(200), Record(Words({3, 1, 0, 0, 0, 0})).left(14));
    // Waits 600 ms for the second half, longer than what remains of the pause.
    EXPECT_EQ(stalled.ReadUntilQuiet(600), Record(Words({3, 1, 0, 0, 0, 0})).mid(14));

    // Close mid-answer: 10 bytes of the record, then the connection closes.
    poInstrument.AddFault({Fault::CloseMidAnswer, Procedure::Null, cuCore, 10, 0, 1});
    ASSERT_TRUE(stalled.Send(Record(Call(4, cuCore, 1, 0, {}))));
    // A close ends the reading at once, without waiting for the 1000 ms.
    EXPECT_EQ(stalled.ReadUntilQuiet(1000, &closed), Record(Words({4, 1, 0, 0, 0, 0})).left(10));
    EXPECT_TRUE(closed);
}

TEST(Vxi11InstrumentStartTest, ThreadedRefusedCoreConnection) {
    Instrument instrument;
    Instrument::StructConfig config;
    config.fRefuseCore = true;
    QString reason;
    ASSERT_TRUE(instrument.Start(config, reason)) << reason.toStdString();
    // The port is known although connecting to it is refused, so a port mapper could still hand it
    // out.
    ASSERT_NE(instrument.CorePort(), 0);
    // This configuration sets no port for the port mapper, and 0 tells that none runs.
    EXPECT_EQ(instrument.PortmapPort(), 0);
    RawClient client;
    EXPECT_EQ(client.Connect(instrument.CorePort()), ECONNREFUSED);
    EXPECT_EQ(instrument.ConnectionCount(), 0);
}

TEST(Vxi11InstrumentStartTest, ThreadedPortInUseAndRestart) {
    Instrument first;
    Instrument second;
    QString reason;
    ASSERT_TRUE(first.Start({}, reason));
    Instrument::StructConfig config;
    config.iCorePort = first.CorePort();
    // The port is held by the first instrument, and the reason must name it.
    EXPECT_FALSE(second.Start(config, reason));
    EXPECT_TRUE(reason.contains(QString::number(first.CorePort()))) << reason.toStdString();
    // A running instrument does not start a second time.
    EXPECT_FALSE(first.Start({}, reason));
    first.Stop();
    // A second Stop does nothing, so callers need not keep track.
    first.Stop();
    // The same object starts after its failed attempt, and the port is free as soon as the first
    // has stopped.
    ASSERT_TRUE(second.Start(config, reason)) << reason.toStdString();
    RawClient client;
    ASSERT_EQ(client.Connect(second.CorePort()), 0);
    EXPECT_EQ(client.Exchange(Call(1, cuCore, 1, 0, {})), Words({1, 1, 0, 0, 0, 0}));
}

TEST_F(Vxi11InstrumentTest, ThreadedReadsSplitByRequestSizeTermCharAndChunk) {
    // 10 pixels make rows of 32 bytes, so the bitmap has 54 + 320 = 374 bytes and the answer 5 +
    // 374 + 1 = 380. Reads of 100 give 100, 100, 100 and 80.
    ASSERT_TRUE(poInstrument.SetScreenCopySize(10, 10));
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    const QByteArray expected = poInstrument.ScreenCopyBlock() + '\n';
    ASSERT_FALSE(
        client.Exchange(Call(2, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, ":disp:data?"))).isEmpty());
    QByteArray received;
    std::vector<quint32> reasons;
    // The limit on the XID ends the loop if the answer never completes.
    for (quint32 xid = 3; received.size() < expected.size() && xid < 20; ++xid) {
        const QByteArray reply =
            client.Exchange(Call(xid, cuCore, 1, 12, ReadArgs(lid, 100, 0, 0, 0, 0)));
        ASSERT_GE(reply.size(), 36);
        reasons.push_back(WordAt(reply, 7));
        // The data starts at byte 36, after the header, error, reason and length. The length word
        // keeps the padding out.
        received += reply.mid(36, WordAt(reply, 8));
    }
    EXPECT_EQ(received, expected);
    // "#3374", 374 bytes of bitmap and the line feed: three REQCNT pieces, then END.
    EXPECT_EQ(reasons, (std::vector<quint32>{1, 1, 1, 4}));

    // The termination character ends a piece with CHR.
    poInstrument.SetAnswer("SYST:DATE?", "2026,12,21");
    ASSERT_FALSE(
        client.Exchange(Call(30, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "SYST:DATE?"))).isEmpty());
    // Flag 128 switches the termination character on. The comma itself belongs to the piece, and
    // reason 2 says why it ended.
    EXPECT_EQ(client.Exchange(Call(31, cuCore, 1, 12, ReadArgs(lid, 100, 0, 0, 128, ','))),
              Success(31, Words({0, 2}) + Opaque("2026,")));
    // A piece cut by the instrument's own chunk size carries no reason bit.
    poInstrument.SetReadChunkSize(3);
    // "12,21" and a line feed are left; the chunk size of 3 gives "12," with reason 0, so a client
    // must read on without a reason bit.
    EXPECT_EQ(client.Exchange(Call(32, cuCore, 1, 12, ReadArgs(lid, 100, 0, 0, 0, 0))),
              Success(32, Words({0, 0}) + Opaque("12,")));
    // Queries in one message answer joined with ";"; commands answer nothing.
    poInstrument.SetReadChunkSize(0);
    // Answers queries without an entry of their own, here *OPC?.
    poInstrument.SetDefaultAnswer("1");
    ASSERT_FALSE(
        client
            .Exchange(Call(33, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "*IDN?;:INIT:CONT 0;*OPC?")))
            .isEmpty());
    EXPECT_EQ(client.Exchange(Call(34, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0))),
              Success(34, Words({0, 4}) + Opaque(cbaIdentity + ";1\n")));
    ASSERT_FALSE(client.Exchange(Call(35, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, ":INIT:CONT 1")))
                     .isEmpty());
    // The command is no query and leaves nothing to read, hence error 15.
    EXPECT_EQ(client.Exchange(Call(36, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0))),
              Success(36, Words({15, 0, 0})));
}

TEST_F(Vxi11InstrumentTest, ThreadedWriteWaitsForEndOrLineFeed) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    // Two chunks without END make one message once the last ends in a line feed.
    ASSERT_FALSE(client.Exchange(Call(2, cuCore, 1, 11, WriteArgs(lid, 0, 0, 0, "*ID"))).isEmpty());
    // "*ID" has neither the END flag nor a line feed, so it is held back and no answer is due yet.
    EXPECT_EQ(client.Exchange(Call(3, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0))),
              Success(3, Words({15, 0, 0})));
    // The flag is still 0; the line feed alone completes the message "*IDN?".
    ASSERT_FALSE(
        client.Exchange(Call(4, cuCore, 1, 11, WriteArgs(lid, 0, 0, 0, "N?\n"))).isEmpty());
    EXPECT_EQ(client.Exchange(Call(5, cuCore, 1, 12, ReadArgs(lid, 1000, 0, 0, 0, 0))),
              Success(5, Words({0, 4}) + Opaque(cbaIdentity + '\n')));
}

TEST_F(Vxi11InstrumentTest, ThreadedLocksBetweenLinks) {
    RawClient first;
    RawClient second;
    ASSERT_EQ(first.Connect(poInstrument.CorePort()), 0);
    ASSERT_EQ(second.Connect(poInstrument.CorePort()), 0);
    const quint32 a = Link(first);
    const quint32 b = Link(second);
    ASSERT_NE(a, b);
    EXPECT_EQ(first.Exchange(Call(1, cuCore, 1, 18, Words({a, 0, 0}))), Success(1, Words({0})));
    // Error 11 says that another link holds the lock. It stops writes too, not just a second lock.
    EXPECT_EQ(second.Exchange(Call(2, cuCore, 1, 18, Words({b, 0, 0}))), Success(2, Words({11})));
    EXPECT_EQ(second.Exchange(Call(3, cuCore, 1, 11, WriteArgs(b, 0, 0, 8, "*IDN?"))),
              Success(3, Words({11, 0})));
    // Error 12: this link has no lock to give back, and the first link's lock stays.
    EXPECT_EQ(second.Exchange(Call(4, cuCore, 1, 19, Words({b}))), Success(4, Words({12})));
    EXPECT_EQ(first.Exchange(Call(5, cuCore, 1, 19, Words({a}))), Success(5, Words({0})));
    // Arguments cut short are garbage.
    EXPECT_EQ(second.Exchange(Call(6, cuCore, 1, 18, Words({b}))), Words({6, 1, 0, 0, 0, 4}));
}

TEST_F(Vxi11InstrumentTest, ThreadedEndlessReqCntAndReadBeyondRequest) {
    RawClient client;
    ASSERT_EQ(client.Connect(poInstrument.CorePort()), 0);
    const quint32 lid = Link(client);
    // No count, so it stays active for all 20 reads. No query was written: the fault supplies the
    // data itself.
    poInstrument.AddFault({Fault::EndlessReqCnt, Procedure::DeviceRead});
    for (quint32 xid = 1; xid <= 20; ++xid) {
        const QByteArray reply =
            client.Exchange(Call(xid, cuCore, 1, 12, ReadArgs(lid, 64, 0, 0, 0, 0)));
        ASSERT_EQ(reply.size(), 36 + 64);
        // Every reply looks like good progress: no error, the full 64 bytes and reason REQCNT. A
        // client without a limit of its own would read forever.
        EXPECT_EQ(WordAt(reply, 6), 0u);
        EXPECT_EQ(WordAt(reply, 7), Instrument::cuReasonReqCnt);
        EXPECT_EQ(WordAt(reply, 8), 64u);
    }
    poInstrument.ClearFaults();
    poInstrument.AddFault({Fault::ReadBeyondRequest, Procedure::DeviceRead, cuCore, 10});
    ASSERT_FALSE(
        client.Exchange(Call(30, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, "*IDN?"))).isEmpty());
    const QByteArray reply = client.Exchange(Call(31, cuCore, 1, 12, ReadArgs(lid, 5, 0, 0, 0, 0)));
    ASSERT_GE(reply.size(), 36);
    // 5 bytes were asked for and the fault adds 10. The extra bytes continue the real answer.
    EXPECT_EQ(WordAt(reply, 8), 15u);
    EXPECT_EQ(reply.mid(36, 15), cbaIdentity.left(15));
}

TEST_F(Vxi11InstrumentTest, ThreadedPortMapperFaultsOverUdp) {
    // The leading colons are needed because the variable hides the function of the same name.
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(poInstrument.PortmapPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a UDP socket sends nothing. It sets the peer, so send and recv need no address
    // and datagrams from elsewhere are not delivered.
    ASSERT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Waits up to waitMs for the reply; a silent answer is waited for briefly.
    auto exchange = [&](quint32 xid, int waitMs = 3000) {
        const QByteArray call = Call(xid, cuPortmap, 2, 3, Words({cuCore, 1, 6, 0}));
        send(socket, call.constData(), call.size(), 0);
        QByteArray reply(1000, '\0');
        pollfd fd = {socket, POLLIN, 0};
        if (poll(&fd, 1, waitMs) != 1) {
            return QByteArray();
        }
        // recv gives -1 on an error, which becomes an empty reply.
        reply.truncate(qMax<ssize_t>(0, recv(socket, reply.data(), reply.size(), 0)));
        return reply;
    };
    const quint32 port = poInstrument.CorePort();
    EXPECT_EQ(exchange(1), Success(1, Words({port})));
    // The program must be named: a fault without one is for the core channel, as the last exchange
    // shows.
    poInstrument.AddFault({Fault::WrongXID, Procedure::GetPort, cuPortmap, 0, 0, 1});
    EXPECT_EQ(exchange(2), Success(3, Words({port})));
    poInstrument.AddFault({Fault::Silent, Procedure::GetPort, cuPortmap, 0, 0, 1});
    EXPECT_TRUE(exchange(4, 300).isEmpty());
    poInstrument.AddFault({Fault::AcceptError, Procedure::GetPort, cuPortmap, 5, 0, 1});
    EXPECT_EQ(exchange(5), Words({5, 1, 0, 0, 0, 5}));
    poInstrument.AddFault({Fault::OversizedReply, Procedure::GetPort, cuPortmap, 8, 0, 1});
    // The 8 extra bytes are two zero words after the port.
    EXPECT_EQ(exchange(6), Success(6, Words({port, 0, 0})));
    // Core faults leave the port mapper alone.
    poInstrument.AddFault({Fault::Silent});
    EXPECT_EQ(exchange(7), Success(7, Words({port})));
    close(socket);
}

TEST_F(Vxi11InstrumentTest, ThreadedStopEndsStalledAndSilentConnections) {
    // A minute of stall: if Stop waited for it, the limit of one second below would fail.
    poInstrument.AddFault({Fault::Stall, Procedure::Null, cuCore, 60000});
    poInstrument.AddFault({Fault::Silent, Procedure::CreateLink});
    RawClient stalled;
    RawClient silent;
    RawClient idle;
    ASSERT_EQ(stalled.Connect(poInstrument.CorePort()), 0);
    ASSERT_EQ(silent.Connect(poInstrument.CorePort()), 0);
    ASSERT_EQ(idle.Connect(poInstrument.PortmapPort()), 0);
    ASSERT_TRUE(stalled.Send(Record(Call(1, cuCore, 1, 0, {}))));
    ASSERT_TRUE(silent.Send(Record(Call(2, cuCore, 1, 10, CreateLinkArgs(1, false, 0, "inst0")))));
    // Makes sure both calls have reached the instrument, so that Stop really meets a stalled and a
    // silent connection.
    ASSERT_TRUE(poInstrument.WaitForCalls(2, 3000));
    QElapsedTimer timer;
    timer.start();
    poInstrument.Stop();
    EXPECT_LT(timer.elapsed(), 1000);
    bool closed = false;
    stalled.ReadUntilQuiet(1000, &closed);
    EXPECT_TRUE(closed);
    // Counts the two core connections, not the one to the port mapper, and keeps its value after
    // Stop.
    EXPECT_EQ(poInstrument.ConnectionCount(), 2);
}

TEST_F(Vxi11InstrumentTest, ThreadedParallelClientsKeepTheirLinks) {
    constexpr qint32 ciClients = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes its own element, so no lock is needed and
    // nothing moves.
    std::vector<QByteArray> answers(ciClients);
    for (qint32 i = 0; i < ciClients; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            RawClient client;
            if (client.Connect(poInstrument.CorePort()) != 0) {
                return;
            }
            const quint32 lid = Link(client, 100 + i);
            const QByteArray query = i % 2 ? "*IDN?" : ":DISP:DATA?";
            client.Exchange(Call(200 + i, cuCore, 1, 11, WriteArgs(lid, 0, 0, 8, query)));
            const QByteArray reply =
                client.Exchange(Call(300 + i, cuCore, 1, 12, ReadArgs(lid, 4000000, 0, 0, 0, 0)));
            // A failed exchange leaves the answer empty, and the comparison after the join reports
            // it.
            if (reply.size() >= 36) {
                answers[i] = reply.mid(36, WordAt(reply, 8));
            }
            client.Exchange(Call(400 + i, cuCore, 1, 23, Words({lid})));
        });
    }
    // The answers and the recorded calls may be read once all threads have ended.
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QByteArray block = poInstrument.ScreenCopyBlock() + '\n';
    for (qint32 i = 0; i < ciClients; ++i) {
        EXPECT_EQ(answers[i], i % 2 ? cbaIdentity + '\n' : block) << i;
    }
    // Link, write, read and destroy for 8 clients: 32 calls, of which 8 are destroy_link.
    EXPECT_EQ(poInstrument.Calls().size(), 4 * ciClients);
    EXPECT_EQ(poInstrument.Calls(Procedure::DestroyLink).size(), ciClients);
}

} // namespace
