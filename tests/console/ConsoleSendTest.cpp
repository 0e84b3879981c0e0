// Tests of the console's sending against the VXI-11 test instrument and the libusb test double:
// the result line, size, time and bounded hex dump, send only, "#B" bytes on the wire, the refusal
// while a screen copy holds the device, saving the answer, and closing while a command runs.
#include "ConsoleFixture.h"

#include "ClassVXI11Instrument.h"
#include "UsbDoubleFixture.h"
#include "config/FileTypes.h"
#include "config/ModuleDSA.h"
#include "console/ModuleSCPIAnswer.h"
#include "foundation/ModuleMemory.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using Instrument = ClassVXI11Instrument;
// Key under which the device is marked as used. SetUp gives it to the device, and the tests read
// or set the mark through ModuleWork::DeviceIsUsed with the same key.
const QString csUsedID = QStringLiteral("ZD2X000001");
// Has no line end. The answer that arrives carries one, so tests compare with kIdentity + "\n": 32
// characters plus 1 give the 33 bytes of the size line.
const QByteArray kIdentity = "ZELVO,ZDS2102X,ZD2X000001,1.04.2";
const ModuleSCPIAnswer::StructAnswerTexts kTexts{"Länge der Daten: %1% Bytes",
                                                 "Die ersten %1% Bytes:", "Die letzten %1% Bytes:"};

// What the answer area shows for answer, built row by row from the hex dump.
QString ExpectedAnswerArea(const QByteArray& answer) {
    QString text = QStringLiteral("Länge der Daten: %1 Bytes\n").arg(answer.size());
    // The limit is exclusive: an answer of exactly 256 bytes is shown whole, without headings or a
    // second block.
    if (answer.size() > 256) {
        text += "Die ersten 256 Bytes:\n";
    }
    // The dump does not end its last row, so the line end is added here. An answer of 33 bytes
    // gives three rows of 16, 16 and 1 bytes.
    text += ModuleMemory::FormatMemoryBlock(answer, 256, 16, 0, true) + "\n";
    if (answer.size() > 256) {
        // The leading line end makes the blank line between the blocks. Starting at size - 16
        // gives one full row; for 257 bytes that is offset 241, so bytes 241 to 255 would appear
        // in both blocks.
        text += "\nDie letzten 16 Bytes:\n" +
                ModuleMemory::FormatMemoryBlock(answer, 0, 16, answer.size() - 16, true) + "\n";
    }
    return text;
}

