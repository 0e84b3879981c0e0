// Tests of the VXI-11 control-command sender against the test instrument on loopback: its calls in
// a link of their own, the result, the lines of rejected replies and the asynchronous road.
#include "lan/ClassSendVXI.h"

#include "ClassLogCapture.h"
#include "ClassVXI11Instrument.h"
#include "DebugCapture.h"
#include "TestSupport.h"
#include "transport/ModuleWorker.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Instrument = ClassVXI11Instrument;
using Fault = Instrument::EnumFault;
using Procedure = Instrument::EnumProcedure;
using Command = ClassSendVXI::EnumVXICommand;

const StructNetworkInterface kLoopback{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QString(),
                                       QStringLiteral("255.0.0.0")};

// Reduces the recorded calls to their procedure numbers in recorded order, so that a test can
// compare a whole exchange in one step. An unexpected, missing or repeated call shows up as a
// different list.
QList<Procedure> Sequence(const QList<Instrument::StructCall>& calls) {
    QList<Procedure> sequence;
    for (const Instrument::StructCall& call : calls) {
        sequence << static_cast<Procedure>(call.uProcedure);
    }
    return sequence;
}

// Google Test builds a new fixture object for each test, so calls, faults, connection numbers and
// captured log texts start afresh with poInstrument and poLog.
class ClassSendVXITest : public testing::Test {
protected:
    void SetUp() override {
        QString reason;
        // A fatal failure here skips the test body, so no test runs against an instrument that did
        // not start. TearDown still runs.
        ASSERT_TRUE(poInstrument.Start({}, reason)) << reason.toStdString();
    }
    void TearDown() override {
        // Workers have to finish while the instrument and the log capture still exist, because the
        // members are destroyed after TearDown. The event pass that follows delivers what is still
        // queued for this thread.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
    }
    // Shared ownership matters for the threaded tests, where the local reference may go away while
    // a command is still pending. The port is the one the instrument reports, so SetUp must have
    // succeeded first.
    std::shared_ptr<ClassSendVXI> Sender() {
        auto sender = std::make_shared<ClassSendVXI>();
        sender->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), poInstrument.CorePort(), 2000);
        return sender;
    }
    // The meaning of the parameter depends on the fault. For VXIError it is the error number in
    // the reply: 17 leads to the description "IO Error (17)". For Stall it is the length of the
    // delay.
    void AddFault(Fault fault, Procedure procedure, qint64 parameter) {
        Instrument::StructFault entry;
        entry.eFault = fault;
        entry.eProcedure = procedure;
        entry.iParameter = parameter;
        poInstrument.AddFault(entry);
    }
    QString Tail() const { return QStringLiteral("127.0.0.1:%1 - ").arg(poInstrument.CorePort()); }

    Instrument poInstrument;
    ClassLogCapture poLog;
};

TEST_F(ClassSendVXITest, EachControlCallTravelsInALinkOfItsOwn) {
    const QList<std::pair<Command, Procedure>> cases = {
        {Command::DeviceLocal, Procedure::DeviceLocal},
        {Command::DeviceClear, Procedure::DeviceClear},
    };
    // ClearCalls drops the recorded calls but does not restart the connection numbers. Both sends
    // use a new sender, so the first case expects connection 1 and the second connection 2.
    qint32 connection = 0;
    for (const auto& [command, procedure] : cases) {
        SCOPED_TRACE(static_cast<int>(command));
        poInstrument.ClearCalls();
        bool ok = false;
        const QStringList lines =
            TestSupport::DebugErrorLinesWithoutInstance([&] { Sender()->SendSync(command, ok); });
        EXPECT_TRUE(ok);
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        const QList<Instrument::StructCall> calls = poInstrument.Calls();
        // This has to be a fatal check, because calls[0] to calls[2] are indexed below and a
        // shorter list would be read out of range.
        ASSERT_EQ(Sequence(calls),
                  (QList<Procedure>{Procedure::CreateLink, procedure, Procedure::DestroyLink}));
        ++connection;
        for (const Instrument::StructCall& call : calls) {
            EXPECT_EQ(call.iConnection, connection);
        }
        EXPECT_EQ(calls[0].sDevice, "inst0");
        EXPECT_FALSE(calls[0].fLockDevice);
        EXPECT_NE(calls[0].uClientID, 0u);
        // The link identifier used by the command must also be the one given back in destroy_link,
        // otherwise the link would stay open on the instrument.
        EXPECT_EQ(calls[1].uLid, calls[2].uLid);
        EXPECT_EQ(calls[1].uFlags, 0u);
        EXPECT_EQ(calls[1].uLockTimeout, 0u);
        // The I/O time-out sent to the instrument is 6000, although Sender() passes 2000 to
        // SetDevice.
        EXPECT_EQ(calls[1].uIOTimeout, 6000u);
    }
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());
}

