// Tests of the broadcast discovery: two test instruments and the PC in network namespaces of the
// test's own, answers valid and not, the count lines, the quit flag, loopback and unknown
// addresses.
#include "lan/ClassSearchDevicesUDP.h"

#include "ClassLogCapture.h"
#include "ClassNamespaceLab.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"
#include "config/ModuleWork.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Host = ClassNamespaceLab::EnumHost;
using Instrument = ClassVXI11Instrument;

const QString ksPC = ClassNamespaceLab::Address(Host::PC);
const QString ksInstrument1 = ClassNamespaceLab::Address(Host::Instrument1);
const QString ksInstrument2 = ClassNamespaceLab::Address(Host::Instrument2);
// Fixed and different ports, so that the expected records can be written down in advance and
// mixed-up instruments are noticed.
constexpr qint32 kiCorePort1 = 1024;
constexpr qint32 kiCorePort2 = 1025;
constexpr qint32 kiReadMs = 400;

QString SendLine(const QString& localIP) {
    return QStringLiteral("UDP-Broadcast 'GetPort' für Netzwerk ") + localIP +
           QStringLiteral(" wird gesendet.");
}
// The discovery logs this line when it really broadcasts. Loopback and an unknown address go
// without it, which is how their tests recognise that nothing was sent.
QString BroadcastLine() {
    return QStringLiteral("UDP-Broadcast-Adresse 10.213.7.255:111 für Netzwerk ") + ksPC;
}
// The singular is for exactly 1. With 0 the plural applies, as in "Es wurden 0
// UDP-Broadcast-Antworten".
QString CountLine(qint32 count, const QString& localIP) {
    return count == 1
               ? QStringLiteral("Es wurde 1 UDP-Broadcast-Antwort im Netzwerk ") + localIP +
                     QStringLiteral(" empfangen.")
               : QStringLiteral("Es wurden %1 UDP-Broadcast-Antworten im Netzwerk ").arg(count) +
                     localIP + QStringLiteral(" empfangen.");
}
QString InvalidLine(const QString& sender) {
    return ClassLogCapture::ErrorText(QStringLiteral("Das empfangene Datagram von ") + sender +
                                      QStringLiteral(" ist nicht gültig."));
}

// The record of a valid answer: the three fields set, all else zero.
QByteArray FoundImage(const QString& ip, qint32 port) {
    // Whole record images are compared, so a field that the discovery set beyond these three would
    // fail the test too.
    StructDevice device;
    device.sIP(ip);
    device.iPort = port;
    device.sLocalIP(ksPC);
    return device.StringValue(true);
}

// The lab with a VXI-11 test instrument answering GETPORT on port 111 in each instrument namespace.
class SearchLab : public testing::Test {
protected:
    void SetUp() override {
        ModuleWork::pfCloseApp = false;
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
            // A missing tool or missing rights skip the test instead of failing it, as neither
            // says anything about the discovery.
            GTEST_SKIP()
                << "iproute2 is not installed: the discovery tests need network namespaces";
        }
        QString reason;
        if (!poLab.Create(reason)) {
            GTEST_SKIP() << "network namespaces cannot be made here, so the broadcast discovery is "
                            "not tested: "
                         << reason.toStdString();
        }
        StartInstrument(0, Host::Instrument1, kiCorePort1);
        StartInstrument(1, Host::Instrument2, kiCorePort2);
    }
    void TearDown() override {
        for (Instrument& instrument : paInstruments) {
            instrument.Stop();
        }
        poLab.Destroy();
        // Set by the quit test; left as it is, it would end the discoveries of later tests.
        ModuleWork::pfCloseApp = false;
    }

    void StartInstrument(qint32 index, Host host, qint32 corePort) {
        QString reason;
        // Separate from the result of RunInside, which tells whether the function ran in the
        // namespace. This one tells whether the instrument came up there, and both are needed.
        bool started = false;
        ASSERT_TRUE(poLab.Namespace(host).RunInside(
            [&] {
                Instrument::StructConfig config;
                config.sAddress = QStringLiteral("0.0.0.0"); // the broadcast arrives here too
                config.iCorePort = corePort;
                // The discovery sends its broadcast to port 111, so the instrument cannot take a
                // free port here. Each instrument has a namespace to itself, so the two do not
                // compete for the port.
                config.iPortmapPort = 111;
                started = paInstruments[index].Start(config, reason);
            },
            reason))
            << reason.toStdString();
        ASSERT_TRUE(started) << reason.toStdString();
    }

    struct StructRun {
        // Set when the thread is not in the PC namespace. No search is made then, which keeps the
        // broadcast out of the machine's real network.
        bool pfRefused = false;
        QList<QByteArray> pabFound; // record images in arrival order
        qint64 piElapsedMs = 0;
    };

    // Runs one discovery on a thread in the PC namespace, after checking that it is there.
    StructRun Discover(const QString& localIP, qint32 timeoutMs) {
        StructRun run;
        QString reason;
        // The function fills run and reason by reference, and both are read right after this call,
        // so the work has to be finished when RunInside returns.
        const bool ran = poLab.Namespace(Host::PC).RunInside(
            [&] {
                if (!poLab.InPCNamespace(reason)) {
                    run.pfRefused = true;
                    return;
                }
                // A local object is enough, as Search blocks: the found devices are reported
                // during the call, and the time measured around it is that of the whole discovery.
                ClassSearchDevicesUDP discovery;
                discovery.SetDeviceFound(
                    [&](ClassSearchDevicesUDP& sender, const StructDevice& device) {
                        EXPECT_EQ(&sender, &discovery);
                        run.pabFound << device.StringValue(true);
                    });
                QElapsedTimer timer;
                timer.start();
                discovery.Search(localIP, timeoutMs);
                run.piElapsedMs = timer.elapsed();
            },
            reason);
        EXPECT_TRUE(ran) << reason.toStdString();
        // A refused run also fails the calling test here, so its empty result cannot pass for a
        // search without answers.
        EXPECT_FALSE(run.pfRefused) << reason.toStdString();
        return run;
    }