// Runs the console against an instrument on the loopback address. The instrument must be up before
// the console sends and must outlive the console and its workers, which sets the order in SetUp
// and TearDown.
class ConsoleSendThreadedTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        QString reason;
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(poInstrument.Start({}, reason)) << reason.toStdString();
        poInstrument.SetIdentity(QString::fromLatin1(kIdentity));
        puDevice.sIP(QStringLiteral("127.0.0.1"));
        puDevice.sLocalIP(QStringLiteral("127.0.0.1"));
        // Read after Start, so that it is the port of the running instrument. A test that needs
        // another port changes puDevice before it calls Open.
        puDevice.iPort = poInstrument.CorePort();
        // Longer than the 2500 ms stall of the closing tests, so a stalled read is not ended by
        // the timeout first. It is also part of the time limit checked when the application quits.
        puDevice.iTimeOutMilliseconds = 3000;
        puDevice.sDeviceIsUsedID(csUsedID);
    }

    void TearDown() override {
        // The base class deletes the console and waits for the workers first. Stopping the
        // instrument earlier could pull it away from a transfer that is still running.
        ConsoleTest::TearDown();
        poInstrument.Stop();
    }

    // Types command and presses the button; waits for the completion.
    void SendAndWait(const QString& command, QPushButton* button) {
        pwndConsole->txtCommand()->setPlainText(command);
        button->click();
        // The send counts as running as soon as the click returns. Without this check a refused
        // send would pass the wait below at once and look like a completed one.
        EXPECT_TRUE(pwndConsole->SendInProgress());
        // qWaitFor keeps the event loop running, so timers and queued events are handled while the
        // test waits. A timeout is reported, but the calling test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 10000));
    }

    // Queues a fault for one procedure of the instrument; for Stall the parameter is the length of
    // the stall in milliseconds. Call it before the send that is to meet the fault.
    void AddFault(Instrument::EnumFault fault, Instrument::EnumProcedure procedure, qint64 ms) {
        Instrument::StructFault entry;
        entry.eFault = fault;
        entry.eProcedure = procedure;
        entry.iParameter = ms;
        poInstrument.AddFault(entry);
    }

    // The log lines of a received answer: separator, the send line and the time line.
    void ExpectAnswerLog(const QString& command) {
        const QStringList lines = LogLines();
        // The assertion guards the indexes below. It leaves just this helper, not the test that
        // called it.
        ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
        EXPECT_EQ(lines[0], Separator());
        EXPECT_EQ(lines[1], "Sende SCPI-Kommando: " + command);
        // The times differ from run to run, so the form is checked: one decimal for the seconds
        // and two for the milliseconds, as in "0.1 Sekunden empfangen (85.32 ms)."
        EXPECT_TRUE(QRegularExpression(R"(^Die Daten wurden in \d+\.\d Sekunden empfangen )"
                                       R"(\(\d+\.\d\d ms\)\.$)")
                        .match(lines[2])
                        .hasMatch())
            << lines[2].toStdString();
    }

    Instrument poInstrument;
    StructDevice puDevice;
};

TEST_F(ConsoleSendThreadedTest, AnswerOverLANShowsSizeTimeAndDump) {
    Open(puDevice);
    SendAndWait("*IDN?", pwndConsole->btnSendReceive());
    const QByteArray answer = kIdentity + "\n";
    EXPECT_EQ(*pwndConsole->DataReply(), answer);
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(), ExpectedAnswerArea(answer));
    // The literal text also pins down ExpectedAnswerArea, which the larger answers rely on. The 33
    // bytes end in the row at offset 0x20, where the line end 0A is shown as a dot and the missing
    // bytes are padded.
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(),
              "Länge der Daten: 33 Bytes\n"
              "00000| 5A 45 4C 56 4F 2C 5A 44 53 32 31 30 32 58 2C 5A |ZELVO,ZDS2102X,Z|\n"
              "00010| 44 32 58 30 30 30 30 30 31 2C 31 2E 30 34 2E 32 |D2X000001,1.04.2|\n"
              "00020| 0A                                              |.               |\n");
    EXPECT_TRUE(pwndConsole->btnSave()->isEnabled());
    // The window is never shown in this test, so isVisible would be false in any case. isVisibleTo
    // tells whether the bar would appear together with the window.
    EXPECT_FALSE(pwndConsole->prgSend()->isVisibleTo(pwndConsole));
    EXPECT_FALSE(pwndConsole->timReceivedBytes()->isActive());
    EXPECT_TRUE(pwndConsole->lblReceivedBytes()->text().isEmpty());
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(csUsedID));
    // The cursor is back at the start, so a long dump is read from its size line and not from its
    // end.
    EXPECT_EQ(pwndConsole->txtReceived()->textCursor().position(), 0);
    ExpectAnswerLog("*IDN?");
}

