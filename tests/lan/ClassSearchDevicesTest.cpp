// Tests of the LAN search on one network: found devices on the worker, the completion on the UI
// thread after them, the quit flag, receivers that go away and the worker count.
#include "lan/ClassSearchDevices.h"

#include "ClassLogCapture.h"
#include "ClassNamespaceLab.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"
#include "config/ModuleWork.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Host = ClassNamespaceLab::EnumHost;
using Instrument = ClassVXI11Instrument;

const QString ksPC = ClassNamespaceLab::Address(Host::PC);

using TestSupport::ProcessEventsUntil;

// What the handlers of one search saw, in order.
struct StructEvents {
    // DeviceFound runs on a worker and SearchComplete on the UI thread, while the test reads in
    // between, so the lists are guarded by this lock.
    std::mutex pmtx;
    // Both kinds of event go into one list, which makes their order relative to each other
    // visible.
    QStringList pasOrder;              // "found <ip>" and "complete <localIP>"
    QList<bool> pafFoundOnUIThread;    // per DeviceFound
    QList<bool> pafCompleteOnUIThread; // per SearchComplete
    QList<StructDevice> pauFound;
    qint32 Completed() {
        std::lock_guard<std::mutex> lock(pmtx);
        return static_cast<qint32>(pafCompleteOnUIThread.size());
    }
    // Returns a copy made under the lock, so the caller can sort or shorten it while a search
    // still adds events.
    QStringList Order() {
        std::lock_guard<std::mutex> lock(pmtx);
        return pasOrder;
    }
};

bool OnUIThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Binds both handlers to one record of events. DeviceFound takes no receiver and is raised where
// the search runs; SearchComplete is delivered to the thread of its receiver. The handlers hold a
// reference to events, which therefore has to outlive the search.
void Bind(ClassSearchDevices& search, QObject* receiver, StructEvents& events) {
    search.SetDeviceFound([&events](ClassSearchDevices&, const StructDevice& device) {
        std::lock_guard<std::mutex> lock(events.pmtx);
        events.pasOrder << QStringLiteral("found ") + QString::fromUtf8(device.sIP());
        events.pafFoundOnUIThread << OnUIThread();
        events.pauFound << device;
    });
    search.SetSearchComplete(receiver, [&events](ClassSearchDevices&, const QString& localIP) {
        std::lock_guard<std::mutex> lock(events.pmtx);
        events.pasOrder << QStringLiteral("complete ") + localIP;
        events.pafCompleteOnUIThread << OnUIThread();
    });
}

class SearchDevicesLab : public testing::Test {
protected:
    void SetUp() override {
        ModuleWork::pfCloseApp = false;
        // An empty text means the lab stands; otherwise it is the reason for the skip.
        const QString unavailable = poLab.CreateOrSkipReason();
        if (!unavailable.isEmpty()) {
            // TearDown also runs after a skip, so Stop and Destroy are reached there with no
            // instrument started.
            GTEST_SKIP() << unavailable.toStdString();
        }
        QString reason;
        ASSERT_TRUE(poLab.StartInstruments(paInstruments, reason)) << reason.toStdString();
    }
    void TearDown() override {
        // The workers have to end before the instruments and the namespaces they use are taken
        // away.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        for (Instrument& instrument : paInstruments) {
            instrument.Stop();
        }
        poLab.Destroy();
        // The quit test leaves the flag set, which would end searches of later tests early.
        ModuleWork::pfCloseApp = false;
    }

    // Starts search from this (the UI) thread while it is in the PC namespace, so that the worker
    // starts there; refused when the thread is not in the lab.
    void StartInPC(ClassSearchDevices& search, const QString& localIP, qint32 timeoutMs) {
        QString reason;
        ClassNamespaceLab::Inside inside(poLab, Host::PC, reason);
        // A failed assertion leaves this helper and not the calling test. The search is then not
        // started, and the test goes on to fail at its own wait.
        ASSERT_TRUE(inside.Entered()) << reason.toStdString();
        ASSERT_TRUE(poLab.InPCNamespace(reason)) << reason.toStdString();
        search.Search(localIP, timeoutMs);
    }

    ClassNamespaceLab poLab;
    std::array<Instrument, 2> paInstruments;
    ClassLogCapture poLog;
};

TEST_F(SearchDevicesLab, ThreadedSearchCompleteOnUIThreadAfterEveryDeviceFound) {
    StructEvents events;
    QObject receiver;
    std::weak_ptr<ClassSearchDevices> watch;
    {
        std::shared_ptr<ClassSearchDevices> search = ClassSearchDevices::Create();
        watch = search;
        Bind(*search, &receiver, events);
        // 400 ms is the read time; the 5000 ms allowed for the completion further down are just a
        // limit against hanging.
        StartInPC(*search, ksPC, 400);
        EXPECT_TRUE(events.Order().isEmpty()); // Search returns before any event
        EXPECT_EQ(ModuleWorker::Running(), 1);
    } // the caller drops its reference at once; the running search keeps itself alive
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.Completed() > 0; }, 5000));
    // The completion may be handled while the worker is still finishing. Waiting and processing
    // events once more lets the last reference go before watch is checked at the end.
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(5000));
    QCoreApplication::processEvents();

    QStringList order = events.Order();
    // Two found devices and one completion. The completion has to be the last entry; it is then
    // removed and the rest sorted, because either instrument may answer first.
    ASSERT_EQ(order.size(), 3) << order.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(order.last(), QStringLiteral("complete ") + ksPC);
    order.removeLast();
    order.sort();
    EXPECT_EQ(order, (QStringList{QStringLiteral("found 10.213.7.2"),
                                  QStringLiteral("found 10.213.7.3")}));
    EXPECT_EQ(events.pafFoundOnUIThread, (QList<bool>{false, false}));
    EXPECT_EQ(events.pafCompleteOnUIThread, QList<bool>{true});
    // Read without the lock, which is fine here because no worker is left to add to the list. The
    // port shows that each address was paired with its own instrument.
    for (const StructDevice& device : events.pauFound) {
        EXPECT_EQ(device.iPort, device.sIP() == "10.213.7.2" ? 1024 : 1025);
        EXPECT_EQ(device.sLocalIP(), ksPC.toUtf8());
    }
    EXPECT_TRUE(watch.expired()); // released once the completion has run
}

