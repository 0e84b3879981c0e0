// Tests of the LAN SCPI transport against the VXI-11 test instrument on loopback: the calls and
// their parameters, the chunks of the write, reassembly, progress and completion, every fault with
// its lines, cancel and quit, the CPU of a wait, and a transport dropped while it runs.
#include "lan/ClassSendSCPI.h"

#include "lan/ClassSyncTCPDataRPC.h"

#include "ClassLogCapture.h"
#include "ClassVXI11Instrument.h"
#include "DebugCapture.h"
#include "ModuleVXI11Wire.h"
#include "TestSupport.h"
#include "TestTCPServer.h"
#include "config/ModuleWork.h"
#include "transport/ModuleWorker.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Instrument = ClassVXI11Instrument;
using Fault = Instrument::EnumFault;
using Procedure = Instrument::EnumProcedure;

const StructNetworkInterface kLoopback{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QString(),
                                       QStringLiteral("255.0.0.0")};
// The identity without its line end. The instrument ends an answer with LF, so comparisons append
// "\n" to this value.
const QByteArray kIdentity = "ZELVO,RTB2004,1234567890,01.500";

// CLOCK_THREAD_CPUTIME_ID counts only the time the calling thread spent running, so a thread
// blocked in a wait adds next to nothing. Take both readings on the same thread, or the difference
// means nothing. A reading of 1 s and 500000000 ns becomes 1.5.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reduces the recorded calls to their procedures in the order they arrived, so that one comparison
// checks which calls were made, how many and in what order. Parameters are dropped here and must
// be checked on the calls themselves.
QList<Procedure> Sequence(const QList<Instrument::StructCall>& calls) {
    QList<Procedure> sequence;
    for (const Instrument::StructCall& call : calls) {
        sequence << static_cast<Procedure>(call.uProcedure);
    }
    return sequence;
}

// What one blocking exchange left behind: the two flags and the buffer from the transport, the
// debug and log lines written meanwhile, and the wall time. Debug and log are kept apart because
// some faults must reach only the debug output.
struct StructResult {
    bool fSendOk = false;
    bool fReceivedOk = false;
    std::shared_ptr<QByteArray> mbData;
    QStringList asDebug;
    QStringList asLog;
    qint64 iElapsedMs = 0;
};

// Each test gets a fresh instrument, and each exchange a fresh transport aimed at it. A test
// scripts the instrument with faults or answers, runs an exchange, mostly through Sync, and then
// compares the transport's results and lines with the calls the instrument recorded. Faults and
// calls stay in the instrument until cleared, so a test with several cases clears them between
// exchanges.
class ClassSendSCPITest : public testing::Test {
protected:
    // The fatal assertion keeps the test body from running when the instrument does not start; the
    // reason is printed with the failure.
    void SetUp() override {
        QString reason;
        ASSERT_TRUE(poInstrument.Start({}, reason)) << reason.toStdString();
    }
    // The two flags belong to the whole process. A test that returns early from a failed ASSERT
    // could leave one raised, and every later exchange would then fail at create_link, so they are
    // lowered here whatever happened.
    void TearDown() override {
        ModuleWork::pfCancelTransfer = false;
        ModuleWork::pfCloseApp = false;
        // The fixture's members are destroyed after TearDown, so a worker still talking to the
        // instrument has to end first. Ten seconds is longer than the largest time-out used in
        // these tests, 5000 ms.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        // Workers hand work to this thread through the event loop. Running it now delivers what is
        // still queued while the fixture exists, not during the next test.
        QCoreApplication::processEvents();
    }

    // Reads the port at the time of the call, so the instrument must already be started. The
    // time-out is the transport's own limit in milliseconds and is separate from the I/O time-out
    // it sends to the instrument.
    std::shared_ptr<ClassSendSCPI> Transport(qint32 timeoutMs = 2000) {
        auto transport = std::make_shared<ClassSendSCPI>();
        transport->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), poInstrument.CorePort(),
                             timeoutMs);
        return transport;
    }

    // Runs one blocking exchange on the calling thread with a transport of its own, so no
    // connection or link is carried from one call to the next. The buffer starts with a marker
    // text, which shows whether the transport touched it.
    StructResult Sync(const QString& command, bool receive, bool deviceLock = false,
                      qint32 timeoutMs = 2000) {
        auto transport = Transport(timeoutMs);
        StructResult result;
        result.mbData = std::make_shared<QByteArray>("caller");
        QElapsedTimer clock;
        clock.start();
        // The exchange runs inside the lambda because only the debug lines written during that
        // call are collected.
        result.asDebug = TestSupport::DebugErrorLinesWithoutInstance([&] {
            transport->SendSync(command, result.mbData, receive, result.fSendOk, result.fReceivedOk,
                                deviceLock);
        });
        result.iElapsedMs = clock.elapsed();
        // Taking the texts also empties the capture. Without that, the lines of one case would
        // show up in the exact comparison of the next.
        result.asLog = poLog.TakeTexts();
        return result;
    }

    QString Tail() const { return QStringLiteral("127.0.0.1:%1 - ").arg(poInstrument.CorePort()); }

    // Covers faults that need only a procedure and one number; the other fields keep their
    // defaults. The meaning of the number depends on the fault: for VXIError it is the error code
    // in the reply, so 3 comes back as "Device Not Accessible (3)". Tests that need pauses or
    // split marks fill the struct themselves.
    void AddFault(Fault fault, Procedure procedure, qint64 parameter = 0) {
        Instrument::StructFault entry;
        entry.eFault = fault;
        entry.eProcedure = procedure;
        entry.iParameter = parameter;
        poInstrument.AddFault(entry);
    }

    // Members are destroyed in reverse order, so the log capture ends before the instrument does.
    Instrument poInstrument;
    ClassLogCapture poLog;
};