TEST_F(ConsoleSendThreadedTest, LargeAnswerOverLANIsDumpedBounded) {
    Open(puDevice);
    SendAndWait(":DISP:DATA?", pwndConsole->btnSendReceive());
    const QByteArray answer = poInstrument.ScreenCopyBlock() + "\n";
    // Makes sure that the answer is far above the 256 bytes of the bounded dump, so that the
    // comparison below covers the shortened form.
    ASSERT_GT(answer.size(), 1150000);
    EXPECT_EQ(*pwndConsole->DataReply(), answer);
    const QString shown = pwndConsole->txtReceived()->toPlainText();
    EXPECT_EQ(shown, ExpectedAnswerArea(answer));
    const QStringList rows = shown.split('\n');
    // Size line, heading, 16 rows, blank line, heading, one row and the closing line end.
    ASSERT_EQ(rows.size(), 22);
    EXPECT_EQ(rows[0], QStringLiteral("Länge der Daten: %1 Bytes").arg(answer.size()));
    EXPECT_EQ(rows[1], "Die ersten 256 Bytes:");
    // The bytes read "#71152054BM": seven digits follow, they give a payload of 1152054 bytes, and
    // the payload starts with "BM".
    EXPECT_TRUE(rows[2].startsWith("00000| 23 37 31 31 35 32 30 35 34 42 4D"))
        << rows[2].toStdString();
    EXPECT_EQ(rows[19], "Die letzten 16 Bytes:");
    // The offset is in upper-case hexadecimal and may outgrow the five digits of the first rows. A
    // 9-byte header, 1152054 payload bytes and the line end make 1152064 bytes, so the row starts
    // at 1152048, shown as 119430.
    EXPECT_TRUE(rows[20].startsWith(QString::number(answer.size() - 16, 16).toUpper() + "|"));
    ExpectAnswerLog(":DISP:DATA?");
}

TEST_F(ConsoleSendThreadedTest, SendOnlyReportsTheSendAndKeepsTheLastAnswer) {
    Open(puDevice);
    SendAndWait("*IDN?", pwndConsole->btnSendReceive());
    // Holds the buffer itself. The later comparison is between pointers, so it fails even if an
    // equal copy has replaced the answer.
    const std::shared_ptr<QByteArray> answer = pwndConsole->DataReply();
    LogLines();
    // Drops the write and read of *IDN?, so that the calls counted below belong to the second
    // command.
    poInstrument.ClearCalls();
    // Surrounding white space is dropped and the inner line break becomes a semicolon. The two
    // lines go out as one message, "*RST;*CLS", with a line end added on the wire.
    SendAndWait("  *RST\n*CLS\n ", pwndConsole->btnSend());
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(), "Das SCPI-Kommando wurde gesendet.\n");
    // Saving is off although the old answer is still held, because the area now shows the report
    // of the send and not that answer.
    EXPECT_FALSE(pwndConsole->btnSave()->isEnabled());
    EXPECT_EQ(pwndConsole->DataReply(), answer);
    EXPECT_EQ(LogLines(), QStringList({Separator(), "Sende SCPI-Kommando: *RST;*CLS",
                                       "Das SCPI-Kommando wurde gesendet."}));
    const QList<Instrument::StructCall> writes =
        poInstrument.Calls(Instrument::EnumProcedure::DeviceWrite);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].baData, "*RST;*CLS\n");
    // A read after a command that returns nothing would wait for the timeout, so send only must
    // not issue one.
    EXPECT_TRUE(poInstrument.Calls(Instrument::EnumProcedure::DeviceRead).isEmpty());
}

