// Tests of the transports' threading core with a scripted exchange: threads of the events, one
// completion, shared ownership, refusals, guarded receivers, the delay and the synchronous road.
#include "transport/ClassSendSCPIWorker.h"

#include "foundation/ClassDebug.h"
#include "transport/ModuleWorker.h"

#include "DebugCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A transport whose exchange waits for the test's gate, reports three progress counts and, when
// an answer is wanted, answers "answer".
class FakeTransport : public ClassSendSCPIWorker {
public:
    // The name and the number 7 come back as the prefix "[7].FakeTransport." in the debug lines
    // that the refusal tests compare. Without a callback the completion goes to the bound events.
    explicit FakeTransport(SendReceivedComplete complete = {})
        : ClassSendSCPIWorker(QStringLiteral("FakeTransport"), 7, std::move(complete)) {
        pcAlive++;
    }
    // Notes the destroying thread under the lock, because the last reference can be dropped away
    // from the thread that reads the note.
    ~FakeTransport() override {
        pcAlive--;
        std::lock_guard<std::mutex> lock(pmtxLog);
        pthrDestroyed = std::this_thread::get_id();
    }

    // Static, so that the count can still be read once the object itself is gone. It covers all
    // instances together, so a transport left over from one test would upset the next.
    static inline std::atomic<qint32> pcAlive{0};
    static inline std::mutex pmtxLog;
    static inline std::thread::id pthrDestroyed;

    // The gate is open at first. A test that wants to hold the worker inside the exchange must
    // close it before Send and open it again later, since the wait in SendExchange has no time
    // limit.
    std::atomic<bool> pfGate{true};
    std::atomic<qint32> piExchanges{0};
    std::atomic<bool> pfStarted{false};
    std::thread::id pthrExchange;
    QString psSeenCommand;

protected:
    void SendExchange() override {
        pthrExchange = std::this_thread::get_id();
        psSeenCommand = psSCPICommand;
        piExchanges++;
        // Set after the thread id and the command have been stored. A test that has seen this
        // atomic flag as true may therefore read those two plain members without a lock.
        pfStarted = true;
        while (!pfGate) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pfSendOk = true;
        if (pfReceive) {
            // The counts are running totals, not increments. They are raised in whichever thread
            // runs the exchange, which is how the tests tell the worker from the caller.
            for (qint32 bytes : {100, 200, 300}) {
                RaiseReceivedStatus(bytes);
            }
            // Puts a new buffer in place and does not write into the old one, so the byte array
            // that the caller passed to Send keeps its content.
            pmbDataReply = std::make_shared<QByteArray>("answer");
            pfReceivedOk = true;
        }
    }
};

// What the handlers saw, in order, with the thread each ran on.
struct StructRecord {
    QString sEvent;
    qint32 iValue = 0;
    std::thread::id thrId;
};

// Progress arrives on the worker and completions on the UI thread, so the list is guarded by a
// mutex and each entry notes the thread that added it.
class Recorder {
public:
    void Add(const QString& event, qint32 value) {
        std::lock_guard<std::mutex> lock(pmtx);
        pauRecords.push_back({event, value, std::this_thread::get_id()});
    }
    // Returns a copy, so a test can walk through the entries while handlers go on adding new ones.
    std::vector<StructRecord> Records() const {
        std::lock_guard<std::mutex> lock(pmtx);
        return pauRecords;
    }
    qint32 Count(const QString& event) const {
        qint32 count = 0;
        // Works on the copy from Records and takes no lock here. Records locks the mutex itself,
        // and std::mutex must not be locked twice by one thread.
        for (const StructRecord& record : Records()) {
            count += record.sEvent == event ? 1 : 0;
        }
        return count;
    }

private:
    mutable std::mutex pmtx;
    std::vector<StructRecord> pauRecords;
};

// The handlers hold the recorder by reference, so it must outlive the last event of the transport.
// The receiver guards just the two completion events; progress is bound without one.
void BindAll(FakeTransport& transport, Recorder& recorder, QObject* receiver = nullptr) {
    transport.BindReceivedStatus(
        [&recorder](InterfaceSendSCPI&, qint32 bytes) { recorder.Add("status", bytes); });
    transport.BindReceivedComplete(receiver, [&recorder](InterfaceSendSCPI&,
                                                         std::shared_ptr<QByteArray>& data,
                                                         bool sendOk, bool receivedOk) {
        // Packs both flags into one number: 1 for sent, 2 for received, so 3 means that both
        // worked and 1 that the command went out without an answer.
        recorder.Add("received", (sendOk ? 1 : 0) + (receivedOk ? 2 : 0));
        // A received completion therefore leaves two entries, "received" and then the data. A null
        // buffer is recorded as "data:null" and not dereferenced.
        recorder.Add("data:" + QString::fromLatin1(data ? *data : QByteArray("null")), 0);
    });
    transport.BindSendComplete(receiver, [&recorder](InterfaceSendSCPI&, bool sendOk) {
        recorder.Add("sent", sendOk ? 1 : 0);
    });
}

