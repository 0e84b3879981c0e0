// Tests of the dialog on loopback: manual add, invalid input, pre-fill, hand-over, closing.
#include "SelectDeviceFixture.h"

#include "ClassLogCapture.h"
#include "ClassNamespaceLab.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace SelectDeviceTest;
using Instrument = ClassVXI11Instrument;

// Drives the device-selection dialog on loopback against a running test instrument and checks what
// ends up in the list, in the log and in the callback. A check runs on a worker, so a test starts
// it by key or click, pumps events until the dialog stops searching and then reads the row, the
// captured texts and the instrument's recorded calls. Other tests open the dialog with a ready
// device and look at the hand-over, the release of a held USB device, and closing. Tick runs the
// rule that enables the buttons, so no test waits for that timer.
const QString ksLoopback = QStringLiteral("127.0.0.1");
// The first test expects this identity without setting it, so it has to match what the instrument
// reports by default. The list shows its four fields joined by " - ", while the row data and the
// hand-over keep the commas.
const QString ksIdentity = QStringLiteral("ZELVO,RTB2004,1234567890,01.500");

using TestSupport::ClosedPort;

class AddTest : public DialogFixture {
protected:
    // With port 0 the numbers can differ from run to run, so tests ask PortmapPort() and
    // CorePort() after the start. A failed start is fatal: googletest then skips the test body but
    // still runs TearDown.
    void SetUp() override {
        DialogFixture::SetUp();
        Instrument::StructConfig config;
        config.iPortmapPort = 0; // a port the test instrument picks
        QString reason;
        ASSERT_TRUE(poInstrument.Start(config, reason)) << reason.toStdString();
    }
    // The base goes first because it deletes the dialog and waits for the workers. Stopping the
    // instrument earlier could cut off a check that is still talking to it.
    void TearDown() override {
        DialogFixture::TearDown();
        poInstrument.Stop();
    }

    // Types address and port and presses Return in the port field.
    void Enter(const QString& address, const QString& port) {
        pwndDialog->txtLANDeviceIP()->setText(address);
        pwndDialog->txtLANDevicePort()->setText(port);
        QTest::keyClick(pwndDialog->txtLANDevicePort(), Qt::Key_Return);
    }

    // Pumps events instead of blocking, so that the end of a check can reach the dialog. A dialog
    // deleted meanwhile also counts as finished; the QPointer is tested first so that a null one
    // is not dereferenced. True does not promise that the worker has ended, so tests add
    // WaitForWorkers before they count calls.
    bool WaitForTheCheck() {
        return ProcessEventsUntil([this] { return !pwndDialog || !pwndDialog->IsSearchingLAN(); },
                                  12000);
    }

    Instrument poInstrument;
    ClassLogCapture poLog;
};