// Three exchanges show the call sequences: a query, a command without an answer, and a query under
// a device lock. The calls are cleared before the second and third, so the indexes start at 0
// again, while the connection numbers go on counting.
TEST_F(ClassSendSCPITest, QueryAndCommandMakeTheirCallsWithTheirParameters) {
    const StructResult query = Sync(QStringLiteral("*IDN?"), true);
    EXPECT_TRUE(query.fSendOk);
    EXPECT_TRUE(query.fReceivedOk);
    EXPECT_EQ(*query.mbData, kIdentity + "\n");
    EXPECT_TRUE(query.asDebug.isEmpty()) << query.asDebug.join('\n').toStdString();
    EXPECT_TRUE(query.asLog.isEmpty());

    QList<Instrument::StructCall> calls = poInstrument.Calls();
    ASSERT_EQ(Sequence(calls), (QList<Procedure>{Procedure::CreateLink, Procedure::DeviceWrite,
                                                 Procedure::DeviceRead, Procedure::DestroyLink}));
    // The link identifier is whatever the instrument assigned, so no fixed value is expected. The
    // write's identifier serves as reference, and the read and the destroy must carry the same
    // one.
    const quint32 lid = calls[1].uLid;
    for (const Instrument::StructCall& call : calls) {
        EXPECT_TRUE(call.fArgumentsValid);
        EXPECT_EQ(call.iConnection, 1);
        EXPECT_EQ(call.uProgram, Instrument::cuProgramCore);
        EXPECT_EQ(call.uVersion, 1u);
    }
    EXPECT_NE(calls[0].uClientID, 0u);
    EXPECT_FALSE(calls[0].fLockDevice);
    EXPECT_EQ(calls[0].uLockTimeout, 0u);
    EXPECT_EQ(calls[0].sDevice, "inst0");
    // The transport appends the LF itself; the caller passes the command without it.
    EXPECT_EQ(calls[1].baData, "*IDN?\n");
    EXPECT_EQ(calls[1].uFlags, Instrument::cuFlagEnd);
    // The instrument is told 6000 ms although the transport gives up after 2000 ms here: the two
    // limits are independent.
    EXPECT_EQ(calls[1].uIOTimeout, 6000u);
    EXPECT_EQ(calls[1].uLockTimeout, 0u);
    EXPECT_EQ(calls[2].uLid, lid);
    EXPECT_EQ(calls[2].uRequestSize, 120000u);
    EXPECT_EQ(calls[2].uFlags, 0u);
    // The termination character is LF, but flags of 0 leave it inactive. A line feed inside binary
    // data therefore does not end the read.
    EXPECT_EQ(calls[2].uTermChar, 10u);
    EXPECT_EQ(calls[2].uIOTimeout, 6000u);
    EXPECT_EQ(calls[2].uLockTimeout, 0u);
    EXPECT_EQ(calls[3].uLid, lid);

    poInstrument.ClearCalls();
    const StructResult command = Sync(QStringLiteral(":RUN"), false);
    EXPECT_TRUE(command.fSendOk);
    EXPECT_FALSE(command.fReceivedOk);
    // Nothing was to be received, so the caller's buffer keeps its content and the received flag
    // stays false although the command succeeded.
    EXPECT_EQ(*command.mbData, "caller");
    calls = poInstrument.Calls();
    ASSERT_EQ(Sequence(calls), (QList<Procedure>{Procedure::CreateLink, Procedure::DeviceWrite,
                                                 Procedure::DestroyLink}));
    EXPECT_EQ(calls[1].baData, ":RUN\n");
    // A second exchange opens a second connection instead of reusing the first, and all its calls
    // stay on it.
    EXPECT_EQ(calls[0].iConnection, 2);
    EXPECT_EQ(calls[2].iConnection, 2);

    poInstrument.ClearCalls();
    const StructResult locked = Sync(QStringLiteral("*IDN?"), true, true);
    EXPECT_TRUE(locked.fReceivedOk);
    calls = poInstrument.Calls();
    // The lock sits directly inside the link: taken after create_link and before the write,
    // released after the read and before destroy_link.
    ASSERT_EQ(Sequence(calls), (QList<Procedure>{Procedure::CreateLink, Procedure::DeviceLock,
                                                 Procedure::DeviceWrite, Procedure::DeviceRead,
                                                 Procedure::DeviceUnlock, Procedure::DestroyLink}));
    // With no wait flag and a lock time-out of 0, the instrument is asked to refuse at once if
    // another link holds the lock, not to queue the request.
    EXPECT_EQ(calls[1].uFlags, 0u);
    EXPECT_EQ(calls[1].uLockTimeout, 0u);
    EXPECT_EQ(calls[1].uLid, calls[4].uLid);
    EXPECT_EQ(calls[1].uLid, calls[5].uLid);
}

