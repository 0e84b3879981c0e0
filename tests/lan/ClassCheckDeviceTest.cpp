// Tests of the device check against the VXI-11 test instrument on loopback: the port stage, the
// identity stage, failed stages, the identification query from the resource file, CheckComplete.
#include "lan/ClassCheckDevice.h"

#include "ClassLogCapture.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"
#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleWork.h"
#include "foundation/ModuleApp.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Instrument = ClassVXI11Instrument;

const QString ksLoopback = QStringLiteral("127.0.0.1");
// No test sets this identity on the instrument, so it has to equal the one the instrument answers
// with when SetIdentity has not been called.
const QString ksIdentity = QStringLiteral("ZELVO,RTB2004,1234567890,01.500");

using TestSupport::ClosedPort;

// Builds the input record of a check, with marker texts in two fields. "kept" shows whether the
// identity was written: a failed port stage leaves it, a failed identity stage empties it.
// "untouched" stands in a field the check has to pass through. The port is the portmapper's for a
// full check and the core port for CheckIDN.
StructDevice Record(qint32 port) {
    StructDevice device;
    device.sIP(ksLoopback);
    device.sLocalIP(ksLoopback);
    device.iPort = port;
    device.sIDN(QStringLiteral("kept"));
    device.sDeviceIsUsedID(QStringLiteral("untouched"));
    return device;
}

// What one check delivered.
struct StructOutcome {
    // A counter and not a flag, so that a completion delivered twice fails the comparison with 1.
    qint32 piCompletions = 0;
    bool pfOnUIThread = false;
    StructDevice puDevice;
    // Taken inside the completion, so the waiting Run does afterwards is not part of it. Without a
    // completion it stays 0.
    qint64 piElapsedMs = 0;
};

// Gives each test its own instrument on loopback. The test thread plays the UI thread: completions
// reach it when it processes events, so a test that waits without processing events would not see
// one.
class CheckDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // These flags and the resource file are state of the whole process. They are reset here so
        // that a value left by an earlier test cannot end a check early or change its query.
        ModuleWork::pfCloseApp = false;
        ModuleWork::pfCancelTransfer = false;
        ModuleApp::poConfigResources.reset();
        Instrument::StructConfig config;
        // With 0 no fixed port is asked for, so the tests read the real one from PortmapPort()
        // after Start.
        config.iPortmapPort = 0;
        QString reason;
        ASSERT_TRUE(poInstrument.Start(config, reason)) << reason.toStdString();
    }
    void TearDown() override {
        // The order matters: first the workers end, then the completions they posted are
        // delivered, and then the instrument they talk to is stopped.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
        poInstrument.Stop();
        ModuleApp::poConfigResources.reset();
    }

    // Runs one check (CheckIDN when identityOnly) to its end and a little beyond, so that a
    // second CheckComplete would be seen.
    StructOutcome Run(const StructDevice& device, qint32 timeoutMs, bool identityOnly = false) {
        StructOutcome outcome;
        // The completion is bound to this object. It lives until Run returns, so a completion that
        // comes late but within Run is still delivered and counted.
        QObject receiver;
        QElapsedTimer timer;
        timer.start();
        {
            // The inner block drops the caller's reference before the wait begins, so the check
            // has to keep itself alive until it has completed.
            auto check = ClassCheckDevice::Create();
            // The handler writes to locals of Run by reference. That holds because Run waits for
            // the workers and processes the remaining events before it returns.
            check->SetCheckComplete(&receiver, [&](ClassCheckDevice&, const StructDevice& result) {
                outcome.piCompletions++;
                outcome.pfOnUIThread =
                    QThread::currentThread() == QCoreApplication::instance()->thread();
                outcome.puDevice = result;
                outcome.piElapsedMs = timer.elapsed();
            });
            if (identityOnly) {
                check->CheckIDN(device, timeoutMs);
            } else {
                check->Check(device, timeoutMs);
            }
            check->Check(device, timeoutMs);     // refused: one check per object at a time
            // The completion comes through the event loop, which has not been entered since the
            // start. A count above 0 here would mean the handler was called directly from Check or
            // CheckIDN.
            EXPECT_EQ(outcome.piCompletions, 0); // Check returns before the completion
        }
        // The limit keeps a lost completion from hanging the test and leaves room for several
        // steps that each use the time-out: with 2000 ms the loop gives up after 11000 ms. The
        // outcome then shows 0 completions.
        while (outcome.piCompletions == 0 && timer.elapsed() < timeoutMs * 3 + 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Once no worker is left, nothing more can be posted by one, so the event pass after this
        // line delivers a second completion if there is one.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(5000));
        QCoreApplication::processEvents();
        return outcome;
    }

    QString PortmapTarget() const {
        return ksLoopback + QStringLiteral(":") + QString::number(poInstrument.PortmapPort());
    }
    QString CoreTarget() const {
        return ksLoopback + QStringLiteral(":") + QString::number(poInstrument.CorePort());
    }

    Instrument poInstrument;
    ClassLogCapture poLog;
};