// The list takes the focus when the window opens, but no row is picked until the user picks one.
TEST_F(ConsoleSendThreadedTest, StoredListOpensWithNoRowPicked) {
    // The file has to exist before ReadConfig, and the configuration has to be read before the
    // console opens with its list.
    WriteUserFile("[SCPI_Command]\nSCPI111111=[Reset]*RST\nSCPI222222=[Self test]*TST?\n");
    ReadConfig();
    Open(puDevice);
    pwndConsole->show();
    pwndConsole->activateWindow();
    // A widget has the keyboard focus only in an active window, so the focus check below needs
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pwndConsole));
    QListWidget* list = pwndConsole->lstCommands();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_TRUE(pwndConsole->txtCommand()->toPlainText().isEmpty());
    LogLines();

    // With no row picked the command field is empty. The send is refused before a connection is
    // made, which the connection count confirms.
    pwndConsole->btnSend()->click();
    EXPECT_FALSE(pwndConsole->SendInProgress());
    EXPECT_TRUE(LogLines().last().endsWith(" - Das SCPI-Kommando ist nicht vorhanden."));
    EXPECT_EQ(poInstrument.ConnectionCount(), 0);
    // Removing with nothing picked must leave no trace: both rows stay, no key is noted as
    // deleted, and the title gets no " *".
    pwndConsole->btnRemoveCommand()->click();
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(pwndConsole->CommandList().DeletedKeys().isEmpty());
    EXPECT_FALSE(pwndConsole->windowTitle().endsWith(" *"));

    // The first arrow key picks the first row; a row that is current but no longer selected is
    // not removed.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(pwndConsole->txtCommand()->toPlainText(), "*RST");
    // Ctrl+Space toggles the selection of the current row. Row 0 stays current but is deselected,
    // which separates the two states that the remove button has to tell apart.
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(list->selectedItems().isEmpty());
    pwndConsole->btnRemoveCommand()->click();
    EXPECT_EQ(list->count(), 2);
    list->setFocus();
    // The list still counts row 0 as current, so this key moves on to row 1 and selects it. The
    // removal that follows therefore hits SCPI222222.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(pwndConsole->txtName()->text(), "Self test");
    pwndConsole->btnRemoveCommand()->click();
    EXPECT_EQ(pwndConsole->CommandList().DeletedKeys(), QStringList({"SCPI222222"}));
}

TEST_F(ConsoleSendThreadedTest, BinaryNotationPutsTheRawBytesOnTheWire) {
    Open(puDevice);
    // After C++ escaping the field holds #B:X\0\127\128\255. The prefix #B is dropped, ":X" stays
    // as text, and the numbers are decimal: 127 becomes 7F, 128 becomes 80 and 255 becomes FF.
    SendAndWait("#B:X\\0\\127\\128\\255", pwndConsole->btnSend());
    const QList<Instrument::StructCall> writes =
        poInstrument.Calls(Instrument::EnumProcedure::DeviceWrite);
    ASSERT_EQ(writes.size(), 1);
    // The final 0A is added for the wire. The logged dump below shows the six bytes of the command
    // without it.
    EXPECT_EQ(writes[0].baData, TestSupport::Hex("3a 58 00 7f 80 ff 0a"));
    const QStringList lines = LogLines();
    // The command is resolved, and logged, before the send request's separator line.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Das binäre SCPI-Kommando wird gesendet:");
    EXPECT_EQ(lines[2], Separator());
    EXPECT_EQ(lines[1], ModuleMemory::FormatMemoryBlock(TestSupport::Hex("3a 58 00 7f 80 ff"), 0,
                                                        16, 0, true));
}

TEST_F(ConsoleSendThreadedTest, SendFailureShowsTheErrorTwice) {
    // Has to be set before Open, which hands the device to the console.
    puDevice.iPort = 1; // nothing listens there
    Open(puDevice);
    SendAndWait("*IDN?", pwndConsole->btnSendReceive());
    // A failed connection leaves the message twice, while a send cancelled by closing the window
    // leaves it once, as the closing test below expects.
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(),
              "Das SCPI-Kommando konnte nicht gesendet werden.\n"
              "Das SCPI-Kommando konnte nicht gesendet werden.\n");
    EXPECT_FALSE(pwndConsole->btnSave()->isEnabled());
    // No answer has arrived in this console yet, so there is no buffer at all rather than an empty
    // one.
    EXPECT_EQ(pwndConsole->DataReply(), nullptr);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(csUsedID));
}