class ClassSendSCPIWorkerTest : public testing::Test {
protected:
    void TearDown() override {
        // Every test leaves no worker and no transport behind.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(2000));
        // The order matters: first the workers end, then the event loop runs completions still
        // waiting, which can release the last reference, and after that the count of living
        // transports is meaningful.
        QCoreApplication::processEvents();
        EXPECT_EQ(FakeTransport::pcAlive.load(), 0);
    }
    // Taken while the fixture is built, which happens in the thread that also runs the test body
    // and its event loop.
    const std::thread::id pthrUI = std::this_thread::get_id();
};

TEST_F(ClassSendSCPIWorkerTest, ThreadedAnswerRaisesProgressOnTheWorkerThenOneCompletionOnUI) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    BindAll(*transport, recorder);
    auto callerBuffer = std::make_shared<QByteArray>("caller");
    transport->Send(QStringLiteral("*IDN?"), callerBuffer, true, true, false, 0);
    // Checked before the event loop has run. The completion comes on this thread, so it cannot
    // have happened yet, however fast the worker was.
    EXPECT_TRUE(transport->IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("received") > 0; }, 3000));
    // Leaves time for a second completion to show up; the exact count of entries below would then
    // fail.
    QTest::qWait(50);

    const std::vector<StructRecord> records = recorder.Records();
    // Three progress entries plus the two that one received completion leaves. SendComplete stays
    // silent when an answer was asked for.
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].sEvent, "status");
        EXPECT_EQ(records[i].iValue, 100 * (i + 1));
        EXPECT_EQ(records[i].thrId, transport->pthrExchange);
        EXPECT_NE(records[i].thrId, pthrUI);
    }
    EXPECT_EQ(records[3].sEvent, "received");
    EXPECT_EQ(records[3].iValue, 3);
    EXPECT_EQ(records[3].thrId, pthrUI);
    EXPECT_EQ(records[4].sEvent, "data:answer");
    EXPECT_EQ(recorder.Count("sent"), 0);
    EXPECT_EQ(transport->psSeenCommand, "*IDN?");
    // The answer was delivered in a buffer of its own, so the caller's text is still there.
    EXPECT_EQ(*callerBuffer, "caller");
    EXPECT_FALSE(transport->IsBusy());
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedCommandWithoutAnswerCompletesWithSendComplete) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    BindAll(*transport, recorder);
    // Progress is asked for, yet the fake reports none without an answer. The one entry is
    // SendComplete with value 1 for a command that went out.
    transport->Send(QStringLiteral(":RUN"), std::make_shared<QByteArray>(), false, true, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("sent") > 0; }, 3000));
    QTest::qWait(50);
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].iValue, 1);
    EXPECT_EQ(recorder.Records()[0].thrId, pthrUI);
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedCallbackTakesThePlaceOfBothEvents) {
    Recorder recorder;
    std::thread::id callbackThread;
    auto transport = std::make_shared<FakeTransport>(
        [&](std::shared_ptr<QByteArray>& data, bool receive, bool sendOk, bool receivedOk) {
            callbackThread = std::this_thread::get_id();
            // Adds 4 for a wanted answer to the flags 1 and 2, so 7 stands for asked, sent and
            // received.
            recorder.Add("callback", (receive ? 4 : 0) + (sendOk ? 1 : 0) + (receivedOk ? 2 : 0));
            EXPECT_EQ(*data, "answer");
        });
    // The events are bound as well, to show that they stay silent: with a callback given to the
    // constructor, the single entry is the callback's.
    BindAll(*transport, recorder);
    transport->Send(QStringLiteral("*IDN?"), nullptr, true, false, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("callback") > 0; }, 3000));
    QTest::qWait(50);
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].iValue, 7);
    EXPECT_EQ(callbackThread, pthrUI);
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedDroppedTransportLivesUntilItsCompletionHasRun) {
    Recorder recorder;
    {
        auto transport = std::make_shared<FakeTransport>();
        BindAll(*transport, recorder);
        transport->pfGate = false;
        transport->Send(QStringLiteral(":DISP:DATA?"), nullptr, true, true, false, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return transport->pfStarted.load(); }, 3000));
        // The plain pointer is needed to open the gate after the test has given up its own
        // reference. It stays usable because the running exchange keeps the object alive, which
        // the count of 1 confirms.
        FakeTransport* raw = transport.get();
        transport.reset();
        QTest::qWait(50);
        EXPECT_EQ(FakeTransport::pcAlive.load(), 1);
        raw->pfGate = true;
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return FakeTransport::pcAlive.load() == 0; }, 3000));
    EXPECT_EQ(recorder.Count("received"), 1);
    std::lock_guard<std::mutex> lock(FakeTransport::pmtxLog);
    // The last reference is released on the UI thread after the completion, not on the worker that
    // ran the exchange.
    EXPECT_EQ(FakeTransport::pthrDestroyed, pthrUI);
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedSecondSendWhileOneRunsIsRefused) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    BindAll(*transport, recorder);
    transport->pfGate = false;
    transport->Send(QStringLiteral("FIRST?"), nullptr, true, false, false, 0);
    // Waits until the first command is really inside the exchange, so the calls below meet a busy
    // transport.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport->pfStarted.load(); }, 3000));

    auto syncBuffer = std::make_shared<QByteArray>("mine");
    // A second pointer to the same buffer, to prove that a refused SendSync does not swap the
    // caller's buffer. Both flags start as true so that the refusal has to clear them.
    const std::shared_ptr<QByteArray> before = syncBuffer;
    bool sendOk = true;
    bool receivedOk = true;
    const QString lines = TestSupport::DebugText([&] {
        transport->Send(QStringLiteral("SECOND?"), nullptr, true, false, false, 0);
        // A delayed command is refused at once and not queued. Had it been kept, it would start
        // after 50 ms, and the later wait of 150 ms would reveal it.
        transport->Send(QStringLiteral("THIRD?"), nullptr, true, false, false, 50);
        transport->SendSync(QStringLiteral("SYNC?"), syncBuffer, true, sendOk, receivedOk, false);
        EXPECT_FALSE(transport->BindSendComplete(nullptr, {}));
    });
    EXPECT_EQ(lines.count(QStringLiteral("[7].FakeTransport.Send: Der vorige Befehl läuft noch, "
                                         "der neue Befehl wurde abgewiesen.")),
              2)
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("[7].FakeTransport.SendSync: Der vorige Befehl "
                                              "läuft noch, der neue Befehl wurde abgewiesen.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[7].FakeTransport.BindSendComplete: Während ein "
                                              "Befehl läuft, wird kein Ereignis gebunden.")));
    EXPECT_FALSE(sendOk);
    EXPECT_FALSE(receivedOk);
    EXPECT_EQ(syncBuffer, before);

    transport->pfGate = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("received") > 0; }, 3000));
    QTest::qWait(150);
    EXPECT_EQ(recorder.Count("received"), 1);
    // One exchange for four attempts: the second, the delayed third and the synchronous command
    // never reached SendExchange.
    EXPECT_EQ(transport->piExchanges.load(), 1);
    EXPECT_EQ(transport->psSeenCommand, "FIRST?");

    // Once the completion has run, the transport takes the next command.
    transport->Send(QStringLiteral("NEXT?"), nullptr, true, false, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("received") > 1; }, 3000));
    EXPECT_EQ(transport->psSeenCommand, "NEXT?");
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedCompletionHandlerCanSendAFollowUpThroughTheSameTransport) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    transport->BindReceivedComplete(
        nullptr, [&](InterfaceSendSCPI& sender, std::shared_ptr<QByteArray>&, bool, bool) {
            recorder.Add("received", 0);
            // Works because the transport no longer counts as busy when its completion handler
            // runs. This command wants no answer, so it ends in SendComplete and does not call
            // this handler again.
            sender.Send(QStringLiteral(":INIT:CONT 1;"), nullptr, false, false, false, 0);
        });
    transport->BindSendComplete(nullptr,
                                [&](InterfaceSendSCPI&, bool ok) { recorder.Add("sent", ok); });
    transport->Send(QStringLiteral(":DISP:DATA?"), nullptr, true, false, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("sent") > 0; }, 3000));
    EXPECT_EQ(recorder.Count("received"), 1);
    EXPECT_EQ(transport->piExchanges.load(), 2);
    EXPECT_EQ(transport->psSeenCommand, ":INIT:CONT 1;");
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedReceiverDestroyedBeforeTheCompletionIsSkipped) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    auto receiver = std::make_unique<QObject>();
    BindAll(*transport, recorder, receiver.get());
    transport->pfGate = false;
    transport->Send(QStringLiteral("*IDN?"), nullptr, true, true, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport->pfStarted.load(); }, 3000));
    receiver.reset();
    transport->pfGate = true;
    // No completion event will come to wait for, so the end of the exchange is read from IsBusy.
    // It must fall back to false although the handler was skipped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->IsBusy(); }, 3000));
    QTest::qWait(50);
    // Progress has no receiver and still arrives three times; the completions bound to the
    // destroyed object do not.
    EXPECT_EQ(recorder.Count("status"), 3);
    EXPECT_EQ(recorder.Count("received"), 0);
}

