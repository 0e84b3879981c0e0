// Tests of the RPC record transport against scripted loopback servers: reassembly, split marks,
// records that follow, invalid targets, refusals, stalls, closes, bounds, flags and CPU use.
#include "lan/ClassSyncTCPDataRPC.h"

#include "DebugCapture.h"
#include "TestSupport.h"
#include "TestTCPServer.h"
#include "config/ModuleWork.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <thread>

namespace {

using TestTCP::Mark;

const StructNetworkInterface kLoopback{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QString(),
                                       QStringLiteral("255.0.0.0")};

// The request every scripted server reads first.
const QByteArray kRequest = Mark(8, true) + QByteArray("CALLDATA");

// Counts the CPU time of the calling thread alone, so neither sleeping nor the work of other
// threads is included. It is meaningful as the difference of two readings: 1 s and 500000000 ns
// give 1.5.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One piece of a scripted answer: bytes written after a pause.
struct StructPiece {
    qint32 iPauseMs = 0;
    QByteArray baBytes;
};

// A server whose every connection reads one request and then writes the pieces.
TestTCP::Server::Handler Script(const std::vector<StructPiece>& pieces) {
    // The pieces are captured by copy, because the handler runs after Script has returned and may
    // outlive the caller's list.
    return [pieces](int fd, qint32, const std::atomic<bool>& stop) {
        QByteArray request;
        // Nothing is written unless the whole request has arrived, so the answer cannot run ahead
        // of the call. The stop flag lets the read end when the server is shut down.
        if (!TestTCP::ReadExactly(fd, kRequest.size(), request, &stop)) {
            return;
        }
        for (const StructPiece& piece : pieces) {
            // The pause comes before the write, so that a piece can reach the client separately
            // from the one before it.
            TestTCP::PauseMs(piece.iPauseMs);
            TestTCP::WriteAll(fd, piece.baBytes);
        }
    };
}

// A server that reads the request and then says nothing until the test ends.
void Silent(int fd, qint32, const std::atomic<bool>& stop) {
    QByteArray request;
    TestTCP::ReadExactly(fd, kRequest.size(), request, &stop);
    // Returning would end the handler, so the loop holds the connection until stop is raised. The
    // client then sees silence instead of a close.
    while (!stop) {
        TestTCP::PauseMs(10);
    }
}

class ClassSyncTCPDataRPCTest : public testing::Test {
protected:
    void TearDown() override {
        // These flags belong to the whole process. If a test left one raised, the waits of later
        // tests would end early.
        ModuleWork::pfCancelTransfer = false;
        ModuleWork::pfCloseApp = false;
    }
    std::unique_ptr<ClassSyncTCPDataRPC> Client(quint16 port) {
        auto client = std::make_unique<ClassSyncTCPDataRPC>();
        // The blanks around the address are deliberate: each test that connects through this
        // helper also checks that they are ignored.
        client->SetSocket(kLoopback, QStringLiteral(" 127.0.0.1 "), port);
        return client;
    }
};

TEST_F(ClassSyncTCPDataRPCTest, JoinsFragmentsWhateverTheirSplit) {
    const QByteArray a("ABCDE");
    const QByteArray b("fghijkl");
    QByteArray many;
    QByteArray manyData;
    // Builds 200 fragments of three equal digits, with "222" for i = 12. Only i = 199 carries the
    // last-fragment flag, so stopping early or reading on would change the result.
    for (int i = 0; i < 200; ++i) {
        const QByteArray piece = QByteArray::number(i % 10).repeated(3);
        many += Mark(3, i == 199) + piece;
        manyData += piece;
    }
    const QByteArray big(300000, 'x');
    struct Case {
        const char* name;
        std::vector<StructPiece> pieces;
        QByteArray data;
    };
    // A mark has four bytes, and the cases cut it at different places. "second mark split"
    // delivers it as 1, 2 and 1 bytes, the last one together with the first three data bytes, so
    // the reader must keep a partial mark between reads.
    const std::vector<Case> cases = {
        {"one fragment", {{0, Mark(5, true) + a}}, a},
        {"two fragments", {{0, Mark(5, false) + a + Mark(7, true) + b}}, a + b},
        {"empty last fragment", {{0, Mark(5, false) + a + Mark(0, true)}}, a},
        {"mark in two pieces", {{0, Mark(5, true).left(2)}, {30, Mark(5, true).mid(2) + a}}, a},
        {"second mark split",
         {{0, Mark(5, false) + a + Mark(7, true).left(1)},
          {20, Mark(7, true).mid(1, 2)},
          {20, Mark(7, true).mid(3) + b.left(3)},
          {20, b.mid(3)}},
         a + b},
        {"two hundred fragments", {{0, many}}, manyData},
        {"fragment beyond two buffer steps",
         {{0, Mark(300000, true) + big.left(100000)}, {10, big.mid(100000)}},
         big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTCP::Server server(Script(c.pieces));
        auto client = Client(server.Port());
        std::shared_ptr<QByteArray> reply;
        QStringList lines;
        bool ok = false;
        lines = TestSupport::DebugErrorLinesWithoutInstance(
            [&] { ok = client->Send(kRequest, reply, 2000); });
        // The reply is dereferenced below, so a failed send or a null reply must end the test
        // first.
        ASSERT_TRUE(ok);
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        ASSERT_TRUE(reply);
        // The reply is handed over as a single record with a mark of its own. Fragments of 5 and 7
        // bytes become Mark(12, true) followed by "ABCDEfghijkl", and an empty last fragment adds
        // nothing.
        EXPECT_EQ(*reply, Mark(static_cast<quint32>(c.data.size()), true) + c.data);
    }
}

TEST_F(ClassSyncTCPDataRPCTest, ADeviceReadReplyTakesOneBufferOfItsOwnSize) {
    // The record of a device_read reply of 120000 data bytes, whole or in pieces: no growth step
    // copies it and no room is left beyond it.
    const QByteArray data(120036, 'r');
    // The 36 bytes beyond the 120000 are 24 bytes of RPC reply header and four bytes each for
    // error, reason and data length. With its mark the record has 120040 bytes.
    const QByteArray record = Mark(static_cast<quint32>(data.size()), true) + data;
    // The second script cuts once inside the mark and once inside the data, so the size is not
    // known from the first read and the data does not arrive in one go.
    const std::vector<std::vector<StructPiece>> scripts = {
        {{0, record}},
        {{0, record.left(2)}, {10, record.mid(2, 50000)}, {10, record.mid(50002)}},
    };
    for (const std::vector<StructPiece>& script : scripts) {
        SCOPED_TRACE(script.size());
        TestTCP::Server server(Script(script));
        auto client = Client(server.Port());
        std::shared_ptr<QByteArray> reply;
        ASSERT_TRUE(client->Send(kRequest, reply, 2000));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, record);
        // Equal contents would not reveal a buffer that grew in steps. The capacity does, since
        // spare room would make it larger than 120040.
        EXPECT_EQ(reply->capacity(), record.size());
    }
}

TEST_F(ClassSyncTCPDataRPCTest, LeavesTheNextRecordForTheNextSendOnTheSameConnection) {
    // Both replies go out at once after the first call; the second call reads the second.
    TestTCP::Server server([](int fd, qint32, const std::atomic<bool>& stop) {
        QByteArray request;
        TestTCP::ReadExactly(fd, kRequest.size(), request, &stop);
        // Both records go out in one write, so the second may already be waiting while the first
        // is read. A reader that took everything available would swallow it.
        TestTCP::WriteAll(fd, Mark(3, true) + "one" + Mark(3, true) + "two");
        // Waiting for the second request keeps the handler, and with it the connection, in place
        // until the client has sent again.
        TestTCP::ReadExactly(fd, kRequest.size(), request, &stop);
    });
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> first;
    std::shared_ptr<QByteArray> second;
    ASSERT_TRUE(client->Send(kRequest, first, 2000));
    ASSERT_TRUE(client->Send(kRequest, second, 2000));
    EXPECT_EQ(*first, Mark(3, true) + "one");
    EXPECT_EQ(*second, Mark(3, true) + "two");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(ClassSyncTCPDataRPCTest, RefusesInvalidTargetsWithoutASocket) {
    // A real server listens on the port, so that a connection attempted in spite of an invalid
    // target would be counted.
    TestTCP::Server server(Script({{0, Mark(2, true) + "ok"}}));
    // Wider than a port number needs to be, as the cases include 65536. In 16 bits that would turn
    // into 0 and repeat the case before it.
    const qint32 port = server.Port();
    struct Case {
        const char* name;
        std::optional<StructNetworkInterface> networkInterface;
        QString ip;
        qint32 port;
    };
    const std::vector<Case> cases = {
        {"no interface", std::nullopt, QStringLiteral("127.0.0.1"), port},
        {"empty address", kLoopback, QString(), port},
        {"blank address", kLoopback, QStringLiteral("   "), port},
        {"port 0", kLoopback, QStringLiteral("127.0.0.1"), 0},
        {"port 65536", kLoopback, QStringLiteral("127.0.0.1"), 65536},
        {"not dotted IPv4", kLoopback, QStringLiteral("localhost"), port},
        {"octet above 255", kLoopback, QStringLiteral("127.0.0.256"), port},
    };
    const QString invalid = QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung "
                                           "wurde nicht hergestellt, die Verbindungsdaten sind "
                                           "ungültig.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassSyncTCPDataRPC client;
        client.SetSocket(c.networkInterface, c.ip, c.port);
        // The reply is filled beforehand and its pointer kept, so the comparison below shows that
        // a refused send neither replaces nor resets the caller's reply.
        auto reply = std::make_shared<QByteArray>("untouched");
        const std::shared_ptr<QByteArray> before = reply;
        bool ok = true;
        EXPECT_EQ(TestSupport::DebugErrorLinesWithoutInstance(
                      [&] { ok = client.Send(kRequest, reply, 2000); }),
                  QStringList{invalid});
        EXPECT_FALSE(ok);
        EXPECT_EQ(reply, before);
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(server.Connections(), 0);

    // The same object connects once it is given a good target.
    ClassSyncTCPDataRPC client;
    // The first send fails on the empty address. The second one shows that this failure leaves
    // nothing behind that blocks a later connection.
    client.SetSocket(kLoopback, QString(), port);
    std::shared_ptr<QByteArray> reply;
    EXPECT_FALSE(client.Send(kRequest, reply, 2000));
    client.SetSocket(kLoopback, QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(client.Send(kRequest, reply, 2000));
    EXPECT_EQ(*reply, Mark(2, true) + "ok");
}

TEST_F(ClassSyncTCPDataRPCTest, LeadingZerosAreDecimalAsInTheAddressField) {
    // Read as octal, "0127" would be 87; as decimal it is 127, where the server listens.
    TestTCP::Server server(Script({{0, Mark(2, true) + "ok"}}));
    ClassSyncTCPDataRPC client;
    client.SetSocket(kLoopback, QStringLiteral("0127.000.000.001"), server.Port());
    std::shared_ptr<QByteArray> reply;
    ASSERT_TRUE(client.Send(kRequest, reply, 2000));
    EXPECT_EQ(*reply, Mark(2, true) + "ok");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(ClassSyncTCPDataRPCTest, ReportsARefusedConnection) {
    // A port that was free a moment ago: nothing listens there.
    quint16 port = 0;
    {
        // Binding a server and destroying it at the end of the block yields a port number that was
        // valid and is now closed.
        TestTCP::Server server([](int, qint32, const std::atomic<bool>&) {});
        port = server.Port();
    }
    auto client = Client(port);
    std::shared_ptr<QByteArray> reply;
    bool ok = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { ok = client->Send(kRequest, reply, 2000); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(lines.size(), 1);
    // The system picks the local port, so its number cannot be predicted. The line is therefore
    // compared by its start and its end, leaving out the part between.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung konnte nicht hergestellt werden - "
        "von 127.0.0.1:")))
        << lines[0].toStdString();
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" zu 127.0.0.1:%1 - Err: %2").arg(port).arg(ECONNREFUSED)))
        << lines[0].toStdString();
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(ClassSyncTCPDataRPCTest, GivesUpAConnectionThatIsNeverAccepted) {
    // A listener that never accepts and whose queue is full drops further connection requests,
    // so the attempt hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system chooses a free one at bind. getsockname then reads it back
    // for the fillers and the client.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Even a backlog of 0 leaves room for a pending connection, so several fillers are used up
    // front. They are non-blocking, since a blocking connect would hang this test on the full
    // queue.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fillers.push_back(fd);
    }
    // Gives the fillers time to occupy the queue. Otherwise the client might still get the free
    // place and connect.
    TestTCP::PauseMs(50);

    auto client = Client(ntohs(address.sin_port));
    std::shared_ptr<QByteArray> reply;
    bool ok = true;
    QElapsedTimer clock;
    clock.start();
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { ok = client->Send(kRequest, reply, 300); });
    // Read before the sockets are closed, so the clean-up does not count. Closing them ahead of
    // the checks also keeps a fatal failure from leaking descriptors.
    const qint64 elapsed = clock.elapsed();
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
    EXPECT_FALSE(ok);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "ClassSyncTCPDataRPC.SocketConnect: Die TCP-Verbindung konnte nicht innerhalb des "
        "TimeOuts von 300 Millisekunden hergestellt werden - von 127.0.0.1:")))
        << lines[0].toStdString();
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 600);
}