TEST_F(ConsoleSendThreadedTest, SendWhileAScreenCopyHoldsTheDeviceIsRefused) {
    Open(puDevice);
    ModuleWork::DeviceIsUsed(csUsedID, true); // the main window's screen copy
    // Called directly, so the buttons follow the mark at once and the test need not wait for the
    // timer.
    pwndConsole->timEnableButton_Action();
    EXPECT_FALSE(pwndConsole->btnSend()->isEnabled());
    EXPECT_FALSE(pwndConsole->btnSendReceive()->isEnabled());
    pwndConsole->txtCommand()->setPlainText("*IDN?");
    // The buttons are disabled and would ignore a click, so the actions are called directly to
    // show that they check the mark themselves.
    pwndConsole->btnSendReceive_Action();
    pwndConsole->txtCommand()->clear();
    // The command is empty now, yet the message is still that the device is in use: that check
    // comes before the one for a missing command.
    pwndConsole->btnSend_Action();
    EXPECT_FALSE(pwndConsole->SendInProgress());
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], Separator());
    EXPECT_TRUE(lines[1].endsWith(" - Das Gerät ist in Verwendung.")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], Separator());
    EXPECT_TRUE(lines[3].endsWith(" - Das Gerät ist in Verwendung."));
    EXPECT_TRUE(pwndConsole->txtReceived()->toPlainText().isEmpty());
    EXPECT_EQ(poInstrument.ConnectionCount(), 0);

    ModuleWork::DeviceIsUsed(csUsedID, false);
    pwndConsole->timEnableButton_Action();
    EXPECT_TRUE(pwndConsole->btnSend()->isEnabled());
    // The same empty command, with the device free again, now gets the message about the missing
    // command.
    pwndConsole->btnSend_Action();
    EXPECT_TRUE(LogLines().last().endsWith(" - Das SCPI-Kommando ist nicht vorhanden."));
}

TEST_F(ConsoleSendThreadedTest, SecondQuickClickIsRefused) {
    Open(puDevice);
    pwndConsole->txtCommand()->setPlainText("*IDN?");
    pwndConsole->btnSendReceive()->click();
    // No events are handled between the two clicks, so the first send cannot have completed yet.
    // The refusal has to come from the device being in use, not from a button that was disabled in
    // time.
    pwndConsole->btnSendReceive()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 10000));
    EXPECT_TRUE(ModuleWorker::WaitForWorkers(5000));
    EXPECT_EQ(poInstrument.Calls(Instrument::EnumProcedure::DeviceWrite).size(), 1);
    const QStringList lines = LogLines();
    // Separator and send line of the first click, separator and refusal of the second, then the
    // time line of the first, which is written on completion.
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_EQ(lines[2], Separator());
    EXPECT_TRUE(lines[3].endsWith(" - Das Gerät ist in Verwendung."));
}

TEST_F(ConsoleSendThreadedTest, SavesTheAnswerWholeOrAsItsPayload) {
    Open(puDevice);
    poInstrument.SetScreenCopySize(40, 30);
    SendAndWait(":DISP:DATA?", pwndConsole->btnSendReceive());
    const QByteArray answer = poInstrument.ScreenCopyBlock() + "\n";
    ASSERT_EQ(*pwndConsole->DataReply(), answer);
    qint32 headerLen = 0;
    qint32 dataLen = 0;
    // Gives the bounds of the payload. The slice expected below leaves out the block header in
    // front and the line end behind it.
    ASSERT_TRUE(ModuleDSA::CheckSCPIDataBlockSize(&answer, headerLen, dataLen));

    QTemporaryDir folder;
    const QString payloadFile = folder.filePath("payload.scpi");
    const QString wholeFile = folder.filePath("whole.scpi");
    // The answers are used in order, so the payload is saved first and the whole answer second.
    // The first save relies on the check box being ticked when the window opens.
    poDialog.pasPathAnswers = {payloadFile, wholeFile};
    LogLines();
    pwndConsole->btnSave()->click();
    pwndConsole->chkSaveOnlyInformativeData()->setChecked(false);
    pwndConsole->btnSave()->click();
    EXPECT_EQ(ReadFile(payloadFile), answer.mid(headerLen, dataLen));
    EXPECT_EQ(ReadFile(wholeFile), answer);
    const QList<FakeDialog::StructCall> dialogs =
        poDialog.CallsOf(FakeDialog::EnumCall::SaveFileName);
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].psText, "SCPI-Data.scpi");
    EXPECT_EQ(dialogs[0].puFileType.psExtension, ftAny::SCPIReply().psExtension);
    EXPECT_EQ(LogLines(), QStringList({Separator(), "SCPI-Daten gespeichert: " + payloadFile,
                                       Separator(), "SCPI-Daten gespeichert: " + wholeFile}));
    EXPECT_TRUE(pwndConsole->btnSave()->isEnabled());
    EXPECT_EQ(*pwndConsole->DataReply(), answer);
}