TEST_F(ClassSendSCPITest, WriteChunksNeverExceedMaxRecvSize) {
    // The instrument states this limit in its create_link reply, so it has to be set before the
    // exchange starts.
    poInstrument.SetMaxRecvSize(16);
    const QByteArray sixteen = "ABCDEFGHIJKLMNOP";
    struct Case {
        const char* name;
        QByteArray command;
        QList<QByteArray> chunks; // the last one carries END
    };
    // The appended LF counts towards the limit. 15 characters and LF make 16 bytes and fit one
    // chunk; 16 characters make 17 bytes, so the LF travels alone in a second one. The last case
    // has 35 characters and LF, 36 bytes, split as 16, 16 and 4. An empty command still sends its
    // LF.
    const QList<Case> cases = {
        {"empty", "", {"\n"}},
        {"short", "*RST", {"*RST\n"}},
        {"maxRecvSize - 1", sixteen.left(15), {sixteen.left(15) + "\n"}},
        {"maxRecvSize", sixteen, {sixteen, "\n"}},
        {"maxRecvSize + 1", sixteen + "Q", {sixteen, "Q\n"}},
        {"three chunks", sixteen + sixteen + "xyz", {sixteen, sixteen, "xyz\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.ClearCalls();
        const StructResult result = Sync(QString::fromLatin1(c.command), false);
        EXPECT_TRUE(result.fSendOk);
        const QList<Instrument::StructCall> writes = poInstrument.Calls(Procedure::DeviceWrite);
        // Fatal, because the loop below indexes the expected chunks by the number of writes.
        ASSERT_EQ(writes.size(), c.chunks.size());
        for (qsizetype i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].baData, c.chunks[i]);
            // END on an earlier chunk would tell the instrument that the command is complete and
            // make it act on a fragment.
            EXPECT_EQ(writes[i].uFlags, i + 1 == writes.size() ? Instrument::cuFlagEnd : 0u);
            EXPECT_LE(writes[i].baData.size(), 16);
        }
        EXPECT_EQ(Sequence(poInstrument.Calls()).last(), Procedure::DestroyLink);
    }
}

TEST_F(ClassSendSCPITest, MaxRecvSizeZeroWritesInChunksOfTheSmallestSaneSize) {
    AddFault(Fault::MaxRecvSizeZero, Procedure::CreateLink);
    // With its LF the command has 3001 bytes: 1024, 1024 and 953, the last being 952 letters and
    // the LF.
    const QString command(3000, QLatin1Char('a'));
    const StructResult result = Sync(command, false);
    EXPECT_TRUE(result.fSendOk);
    const QList<Instrument::StructCall> writes = poInstrument.Calls(Procedure::DeviceWrite);
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes[0].baData.size(), 1024);
    EXPECT_EQ(writes[1].baData.size(), 1024);
    EXPECT_EQ(writes[2].baData, QByteArray(952, 'a') + "\n");
    // The comparison is exact, so the notice must come once for the exchange and not once for each
    // of the three chunks.
    EXPECT_EQ(result.asDebug,
              QStringList{QStringLiteral("ClassSendSCPI.SendVXIDeviceWrite: Das Gerät nennt "
                                         "maxRecvSize 0, gesendet wird in Blöcken von 1024 "
                                         "Bytes.")});
}

TEST_F(ClassSendSCPITest, RepliesSplitIntoManyFragmentsAndSplitMarksAreJoined) {
    // Combines the awkward ways a record may arrive: fragments of 1000 bytes, record marks that
    // are themselves split across reads, and a last fragment without data. The reader must collect
    // all four bytes of a mark before using it.
    Instrument::StructFault fault;
    fault.eFault = Fault::Fragments;
    fault.iParameter = 1000;
    fault.fSplitRecordMarks = true;
    fault.iSplitPauseMs = 0;
    // The final fragment then has length 0 and only carries the last-fragment bit. It must end the
    // record and not be taken for a closed connection or an empty reply.
    fault.fEmptyLastFragment = true;
    poInstrument.AddFault(fault);
    const StructResult result = Sync(QStringLiteral(":DISP:DATA?"), true, false, 5000);
    EXPECT_TRUE(result.fSendOk);
    EXPECT_TRUE(result.fReceivedOk);
    EXPECT_EQ(*result.mbData, poInstrument.ScreenCopyBlock() + "\n");
    EXPECT_TRUE(result.asDebug.isEmpty()) << result.asDebug.join('\n').toStdString();
    // The block with its LF needs ten requests of at most 120000 bytes, so fragmenting the records
    // must not change the number of reads.
    EXPECT_EQ(poInstrument.Calls(Procedure::DeviceRead).size(), 10);
}