TEST_F(ClassSyncTCPDataRPCTest, GivesUpAWriteThatThePeerNeverTakes) {
    TestTCP::Server server([](int, qint32, const std::atomic<bool>& stop) {
        while (!stop) {
            TestTCP::PauseMs(10);
        }
    });
    auto client = Client(server.Port());
    // 64 MiB is far more than the socket buffers take while the peer does not read, so the write
    // must block. A small request would fit into the buffers and count as written.
    const QByteArray request = Mark(64 * 1024 * 1024, true) + QByteArray(64 * 1024 * 1024, 'w');
    std::shared_ptr<QByteArray> reply;
    bool ok = true;
    QElapsedTimer clock;
    clock.start();
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { ok = client->Send(request, reply, 500); });
    EXPECT_FALSE(ok);
    EXPECT_LT(clock.elapsed(), 900);
    // The limit of 500 ms appears in whole seconds and therefore as 0. The error number is also 0,
    // because the time limit ended the write and not a socket error.
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSyncTCPDataRPC.SocketWrite: Die RPC-Daten "
                                                "konnten nicht innerhalbs des TimeOuts von 0 "
                                                "Sekunden gesendet werden an 127.0.0.1:%1 - Err: 0")
                                     .arg(server.Port())});
    EXPECT_FALSE(reply);
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(ClassSyncTCPDataRPCTest, FailedReadsEndWithTheirLineAndCloseTheConnection) {
    struct Case {
        const char* name;
        std::vector<StructPiece> pieces;
        qint32 timeoutMs;
        QString line;
        // Upper limit for the run time. In the two cases beyond the bound it lies below the
        // time-out of 5000 ms, which proves that the refusal does not wait for data that will not
        // come.
        qint64 maxMs;
    };
    // The announced sizes include the marks: 0x7fffffff + 4 = 2147483651, which no longer fits a
    // signed 32-bit number, and 2 * (20000000 + 4) = 40000008. In the second case the sum breaks
    // the bound, and the data of the last fragment is not even sent.
    const std::vector<Case> cases = {
        {"silent peer",
         {},
         300,
         QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 300 "
                        "Millisekunden beendet."),
         700},
        {"stall inside a fragment",
         {{0, Mark(10, true) + "abc"}},
         300,
         QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 300 "
                        "Millisekunden beendet."),
         700},
        {"time-out 0 from a setting",
         {},
         0,
         QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 0 "
                        "Millisekunden beendet."),
         200},
        {"huge fragment announced",
         {{0, Mark(0x7fffffff, true) + "abc"}},
         5000,
         QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Die Antwort ist mit 2147483651 Bytes "
                        "größer als die erlaubten %1 Bytes.")
             .arg(ClassSyncTCPDataRPC::ciReplyRecordMax),
         1000},
        {"fragments beyond the bound in sum",
         {{0, Mark(20000000, false) + QByteArray(20000000, 'a') + Mark(20000000, true)}},
         5000,
         QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Die Antwort ist mit 40000008 Bytes "
                        "größer als die erlaubten %1 Bytes.")
             .arg(ClassSyncTCPDataRPC::ciReplyRecordMax),
         3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first connection plays the faulty script and is then held open, so the failure
        // cannot come from a close. Any later connection answers "fresh", which shows whether the
        // client has really left the old one.
        TestTCP::Server server([&c](int fd, qint32 connection, const std::atomic<bool>& stop) {
            if (connection == 1) {
                Script(c.pieces)(fd, connection, stop);
                while (!stop) {
                    TestTCP::PauseMs(10);
                }
            } else {
                Script({{0, Mark(5, true) + "fresh"}})(fd, connection, stop);
            }
        });
        auto client = Client(server.Port());
        std::shared_ptr<QByteArray> reply;
        bool ok = true;
        QElapsedTimer clock;
        clock.start();
        const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
            [&] { ok = client->Send(kRequest, reply, c.timeoutMs); });
        EXPECT_FALSE(ok);
        EXPECT_LT(clock.elapsed(), c.maxMs);
        EXPECT_EQ(lines, QStringList{c.line});
        EXPECT_FALSE(client->IsConnected());
        // The next call gets its own connection and the reply to itself.
        ASSERT_TRUE(client->Send(kRequest, reply, 2000));
        EXPECT_EQ(*reply, Mark(5, true) + "fresh");
        // Exactly two connections: the failed one and its replacement.
        EXPECT_EQ(server.Connections(), 2);
    }
}