TEST_F(ConsoleSendThreadedTest, PayloadWithoutBlockIsSavedWholeOnlyWhenChosen) {
    Open(puDevice);
    SendAndWait("*IDN?", pwndConsole->btnSendReceive());
    QTemporaryDir folder;
    const QString file = folder.filePath("idn.scpi");
    poDialog.pasPathAnswers = {file};

    // The answer is the index of the button: 1 is "Nicht speichern", 0 is "Ganze Antwort
    // speichern". The question comes up because an identity text contains no data block.
    poDialog.paiQuestionAnswers = {1};
    pwndConsole->btnSave()->click();
    // Declining ends the save before the file dialog, so the queued path is still there for the
    // second attempt.
    EXPECT_TRUE(poDialog.CallsOf(FakeDialog::EnumCall::SaveFileName).isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    poDialog.paiQuestionAnswers = {0};
    pwndConsole->btnSave()->click();
    EXPECT_EQ(ReadFile(file), kIdentity + "\n");
    const QList<FakeDialog::StructCall> questions =
        poDialog.CallsOf(FakeDialog::EnumCall::Question);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0].psText, "Die Antwort enthält keinen gültigen Datenblock. Soll die ganze "
                                   "Antwort gespeichert werden?");
    EXPECT_EQ(questions[0].pasButtons, QStringList({"Ganze Antwort speichern", "Nicht speichern"}));
}

TEST_F(ConsoleSendThreadedTest, FailedSaveIsLoggedAndShown) {
    Open(puDevice);
    SendAndWait("*IDN?", pwndConsole->btnSendReceive());
    // With the option off the whole answer is saved without a question, so the only dialog besides
    // the path is the error message.
    pwndConsole->chkSaveOnlyInformativeData()->setChecked(false);
    QTemporaryDir folder;
    // A plain file stands where the path needs a folder. Creating a file below it fails whatever
    // rights the user running the test has.
    QFile blocker(folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = folder.filePath("file/answer.scpi");
    poDialog.pasPathAnswers = {path};
    LogLines();
    pwndConsole->btnSave()->click();
    // The log line shows the path with the separators of the platform, while the message box below
    // shows it as the dialog returned it.
    EXPECT_EQ(LogLines(), QStringList({Separator(), "Die Datei konnte nicht erstellt werden: " +
                                                        QDir::toNativeSeparators(path)}));
    const QList<FakeDialog::StructCall> boxes = poDialog.CallsOf(FakeDialog::EnumCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].psText, "Die Datei '" + path + "' konnte nicht erstellt werden.");
    EXPECT_EQ(boxes[0].psTitle, "");
    EXPECT_EQ(boxes[0].peIcon, ModuleDialog::EnumMessageIcon::Warning);
}