TEST_F(CheckDeviceTest, ThreadedPortStageThenIdentityStage) {
    // The record goes in with the portmapper's port and comes back with the core port: the port
    // stage replaces the field and the identity stage then connects to the new value.
    const StructOutcome outcome = Run(Record(poInstrument.PortmapPort()), 2000);
    EXPECT_EQ(outcome.piCompletions, 1);
    EXPECT_TRUE(outcome.pfOnUIThread);
    EXPECT_EQ(outcome.puDevice.iPort, poInstrument.CorePort());
    EXPECT_EQ(outcome.puDevice.sIDN(), ksIdentity.toUtf8()); // without the line feed
    EXPECT_EQ(outcome.puDevice.sDeviceIsUsedID(), QByteArray("untouched"));
    // The whole list is compared, so an extra line, a missing one or a changed order fails. The
    // first two lines belong to the port stage, the last two to the identity stage.
    EXPECT_EQ(
        poLog.Texts(),
        (QStringList{
            QStringLiteral("TCP 'GetPort'-Anfrage an Gerät ") + PortmapTarget() +
                QStringLiteral(" gesendet."),
            QStringLiteral("TCP 'GetPort'-Antwort von Gerät ") + PortmapTarget() +
                QStringLiteral(" erhalten - Port: ") + QString::number(poInstrument.CorePort()),
            QStringLiteral("IDN-Abfrage an Gerät ") + CoreTarget() + QStringLiteral(" gesendet."),
            QStringLiteral("IDN-Antwort von Gerät ") + CoreTarget() +
                QStringLiteral(" erhalten - IDN >") + ksIdentity + QStringLiteral("<"),
        }));
    const QList<Instrument::StructCall> getPort =
        poInstrument.Calls(Instrument::EnumProcedure::GetPort);
    ASSERT_EQ(getPort.size(), 1);
    EXPECT_EQ(getPort[0].eTransport, Instrument::EnumTransport::TCP);
    // 395183 is the program number of the VXI-11 core channel and 6 the protocol number of TCP:
    // the portmapper is asked for the TCP port of that channel.
    EXPECT_EQ(getPort[0].uMapProgram, 395183u);
    EXPECT_EQ(getPort[0].uMapProtocol, 6u);
    const QList<Instrument::StructCall> writes =
        poInstrument.Calls(Instrument::EnumProcedure::DeviceWrite);
    ASSERT_EQ(writes.size(), 1);
    // Compares the beginning, so the test does not depend on a terminator after the query.
    EXPECT_TRUE(writes[0].baData.startsWith("*IDN?"));
}