TEST_F(AddTest, ThreadedManualAddListsAndSelectsTheInstrumentAndSelectHandsItOver) {
    WindowSelectDevice* dialog = Open();
    // Cleared after opening, so that index 0 below is the separator line of this check and not
    // something logged earlier.
    poLog.Clear();
    const QString portmap = QString::number(poInstrument.PortmapPort());
    Enter(ksLoopback, portmap);
    EXPECT_TRUE(dialog->IsSearchingLAN());
    EXPECT_TRUE(dialog->txtLANDevicePort()->text() == portmap); // the key did not reach the field
    EXPECT_FALSE(dialog->btnLANSearch()->isEnabled());
    EXPECT_FALSE(dialog->btnLANAddDevice()->isEnabled());
    QTest::keyClick(dialog->txtLANDeviceIP(), Qt::Key_Enter); // a second add does nothing
    ASSERT_TRUE(WaitForTheCheck());
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(5000));
    EXPECT_EQ(poInstrument.Calls(Instrument::EnumProcedure::GetPort).size(), 1);

    QTreeWidget* list = dialog->lstLANDevices();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), ksLoopback);
    // The typed port is the portmapper's; the row shows the instrument's core port instead, which
    // the check learned through its GetPort call.
    EXPECT_EQ(row->text(1), QString::number(poInstrument.CorePort()));
    EXPECT_EQ(row->text(2), QStringLiteral("ZELVO - RTB2004 - 1234567890 - 01.500"));
    EXPECT_EQ(row->text(3), ksLoopback);
    EXPECT_EQ(row->data(2, Qt::UserRole).toString(), ksIdentity);
    EXPECT_EQ(list->currentItem(), row);
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(dialog->lblLANDevices()->text(), QStringLiteral("Gefundene &Geräte: 1"));
    const QStringList texts = poLog.Texts();
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.first(), QString(60, QLatin1Char('-')));
    EXPECT_EQ(texts[1], QStringLiteral("Die Abfrage des Geräts 127.0.0.1:") + portmap +
                            QStringLiteral(" im Netzwerk 127.0.0.1 wurde gestartet."));
    EXPECT_EQ(texts.last(), QStringLiteral("Die Abfrage des Geräts 127.0.0.1:") + portmap +
                                QStringLiteral(" im Netzwerk 127.0.0.1 wurde beendet."));

    Tick();
    ASSERT_TRUE(dialog->btnSelect()->isEnabled());
    dialog->btnSelect()->click();
    EXPECT_EQ(puHandOver.piCalls, 1);
    // StructHandOver starts with both flags true, so false here shows that the callback really
    // wrote them.
    EXPECT_FALSE(puHandOver.pfAutoSelect);
    EXPECT_FALSE(puHandOver.pfDialogVisible); // hidden before the callback runs
    EXPECT_EQ(puHandOver.puDevice.sIP(), ksLoopback.toUtf8());
    EXPECT_EQ(puHandOver.puDevice.iPort, poInstrument.CorePort());
    EXPECT_EQ(puHandOver.puDevice.sLocalIP(), ksLoopback.toUtf8());
    EXPECT_EQ(puHandOver.puDevice.sIDN(), ksIdentity.toUtf8());
    EXPECT_TRUE(puHandOver.puDevice.fIDNValid);
    EXPECT_EQ(puHandOver.puDevice.sIDNModel(), QByteArray("RTB2004"));
    EXPECT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000)); // closed
}

// A check that fails still runs to its regular end: searching stops, the error is logged exactly
// once and the end line comes last.
TEST_F(AddTest, ThreadedNoAnswerGivesTheErrorLineAndNoRow) {
    WindowSelectDevice* dialog = Open();
    poLog.Clear();
    Enter(ksLoopback, QString::number(ClosedPort()));
    ASSERT_TRUE(dialog->IsSearchingLAN());
    ASSERT_TRUE(WaitForTheCheck());
    EXPECT_EQ(dialog->lstLANDevices()->topLevelItemCount(), 0);
    const QStringList texts = poLog.Texts();
    EXPECT_EQ(texts.count(ClassLogCapture::ErrorText(QStringLiteral(
                  "Es wurde kein gültiger TCP-Port vom Gerät 127.0.0.1 empfangen."))),
              1)
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts.last().endsWith(QStringLiteral(" wurde beendet.")));
}

