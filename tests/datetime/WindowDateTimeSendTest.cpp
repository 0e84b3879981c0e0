// Tests of the date and time dialog's command on its way: received by the VXI-11 test instrument
// and by the libusb double with the 2000 ms time-out, the log lines in order, the device marked in
// use during the send, a second press, the close refusal and a completion after the dialog is gone.
#include "datetime/WindowDateTime.h"

#include "ClassLogCapture.h"
#include "ClassVXI11Instrument.h"
#include "DebugCapture.h"
#include "TestSupport.h"
#include "UsbDoubleFixture.h"
#include "config/ModuleWork.h"
#include "foundation/ControlNumberTextField.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "transport/ModuleWorker.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Instrument = ClassVXI11Instrument;
using Procedure = Instrument::EnumProcedure;

// The key under which the device is marked in use. The tests watch this mark to learn when a send
// has ended.
const QString csDeviceIsUsedID = QStringLiteral("ZELVO-1234567890");
// This is what the default templates give for the clock reading that DateTimeSend hands to the
// dialog.
const QString csCommand = QStringLiteral(":SYST:DATE 2017,02,09;:SYST:TIME 17,13,05");
// Far from the dialog's own time-out, so that a wait of its length shows which one was used.
constexpr qint32 kiRecordTimeOut = 10000;

// The dialog at 9 February 2017, 17:13:05, for device, and the log it writes to.
class DateTimeSend {
public:
    // Language, resource lookup and the list of devices in use are shared by the whole process, so
    // they are reset before the dialog exists. A test with its own lookup therefore has to set it
    // after this constructor. The dialog gets a fixed clock, which makes the command predictable.
    explicit DateTimeSend(const StructDevice& device) {
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ModuleLanguage::SetResourceLookup({});
        ModuleWork::pasDeviceIsUsed.clear();
        const QDateTime at(QDate(2017, 2, 9), QTime(17, 13, 5));
        pwndDialog = new WindowDateTime(device, QString(), nullptr, [at] { return at; });
        pwndDialog->show();
    }
    // The order matters: first the workers end, then the events they left are handled, and then
    // the dialog goes. The list is cleared last, so that no mark reaches the next test. If a test
    // has deleted the dialog itself, the pointer is null and the delete does nothing.
    ~DateTimeSend() {
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
        delete pwndDialog.data();
        ModuleWork::pasDeviceIsUsed.clear();
    }
    DateTimeSend(const DateTimeSend&) = delete;
    DateTimeSend& operator=(const DateTimeSend&) = delete;

    // Waits for the completion; true when it came within timeoutMs.
    bool WaitForCompletion(qint32 timeoutMs = 5000) {
        // The wait watches the device's mark and not the dialog, so it also works after the dialog
        // is gone. qWaitFor keeps events running, which the completion needs.
        return QTest::qWaitFor([this] { return !ModuleWork::DeviceIsUsed(csDeviceIsUsedID); },
                               timeoutMs);
    }

    // The pointer becomes null when the dialog is deleted elsewhere, which the destructor relies
    // on.
    QPointer<WindowDateTime> pwndDialog;
    // As a member, the capture exists before the constructor's body creates the dialog, and it
    // outlives the dialog at the end.
    ClassLogCapture poLog;
};

// The lines written before the send starts, the same for LAN and USB; a test appends the line for
// the outcome it expects.
QStringList CommandLogLines() {
    return {QString(60, QLatin1Char('-')),
            QString::fromUtf8("SCPI-Befehl für das Datum >:SYST:DATE 2017,02,09<"),
            QString::fromUtf8("SCPI-Befehl für die Uhrzeit >:SYST:TIME 17,13,05<")};
}

class WindowDateTimeThreadedLANTest : public testing::Test {
protected:
    void SetUp() override {
        QString reason;
        // A fatal failure in SetUp keeps the test body from running without an instrument.
        ASSERT_TRUE(poInstrument.Start({}, reason)) << reason.toStdString();
        puDevice.sIP(QByteArray("127.0.0.1"));
        puDevice.iPort = poInstrument.CorePort();
        puDevice.sLocalIP(QByteArray("127.0.0.1"));
        puDevice.sDeviceIsUsedID(csDeviceIsUsedID);
        puDevice.iTimeOutMilliseconds = kiRecordTimeOut;
    }