public:
    // Public because the case table further down changes the lab through a SearchLab reference. A
    // test class derived from the fixture may not reach protected members that way.
    ClassNamespaceLab poLab;
    std::array<Instrument, 2> paInstruments;
    ClassLogCapture poLog;
};

TEST_F(SearchLab, ThreadedBothInstrumentsFoundWithTheirCorePorts) {
    const StructRun run = Discover(ksPC, kiReadMs);
    ASSERT_FALSE(run.pfRefused);

    QList<QByteArray> found = run.pabFound;
    // The instruments answer in an open order, so the images are sorted. The expected list has
    // them in ascending order of address.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<QByteArray>{FoundImage(ksInstrument1, kiCorePort1),
                                        FoundImage(ksInstrument2, kiCorePort2)}));
    EXPECT_EQ(poLog.Texts(), (QStringList{SendLine(ksPC), BroadcastLine(), CountLine(2, ksPC)}));
    // The read phase lasts the whole time-out, however fast the answers came.
    EXPECT_GE(run.piElapsedMs, kiReadMs);
    EXPECT_LT(run.piElapsedMs, kiReadMs + 2000);
    for (const Instrument& instrument : paInstruments) {
        const QList<Instrument::StructCall> calls =
            instrument.Calls(Instrument::EnumProcedure::GetPort);
        // One broadcast reaches both instruments, and neither is asked a second time.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].eTransport, Instrument::EnumTransport::UDP);
        EXPECT_EQ(calls[0].uMapProgram, 395183u);
        EXPECT_EQ(calls[0].uMapVersion, 1u);
        EXPECT_EQ(calls[0].uMapProtocol, 6u);
    }
}

TEST_F(SearchLab, ThreadedCountLineSingularForOneAnswerPluralForNone) {
    // One instrument is stopped after the other, which gives the counts 1 and 0. The log is not
    // cleared in between, so the last line is compared.
    paInstruments[1].Stop();
    EXPECT_EQ(Discover(ksPC, kiReadMs).pabFound.size(), 1);
    EXPECT_EQ(poLog.Texts().last(), CountLine(1, ksPC));

    paInstruments[0].Stop();
    EXPECT_TRUE(Discover(ksPC, kiReadMs).pabFound.isEmpty());
    EXPECT_EQ(poLog.Texts().last(), CountLine(0, ksPC));
}

TEST_F(SearchLab, ThreadedInvalidAnswersAreCountedButNotReported) {
    using Fault = Instrument::EnumFault;
    struct StructCase {
        const char* psName;
        // Takes the fixture and not the instrument alone, because one case changes the address of
        // the whole namespace.
        std::function<void(SearchLab&)> pdelSpoil; // spoils the answers of instrument 2 from now on
        QString psSender;
    };
    // Makes the spoiling function for one kind of fault, tied to GETPORT of the portmapper program
    // on the second instrument. The first one stays intact and shows that a bad answer does not
    // disturb a good one.
    const auto fault = [](Fault kind, qint64 parameter) {
        return [kind, parameter](SearchLab& lab) {
            Instrument::StructFault spoiled;
            spoiled.eFault = kind;
            spoiled.eProcedure = Instrument::EnumProcedure::GetPort;
            spoiled.uProgram = Instrument::cuProgramPortmap;
            spoiled.iParameter = parameter;
            lab.paInstruments[1].AddFault(spoiled);
        };
    };
    // The source address case changes the lab for good, so it comes last.
    const QList<StructCase> cases = {
        {"foreign XID", fault(Fault::WrongXID, 0), ksInstrument2},
        {"port 0", [](SearchLab& lab) { lab.paInstruments[1].SetGetPortAnswer(0); }, ksInstrument2},
        {"port above 65535", [](SearchLab& lab) { lab.paInstruments[1].SetGetPortAnswer(65536); },
         ksInstrument2},
        {"denied", fault(Fault::Denied, 0), ksInstrument2},
        {"program unavailable", fault(Fault::AcceptError, 1), ksInstrument2},
        {"short", fault(Fault::ShortReply, 4), ksInstrument2},
        {"oversized", fault(Fault::OversizedReply, 2000), ksInstrument2},
        {"sender outside the network",
         [](SearchLab& lab) {
             QString reason;
             ASSERT_TRUE(lab.poLab.SetSourceAddress(Host::Instrument2, QStringLiteral("10.213.9.3"),
                                                    reason))
                 << reason.toStdString();
         },
         QStringLiteral("10.213.9.3")},
    };
    for (const StructCase& testCase : cases) {
        SCOPED_TRACE(testCase.psName);
        // Undoes the case before, ahead of the new spoiling. It does not restore a changed source
        // address.
        paInstruments[1].ClearFaults();
        paInstruments[1].SetGetPortAnswer(-1);
        testCase.pdelSpoil(*this);
        poLog.Clear();
        const StructRun run = Discover(ksPC, kiReadMs);
        EXPECT_EQ(run.pabFound, QList<QByteArray>{FoundImage(ksInstrument1, kiCorePort1)});
        const QStringList texts = poLog.Texts();
        // The invalid answer is logged exactly once and under its sender, so it is not dropped
        // silently.
        EXPECT_EQ(texts.count(InvalidLine(testCase.psSender)), 1) << texts.join('\n').toStdString();
        // The count is of answers received, not of devices reported: one valid and one invalid
        // answer make 2, with a single found device.
        EXPECT_EQ(texts.last(), CountLine(2, ksPC));
    }
}