// The fields and the add read an address and a port with leading zeros alike (decimal): the typed
// text enables the add, the check runs against the canonical address and the row shows it. The
// second address is served in a network namespace of the test's own, where it is a loopback
// address.
TEST_F(AddTest, ThreadedAddressesWithLeadingZerosAreAddedAndChecked) {
    const auto addAndCheck = [this](const QString& typed, const QString& address,
                                    const QString& portmap, qint32 corePort) {
        SCOPED_TRACE(typed.toStdString());
        WindowSelectDevice* dialog = Open();
        poLog.Clear();
        dialog->txtLANDeviceIP()->setText(typed);
        dialog->txtLANDevicePort()->setText(QStringLiteral("00") + portmap); // the same rule
        Tick();
        EXPECT_TRUE(dialog->btnLANAddDevice()->isEnabled());
        dialog->btnLANAddDevice()->click();
        ASSERT_TRUE(dialog->IsSearchingLAN());
        ASSERT_TRUE(WaitForTheCheck());
        ASSERT_TRUE(ModuleWorker::WaitForWorkers(5000));
        const QTreeWidget* list = dialog->lstLANDevices();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), address);
        EXPECT_EQ(list->topLevelItem(0)->text(1), QString::number(corePort));
        EXPECT_EQ(list->topLevelItem(0)->data(2, Qt::UserRole).toString(), ksIdentity);
        // The log names the port without its zeros: 40111 is typed as 0040111 and logged as 40111.
        // value(1) gives an empty string when the line is missing, where an index would be out of
        // range.
        EXPECT_EQ(poLog.Texts().value(1),
                  QStringLiteral("Die Abfrage des Geräts ") + address + QStringLiteral(":") +
                      portmap + QStringLiteral(" im Netzwerk ") +
                      dialog->popLANLocalIP()->currentText() + QStringLiteral(" wurde gestartet."));
        delete dialog;
    };
    poInstrument.SetIdentity(ksIdentity);
    addAndCheck(QStringLiteral("127.0.0.01"), ksLoopback,
                QString::number(poInstrument.PortmapPort()), poInstrument.CorePort());
    EXPECT_EQ(poInstrument.Calls(Instrument::EnumProcedure::GetPort).size(), 1);

    const QString address = QStringLiteral("192.168.1.10");
    ClassNetworkNamespace ns;
    QString reason;
    QByteArray output;
    // Creating a namespace needs rights that a machine may not grant, so a failure skips the rest
    // of the test. The ip command runs only after a successful Create, and the loopback case above
    // is already done by then.
    if (!ns.Create(reason) ||
        !ClassNetworkNamespace::RunProcess(
            QStringLiteral("ip"),
            {"-n", ns.Name(), "addr", "add", address + QStringLiteral("/32"), "dev", "lo"}, output,
            10000)) {
        GTEST_SKIP() << "no network namespace here: " << reason.toStdString()
                     << output.toStdString();
    }
    Instrument inside;
    bool started = false;
    // On Linux a socket belongs to the network namespace of the thread that creates it, so the
    // instrument has to be started inside. The result of Start comes out through started, apart
    // from RunInside's own result.
    ASSERT_TRUE(ns.RunInside(
        [&] {
            Instrument::StructConfig config;
            config.sAddress = address;
            config.iPortmapPort = 0;
            started = inside.Start(config, reason);
        },
        reason))
        << reason.toStdString();
    ASSERT_TRUE(started) << reason.toStdString();
    inside.SetIdentity(ksIdentity);
    ModuleNetwork::SetInterfaceListProvider([address] {
        return QList<StructNetworkInterface>{
            {QStringLiteral("lo"), address, QString(), QStringLiteral("255.255.255.255")}};
    });
    {
        // The checks' threads start in the namespace of the UI thread.
        const ClassNamespaceLab::Inside entered(&ns, reason);
        ASSERT_TRUE(entered.Entered()) << reason.toStdString();
        addAndCheck(QStringLiteral("192.168.001.010"), address,
                    QString::number(inside.PortmapPort()), inside.CorePort());
    }
    EXPECT_EQ(inside.Calls(Instrument::EnumProcedure::GetPort).size(), 1);
    inside.Stop();
}