TEST_F(ClassSyncTCPDataRPCTest, TheTimeOutBoundsTheWholeReplyNotEachFragment) {
    // Two bytes of data every 3 ms in fragments of their own: the reply would take ~1.5 s.
    std::vector<StructPiece> trickle;
    // 500 fragments at 3 ms each make about 1.5 s. A limit restarted for each fragment would not
    // expire, since every gap is far below 300 ms.
    for (int i = 0; i < 500; ++i) {
        trickle.push_back({3, Mark(2, i == 499) + "ab"});
    }
    TestTCP::Server server(Script(trickle));
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> reply;
    bool ok = true;
    constexpr qint32 kTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { ok = client->Send(kRequest, reply, kTimeoutMs); });
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der "
                                                "Antwort wurde nach 300 Millisekunden beendet.")});
    // The limit in ticks, one tick of rounding, one poll slice, and room for a loaded machine.
    EXPECT_GE(elapsed, kTimeoutMs - 20);
    EXPECT_LT(elapsed, kTimeoutMs + 17 + ClassSyncTCPDataRPC::ciPollSliceMs + 60);
}

TEST_F(ClassSyncTCPDataRPCTest, ALateReplyIsNeverTakenForTheNextOne) {
    TestTCP::Server server([](int fd, qint32 connection, const std::atomic<bool>& stop) {
        QByteArray request;
        // Serves one request after another on the same connection. A client that stayed on the
        // first one would therefore still get an answer, but the stale one.
        while (TestTCP::ReadExactly(fd, kRequest.size(), request, &stop)) {
            TestTCP::PauseMs(connection == 1 ? 400 : 0);
            TestTCP::WriteAll(fd,
                              connection == 1 ? Mark(5, true) + "stale" : Mark(5, true) + "fresh");
        }
    });
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> reply;
    EXPECT_FALSE(client->Send(kRequest, reply, 200));
    // With the 200 ms already spent in the first send, about 600 ms have passed, so the reply held
    // back for 400 ms would be waiting on the old connection.
    TestTCP::PauseMs(400);
    ASSERT_TRUE(client->Send(kRequest, reply, 2000));
    EXPECT_EQ(*reply, Mark(5, true) + "fresh");
}