TEST_F(CheckDeviceTest, ThreadedFailedPortStageEndsWithPortZeroAndNoIdentityQuery) {
    using Fault = Instrument::EnumFault;
    struct StructCase {
        const char* psName;
        // Runs before the check, on an instrument that has just been set back. It returns a port
        // because the last case asks one where nothing listens instead of the portmapper.
        std::function<qint32(Instrument&)> pdelPrepare; // returns the port to ask
        qint32 piTimeoutMs;
    };
    // Makes the preparation for one kind of fault. The fault is tied to GETPORT of the portmapper
    // program, so the other procedures of the instrument keep answering normally, and a check that
    // went on to the identity stage would be noticed.
    const auto fault = [](Fault kind, qint64 parameter) {
        return [kind, parameter](Instrument& instrument) {
            Instrument::StructFault spoiled;
            spoiled.eFault = kind;
            spoiled.eProcedure = Instrument::EnumProcedure::GetPort;
            spoiled.uProgram = Instrument::cuProgramPortmap;
            spoiled.iParameter = parameter;
            instrument.AddFault(spoiled);
            return static_cast<qint32>(instrument.PortmapPort());
        };
    };
    const QList<StructCase> cases = {
        {"port 0",
         [](Instrument& instrument) {
             instrument.SetGetPortAnswer(0);
             return static_cast<qint32>(instrument.PortmapPort());
         },
         2000},
        {"foreign XID", fault(Fault::WrongXID, 0), 2000},
        {"denied", fault(Fault::Denied, 0), 2000},
        {"program unavailable", fault(Fault::AcceptError, 1), 2000},
        {"short reply", fault(Fault::ShortReply, 4), 2000},
        {"nothing listening", [](Instrument&) { return ClosedPort(); }, 2000},
    };
    for (const StructCase& testCase : cases) {
        SCOPED_TRACE(testCase.psName);
        // Faults and the fixed port answer would otherwise carry over from the case before. Both
        // are undone ahead of pdelPrepare, which sets up the new case; -1 takes back a fixed
        // answer such as the 0 of the first case.
        poInstrument.ClearFaults();
        poInstrument.SetGetPortAnswer(-1);
        const qint32 port = testCase.pdelPrepare(poInstrument);
        poInstrument.ClearCalls();
        poLog.Clear();
        const StructOutcome outcome = Run(Record(port), testCase.piTimeoutMs);
        EXPECT_EQ(outcome.piCompletions, 1);
        // Port 0 is the sign of a failed port stage, whatever the cause. It replaces the port that
        // was passed in, while the identity keeps its old text because the second stage was not
        // entered.
        EXPECT_EQ(outcome.puDevice.iPort, 0);
        EXPECT_EQ(outcome.puDevice.sIDN(), QByteArray("kept"));
        // These failures are noticed without waiting long: with a time-out of 2000 ms the
        // completion has to come in less than 4000 ms.
        EXPECT_LT(outcome.piElapsedMs, testCase.piTimeoutMs + 2000);
        EXPECT_TRUE(poInstrument.Calls(Instrument::EnumProcedure::CreateLink).isEmpty());
        // The request line stands alone: no line about an answer or an error follows in these
        // cases.
        EXPECT_EQ(poLog.Texts(), QStringList{QStringLiteral("TCP 'GetPort'-Anfrage an Gerät ") +
                                             ksLoopback + QStringLiteral(":") +
                                             QString::number(port) + QStringLiteral(" gesendet.")});
    }
}

TEST_F(CheckDeviceTest, ThreadedSilentPortmapperGivesPortZeroAfterTheTimeOut) {
    // Unlike the faults above, this one gives the check nothing to react to, so the time-out
    // itself ends the port stage.
    Instrument::StructFault silent;
    silent.eFault = Instrument::EnumFault::Silent;
    silent.eProcedure = Instrument::EnumProcedure::GetPort;
    silent.uProgram = Instrument::cuProgramPortmap;
    poInstrument.AddFault(silent);
    const StructOutcome outcome = Run(Record(poInstrument.PortmapPort()), 700);
    EXPECT_EQ(outcome.puDevice.iPort, 0);
    // The two bounds frame the time-out: not before 700 ms, so the wait is not cut short, and
    // below 2700 ms, so it is not waited for several times over.
    EXPECT_GE(outcome.piElapsedMs, 700);
    EXPECT_LT(outcome.piElapsedMs, 700 + 2000);
}

TEST_F(CheckDeviceTest, ThreadedLongPaddedIdentityIsTrimmedLoggedWholeAndStoredCut) {
    // 6 characters and 250 letters make 256, more than the 200 bytes the record keeps. The stored
    // text is then "ZELVO," and 194 times A.
    const QString identity = QStringLiteral("ZELVO,") + QString(250, QLatin1Char('A'));
    poInstrument.SetIdentity(QStringLiteral(" \t") + identity + QStringLiteral("  \r"));
    const StructOutcome outcome = Run(Record(poInstrument.PortmapPort()), 2000);
    // Trimming has to come before the cut. The other way round, the leading blank and tab would
    // take two of the 200 bytes and the stored text would end two letters earlier.
    EXPECT_EQ(outcome.puDevice.sIDN(), identity.toUtf8().left(200));
    // The log line is made from the trimmed text before the cut and shows all 256 characters.
    EXPECT_EQ(poLog.Texts().last(), QStringLiteral("IDN-Antwort von Gerät ") + CoreTarget() +
                                        QStringLiteral(" erhalten - IDN >") + identity +
                                        QStringLiteral("<"));
}