TEST_F(ClassSendSCPIWorkerTest, ThreadedDelayPostponesTheStartOnlyWhenOneOrMore) {
    // A negative delay counts as none, just like 0.
    for (qint32 delay : {-5, 0}) {
        auto transport = std::make_shared<FakeTransport>();
        transport->Send(QStringLiteral("X"), nullptr, false, false, false, delay);
        // The worker starts without the event loop.
        QElapsedTimer clock;
        clock.start();
        // Sleeps instead of calling qWait, because qWait would spin the event loop and hide a
        // start that depends on it.
        while (!transport->pfStarted && clock.elapsed() < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(transport->pfStarted) << delay;
        // Lets the completion run on this thread before the transport goes out of scope.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->IsBusy(); }, 3000));
    }
    auto transport = std::make_shared<FakeTransport>();
    QElapsedTimer clock;
    // Started before Send, so the measured time includes the whole delay. Halfway, at about 100 of
    // 200 ms, the exchange must not have begun.
    clock.start();
    transport->Send(QStringLiteral("X"), nullptr, false, false, false, 200);
    QTest::qWait(100);
    EXPECT_FALSE(transport->pfStarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport->pfStarted.load(); }, 3000));
    EXPECT_GE(clock.elapsed(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->IsBusy(); }, 3000));
}