    QString DeviceName() const { return QStringLiteral("127.0.0.1:%1").arg(puDevice.iPort); }

    Instrument poInstrument;
    StructDevice puDevice;
};

TEST_F(WindowDateTimeThreadedLANTest, TheInstrumentGetsTheCommandWhileTheDeviceIsMarkedInUse) {
    DateTimeSend send(puDevice);
    WindowDateTime* dialog = send.pwndDialog;
    // The click returns while the send is still under way. The checks up to the wait run no event
    // loop, so they see the state before the completion.
    dialog->btnChange()->click();
    // On its way: marked in use (so a screen copy or a console command is dropped), the button
    // greyed, a second press and a close refused.
    EXPECT_TRUE(dialog->IsChanging());
    // The mark is found in lower case too, so the case of the key makes no difference.
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(csDeviceIsUsedID.toLower()));
    EXPECT_FALSE(dialog->btnChange()->isEnabled());
    // A greyed button would swallow a click, so the action is called directly to show that it
    // refuses a second send by itself. The unchanged log below and the single write at the end
    // confirm it.
    dialog->btnChange_Action();
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(send.poLog.Texts(), CommandLogLines());

    ASSERT_TRUE(send.WaitForCompletion());
    EXPECT_FALSE(dialog->IsChanging());
    EXPECT_TRUE(dialog->btnChange()->isEnabled());
    EXPECT_EQ(send.poLog.TakeTexts(),
              CommandLogLines() << QString::fromUtf8("Datum und Uhrzeit wurden am Gerät ") +
                                       DeviceName() + QString::fromUtf8(" geändert."));
    const QList<Instrument::StructCall> writes = poInstrument.Calls(Procedure::DeviceWrite);
    // The test stops here unless there is exactly one write, because the next line reads the first
    // entry.
    ASSERT_EQ(writes.size(), 1);
    // The line feed is added on the way out; it is not part of the dialog's command.
    EXPECT_EQ(writes[0].baData, csCommand.toUtf8() + "\n");
    // The command has no answer, so nothing is read, and the device is not locked for it.
    EXPECT_TRUE(poInstrument.Calls(Procedure::DeviceRead).isEmpty());
    EXPECT_TRUE(poInstrument.Calls(Procedure::DeviceLock).isEmpty());
    // The fields keep their values, and the dialog closes now.
    EXPECT_EQ(dialog->txtSecond()->text(), QStringLiteral("05"));
    EXPECT_TRUE(dialog->close());
}

// The instrument does not answer the very first step, creating the link, so no command is written
// and the time-out alone ends the send.
TEST_F(WindowDateTimeThreadedLANTest, ASilentInstrumentFailsAfterTwoSecondsWithAnErrorLine) {
    Instrument::StructFault silent;
    silent.eFault = Instrument::EnumFault::Silent;
    silent.eProcedure = Procedure::CreateLink;
    poInstrument.AddFault(silent);
    DateTimeSend send(puDevice);
    QElapsedTimer clock;
    bool completed = false;
    const QStringList debug = TestSupport::DebugErrorLines([&] {
        clock.start();
        send.pwndDialog->btnChange()->click();
        // The wait of 8 s lies between the dialog's 2 s and the 10 s in the device record. If the
        // record's value were used, the completion would not come in time.
        completed = send.WaitForCompletion(8000);
    });
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(completed);
    // The lower bound leaves 100 ms for timer inaccuracy; the upper one leaves room for a slow
    // machine and still stays well below 10 s.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 4000);
    const QString failed = QString::fromUtf8("Datum und Uhrzeit konnten nicht am Gerät ") +
                           DeviceName() + QString::fromUtf8(" geändert werden.");
    EXPECT_EQ(send.poLog.TakeTexts(), CommandLogLines() << ClassLogCapture::ErrorText(failed));
    // Debug lines begin with the instance number of the window they come from.
    const QString id = QStringLiteral("[%1].").arg(send.pwndDialog->InstanceID());
    EXPECT_TRUE(debug.contains(id + QStringLiteral("WindowDateTime.SendCompleteLAN: ") + failed))
        << debug.join('\n').toStdString();
    bool timedOut = false;
    for (const QString& line : debug) {
        // The transport names the time-out it used in its own message, which proves the 2000 ms
        // independently of the measured time.
        timedOut = timedOut || line.contains(QStringLiteral("nach 2000 Millisekunden"));
    }
    EXPECT_TRUE(timedOut) << debug.join('\n').toStdString();
    // Idle again with its values: the user may send once more.
    EXPECT_FALSE(send.pwndDialog->IsChanging());
    EXPECT_TRUE(send.pwndDialog->btnChange()->isEnabled());
    EXPECT_EQ(send.pwndDialog->txtYear()->text(), QStringLiteral("2017"));
}