TEST_F(SearchDevicesLab, ThreadedQuitFlagEndsTheSearchEarlyAndItStillCompletes) {
    StructEvents events;
    QObject receiver;
    auto search = ClassSearchDevices::Create();
    Bind(*search, &receiver, events);
    QElapsedTimer timer;
    timer.start();
    StartInPC(*search, ksPC, 5000);
    search.reset();
    // Waits for both answers first, so that the flag meets a search which has nothing left to do
    // but wait out its time.
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.Order().size() >= 2; }, 4000));
    ModuleWork::pfCloseApp = true;
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.Completed() > 0; }, 4000));
    // The timer was started before the search, so a search that ignored the flag would take at
    // least 5000 ms and could not pass.
    EXPECT_LT(timer.elapsed(), 4500); // well before the 5000 ms of the read phase
    // Two found devices and the completion: quitting neither drops events nor adds any.
    EXPECT_EQ(events.Order().size(), 3);
}

TEST_F(SearchDevicesLab, ThreadedReceiverGoneOrUnboundRaisesNothingAndReleasesTheSearch) {
    StructEvents gone;
    StructEvents unbound;
    std::weak_ptr<ClassSearchDevices> watchGone;
    std::weak_ptr<ClassSearchDevices> watchUnbound;
    {
        auto receiver = std::make_unique<QObject>();
        auto searchGone = ClassSearchDevices::Create();
        auto searchUnbound = ClassSearchDevices::Create();
        watchGone = searchGone;
        watchUnbound = searchUnbound;
        Bind(*searchGone, receiver.get(), gone);
        Bind(*searchUnbound, receiver.get(), unbound);
        StartInPC(*searchGone, ksPC, 300);
        StartInPC(*searchUnbound, ksPC, 300);
        // Unbind takes away both handlers, whereas the loss of the receiver affects the completion
        // alone. The two records of events show this difference.
        searchUnbound->Unbind(); // the owner going away unbinds first
        receiver.reset();        // the receiver of searchGone is destroyed before completion
    }
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(5000));
    // Events have to be processed here, because a search is released on this thread even when no
    // handler is called.
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return watchGone.expired() && watchUnbound.expired(); }, 2000));
    EXPECT_EQ(gone.Completed(), 0);
    EXPECT_EQ(gone.Order().size(), 2); // its DeviceFound was still bound
    EXPECT_TRUE(unbound.Order().isEmpty());
}

TEST_F(SearchDevicesLab, ThreadedTwoNetworksCompleteEachWithItsOwnAddress) {
    StructEvents events;
    QObject receiver;
    auto lab = ClassSearchDevices::Create();
    auto loopback = ClassSearchDevices::Create();
    // Both searches write into the same record, so the address in the completion is what tells
    // them apart.
    Bind(*lab, &receiver, events);
    Bind(*loopback, &receiver, events);
    StartInPC(*lab, ksPC, 300);
    StartInPC(*loopback, QStringLiteral("127.0.0.1"), 300);
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.Completed() == 2; }, 5000));
    const QStringList order = events.Order();
    EXPECT_EQ(order.count(QStringLiteral("complete ") + ksPC), 1);
    EXPECT_EQ(order.count(QStringLiteral("complete 127.0.0.1")), 1);
    // Two found devices from the lab and two completions; the search on loopback finds nothing.
    EXPECT_EQ(order.size(), 4);
}

TEST(SearchDevicesTest, ThreadedAddressOfNoInterfaceCompletesAtOnceWithoutDeviceFound) {
    const QString unknown = QStringLiteral("192.0.2.1"); // a documentation address
    // Checks the assumption of the test: if this machine had the address, the search would last
    // the whole read time.
    ASSERT_FALSE(ModuleNetwork::GetNetworkInterfaceFromIP(unknown));
    StructEvents events;
    QObject receiver;
    auto search = ClassSearchDevices::Create();
    Bind(*search, &receiver, events);
    QElapsedTimer timer;
    timer.start();
    // The 5000 ms are far above the 2000 ms allowed below, so the test passes if the search ends
    // without a read phase.
    search->Search(unknown, 5000);
    search->Search(unknown, 5000); // refused while the first runs
    search.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.Completed() > 0; }, 2000));
    EXPECT_LT(timer.elapsed(), 2000);
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(2000));
    QCoreApplication::processEvents();
    // One completion for two calls, and no found device: a second search that was accepted would
    // have added its own line.
    EXPECT_EQ(events.Order(), QStringList{QStringLiteral("complete ") + unknown});
}

} // namespace