TEST_F(ClassSendVXITest, AnUnknownCommandMakesNoControlCallAndFails) {
    // The flag starts with the opposite of the expected result, so a SendSync that leaves it
    // untouched fails the test.
    bool ok = true;
    // The value 7 is cast in from outside the commands used here. The link is still created and
    // destroyed around the gap, and the failure leaves no text in the log.
    Sender()->SendSync(static_cast<Command>(7), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Sequence(poInstrument.Calls()),
              (QList<Procedure>{Procedure::CreateLink, Procedure::DestroyLink}));
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());
}

// Each case plants one fault and then sends DeviceClear. A refusal at create_link ends the
// exchange there, while a refused command is still followed by destroy_link.
TEST_F(ClassSendVXITest, RejectedRepliesWriteTheirTwoLines) {
    struct Case {
        const char* name;
        Fault fault;
        Procedure procedure;
        qint64 parameter;
        QString step;
        QString longText;
        QString description;
        // Expected result of the send. It is true for the refused destroy_link, because the
        // command itself has already been accepted by then.
        bool ok;
        QList<Procedure> sequence;
    };
    using P = Procedure;
    // The oversized create_link reply carries error number 0, hence its description "No Error
    // (0)". The send must fail all the same, so the error number alone does not decide whether a
    // reply is accepted.
    const QList<Case> cases = {
        {"create_link refused",
         Fault::VXIError,
         P::CreateLink,
         3,
         "SendVXICreateLink",
         "Fehler bei VXI-Verbindung erstellen zu ",
         "Device Not Accessible (3)",
         false,
         {P::CreateLink}},
        {"create_link reply of 20 bytes",
         Fault::OversizedReply,
         P::CreateLink,
         4,
         "SendVXICreateLink",
         "Fehler bei VXI-Verbindung erstellen zu ",
         "No Error (0)",
         false,
         {P::CreateLink}},
        {"device_clear refused",
         Fault::VXIError,
         P::DeviceClear,
         17,
         "SendVXIDeviceClear",
         "Fehler bei VXI-Kommando 'DeviceClear' ",
         "IO Error (17)",
         false,
         {P::CreateLink, P::DeviceClear, P::DestroyLink}},
        {"destroy_link refused",
         Fault::VXIError,
         P::DestroyLink,
         4,
         "SendVXIDestroyLink",
         "Fehler bei VXI-Verbindung beenden zu ",
         "Invalid Link Identifier (4)",
         true,
         {P::CreateLink, P::DeviceClear, P::DestroyLink}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the fault of the previous case would still be planted, and a refused
        // create_link would hide the later steps.
        poInstrument.ClearFaults();
        poInstrument.ClearCalls();
        AddFault(c.fault, c.procedure, c.parameter);
        bool ok = !c.ok;
        const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
            [&] { Sender()->SendSync(Command::DeviceClear, ok); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Sequence(poInstrument.Calls()), c.sequence);
        // Both texts share this head. For the refused destroy_link the log reads "Fehler -
        // ClassSendVXI.SendVXIDestroyLink: Invalid Link Identifier (4)", while the debug line puts
        // the long text and the address before the description.
        const QString head = QStringLiteral("ClassSendVXI.") + c.step + QStringLiteral(": ");
        EXPECT_EQ(poLog.TakeTexts(),
                  QStringList{QStringLiteral("Fehler - ") + head + c.description});
        // The log must match exactly, but the debug output is only searched for the line, so
        // further lines there do not fail the test.
        EXPECT_TRUE(lines.contains(head + c.longText + Tail() + c.description))
            << lines.join('\n').toStdString();
    }
}

TEST_F(ClassSendVXITest, NoConnectionFailsWithoutALineOfItsOwn) {
    auto sender = std::make_shared<ClassSendVXI>();
    bool ok = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance(
        [&] { sender->SendSync(Command::DeviceLocal, ok); });
    EXPECT_FALSE(ok);
    // SetDevice was not called, so the connection attempt has no target. The single line comes
    // from the transport class, and the sender adds none under its own name.
    EXPECT_EQ(lines, QStringList{QStringLiteral("ClassSyncTCPDataRPC.SocketConnect: Die "
                                                "TCP-Verbindung wurde nicht hergestellt, die "
                                                "Verbindungsdaten sind ungültig.")});
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());

    // The same sender succeeds once it has a target, and fails again without a reachable one.
    sender->SetDevice(kLoopback, QStringLiteral("127.0.0.1"), poInstrument.CorePort(), 2000);
    sender->SendSync(Command::DeviceLocal, ok);
    EXPECT_TRUE(ok);
    // The instrument can still be reached here but refuses create_link with error 9, which is
    // enough to make the send fail.
    AddFault(Fault::VXIError, Procedure::CreateLink, 9);
    sender->SendSync(Command::DeviceLocal, ok);
    EXPECT_FALSE(ok);
}