TEST_F(ClassSyncTCPDataRPCTest, ReportsAPeerThatClosesInsideTheRecord) {
    TestTCP::Server server([](int fd, qint32, const std::atomic<bool>& stop) {
        QByteArray request;
        TestTCP::ReadExactly(fd, kRequest.size(), request, &stop);
        // Announces 100 bytes but delivers 10 before the shutdown, so the end of the stream falls
        // inside the fragment.
        TestTCP::WriteAll(fd, Mark(100, true) + "only ten b");
        ::shutdown(fd, SHUT_RDWR);
    });
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> reply;
    bool ok = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { ok = client->Send(kRequest, reply, 2000); });
    EXPECT_FALSE(ok);
    // The close inside the record is reported as ECONNRESET straight away and not as an expired
    // time-out.
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Es ist ein Fehler "
                                                "beim Empfang der Antwort aufgetreten - Err: %1")
                                     .arg(ECONNRESET)});
}

TEST_F(ClassSyncTCPDataRPCTest, EmptyRequestCountsAsWrittenAndTheReadFollows) {
    // The server writes without reading, because an empty request puts no bytes on the wire to
    // wait for.
    TestTCP::Server server([](int fd, qint32, const std::atomic<bool>&) {
        TestTCP::WriteAll(fd, Mark(2, true) + "hi");
    });
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> reply;
    ASSERT_TRUE(client->Send(QByteArray(), reply, 2000));
    EXPECT_EQ(*reply, Mark(2, true) + "hi");
}