// The sizes lie around the request size: a tiny answer, exactly one full piece, one byte more, and
// many pieces.
TEST_F(ClassSendSCPITest, TheAnswerBufferGrowsWithTheAnswer) {
    // One piece takes a buffer of its size; a longer answer doubles it, so the room never reaches
    // twice the answer.
    for (const qint64 size : {32LL, 120000LL, 120001LL, 1152054LL}) {
        SCOPED_TRACE(size);
        // The instrument ends the answer with its LF.
        const QByteArray answer(size - 1, 'a');
        poInstrument.SetAnswer(QStringLiteral("DATA?"), answer);
        const StructResult result = Sync(QStringLiteral("DATA?"), true);
        ASSERT_TRUE(result.fReceivedOk);
        EXPECT_EQ(*result.mbData, answer + '\n');
        // An answer that came in one piece must not leave spare room, so its capacity is compared
        // exactly.
        if (size <= ClassSendSCPI::ciRequestSize) {
            EXPECT_EQ(result.mbData->capacity(), size);
        }
        // Traced for a first piece of 120000 bytes: 120001 bytes double the buffer to 240000,
        // below 240002. 1152054 bytes take it through 240000, 480000 and 960000 to 1920000, below
        // 2304108.
        EXPECT_LT(result.mbData->capacity(), 2 * size);
    }
}

TEST_F(ClassSendSCPITest, ThreadedProgressComesOnTheWorkerBeforeOneCompletionOnTheUIThread) {
    struct StructEvent {
        QString sName;
        qint32 iBytes = 0;
        std::thread::id thrId;
    };
    // Status events are added on the worker while this thread polls the list, so every access to
    // it takes the mutex.
    std::mutex mutex;
    std::vector<StructEvent> events;
    auto add = [&](const QString& name, qint32 bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({name, bytes, std::this_thread::get_id()});
    };
    std::shared_ptr<QByteArray> answer;
    bool sendOk = false;
    bool receivedOk = false;
    {
        auto transport = Transport(5000);
        transport->BindReceivedStatus(
            [&](InterfaceSendSCPI&, qint32 bytes) { add("status", bytes); });
        transport->BindReceivedComplete(
            nullptr, [&](InterfaceSendSCPI&, std::shared_ptr<QByteArray>& data, bool s, bool r) {
                // The event is recorded before the results are stored. That is enough because the
                // wait below runs on the same thread as this callback and can see the event only
                // after the callback has returned.
                add("complete", 0);
                answer = data;
                sendOk = s;
                receivedOk = r;
            });
        // Send returns while the exchange is still running, which the refused SetDevice below
        // depends on.
        transport->Send(QStringLiteral(":DISP:DATA?"), std::make_shared<QByteArray>(), true, true,
                        false, 0);
        // The target cannot change under the running exchange.
        EXPECT_EQ(TestSupport::DebugErrorLinesWithoutInstance(
                      [&] { transport->SetDevice(std::nullopt, QString(), 0, 0); }),
                  QStringList{QStringLiteral("ClassSendSCPI.SetDevice: Während ein Befehl läuft, "
                                             "wird das Gerät nicht gewechselt.")});
        // The caller lets go at once; the transport lives until its completion.
    }
    // qWaitFor keeps the event loop turning, and the completion arrives through it. A plain sleep
    // on this thread would block the very event it waits for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !events.empty() && events.back().sName == "complete";
        },
        10000));
    // Leaves time for a second completion or a late status to arrive, which the exact count of
    // events below would then reveal.
    QTest::qWait(50);

    const QByteArray expected = poInstrument.ScreenCopyBlock() + "\n";
    ASSERT_TRUE(sendOk);
    ASSERT_TRUE(receivedOk);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, expected);
    // Rounds up: 1152054 bytes, for instance, need 10 reads. The first read reports no status, so
    // 9 status events and one completion give as many events as reads.
    const qint32 reads = static_cast<qint32>((expected.size() + 119999) / 120000);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(events.size(), static_cast<size_t>(reads));
    for (qint32 i = 0; i + 1 < reads; ++i) {
        EXPECT_EQ(events[i].sName, "status");
        // The count is cumulative, and the first report follows the second read: 240000, then
        // 360000 and so on. With ten reads the last status has i = 8, where 1200000 is capped to
        // the real size of the answer.
        EXPECT_EQ(events[i].iBytes, std::min<qint64>(120000LL * (i + 2), expected.size()));
        EXPECT_NE(events[i].thrId, std::this_thread::get_id());
    }
    EXPECT_EQ(events.back().sName, "complete");
    EXPECT_EQ(events.back().thrId, std::this_thread::get_id());
}