TEST_F(ClassSendVXITest, ThreadedSendCompletesOnTheUIThreadAfterTheDelayAndOutlivesItsCreator) {
    QElapsedTimer clock;
    bool done = false;
    bool result = false;
    std::thread::id thread;
    qint64 elapsed = 0;
    {
        // The inner block drops the test's own reference right after Send, while the delay of 300
        // is still running. The completion must arrive nevertheless.
        auto sender = Sender();
        sender->BindSendComplete(nullptr, [&](ClassSendVXI&, bool ok) {
            done = true;
            result = ok;
            thread = std::this_thread::get_id();
            elapsed = clock.elapsed();
        });
        // The clock starts before Send, so the measured time includes the whole delay and must
        // reach at least 300.
        clock.start();
        sender->Send(Command::DeviceLocal, 300);
    }
    // At 200 ms the delay has about 100 ms left, so a call recorded by now would mean that the
    // delay was not kept.
    QTest::qWait(200);
    EXPECT_TRUE(poInstrument.Calls().isEmpty());
    // The wait has to process events, because the completion is expected on this very thread. A
    // plain sleep would block it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_TRUE(result);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_GE(elapsed, 300);
    EXPECT_EQ(
        Sequence(poInstrument.Calls()),
        (QList<Procedure>{Procedure::CreateLink, Procedure::DeviceLocal, Procedure::DestroyLink}));
}

TEST_F(ClassSendVXITest, ThreadedSecondSendWhileOneRunsIsRefused) {
    // The stalled reply keeps the first command running while the three attempts below are made.
    AddFault(Fault::Stall, Procedure::DeviceLocal, 300);
    auto sender = Sender();
    qint32 completions = 0;
    sender->BindSendComplete(nullptr, [&](ClassSendVXI&, bool) { ++completions; });
    sender->Send(Command::DeviceLocal, 0);
    bool ok = true;
    const QStringList lines = TestSupport::DebugErrorLinesWithoutInstance([&] {
        sender->Send(Command::DeviceClear, 0);
        sender->SendSync(Command::DeviceClear, ok);
        // An accepted call would wipe the target, so the successful send at the end of the test
        // shows that this one had no effect.
        sender->SetDevice(std::nullopt, QString(), 0, 0);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ClassSendVXI.Send: Der vorige Befehl läuft "
                                                 "noch, der neue Befehl wurde abgewiesen."),
                                  QStringLiteral("ClassSendVXI.SendSync: Der vorige Befehl läuft "
                                                 "noch, der neue Befehl wurde abgewiesen."),
                                  QStringLiteral("ClassSendVXI.SetDevice: Während ein Befehl "
                                                 "läuft, wird das Gerät nicht gewechselt.")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, 5000));
    // Keeps the event loop running a little longer, so that a late second completion from a
    // refused send would still be counted.
    QTest::qWait(100);
    EXPECT_EQ(completions, 1);
    // The target stayed: the refused SetDevice changed nothing.
    sender->SendSync(Command::DeviceLocal, ok);
    EXPECT_TRUE(ok);
    // Neither the refused Send nor the refused SendSync may reach the instrument, not even after
    // the first command has ended.
    EXPECT_TRUE(poInstrument.Calls(Procedure::DeviceClear).isEmpty());
}

} // namespace