TEST_F(ClassSendSCPIWorkerTest, SendSyncRunsInTheCallerAndRaisesNoCompletion) {
    auto transport = std::make_shared<FakeTransport>();
    Recorder recorder;
    BindAll(*transport, recorder);
    auto data = std::make_shared<QByteArray>("mine");
    bool sendOk = false;
    // Starts as true to show that SendSync clears it when no answer is wanted.
    bool receivedOk = true;
    transport->SendSync(QStringLiteral(":STOP"), data, false, sendOk, receivedOk, false);
    EXPECT_TRUE(sendOk);
    EXPECT_FALSE(receivedOk);
    EXPECT_EQ(*data, "mine");
    EXPECT_EQ(transport->pthrExchange, pthrUI);

    // A new transport reports no progress; after a Send with progress, SendSync does, here.
    transport->SendSync(QStringLiteral("*IDN?"), data, true, sendOk, receivedOk, false);
    EXPECT_TRUE(receivedOk);
    // The caller's pointer now leads to the new answer buffer. In the call before, without an
    // answer, it still led to "mine".
    EXPECT_EQ(*data, "answer");
    // Runs the event loop for a moment, so that a completion posted by SendSync would be recorded
    // before the list is checked.
    QTest::qWait(20);
    EXPECT_TRUE(recorder.Records().empty());

    transport->Send(QStringLiteral("*IDN?"), nullptr, true, true, false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("received") > 0; }, 3000));
    const qint32 statuses = recorder.Count("status");
    transport->SendSync(QStringLiteral("*IDN?"), data, true, sendOk, receivedOk, false);
    // The progress wish of the last Send stays in force, so SendSync adds three more entries,
    // raised in the calling thread.
    EXPECT_EQ(recorder.Count("status"), statuses + 3);
    EXPECT_EQ(recorder.Records().back().thrId, pthrUI);
}

TEST_F(ClassSendSCPIWorkerTest, SendOnAnObjectWithoutSharedOwnershipIsRefused) {
    // On the stack no shared_ptr owns the object, so a worker could not keep it alive. Send
    // refuses with a line that ends in the command text, and the transport does not become busy.
    FakeTransport transport;
    const QString lines = TestSupport::DebugText(
        [&] { transport.Send(QStringLiteral("*IDN?"), nullptr, true, false, false, 0); });
    EXPECT_TRUE(lines.contains(QStringLiteral("[7].FakeTransport.Send: Das Objekt wird nicht "
                                              "gemeinsam gehalten (make_shared), der Befehl wurde "
                                              "abgewiesen: *IDN?")))
        << lines.toStdString();
    EXPECT_FALSE(transport.IsBusy());
    EXPECT_EQ(transport.piExchanges.load(), 0);
}

} // namespace