TEST_F(ClassSendSCPITest, VXIErrorsWriteTheirTwoLinesAndTheLinkIsStillDestroyed) {
    struct Case {
        const char* name;
        Fault fault;
        Procedure procedure;
        // For VXIError this is the code the instrument answers with, and it reappears in brackets
        // in the description.
        qint64 parameter;
        bool deviceLock;
        QString step;
        QString longText;
        QString description;
        bool sendOk;
        bool receivedOk;
        QList<Procedure> sequence;
    };
    using P = Procedure;
    // The sequences hold the rules for cleaning up. Without a link from create_link nothing
    // follows. A refused write or read still destroys the link. A refused lock does not stop the
    // exchange, but then no unlock is sent. A refused unlock or destroy comes after the answer is
    // complete, so both results stay true.
    const QList<Case> cases = {
        {"create_link refused",
         Fault::VXIError,
         P::CreateLink,
         3,
         false,
         "SendVXICreateLink",
         "Fehler bei VXI-Verbindung erstellen zu ",
         "Device Not Accessible (3)",
         false,
         false,
         {P::CreateLink}},
        {"create_link reply too short",
         Fault::ShortReply,
         P::CreateLink,
         4,
         false,
         "SendVXICreateLink",
         "Fehler bei VXI-Verbindung erstellen zu ",
         "No Error (0)",
         false,
         false,
         {P::CreateLink}},
        {"device_write refused",
         Fault::VXIError,
         P::DeviceWrite,
         17,
         false,
         "SendVXIDeviceWrite",
         "Fehler beim Senden der VXI-Daten von ",
         "IO Error (17)",
         false,
         false,
         {P::CreateLink, P::DeviceWrite, P::DestroyLink}},
        {"device_read refused",
         Fault::VXIError,
         P::DeviceRead,
         15,
         false,
         "SendVXIDeviceRead",
         "Fehler beim Einlesen der VXI-Daten von ",
         "IO Time Out (15)",
         true,
         false,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead, P::DestroyLink}},
        {"destroy_link refused",
         Fault::VXIError,
         P::DestroyLink,
         4,
         false,
         "SendVXIDestroyLink",
         "Fehler bei VXI-Verbindung beenden zu ",
         "Invalid Link Identifier (4)",
         true,
         true,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead, P::DestroyLink}},
        {"device_lock refused",
         Fault::VXIError,
         P::DeviceLock,
         11,
         true,
         "SendVXIDeviceLock",
         "Fehler bei VXI-Kommando 'DeviceLock' ",
         "Device Locked By Another Link (11)",
         true,
         true,
         {P::CreateLink, P::DeviceLock, P::DeviceWrite, P::DeviceRead, P::DestroyLink}},
        {"device_unlock refused",
         Fault::VXIError,
         P::DeviceUnlock,
         12,
         true,
         "SendVXIDeviceUnlock",
         "Fehler bei VXI-Kommando 'DeviceUnlock' ",
         "No Lock Held By This Link (12)",
         true,
         true,
         {P::CreateLink, P::DeviceLock, P::DeviceWrite, P::DeviceRead, P::DeviceUnlock,
          P::DestroyLink}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault stays in force until cleared; without this the previous case's refusal would
        // also hit this one.
        poInstrument.ClearFaults();
        poInstrument.ClearCalls();
        AddFault(c.fault, c.procedure, c.parameter);
        const StructResult result = Sync(QStringLiteral("*IDN?"), true, c.deviceLock);
        EXPECT_EQ(result.fSendOk, c.sendOk);
        EXPECT_EQ(result.fReceivedOk, c.receivedOk);
        EXPECT_EQ(Sequence(poInstrument.Calls()), c.sequence);
        const QString head = QStringLiteral("ClassSendSCPI.") + c.step + QStringLiteral(": ");
        EXPECT_EQ(result.asLog, QStringList{QStringLiteral("Fehler - ") + head + c.description});
        EXPECT_TRUE(result.asDebug.contains(head + c.longText + Tail() + c.description))
            << result.asDebug.join('\n').toStdString();
    }
}

TEST_F(ClassSendSCPITest, TransportAndRPCFaultsFailWithinTheTimeOutAndLeaveDebugLinesOnly) {
    struct Case {
        const char* name;
        Fault fault;
        Procedure procedure;
        qint64 parameter;
        // Only the beginning is compared, because the rest can hold system texts or numbers. For
        // the RPC faults it is enough that the line comes from ModuleRPC.
        QString debugStart; // one debug line starts so
        bool sendOk;
        QList<Procedure> sequence; // the calls the instrument saw at least, in order
    };
    using P = Procedure;
    // Here the byte stream itself is broken or silent, unlike a VXI error in a well-formed reply.
    // The connection cannot carry another call, so no destroy_link follows; closing the connection
    // ends the link. The send counts as done once the write was answered, so only the faults at
    // the read leave it true.
    const QList<Case> cases = {
        {"silent create_link",
         Fault::Silent,
         P::CreateLink,
         0,
         "ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 500 Millisekunden "
         "beendet.",
         false,
         {P::CreateLink}},
        {"silent device_read",
         Fault::Silent,
         P::DeviceRead,
         0,
         "ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 500 Millisekunden "
         "beendet.",
         true,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead}},
        {"stall inside the reply",
         Fault::StallMidAnswer,
         P::DeviceRead,
         3000,
         "ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 500 Millisekunden "
         "beendet.",
         true,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead}},
        {"close inside the reply",
         Fault::CloseMidAnswer,
         P::DeviceRead,
         0,
         "ClassSyncTCPDataRPC.SocketRead: Es ist ein Fehler beim Empfang der Antwort aufgetreten",
         true,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead}},
        {"record mark beyond the bound",
         Fault::RecordMarkLength,
         P::DeviceRead,
         0x7ffffff0,
         "ClassSyncTCPDataRPC.SocketRead: Die Antwort ist mit",
         true,
         {P::CreateLink, P::DeviceWrite, P::DeviceRead}},
        {"wrong xid",
         Fault::WrongXID,
         P::DeviceWrite,
         0,
         "ModuleRPC.",
         false,
         {P::CreateLink, P::DeviceWrite}},
        {"duplicate reply",
         Fault::DuplicateReply,
         P::CreateLink,
         0,
         "ModuleRPC.",
         false,
         {P::CreateLink}},
        {"denied", Fault::Denied, P::CreateLink, 0, "ModuleRPC.", false, {P::CreateLink}},
        {"accept error",
         Fault::AcceptError,
         P::DeviceWrite,
         5,
         "ModuleRPC.",
         false,
         {P::CreateLink, P::DeviceWrite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.ClearFaults();
        poInstrument.ClearCalls();
        AddFault(c.fault, c.procedure, c.parameter);
        const StructResult result = Sync(QStringLiteral("*IDN?"), true, false, 500);
        EXPECT_EQ(result.fSendOk, c.sendOk);
        EXPECT_FALSE(result.fReceivedOk);
        // The time-out is 500 ms; the rest is room for the earlier calls and a loaded machine. A
        // second full wait, such as for a destroy_link on the dead connection, would come close to
        // the limit.
        EXPECT_LT(result.iElapsedMs, 1200);
        EXPECT_TRUE(result.asLog.isEmpty()) << result.asLog.join('\n').toStdString();
        bool found = false;
        for (const QString& line : result.asDebug) {
            found = found || line.startsWith(c.debugStart);
        }
        EXPECT_TRUE(found) << result.asDebug.join('\n').toStdString();
        // The connection closed after the failure and the link ended with it.
        QTest::qWait(50);
        const QList<Procedure> seen = Sequence(poInstrument.Calls());
        // Compares only the beginning, so further calls are tolerated here. If the instrument saw
        // fewer calls than expected, mid returns a shorter list and the comparison fails.
        EXPECT_EQ(seen.mid(0, c.sequence.size()), c.sequence);
        EXPECT_FALSE(seen.contains(P::DestroyLink));
    }
}