TEST_F(AddTest, InvalidFieldsAndEnterDoNothing) {
    WindowSelectDevice* dialog = Open();
    poLog.Clear();
    const QString portmap = QString::number(poInstrument.PortmapPort());
    // Each pair has one bad half: an unfinished or empty address, a last part of 255, or a port
    // that is empty or just outside the range 1 to 65535.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("127.0.0."), portmap},    {QStringLiteral(""), portmap},
        {QStringLiteral("127.0.0.255"), portmap}, // last part above 254
        {ksLoopback, QStringLiteral("0")},        {ksLoopback, QStringLiteral("65536")},
        {ksLoopback, QStringLiteral("")},
    };
    for (const auto& [address, port] : cases) {
        SCOPED_TRACE((address + QStringLiteral(":") + port).toStdString());
        dialog->txtLANDeviceIP()->setText(address);
        dialog->txtLANDevicePort()->setText(port);
        QTest::keyClick(dialog->txtLANDeviceIP(), Qt::Key_Return);
        QTest::keyClick(dialog->txtLANDevicePort(), Qt::Key_Enter);
        // Called directly because a click on a disabled button does nothing. The action has to
        // reject the fields by itself and not rely on the button being off.
        dialog->btnLANAddDevice_Action();
        EXPECT_FALSE(dialog->IsSearchingLAN());
        Tick();
        EXPECT_FALSE(dialog->btnLANAddDevice()->isEnabled());
    }
    EXPECT_EQ(ModuleWorker::Running(), 0);
    EXPECT_TRUE(poLog.Texts().isEmpty());
    EXPECT_TRUE(poInstrument.Calls().isEmpty());
}

TEST_F(AddTest, ChoosingAnInterfacePrefillsItsPrefixAndANewDialogStartsWithTheFirst) {
    ModuleNetwork::SetInterfaceListProvider([] {
        return QList<StructNetworkInterface>{
            kuLoopback,
            {QStringLiteral("lo:1"), QStringLiteral("127.0.1.1"), QString(), QString()}};
    });
    WindowSelectDevice* dialog = Open();
    EXPECT_EQ(dialog->txtLANDeviceIP()->text(), QStringLiteral("127.0.0."));
    dialog->txtLANDeviceIP()->setText(QStringLiteral("127.0.0.5"));
    dialog->popLANLocalIP()->setCurrentIndex(1); // another network: replaced
    EXPECT_EQ(dialog->txtLANDeviceIP()->text(), QStringLiteral("127.0.1."));
    dialog->txtLANDeviceIP()->setText(QStringLiteral("127.0.1.9"));
    dialog->popLANLocalIP()->setCurrentIndex(0);
    EXPECT_EQ(dialog->txtLANDeviceIP()->text(), QStringLiteral("127.0.0."));
    delete dialog;
    dialog = Open();
    EXPECT_EQ(dialog->txtLANDeviceIP()->text(), QStringLiteral("127.0.0."));
}

// The main window's device as a LAN row of the dialog.
StructDevice ListedDevice() {
    StructDevice device;
    device.sIP(QStringLiteral("127.0.0.9"));
    device.iPort = 1024;
    device.sLocalIP(ksLoopback);
    device.sIDN(ksIdentity);
    return device;
}

TEST_F(AddTest, EnterOnTheListHandsOverOnlyASelectedRow) {
    WindowSelectDevice* dialog = Open(ListedDevice());
    // The dialog opens with this row selected, so the selection is cleared first. Key, double
    // click and button then each have to leave the callback alone.
    dialog->lstLANDevices()->clearSelection();
    EXPECT_FALSE(dialog->lstLANDevices_KeyDown(QStringLiteral("\r")));
    dialog->lstLANDevices_DoubleClick();
    dialog->btnSelect_Action();
    EXPECT_EQ(puHandOver.piCalls, 0);
    dialog->lstLANDevices()->setCurrentItem(dialog->lstLANDevices()->topLevelItem(0));
    EXPECT_FALSE(dialog->lstLANDevices_KeyDown(QStringLiteral("a")));
    EXPECT_EQ(puHandOver.piCalls, 0);
    QTest::keyClick(dialog->lstLANDevices(), Qt::Key_Return);
    EXPECT_EQ(puHandOver.piCalls, 1);
    EXPECT_EQ(puHandOver.puDevice.sIP(), QByteArray("127.0.0.9"));
    EXPECT_EQ(puHandOver.puDevice.iPort, 1024);
}