TEST_F(ConsoleSendThreadedTest, CloseWhileSendingCancelsAndClosesAfterTheCompletion) {
    // Holds the answer back for 2.5 seconds, which leaves time to close the window in the middle
    // of the transfer.
    AddFault(Instrument::EnumFault::Stall, Instrument::EnumProcedure::DeviceRead, 2500);
    Open(puDevice);
    pwndConsole->show();
    pwndConsole->txtCommand()->setPlainText("*IDN?");
    pwndConsole->btnSendReceive()->click();
    ASSERT_TRUE(pwndConsole->SendInProgress());
    // Once a read is recorded the worker is past the write and inside the stalled read, so the
    // close below meets a running transfer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !poInstrument.Calls(Instrument::EnumProcedure::DeviceRead).isEmpty(); },
        5000));
    // The close is refused and sets the cancel flag instead. The window has to stay until the
    // completion has arrived.
    EXPECT_FALSE(pwndConsole->close());
    EXPECT_TRUE(ModuleWork::pfCancelTransfer);
    EXPECT_TRUE(pwndConsole->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 10000));
    EXPECT_TRUE(ModuleWorker::WaitForWorkers(5000));
    // The flag is shared by the whole application, so it has to be cleared again or it would
    // cancel the next transfer too.
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(csUsedID));
    // Cancelled: no size line and no dump.
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(),
              "Das SCPI-Kommando konnte nicht gesendet werden.\n");
    // Nothing is running any more, so this close is accepted.
    EXPECT_TRUE(pwndConsole->close());
    // The window is deleted through a deferred event, which is delivered here explicitly. After
    // that the QPointer is null and the console must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pwndConsole.isNull());
}

TEST_F(ConsoleSendThreadedTest, CloseWhileTheApplicationQuitsJoinsTheTransfer) {
    AddFault(Instrument::EnumFault::Stall, Instrument::EnumProcedure::DeviceRead, 2500);
    Open(puDevice);
    pwndConsole->show();
    pwndConsole->txtCommand()->setPlainText("*IDN?");
    pwndConsole->btnSendReceive()->click();
    ASSERT_TRUE(pwndConsole->SendInProgress());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !poInstrument.Calls(Instrument::EnumProcedure::DeviceRead).isEmpty(); },
        5000));
    // Changes what close does during a transfer: it now waits for the worker and succeeds, instead
    // of refusing and leaving the window open.
    ModuleWork::pfCloseApp = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(pwndConsole->close());
    // The wait is bounded by the device timeout of 3000 ms plus the join margin, so a stalled
    // instrument cannot hold up quitting without end.
    EXPECT_LT(clock.elapsed(), puDevice.iTimeOutMilliseconds + WindowSCPICommand::ciJoinMarginMs);
    // Checked straight after close with no event loop in between, so the worker must have ended
    // inside close.
    EXPECT_EQ(ModuleWorker::Running(), 0);
    EXPECT_FALSE(ModuleWork::DeviceIsUsed(csUsedID));
    EXPECT_FALSE(ModuleWork::pfCancelTransfer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pwndConsole.isNull());
}

// The same console over USB, against the libusb test double.
class ConsoleUSBThreadedTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        Api().usbdouble_reset();
        // Has to come before OpenDevice, so that the calls below go to the test double and not to
        // the default library.
        LibUSB1::SetLibraryFileForTests(QStringLiteral(ZELVO_USBDOUBLE));
        QString error;
        ASSERT_TRUE(LibUSB1::OpenDevice(Api().usbdouble_device(0), pvHandle, error))
            << error.toStdString();
        // USB requires a claimed interface before data is transferred over its endpoints, so this
        // precedes any send.
        ASSERT_TRUE(LibUSB1::ClaimInterface(pvHandle, 0, error)) << error.toStdString();
        puDevice.fUSB = true;
        puDevice.ptrUSBHandle = pvHandle;
        // Bit 7 of an endpoint address gives the direction: 0x02 is endpoint 2 towards the device,
        // 0x81 is endpoint 1 towards the host.
        puDevice.iEndpointBulkOut = 0x02;
        puDevice.iEndpointBulkIn = 0x81;
        puDevice.iInterfaceNumber = 0;
        puDevice.iTimeOutMilliseconds = 2000;
        puDevice.sDeviceIsUsedID(csUsedID);
    }

    void TearDown() override {
        // The console and its workers go first, as they may still use the double that is reset
        // next.
        ConsoleTest::TearDown();
        Api().usbdouble_reset();
        // The library choice outlasts the fixture, so the default is restored for the tests that
        // follow.
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
    }

    static UsbDoubleApi& Api() { return UsbTest::Double(); }

    // Asks the double for its answer directly, as the expected value for what the console
    // received. The first call has no buffer and gives the size, the second fills the buffer; a
    // size of zero or less gives an empty array.
    QByteArray Answer(const char* command) {
        const int size = Api().usbdouble_answer(0, command, nullptr, 0);
        QByteArray bytes(size > 0 ? size : 0, '\0');
        Api().usbdouble_answer(0, command, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }

    void* pvHandle = nullptr;
    StructDevice puDevice;
};