TEST_F(ClassSendSCPITest, NoConnectionFailsWithTheTransportsLineOnly) {
    auto transport = std::make_shared<ClassSendSCPI>();
    // Address and port are valid, so the missing interface alone must cause the failure.
    transport->SetDevice(std::nullopt, QStringLiteral("127.0.0.1"), poInstrument.CorePort(), 2000);
    auto data = std::make_shared<QByteArray>();
    // Both flags start true, so a false afterwards was written by SendSync and is not a leftover.
    bool sendOk = true;
    bool receivedOk = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance([&] {
        transport->SendSync(QStringLiteral("*IDN?"), data, true, sendOk, receivedOk, false);
    });
    EXPECT_FALSE(sendOk);
    EXPECT_FALSE(receivedOk);
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die "
                                                "TCP-Verbindung wurde nicht hergestellt, die "
                                                "Verbindungsdaten sind ungültig.")});
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());
    // The attempt must stop before a socket reaches the instrument, not connect through some other
    // interface.
    EXPECT_EQ(poInstrument.ConnectionCount(), 0);
}

TEST_F(ClassSendSCPITest, AnAnswerBeyondTheBoundFailsWithALine) {
    // Each read returns data without ever marking the end, so only the transport's own bound can
    // stop the loop.
    AddFault(Fault::EndlessReqCnt, Procedure::DeviceRead);
    const StructResult result = Sync(QStringLiteral(":DISP:DATA?"), true, false, 5000);
    EXPECT_TRUE(result.fSendOk);
    EXPECT_FALSE(result.fReceivedOk);
    const QString line = QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Die Antwort von "
                                        "127.0.0.1:%1 ist größer als %2 Bytes, das Einlesen "
                                        "wurde abgebrochen.")
                             .arg(poInstrument.CorePort())
                             .arg(InterfaceSendSCPI::ciAnswerSizeMax);
    EXPECT_EQ(result.asLog, QStringList{QStringLiteral("Fehler - ") + line});
    EXPECT_TRUE(result.asDebug.contains(line));
    // The division gives the whole pieces that fit, and one more read brings the piece that goes
    // too far. With a bound of 1000000 and pieces of 120000, eight would fit and the ninth read
    // would fail.
    EXPECT_EQ(poInstrument.Calls(Procedure::DeviceRead).size(),
              InterfaceSendSCPI::ciAnswerSizeMax / ClassSendSCPI::ciRequestSize + 1);
    EXPECT_EQ(Sequence(poInstrument.Calls()).last(), Procedure::DestroyLink);
    // The buffer grew in its steps up to the bound, never beyond it.
    ASSERT_TRUE(result.mbData);
    // The last growth step is cut to the bound instead of doubling past it. The size below is
    // smaller: it counts only whole pieces, because the piece that would exceed the bound is not
    // appended.
    EXPECT_EQ(result.mbData->capacity(), InterfaceSendSCPI::ciAnswerSizeMax);
    EXPECT_EQ(result.mbData->size(), InterfaceSendSCPI::ciAnswerSizeMax /
                                         ClassSendSCPI::ciRequestSize *
                                         ClassSendSCPI::ciRequestSize);
}