TEST_F(ClassSyncTCPDataRPCTest, DroppingAnUnconnectedObjectWritesNothing) {
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance([] {
        // The object lives inside the captured function, so its destructor also runs there and any
        // line it wrote would be seen.
        ClassSyncTCPDataRPC client;
        client.SetSocket(kLoopback, QStringLiteral("127.0.0.1"), 1);
    });
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(ClassSyncTCPDataRPCTest, ThreadedCancelAndQuitEndTheWaitAtOnceWithoutALine) {
    for (std::atomic<bool>* flag : {&ModuleWork::pfCancelTransfer, &ModuleWork::pfCloseApp}) {
        TestTCP::Server server(Silent);
        auto client = Client(server.Port());
        std::shared_ptr<QByteArray> reply;
        bool ok = true;
        QElapsedTimer clock;
        clock.start();
        // A second thread has to raise the flag, since this one is blocked in Send. It does so
        // after 150 ms, long before the time-out of 5000 ms.
        std::thread raiser([flag] {
            TestTCP::PauseMs(150);
            *flag = true;
        });
        const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
            [&] { ok = client->Send(kRequest, reply, 5000); });
        const qint64 elapsed = clock.elapsed();
        // Joining comes before the reset. In the other order the thread could raise the flag again
        // afterwards and end the next round early.
        raiser.join();
        *flag = false;
        EXPECT_FALSE(ok);
        // A wait ended by the user is no error, so the send returns false without writing a line.
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        EXPECT_GE(elapsed, 150);
        // Leaves at most 250 ms between raising the flag and the return, which a wait that noticed
        // the flag only at its time-out would miss by far.
        EXPECT_LT(elapsed, 400);
        EXPECT_FALSE(client->IsConnected());
    }
}

TEST_F(ClassSyncTCPDataRPCTest, WaitingOnASilentPeerCostsAlmostNoCPU) {
    TestTCP::Server server(Silent);
    auto client = Client(server.Port());
    std::shared_ptr<QByteArray> reply;
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadCpuSeconds();
    EXPECT_FALSE(client->Send(kRequest, reply, 2000));
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    // Makes sure the full time-out was waited out. An early return would use little CPU too and
    // make the next check worthless.
    EXPECT_GE(wall, 2.0);
    // Allows 5 percent of the elapsed time, so 0.1 s of CPU for a wait of 2 s. A loop polling
    // without sleeping would come close to the full 2 s.
    EXPECT_LT(cpu, 0.05 * wall) << "cpu " << cpu << " s of " << wall << " s";
}

} // namespace