TEST_F(ConsoleUSBThreadedTest, LargeAnswerOverUSBIsDumpedBounded) {
    Open(puDevice);
    pwndConsole->txtCommand()->setPlainText(":DISP:DATA?");
    pwndConsole->btnSendReceive()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 10000));
    const QByteArray answer = Answer(":DISP:DATA?");
    ASSERT_GT(answer.size(), 1150000);
    EXPECT_EQ(*pwndConsole->DataReply(), answer);
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(), ExpectedAnswerArea(answer));
    // The same 22 rows as over LAN: 21 line ends, the last of which closes the final dump row.
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText().count('\n'), 21);
    EXPECT_TRUE(pwndConsole->btnSave()->isEnabled());
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "Sende SCPI-Kommando: :DISP:DATA?");
    EXPECT_TRUE(lines[2].startsWith("Die Daten wurden in "));
}

TEST_F(ConsoleUSBThreadedTest, ByteLabelFollowsTheArrivingAnswer) {
    // Slows the answer down so that the label can be seen changing. More than 1150000 bytes in
    // pieces of 204800 take at least six, and at 150 ms for each that is about 900 ms, or three
    // ticks of the 300 ms timer.
    Api().usbdouble_set_transfer_limit(0, 204800);
    Api().usbdouble_set_in_delay(0, 150);
    Open(puDevice);
    pwndConsole->txtCommand()->setPlainText(":DISP:DATA?");
    pwndConsole->btnSendReceive()->click();
    EXPECT_TRUE(pwndConsole->timReceivedBytes()->isActive());
    EXPECT_EQ(pwndConsole->timReceivedBytes()->interval(), 300);
    // Returns at the first text, while the answer is still arriving. The progress bar has to be
    // checked before the next wait, which runs until completion.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !pwndConsole->lblReceivedBytes()->text().isEmpty(); }, 10000));
    // Either whole kilobytes, as in "400 kByte", or megabytes with one decimal, as in "1.0 MByte",
    // depending on how much has arrived at that tick.
    EXPECT_TRUE(QRegularExpression(R"(^(\d+ kByte|\d\.\d MByte)$)")
                    .match(pwndConsole->lblReceivedBytes()->text())
                    .hasMatch())
        << pwndConsole->lblReceivedBytes()->text().toStdString();
    EXPECT_TRUE(pwndConsole->prgSend()->isVisibleTo(pwndConsole));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 20000));
    EXPECT_TRUE(pwndConsole->lblReceivedBytes()->text().isEmpty());
    EXPECT_FALSE(pwndConsole->timReceivedBytes()->isActive());
    EXPECT_EQ(*pwndConsole->DataReply(), Answer(":DISP:DATA?"));
}

TEST_F(ConsoleUSBThreadedTest, SendOnlyOverUSB) {
    Open(puDevice);
    pwndConsole->txtCommand()->setPlainText("*RST");
    pwndConsole->btnSend()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pwndConsole->SendInProgress(); }, 10000));
    EXPECT_EQ(pwndConsole->txtReceived()->toPlainText(), "Das SCPI-Kommando wurde gesendet.\n");
    // Looks for the command anywhere in the record of the double, so other recorded commands would
    // not fail the test.
    EXPECT_TRUE(QString::fromUtf8(Api().usbdouble_commands()).contains("*RST"));
}

} // namespace