// The identity enters the program made safe: the record and the log line carry no control or
// bidirectional character of the answer.
TEST_F(CheckDeviceTest, ThreadedHostileIdentityIsMadeSafeWhereItEnters) {
    // One unwanted character becomes one underscore, so the length in characters stays the same:
    // CR and LF give "__", and the three marks after the A give "___". The printable rest of an
    // escape sequence, such as "[2J", stays as it is.
    const struct {
        const char* name;
        QString identity;
        QString safe;
    } cases[] = {
        {"ESC sequences", "\x1b[2J\x1b]0;x\x07ZELVO,ZDS\x1b[31m,SN1,1.0",
         "_[2J_]0;x_ZELVO,ZDS_[31m,SN1,1.0"},
        {"right-to-left override", QString::fromUtf8("ZELVO,abc\u202Egnp.exe,SN1,1.0"),
         "ZELVO,abc_gnp.exe,SN1,1.0"},
        {"isolates and marks", QString::fromUtf8("ZELVO,\u2066A\u2069\u200E\u200F,SN1,1.0"),
         "ZELVO,_A___,SN1,1.0"},
        {"inner line breaks", "ZELVO,ZDS\r\nX,SN1,1.0", "ZELVO,ZDS__X,SN1,1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        poInstrument.SetIdentity(c.identity);
        // Starts at the identity stage with the core port, since the port stage plays no part in
        // what happens to the text.
        const StructOutcome outcome = Run(Record(poInstrument.CorePort()), 2000, true);
        EXPECT_EQ(outcome.puDevice.sIDN(), c.safe.toUtf8());
        EXPECT_EQ(poLog.Texts().last(), QStringLiteral("IDN-Antwort von Gerät ") + CoreTarget() +
                                            QStringLiteral(" erhalten - IDN >") + c.safe +
                                            QStringLiteral("<"));
    }
}

TEST_F(CheckDeviceTest, ThreadedIdentityQueryFromTheResourceFile) {
    // The fixture leaves this pointer empty, and the checks then send "*IDN?". The value set here
    // replaces that query; TearDown removes the file object again.
    ModuleApp::poConfigResources = std::make_shared<ClassIniFile>();
    ModuleApp::poConfigResources->SetValue(QStringLiteral("SCPI"), QStringLiteral("IDN"),
                                           QStringLiteral("ID?"), true);
    // The answer is tied to this query and differs from the normal identity, so finding it in the
    // record shows that the configured text was sent and its reply read.
    poInstrument.SetAnswer(QStringLiteral("ID?"), QByteArray("ANSWER OF ID"));
    const StructOutcome outcome = Run(Record(poInstrument.PortmapPort()), 2000);
    EXPECT_EQ(outcome.puDevice.sIDN(), QByteArray("ANSWER OF ID"));
    const QList<Instrument::StructCall> writes =
        poInstrument.Calls(Instrument::EnumProcedure::DeviceWrite);
    // One write in total: the configured query goes out instead of the standard one, not in
    // addition to it.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_TRUE(writes[0].baData.startsWith("ID?"));
}

TEST_F(CheckDeviceTest, ThreadedEndlessIdentityFailsAtItsOwnBound) {
    Instrument::StructFault endless;
    endless.eFault = Instrument::EnumFault::EndlessReqCnt;
    endless.eProcedure = Instrument::EnumProcedure::DeviceRead;
    poInstrument.AddFault(endless);
    const StructOutcome outcome = Run(Record(poInstrument.CorePort()), 2000, true);
    EXPECT_EQ(outcome.piCompletions, 1);
    // The identity is emptied and does not keep the text from before, and no part of the oversized
    // answer is stored.
    EXPECT_TRUE(outcome.puDevice.sIDN().isEmpty());
    // The first reply of 120000 bytes is already beyond the bound: no second read.
    EXPECT_EQ(poInstrument.Calls(Instrument::EnumProcedure::DeviceRead).size(), 1);
    // One line says why: the answer is beyond the identity's bound.
    EXPECT_EQ(poLog.Texts().last(),
              ClassLogCapture::ErrorText(
                  QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Die Antwort von ") +
                  CoreTarget() +
                  QStringLiteral(" ist größer als %1 Bytes, das Einlesen wurde abgebrochen.")
                      .arg(ClassCheckDevice::ciIDNAnswerSizeMax)));
}

TEST_F(CheckDeviceTest, ThreadedCheckIDNTakesTheStoredPort) {
    StructOutcome outcome = Run(Record(poInstrument.CorePort()), 2000, true);
    EXPECT_EQ(outcome.piCompletions, 1);
    EXPECT_EQ(outcome.puDevice.iPort, poInstrument.CorePort());
    EXPECT_EQ(outcome.puDevice.sIDN(), ksIdentity.toUtf8());
    // CheckIDN takes the port from the record as it is, so the portmapper is not asked.
    EXPECT_TRUE(poInstrument.Calls(Instrument::EnumProcedure::GetPort).isEmpty());

    // A stored port that no longer answers: empty identity, port unchanged.
    const qint32 closed = ClosedPort();
    // The first line is compared below, so the lines of the run before must be gone.
    poLog.Clear();
    outcome = Run(Record(closed), 1000, true);
    EXPECT_EQ(outcome.piCompletions, 1);
    EXPECT_EQ(outcome.puDevice.iPort, closed);
    // The counterpart of a failed port stage: there the port becomes 0 and the identity stays,
    // here the port stays and the identity is emptied.
    EXPECT_TRUE(outcome.puDevice.sIDN().isEmpty());
    const QStringList texts = poLog.Texts();
    // First and last line are checked singly, which leaves open what is logged about the failed
    // connection between them.
    EXPECT_EQ(texts.first(), QStringLiteral("IDN-Abfrage an Gerät 127.0.0.1:") +
                                 QString::number(closed) + QStringLiteral(" gesendet."));
    EXPECT_EQ(texts.last(), QStringLiteral("Keine IDN-Antwort von Gerät 127.0.0.1:") +
                                QString::number(closed) + QStringLiteral(" erhalten."));
}

TEST_F(CheckDeviceTest, ThreadedReceiverGoneCompletesWithoutTouchingIt) {
    // Observes the lifetime of the check without prolonging it.
    std::weak_ptr<ClassCheckDevice> watch;
    bool called = false;
    {
        auto receiver = std::make_unique<QObject>();
        auto check = ClassCheckDevice::Create();
        watch = check;
        check->SetCheckComplete(
            receiver.get(), [&called](ClassCheckDevice&, const StructDevice&) { called = true; });
        check->Check(Record(poInstrument.PortmapPort()), 2000);
        // No events have been processed since the start, so the completion cannot have been
        // delivered yet: the receiver is gone before its handler could run.
        receiver.reset();
    }
    EXPECT_FALSE(watch.expired()); // the running check keeps itself alive
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(10000));
    QCoreApplication::processEvents();
    // The last reference is given up when the workers have ended and the events are processed,
    // even though there is no receiver left to call.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(called);
}