TEST_F(WindowDateTimeThreadedLANTest, TemplatesFromTheResourcesAndNormalisedFields) {
    DateTimeSend send(puDevice);
    // The lookup is set after the dialog has been created and still takes effect, so the templates
    // are read when the button is pressed.
    ModuleLanguage::SetResourceLookup(
        [](const QString& section, const QString& key, const QString& defaultValue) {
            if (section == QStringLiteral("SCPI") && key == QStringLiteral("SystemDate")) {
                // The second "%Y%" must reach the instrument unchanged, since one occurrence is
                // replaced.
                return QStringLiteral("DATE %D%/%M%/%Y% %Y%");
            }
            return defaultValue; // SystemTime missing: the default
        });
    // The fields are read as numbers and written with two digits: "005" is sent as "05" and "2" as
    // "02".
    send.pwndDialog->txtMinute()->setText(QStringLiteral("005"));
    send.pwndDialog->txtMonth()->setText(QStringLiteral("2"));
    send.pwndDialog->btnChange()->click();
    ASSERT_TRUE(send.WaitForCompletion());
    const QList<Instrument::StructCall> writes = poInstrument.Calls(Procedure::DeviceWrite);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].baData, QByteArray("DATE 09/02/2017 %Y%;:SYST:TIME 17,05,05\n"));
    // Normalising concerns the command; the text in the field stays as the user left it.
    EXPECT_EQ(send.pwndDialog->txtMinute()->text(), QStringLiteral("005"));
}

TEST_F(WindowDateTimeThreadedLANTest, LeapDayIsSentAndANonExistentDateIsNot) {
    DateTimeSend send(puDevice);
    WindowDateTime* dialog = send.pwndDialog;
    dialog->txtMonth()->setText(QStringLiteral("02"));
    dialog->txtDay()->setText(QStringLiteral("29"));
    dialog->txtYear()->setText(QStringLiteral("2023"));
    dialog->btnChange()->click();
    // 29 February 2023 does not exist, so the click starts nothing and the dialog is idle straight
    // away.
    EXPECT_FALSE(dialog->IsChanging());
    dialog->txtYear()->setText(QStringLiteral("2024"));
    dialog->btnChange()->click();
    ASSERT_TRUE(send.WaitForCompletion());
    const QList<Instrument::StructCall> writes = poInstrument.Calls(Procedure::DeviceWrite);
    // Exactly one write shows that the refused date did not reach the instrument either.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].baData, QByteArray(":SYST:DATE 2024,02,29;:SYST:TIME 17,13,05\n"));
}

// The stalled write keeps the send under way long enough for the dialog to be deleted in the
// meantime. The completion must then manage without the dialog: it removes the mark and writes the
// outcome to the log.
TEST_F(WindowDateTimeThreadedLANTest, ACompletionAfterTheDialogIsGoneOnlyReleasesAndLogs) {
    Instrument::StructFault stall;
    stall.eFault = Instrument::EnumFault::Stall;
    stall.eProcedure = Procedure::DeviceWrite;
    stall.iParameter = 300;
    poInstrument.AddFault(stall);
    DateTimeSend send(puDevice);
    send.pwndDialog->btnChange()->click();
    ASSERT_TRUE(send.pwndDialog->IsChanging());
    // Deleting goes past the refusal that close() would give during a send.
    delete send.pwndDialog.data();
    // The mark belongs to the send and not to the dialog, so the device stays reserved until the
    // worker is done.
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(csDeviceIsUsedID));
    ASSERT_TRUE(send.WaitForCompletion());
    EXPECT_EQ(send.poLog.TakeTexts(),
              CommandLogLines() << QString::fromUtf8("Datum und Uhrzeit wurden am Gerät ") +
                                       DeviceName() + QString::fromUtf8(" geändert."));
}