TEST_F(ClassSendSCPITest, ALowerAnswerBoundKeepsEveryBufferWithinIt) {
    // Far below the 120000 bytes of one request, so a single reply can already be too large.
    constexpr qint64 kBound = 4096;
    struct Case {
        const char* name;
        QByteArray baAnswer; // empty: an endless answer
        QString sLine;
    };
    // The first of two barriers: the socket layer refuses a record by its announced length. Its
    // limit is the answer bound plus an allowance for the reply's headers. 120040 is a full piece
    // of 120000 bytes and 40 bytes around it.
    const QString recordLine = QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Die Antwort ist "
                                              "mit 120040 Bytes größer als die erlaubten %1 "
                                              "Bytes.")
                                   .arg(kBound + ClassSyncTCPDataRPC::ciReplyOverheadMax);
    // The second barrier: 4999 bytes and the LF make 5000, small enough for the record limit with
    // its allowance but above 4096. Only SendVXIDeviceRead can notice that, after the reply has
    // been taken apart.
    const QString answerLine = QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Die Antwort von "
                                              "127.0.0.1:%1 ist größer als %2 Bytes, das "
                                              "Einlesen wurde abgebrochen.")
                                   .arg(poInstrument.CorePort())
                                   .arg(kBound);
    const std::vector<Case> cases = {
        {"endless answer", {}, recordLine},
        {"one piece beyond the bound", QByteArray(4999, 'x'), answerLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.ClearFaults();
        poInstrument.ClearCalls();
        if (c.baAnswer.isEmpty()) {
            AddFault(Fault::EndlessReqCnt, Procedure::DeviceRead);
        } else {
            poInstrument.SetAnswer(QStringLiteral("DATA?"), c.baAnswer);
        }
        auto transport = Transport();
        // The bound belongs to this transport and must be set before the exchange starts.
        transport->SetAnswerSizeMax(kBound);
        auto data = std::make_shared<QByteArray>();
        bool sendOk = false;
        bool receivedOk = true;
        const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance([&] {
            transport->SendSync(QStringLiteral("DATA?"), data, true, sendOk, receivedOk, false);
        });
        // Drops the log lines, which are not examined here, so that they do not pile up over the
        // cases.
        poLog.TakeTexts();
        EXPECT_TRUE(sendOk);
        EXPECT_FALSE(receivedOk);
        EXPECT_TRUE(lines.contains(c.sLine)) << lines.join('\n').toStdString();
        EXPECT_EQ(poInstrument.Calls(Procedure::DeviceRead).size(), 1);
        ASSERT_TRUE(data);
        // Checks the capacity and not only the size: memory beyond the bound must not even be
        // reserved for an answer that is then refused.
        EXPECT_LE(data->capacity(), kBound);
    }
}

TEST_F(ClassSendSCPITest, ATrickledReadFailsWithinTheTimeOut) {
    // 120000 bytes in fragments of 4 bytes, 3 ms apart: about 90 s if each fragment restarted
    // the time-out.
    poInstrument.SetAnswer(QStringLiteral("DATA?"), QByteArray(119999, 'x'));
    // Filled by hand because the pause between fragments is not covered by the AddFault helper.
    // Data keeps arriving well within each wait, so only a deadline for the whole reply can end
    // this read.
    Instrument::StructFault trickle;
    trickle.eFault = Fault::Trickle;
    trickle.eProcedure = Procedure::DeviceRead;
    trickle.iParameter = 4;
    trickle.iSplitPauseMs = 3;
    poInstrument.AddFault(trickle);
    constexpr qint32 kTimeoutMs = 500;
    const StructResult result = Sync(QStringLiteral("DATA?"), true, false, kTimeoutMs);
    EXPECT_TRUE(result.fSendOk);
    EXPECT_FALSE(result.fReceivedOk);
    EXPECT_TRUE(result.asDebug.contains(
        QStringLiteral("ClassSyncTCPDataRPC.SocketRead: Das Empfangen der Antwort wurde nach 500 "
                       "Millisekunden beendet.")))
        << result.asDebug.join('\n').toStdString();
    // The pause before the read, the time-out with a tick of rounding and one poll slice, and
    // room for the calls before the read on a loaded machine.
    EXPECT_LT(result.iElapsedMs, ClassSendSCPI::ciReadPauseMs + kTimeoutMs + 17 +
                                     ClassSyncTCPDataRPC::ciPollSliceMs + 100);
    // The read is not repeated after the time-out, since a second attempt would double the wait.
    EXPECT_EQ(poInstrument.Calls(Procedure::DeviceRead).size(), 1);
}

TEST_F(ClassSendSCPITest, AShortWriteIsAFailedSend) {
    // A scripted instrument that takes one byte less than each chunk it is sent.
    TestTCP::Server server([](int fd, qint32, const std::atomic<bool>& stop) {
        QByteArray message;
        while (TestTCP::ReadRecord(fd, message, &stop)) {
            Instrument::StructCall call;
            ModuleVXI11Wire::DecodeCall(message, Instrument::cuProgramCore, call);
            QByteArray reply;
            // 10 and 11 are the VXI-11 core procedures create_link and device_write. Any other
            // call, here destroy_link, gets a plain reply with error 0.
            if (call.uProcedure == 10) {
                // Grants link 5 and a maxRecvSize of 1024, so the command goes out in a single
                // chunk.
                reply = ModuleVXI11Wire::ReplyCreateLink(call.uXID, 0, 5, 0, 1024);
            } else if (call.uProcedure == 11) {
                // The reply reports no error, only a wrong size: "*IDN?" and LF are 6 bytes and 5
                // are confirmed. The subtraction cannot wrap, because a chunk holds at least the
                // LF.
                reply = ModuleVXI11Wire::ReplyDeviceWrite(
                    call.uXID, 0, static_cast<quint32>(call.baData.size() - 1));
            } else {
                reply = ModuleVXI11Wire::ReplyDeviceError(call.uXID, 0);
            }
            // The whole reply goes out as one fragment, with its length and the last-fragment bit
            // in the mark.
            TestTCP::WriteAll(fd, TestTCP::Mark(static_cast<quint32>(reply.size()), true) + reply);
        }
    });
    auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), server.Port(), 2000);
    auto data = std::make_shared<QByteArray>();
    bool sendOk = true;
    bool receivedOk = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance([&] {
        transport->SendSync(QStringLiteral("*IDN?"), data, true, sendOk, receivedOk, false);
    });
    EXPECT_FALSE(sendOk);
    EXPECT_FALSE(receivedOk);
    // The comparison is exact, including the two spaces before "empfangen". No second line may
    // appear, so the link is still destroyed without an error.
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSendSCPI.SendVXIDeviceWrite: Das Gerät hat "
                                                "eine andere Größe der Daten  empfangen: 5 - "
                                                "gesendet: 6")});
}