TEST_F(SearchLab, ThreadedDuplicateAnswersGiveOneEventEach) {
    Instrument::StructFault duplicate;
    duplicate.eFault = Instrument::EnumFault::DuplicateReply;
    duplicate.eProcedure = Instrument::EnumProcedure::GetPort;
    duplicate.uProgram = Instrument::cuProgramPortmap;
    paInstruments[1].AddFault(duplicate);
    const StructRun run = Discover(ksPC, kiReadMs);
    // The discovery does not merge equal answers: the doubled reply gives two events with the same
    // record, and together with the other instrument the count line says 3.
    EXPECT_EQ(run.pabFound.count(FoundImage(ksInstrument2, kiCorePort2)), 2);
    EXPECT_EQ(run.pabFound.count(FoundImage(ksInstrument1, kiCorePort1)), 1);
    EXPECT_EQ(poLog.Texts().last(), CountLine(3, ksPC));
}

TEST_F(SearchLab, ThreadedQuitFlagEndsTheReadPhaseWithoutCountLine) {
    // The flag has to come from a second thread, because this one is blocked in Discover until the
    // search ends.
    std::thread quit([this] {
        // Once both instruments have seen the broadcast, the read phase is running.
        paInstruments[0].WaitForCalls(1, 10000);
        paInstruments[1].WaitForCalls(1, 10000);
        // The calls are recorded when the request arrives, so this pause gives the replies time to
        // be received before the flag is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ModuleWork::pfCloseApp = true;
    });
    const StructRun run = Discover(ksPC, 10000);
    // The thread uses the fixture's instruments, so it has to end before the test does.
    quit.join();
    EXPECT_EQ(run.pabFound.size(), 2); // the answers before the flag stay reported
    EXPECT_GE(run.piElapsedMs, 200);
    // Far below the 10000 ms of the time-out, so a search that missed the flag would fail here.
    EXPECT_LT(run.piElapsedMs, 5000);
    // The missing count line is the visible difference from a read phase that ran to its end, even
    // though both devices were reported.
    EXPECT_EQ(poLog.Texts(), (QStringList{SendLine(ksPC), BroadcastLine()}));
}

TEST_F(SearchLab, ThreadedLoopbackIsSearchedWithoutBroadcast) {
    const StructRun run = Discover(QStringLiteral("127.0.0.1"), 200);
    EXPECT_TRUE(run.pabFound.isEmpty());
    // The read phase still takes its full time although no broadcast went out, and it ends with a
    // count line for 0 answers.
    EXPECT_GE(run.piElapsedMs, 200);
    EXPECT_EQ(poLog.Texts(), (QStringList{SendLine(QStringLiteral("127.0.0.1")),
                                          CountLine(0, QStringLiteral("127.0.0.1"))}));
    for (const Instrument& instrument : paInstruments) {
        // Neither instrument has seen a call of any kind, which confirms from the other side that
        // nothing was sent into the lab's network.
        EXPECT_TRUE(instrument.Calls().isEmpty());
    }
}

TEST_F(SearchLab, ThreadedAddressOfNoInterfaceEndsAfterTheFirstLine) {
    const QString unknown = QStringLiteral("10.213.99.1");
    // The long time-out makes the early end measurable: with a read phase the run would take 5000
    // ms and miss the limit of 3000 ms.
    const StructRun run = Discover(unknown, 5000);
    EXPECT_TRUE(run.pabFound.isEmpty());
    EXPECT_LT(run.piElapsedMs, 3000);
    // The send line is written before the address is looked up, so it appears here too. No count
    // line follows, unlike on loopback, because there was no read phase.
    EXPECT_EQ(poLog.Texts(), QStringList{SendLine(unknown)});
    for (const Instrument& instrument : paInstruments) {
        EXPECT_TRUE(instrument.Calls().isEmpty());
    }
}

} // namespace