class WindowDateTimeThreadedUSBTest : public UsbDoubleTest {
protected:
    void SetUp() override {
        // The base class comes first, because opening the device and the calls to the double build
        // on it.
        UsbDoubleTest::SetUp();
        puDevice.fUSB = true;
        puDevice.fUSBOpen = true;
        puDevice.ptrUSBHandle = OpenClaimed(0, 0);
        // In a USB endpoint address the top bit gives the direction: 0x02 leads to the device,
        // 0x81 comes from it.
        puDevice.iEndpointBulkOut = 0x02;
        puDevice.iEndpointBulkIn = 0x81;
        puDevice.iInterfaceNumber = 0;
        // The blanks check that the log shows the trimmed product name.
        puDevice.sUSBProduct(QByteArray(" ZDS2102X  "));
        puDevice.sDeviceIsUsedID(csDeviceIsUsedID);
        puDevice.iTimeOutMilliseconds = kiRecordTimeOut;
        // Opening and claiming have already been recorded; clearing leaves just the calls that the
        // dialog causes.
        Api().usbdouble_clear_calls();
    }

    // The bulk transfers to endpoint (e.g. "0x02").
    QStringList BulkCalls(const char* endpoint) {
        QStringList bulk;
        for (const QString& call : Calls()) {
            if (call.startsWith("libusb_bulk_transfer(") &&
                call.contains(QStringLiteral("endpoint=") + QLatin1String(endpoint))) {
                bulk << call;
            }
        }
        return bulk;
    }

    StructDevice puDevice;
};

TEST_F(WindowDateTimeThreadedUSBTest, TheDoubleGetsTheCommandWithTheTwoSecondTimeOut) {
    DateTimeSend send(puDevice);
    send.pwndDialog->btnChange()->click();
    EXPECT_TRUE(ModuleWork::DeviceIsUsed(csDeviceIsUsedID));
    EXPECT_FALSE(send.pwndDialog->close());
    ASSERT_TRUE(send.WaitForCompletion());
    // The double received the same command as the LAN instrument, again with a line feed at its
    // end.
    EXPECT_EQ(QString::fromUtf8(Api().usbdouble_commands()), "1 " + csCommand + "\n");
    const QStringList out = BulkCalls("0x02");
    ASSERT_EQ(out.size(), 1);
    // The closing bracket belongs to the comparison; without it, a time-out of 20000 would match
    // as well.
    EXPECT_TRUE(out[0].contains(QStringLiteral("timeout=2000)"))) << out[0].toStdString();
    // No transfer from the IN endpoint means that no answer was asked for.
    EXPECT_TRUE(BulkCalls("0x81").isEmpty());
    EXPECT_EQ(send.poLog.TakeTexts(), CommandLogLines() << QString::fromUtf8(
                                          "Datum und Uhrzeit wurden am Gerät ZDS2102X geändert."));
    EXPECT_TRUE(send.pwndDialog->close());
}

TEST_F(WindowDateTimeThreadedUSBTest, AFailedBulkTransferLogsAnErrorAndLeavesTheDialogIdle) {
    // The fault is in place before the dialog sends, so the transfer that carries the command
    // fails.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_BULK_OUT, -1, 0, 0);
    DateTimeSend send(puDevice);
    bool completed = false;
    const QStringList debug = TestSupport::DebugErrorLines([&] {
        send.pwndDialog->btnChange()->click();
        completed = send.WaitForCompletion();
    });
    ASSERT_TRUE(completed);
    const QString failed =
        QString::fromUtf8("Datum und Uhrzeit konnten nicht am Gerät ZDS2102X geändert werden.");
    // The transport's own error lines come between the command and the dialog's outcome.
    const QStringList log = send.poLog.TakeTexts();
    EXPECT_EQ(log.mid(0, 3), CommandLogLines());
    // The dialog's outcome has to be the last line, whatever number of lines the transport writes
    // before it.
    EXPECT_EQ(log.last(), ClassLogCapture::ErrorText(failed));
    const QString id = QStringLiteral("[%1].").arg(send.pwndDialog->InstanceID());
    EXPECT_TRUE(debug.contains(id + QStringLiteral("WindowDateTime.SendCompleteUSB: ") + failed))
        << debug.join('\n').toStdString();
    // A failure ends the send just as success does: the dialog is idle and can be closed.
    EXPECT_FALSE(send.pwndDialog->IsChanging());
    EXPECT_TRUE(send.pwndDialog->close());
}

} // namespace