TEST_F(ClassSendSCPITest, ThreadedCancelAndQuitEndALongReadEarly) {
    struct Case {
        const char* name;
        // The process-wide flag this case raises. Both flags end the read, but only the user's
        // cancel is reported in the log.
        std::atomic<bool>* flag;
        Fault fault;
        bool cancelLine;
    };
    const QList<Case> cases = {
        {"cancel while a reply is awaited", &ModuleWork::pfCancelTransfer, Fault::Stall, true},
        {"quit while a reply is awaited", &ModuleWork::pfCloseApp, Fault::Stall, false},
        {"cancel between endless reads", &ModuleWork::pfCancelTransfer, Fault::EndlessReqCnt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.ClearFaults();
        poInstrument.ClearCalls();
        AddFault(c.fault, Procedure::DeviceRead, 5000);
        // SendSync blocks this thread, so another one has to raise the flag. After 300 ms the
        // write is long done and the transport is inside a read or between two.
        std::thread raiser([&c] {
            TestTCP::PauseMs(300);
            *c.flag = true;
        });
        const StructResult result = Sync(QStringLiteral(":DISP:DATA?"), true, false, 5000);
        // Join before the flag is lowered: a raiser still asleep could otherwise set it again
        // afterwards and spoil the next case. It also uses the case by reference and must end
        // within this iteration.
        raiser.join();
        *c.flag = false;
        EXPECT_TRUE(result.fSendOk);
        EXPECT_FALSE(result.fReceivedOk);
        // The time-out is 5000 ms and the flag rises at about 300 ms, so ending below 1000 ms
        // shows that the flag and not the time-out ended the read.
        EXPECT_LT(result.iElapsedMs, 1000);
        const QStringList expected =
            c.cancelLine ? QStringList{QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Das "
                                                      "Einlesen der Daten wurde vom Benutzer "
                                                      "abgebrochen.")}
                         : QStringList{};
        EXPECT_EQ(result.asLog, expected);
    }

    // A flag raised before the exchange fails create_link, without a cancel line.
    poInstrument.ClearFaults();
    // Raised before the call, so the exchange stops before any command is sent. The cancel line
    // belongs to the read and is therefore absent.
    ModuleWork::pfCancelTransfer = true;
    const StructResult early = Sync(QStringLiteral("*IDN?"), true);
    ModuleWork::pfCancelTransfer = false;
    EXPECT_FALSE(early.fSendOk);
    EXPECT_TRUE(early.asLog.isEmpty());
    EXPECT_LT(early.iElapsedMs, 500);
}

TEST_F(ClassSendSCPITest, WaitingTwoSecondsOnASilentInstrumentCostsAlmostNoCPU) {
    AddFault(Fault::Silent, Procedure::DeviceRead);
    auto transport = Transport(2000);
    auto data = std::make_shared<QByteArray>();
    bool sendOk = false;
    bool receivedOk = true;
    QElapsedTimer clock;
    clock.start();
    // SendSync does the exchange on the calling thread, so this thread's CPU time covers the whole
    // wait. The instrument's own threads are not counted.
    const double cpuStart = ThreadCpuSeconds();
    transport->SendSync(QStringLiteral("*IDN?"), data, true, sendOk, receivedOk, false);
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    EXPECT_TRUE(sendOk);
    EXPECT_FALSE(receivedOk);
    // The lower limit shows that the time-out was not cut short; without it a quick failure would
    // also pass the CPU check.
    EXPECT_GE(wall, 2.0);
    EXPECT_LT(wall, 3.0);
    // At most 5 percent of the elapsed time: about 0.1 s of CPU for a wait of 2 s. A loop that
    // polled without sleeping would use nearly the full 2 s.
    EXPECT_LT(cpu, 0.05 * wall) << "cpu " << cpu << " s of " << wall << " s";
}

// Socket options such as SO_RCVTIMEO take 0 as no limit at all. Here a time-out of 0 must instead
// fail promptly, even against an instrument that never answers create_link.
TEST_F(ClassSendSCPITest, ATimeOutOfZeroNeverWaitsForever) {
    AddFault(Fault::Silent, Procedure::CreateLink);
    const StructResult result = Sync(QStringLiteral("*IDN?"), true, false, 0);
    EXPECT_FALSE(result.fSendOk);
    EXPECT_LT(result.iElapsedMs, 300);
}

} // namespace