TEST_F(CheckDeviceTest, ThreadedTwoChecksCompleteIndependently) {
    Instrument second;
    // A different identity lets the results be told apart, as the order of completion is open.
    second.SetIdentity(QStringLiteral("ZELVO,FPC1500,99,1.0"));
    Instrument::StructConfig config;
    config.iPortmapPort = 0;
    QString reason;
    ASSERT_TRUE(second.Start(config, reason)) << reason.toStdString();
    QObject receiver;
    QList<StructDevice> results;
    // Both checks are started before events are processed, so they run side by side. The local
    // reference ends with each pass of the loop.
    for (Instrument* instrument : {&poInstrument, &second}) {
        auto check = ClassCheckDevice::Create();
        check->SetCheckComplete(
            &receiver, [&results](ClassCheckDevice&, const StructDevice& d) { results << d; });
        check->Check(Record(instrument->PortmapPort()), 2000);
    }
    QElapsedTimer timer;
    timer.start();
    while (results.size() < 2 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(results.size(), 2);
    QStringList identities;
    for (const StructDevice& device : results) {
        identities << QString::fromUtf8(device.sIDN());
        // Ties port and identity together: a mix-up between the two running checks would give a
        // record with the port of one instrument and the identity of the other.
        EXPECT_EQ(device.iPort,
                  device.sIDN().contains("FPC") ? second.CorePort() : poInstrument.CorePort());
    }
    // Sorting removes the open order of completion; "FPC1500" comes before "RTB2004".
    identities.sort();
    EXPECT_EQ(identities, (QStringList{QStringLiteral("ZELVO,FPC1500,99,1.0"), ksIdentity}));
    // The second instrument is local to this test, so the workers have to end here, before it is
    // stopped and destroyed. The wait in TearDown would be too late for it.
    EXPECT_TRUE(ModuleWorker::WaitForWorkers(5000));
    second.Stop();
}

} // namespace