TEST_F(AddTest, HandOverReleasesTheMainWindowsCurrentUSBDeviceOnlyWhenIdle) {
    StructDevice usb = HeldUSBRecord(QStringLiteral("SN-1"));
    // The dialog's copy is stale: the main window holds a USB device only now.
    WindowSelectDevice* dialog = Open(ListedDevice());
    ModuleWork::puSelectedDevice = usb;
    ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN-1"), true);
    ModuleWork::DeviceIsUsed(QStringLiteral("SN-1"), true); // a transfer runs
    poLog.Clear();
    dialog->btnSelect_Action();
    EXPECT_EQ(puHandOver.piCalls, 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN-1")));
    // TakeTexts also empties the capture, so the last expectation of this test sees only lines
    // from the second attempt.
    EXPECT_EQ(poLog.TakeTexts().size(), 1); // the refusal

    ModuleWork::DeviceIsUsed(QStringLiteral("SN-1"), false);
    dialog->btnSelect_Action();
    EXPECT_EQ(puHandOver.piCalls, 1);
    EXPECT_FALSE(ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN-1")));
    EXPECT_TRUE(poLog.Texts().isEmpty()); // no handle: no library call, nothing logged
}

// A missing callback has to be noticed before the held USB device is given up; in the other order
// the main window would lose its device and get no new one. The dialog is built by hand because
// Open passes a callback.
TEST_F(AddTest, WithoutCallbackNothingIsReleasedOrHandedOver) {
    pwndDialog = new WindowSelectDevice();
    pwndDialog->Constructor(nullptr, ListedDevice());
    pwndDialog->show();
    ModuleWork::puSelectedDevice = HeldUSBRecord(QStringLiteral("SN-2"));
    ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN-2"), true);
    pwndDialog->btnSelect_Action();
    EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB(QStringLiteral("SN-2")));
    EXPECT_TRUE(ModuleWork::puSelectedDevice.fUSBOpen);
    EXPECT_TRUE(pwndDialog->isVisible());
}

TEST_F(AddTest, EscapeWithoutACheckClosesTheDialogAndKeepsTheDevice) {
    WindowSelectDevice* dialog = Open(ListedDevice());
    QTest::keyClick(dialog->txtLANDeviceIP(), Qt::Key_Escape);
    EXPECT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
    EXPECT_EQ(puHandOver.piCalls, 0);
}

TEST_F(AddTest, ThreadedCloseDuringACheckHidesAndClosesWhenItEndsNeverShownAgain) {
    // The stalled port query keeps the check running while the dialog is cancelled. The dialog
    // cannot go away at once then: it hides, runs timClose at 200 instead of the design's 1000,
    // and is deleted once the check has ended.
    poInstrument.AddFault({Instrument::EnumFault::Stall, Instrument::EnumProcedure::GetPort,
                           Instrument::cuProgramPortmap, 600});
    WindowSelectDevice* dialog = Open();
    Enter(ksLoopback, QString::number(poInstrument.PortmapPort()));
    ASSERT_TRUE(dialog->IsSearchingLAN());
    dialog->btnCancel()->click();
    EXPECT_FALSE(pwndDialog.isNull());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsClosing());
    EXPECT_TRUE(dialog->timClose()->isActive());
    EXPECT_EQ(dialog->timClose()->interval(), 200);
    dialog->show(); // a launcher showing it again
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 12000));
}

TEST_F(AddTest, ThreadedDialogDeletedDuringACheckIsNeverTouched) {
    poInstrument.AddFault({Instrument::EnumFault::Stall, Instrument::EnumProcedure::GetPort,
                           Instrument::cuProgramPortmap, 300});
    WindowSelectDevice* dialog = Open();
    Enter(ksLoopback, QString::number(poInstrument.PortmapPort()));
    ASSERT_TRUE(dialog->IsSearchingLAN());
    delete dialog; // the completion finds no receiver
    // The worker outlives the dialog. Once it has ended, processEvents delivers what is still
    // queued, which is where a completion that used the deleted dialog would show up.
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(poInstrument.Calls(Instrument::EnumProcedure::GetPort).size(), 1);
}

} // namespace
