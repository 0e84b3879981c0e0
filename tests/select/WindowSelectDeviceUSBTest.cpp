// Tests of the dialog's USB page and USB hand-over against the libusb test double.
#include "SelectDeviceFixture.h"

#include "ClassLogCapture.h"
#include "TestSupport.h"
#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

using namespace SelectDeviceTest;

// Drives the dialog's USB page against a libusb double that counts calls and can be told to fail.
// The fixture adds devices that a search must list or leave out. A test opens the page, searches,
// sometimes sets a fault, and then hands the selected device over to a recording callback. Results
// are judged by rows, log lines and call counts. An opened handle passes to the receiver of the
// hand-over, so a test that gets one must close it before the teardown counts what is still
// outstanding.
class USBPageTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // 0: the double's instrument; 1: a second one; 2: a composite device (another device
        // class); 3: an instrument of another vendor.
        UsbDouble().usbdouble_add_instrument();
        UsbDouble().usbdouble_add_composite();
        const int other = UsbDouble().usbdouble_add_instrument();
        // The product number stays 0x2102 as in the listed rows (5A45/2102), so this device
        // differs by its vendor and cannot be left out for its product.
        UsbDouble().usbdouble_set_ids(other, 0x1234, 0x2102, 0, 0);
    }
    void TearDown() override {
        // Many tests have already seen the dialog go, and the pointer is then null. One that is
        // still open must be closed first, because it holds a device list that would count as
        // outstanding.
        if (pwndDialog) {
            pwndDialog->close();
        }
        // Every device list, descriptor and handle of the dialog was freed or closed.
        EXPECT_EQ(UsbDouble().usbdouble_outstanding(), 0);
        DialogFixture::TearDown();
    }

    // The log is cleared after the page is shown, so that the captured texts begin with the first
    // line of the search.
    WindowSelectDevice* OpenOnUSB() {
        WindowSelectDevice* dialog = Open();
        dialog->tabInterface()->setCurrentIndex(1);
        poLog.Clear();
        return dialog;
    }

    // Gives vendor/product, model, maker and serial number. The row must exist, since Qt returns a
    // null item for an index out of range; tests therefore assert the row count first.
    QStringList Row(qint32 row) const {
        const QTreeWidgetItem* item = pwndDialog->lstUSBDevices()->topLevelItem(row);
        return {item->text(0), item->text(1), item->text(2), item->text(3)};
    }

    // Closes the handle that the hand-over gave the main window.
    void CloseHandedOver() {
        // Does nothing for a record handed over unopened. Otherwise the interface is released
        // before the handle is closed, as both calls need the handle.
        QString error;
        if (puHandOver.puDevice.fUSBOpen) {
            EXPECT_TRUE(LibUSB1::ReleaseInterface(puHandOver.puDevice.ptrUSBHandle,
                                                  puHandOver.puDevice.iInterfaceNumber, error));
            EXPECT_TRUE(LibUSB1::CloseDevice(puHandOver.puDevice.ptrUSBHandle, error));
        }
    }

    // Failed calls count too, and the counters run on through a test, so tests compare differences
    // or totals.
    qint32 Count(const char* function) { return UsbDouble().usbdouble_call_count(function); }

    ClassLogCapture poLog;
};

TEST_F(USBPageTest, SearchListsExactlyTheMakersUSBTMCInstrumentsTheLastSelected) {
    WindowSelectDevice* dialog = OpenOnUSB();
    EXPECT_TRUE(dialog->lblLibUsbVersion()->text().startsWith(QStringLiteral("LibUsb-Version: ")));
    dialog->btnUSBSearch()->click();
    QTreeWidget* list = dialog->lstUSBDevices();
    // Two of the four devices remain: the composite one and the one of the other vendor are left
    // out.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Row(0), (QStringList{"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000001"}));
    EXPECT_EQ(Row(1), (QStringList{"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000002"}));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    // The identity is the raw digest, kept as bytes.
    const QByteArray hash = list->topLevelItem(1)->data(1, Qt::UserRole).toByteArray();
    // Two instruments that differ only in their serial numbers must still get different
    // identities.
    EXPECT_EQ(hash.size(), 16);
    EXPECT_NE(hash, list->topLevelItem(0)->data(1, Qt::UserRole).toByteArray());
    EXPECT_EQ(dialog->lblUSBDevices()->text(), QStringLiteral("Gefundene &Geräte: 2"));
    EXPECT_TRUE(dialog->btnUSBSearch()->isEnabled());
    // Saves a picture of the page on request only; the outcome of the test does not depend on it.
    if (qEnvironmentVariableIsSet("ZELVO_GRAB")) {
        dialog->grab().save(QStringLiteral("/tmp/WindowSelectDevice-usb.png"));
    }
    // Only the two kept instruments were opened for their strings, and closed again.
    EXPECT_EQ(Count("libusb_open"), 2);
    EXPECT_EQ(Count("libusb_close"), 2);
    const QStringList texts = poLog.Texts();
    // The search logs exactly three lines here, a rule of 60 dashes first and the end message
    // last.
    EXPECT_EQ(texts.first(), QString(60, QLatin1Char('-')));
    EXPECT_EQ(texts.last(), QStringLiteral("Die Suche nach USB-Geräten wurde beendet."));
    EXPECT_EQ(texts.size(), 3);
    // A second search frees the first list before it takes the next one.
    dialog->btnUSBSearch_Action();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    // One free after two searches shows that the dialog keeps the latest device list while it is
    // open. Closing it frees the second list, which makes two.
    EXPECT_EQ(Count("libusb_free_device_list"), 1);
    // The library is initialised once and kept for later searches; closing the dialog ends it
    // once.
    EXPECT_EQ(Count("libusb_init"), 1);
    dialog->close();
    EXPECT_EQ(Count("libusb_free_device_list"), 2);
    EXPECT_EQ(Count("libusb_exit"), 1);
}

TEST_F(USBPageTest, SearchLeavesOutDevicesWithoutUSBTMCOrOpenAndHandsOverOneWithoutSerial) {
    // 4: the maker's device without a USBTMC interface; 5: an instrument whose serial cannot be
    // read; 6: an instrument that cannot be opened (the fifth open of the search).
    const int plain = UsbDouble().usbdouble_add_device();
    // The device has a bulk OUT endpoint (0x01) and a bulk IN endpoint (0x82), but its interface
    // class is 0xFF. Having the right endpoints is thus not enough to be listed.
    UsbDouble().usbdouble_add_setting(plain, 0, 0, 0xFF, 0, 0);
    UsbDouble().usbdouble_add_endpoint(plain, 0, 0x01, 2);
    UsbDouble().usbdouble_add_endpoint(plain, 0, 0x82, 2);
    const int noSerial = UsbDouble().usbdouble_add_instrument();
    // String 3 is the serial number; without it the instrument must still be listed, with an empty
    // last column.
    UsbDouble().usbdouble_set_string(noSerial, 3, nullptr);
    UsbDouble().usbdouble_add_instrument();
    WindowSelectDevice* dialog = OpenOnUSB();
    // Lets four opens pass and fails one. Devices 0, 1, 4 and 5 open normally, and the fifth open,
    // that of device 6, fails.
    UsbDouble().usbdouble_set_fault(USBDOUBLE_FAULT_OPEN, -3, 4, 1);
    dialog->btnUSBSearch_Action();
    // Cleared before the hand-over, which has to open a device again.
    UsbDouble().usbdouble_clear_faults();
    QTreeWidget* list = dialog->lstUSBDevices();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Row(0), (QStringList{"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000001"}));
    EXPECT_EQ(Row(1), (QStringList{"5A45/2102", "ZDS2102X", "ZELVO", "ZD2X000002"}));
    EXPECT_EQ(Row(2), (QStringList{"5A45/2102", "ZDS2102X", "ZELVO", ""}));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
    const QStringList texts = poLog.Texts();
    // Counts the log lines that contain the given fragment, so the variable parts of a line need
    // not be known.
    const auto logged = [&texts](const char* text) {
        return texts.filter(QString::fromUtf8(text)).size();
    };
    EXPECT_EQ(logged("'SerialNumber' konnte nicht ermittelt werden."), 1);
    EXPECT_EQ(logged("hat kein USBTMC-Interface mit Bulk-IN- und Bulk-OUT-Endpoint und wird nicht "
                     "aufgeführt."),
              1);
    EXPECT_EQ(texts
                  .filter(ClassLogCapture::ErrorText(
                      QStringLiteral("Das Gerät konnte nicht geöffnet werden.")))
                  .size(),
              1);
    // Every device of the search that was opened was closed again.
    EXPECT_EQ(Count("libusb_open"), 5);
    // Five opens with one failure give four handles, hence four closes.
    EXPECT_EQ(Count("libusb_close"), 4);

    // The hand-over of the selected row, the one without serial: opened and claimed once.
    poLog.Clear();
    // The last row is selected after a search, here the instrument without a serial. The dialog
    // must therefore find the device by something other than its serial number.
    dialog->btnSelect_Action();
    ASSERT_EQ(puHandOver.piCalls, 1);
    EXPECT_TRUE(puHandOver.puDevice.fUSBOpen);
    EXPECT_EQ(puHandOver.puDevice.ptrUSBDevice, UsbDouble().usbdouble_device(noSerial));
    EXPECT_EQ(Count("libusb_open"), 6);
    EXPECT_EQ(Count("libusb_claim_interface"), 1);
    EXPECT_TRUE(poLog.Texts().isEmpty());
    ASSERT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
    CloseHandedOver();
    // Six opens less the failed one make five, matched by the four closes of the search and the
    // one in CloseHandedOver.
    EXPECT_EQ(Count("libusb_open") - 1, Count("libusb_close")); // all but the failed open
    EXPECT_EQ(Count("libusb_get_device_list"), Count("libusb_free_device_list"));
}

TEST_F(USBPageTest, HeldDevicesAreLeftOutEvenWithoutAReadableSerial) {
    WindowSelectDevice* dialog = OpenOnUSB();
    // Marks the second instrument's serial as held, as if the main window had selected it; the
    // search then lists only the first.
    ModuleWork::DeviceIsSelectedUSB(QStringLiteral("ZD2X000002"), true);
    dialog->btnUSBSearch_Action();
    ASSERT_EQ(dialog->lstUSBDevices()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(0)[3], QStringLiteral("ZD2X000001"));

    // The first instrument's serial cannot be read: listed with an empty serial, unless it is
    // the device the main window holds open.
    UsbDouble().usbdouble_set_string(0, 3, nullptr);
    dialog->btnUSBSearch_Action();
    ASSERT_EQ(dialog->lstUSBDevices()->topLevelItemCount(), 1);
    // The second instrument is still held by its serial, so the single row is the first one, now
    // with an empty serial.
    EXPECT_EQ(Row(0)[3], QString());
    EXPECT_TRUE(poLog.Texts().contains(ClassLogCapture::ErrorText(
        QStringLiteral("Der String-Descriptor zu 'SerialNumber' konnte nicht ermittelt werden."))));
    StructDevice held;
    held.fUSB = true;
    held.fUSBOpen = true;
    // With no serial to compare, the device pointer is what identifies the held instrument. The
    // same search that listed it before now finds nothing.
    held.ptrUSBDevice = UsbDouble().usbdouble_device(0);
    ModuleWork::puSelectedDevice = held;
    dialog->btnUSBSearch_Action();
    EXPECT_EQ(dialog->lstUSBDevices()->topLevelItemCount(), 0);
    EXPECT_EQ(dialog->lblUSBDevices()->text(), QStringLiteral("Gefundene &Geräte: 0"));
    ModuleWork::puSelectedDevice = StructDevice(); // nothing is really open
}

TEST_F(USBPageTest, HandOverOpensAndClaimsOnceAndHandsTheRecordOver) {
    WindowSelectDevice* dialog = OpenOnUSB();
    dialog->btnUSBSearch_Action();
    // Taken after the search, whose own opens would otherwise blur the count: the hand-over must
    // add exactly one.
    const qint32 opened = Count("libusb_open");
    poLog.Clear();
    Tick();
    ASSERT_TRUE(dialog->btnSelect()->isEnabled());
    dialog->btnSelect()->click();
    ASSERT_EQ(puHandOver.piCalls, 1);
    EXPECT_FALSE(puHandOver.pfAutoSelect);
    // Records the state at the moment of the callback: the dialog is already hidden when the
    // receiver gets the device.
    EXPECT_FALSE(puHandOver.pfDialogVisible);
    const StructDevice& device = puHandOver.puDevice;
    EXPECT_TRUE(device.fUSB);
    EXPECT_TRUE(device.fUSBOpen);
    EXPECT_NE(device.ptrUSBHandle, nullptr);
    // The last row was selected, so the record must point to device 1.
    EXPECT_EQ(device.ptrUSBDevice, UsbDouble().usbdouble_device(1));
    EXPECT_EQ(device.sUSBSerialNumber(), QByteArray("ZD2X000002"));
    EXPECT_EQ(device.iInterfaceNumber, 0);
    EXPECT_TRUE(device.fUSB488);
    // Bit 7 of an endpoint address marks the direction to the host: 0x81 and 0x83 are IN
    // endpoints, 0x02 is an OUT endpoint.
    EXPECT_EQ(device.iEndpointBulkIn, 0x81);
    EXPECT_EQ(device.iEndpointBulkOut, 0x02);
    EXPECT_EQ(device.iEndpointInterruptIn, 0x83);
    EXPECT_EQ(Count("libusb_open"), opened + 1);
    EXPECT_EQ(Count("libusb_claim_interface"), 1);
    // The hand-over must leave the device's active configuration alone.
    EXPECT_EQ(Count("libusb_set_configuration"), 0);
    EXPECT_TRUE(poLog.Texts().isEmpty());
    EXPECT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
    CloseHandedOver();
}

// In both cases the callback still receives the device, but as an unopened record with a null
// handle. The failed claim comes after a successful open, so that handle has to be closed again;
// the failed open leaves nothing to close.
TEST_F(USBPageTest, FailedClaimClosesTheHandleAndFailedOpenHandsOverUnopened) {
    struct Case {
        int fault;
        const char* line;
    };
    for (const Case& c :
         {Case{USBDOUBLE_FAULT_CLAIM, "Das USB-Interface konnte nicht reserviert werden."},
          Case{USBDOUBLE_FAULT_OPEN, "Das Gerät konnte nicht geöffnet werden."}}) {
        SCOPED_TRACE(c.line);
        // The call counter must start at 0 for each case, or the second one would see two calls.
        puHandOver = StructHandOver();
        WindowSelectDevice* dialog = OpenOnUSB();
        dialog->btnUSBSearch_Action();
        // Set after the search, so the fault strikes the hand-over and not the opens that read the
        // strings.
        UsbDouble().usbdouble_set_fault(c.fault, -3, 0, 0);
        poLog.Clear();
        dialog->tabInterface()->setCurrentIndex(1);
        // The Return key in the list starts the hand-over just as the button and the double click
        // do.
        QTest::keyClick(dialog->lstUSBDevices(), Qt::Key_Return);
        ASSERT_EQ(puHandOver.piCalls, 1);
        EXPECT_FALSE(puHandOver.puDevice.fUSBOpen);
        EXPECT_EQ(puHandOver.puDevice.ptrUSBHandle, nullptr);
        const QStringList texts = poLog.Texts();
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[0], ClassLogCapture::ErrorText(QString::fromUtf8(c.line)));
        // The counters run on across the cases. After the claim case there are three opens and
        // three closes; after the open case six opens, one of them failed, and five closes.
        EXPECT_EQ(Count("libusb_open") - (c.fault == USBDOUBLE_FAULT_OPEN ? 1 : 0),
                  Count("libusb_close"));
        UsbDouble().usbdouble_clear_faults();
        // The next case opens a new dialog, and the count below can reach 0 only when this one has
        // given back its device list.
        ASSERT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
        EXPECT_EQ(UsbDouble().usbdouble_outstanding(), 0);
    }
}

TEST_F(USBPageTest, WithoutCallbackNothingIsOpenedOrHandedOver) {
    // Set up by hand so that the callback can be null.
    pwndDialog = new WindowSelectDevice();
    pwndDialog->Constructor(nullptr, StructDevice());
    pwndDialog->show();
    pwndDialog->tabInterface()->setCurrentIndex(1);
    pwndDialog->btnUSBSearch_Action();
    const qint32 opened = Count("libusb_open");
    // A row is selected and could be opened, so only the missing callback stops the hand-over; the
    // dialog stays open and usable.
    pwndDialog->lstUSBDevices_DoubleClick();
    EXPECT_EQ(Count("libusb_open"), opened);
    EXPECT_TRUE(pwndDialog->isVisible());
    pwndDialog->close();
    ASSERT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
}

// A refusal must leave both sides as they were: no callback, no new open, the main window's device
// still marked as selected, and the dialog visible with the reason as the last log line.
TEST_F(USBPageTest, RefusedHandOverOpensAndReleasesNothingAndSaysWhy) {
    struct Case {
        const char* psName;
        bool pfBusy;
        const char* psLine;
    };
    const QString key = QStringLiteral("SN-HELD");
    for (const Case& c :
         {Case{"listed device without a USBTMC interface at the hand-over", false,
               "Das USB-Gerät hat kein USBTMC-Interface mit Bulk-IN- und Bulk-OUT-Endpoint und "
               "wird nicht ausgewählt."},
          Case{"main window's device busy", true,
               "Das USB-Gerät wird gerade verwendet und kann nicht freigegeben werden."}}) {
        SCOPED_TRACE(c.psName);
        WindowSelectDevice* dialog = OpenOnUSB();
        dialog->btnUSBSearch_Action();
        // Changed only after the search has listed the instruments. With interface class 255
        // configured, the hand-over finds no matching interface on a device that is already in the
        // list.
        if (!c.pfBusy) {
            ModuleApp::poConfigResources = std::make_shared<ClassIniFile>();
            ModuleApp::poConfigResources->SetValue(QStringLiteral("USB"),
                                                   QStringLiteral("InterfaceClass"),
                                                   QStringLiteral("255"), true);
        }
        // Gives the main window a held device with a different key from the listed ones, so a
        // wrongly early release would show in the check of that key below.
        ModuleWork::puSelectedDevice = HeldUSBRecord(key);
        ModuleWork::DeviceIsSelectedUSB(key, true);
        // In the first case the held device is free, so only the missing interface can cause the
        // refusal; in the second it is busy.
        ModuleWork::DeviceIsUsed(key, c.pfBusy);
        const qint32 opened = Count("libusb_open");
        poLog.Clear();
        dialog->btnSelect_Action();
        EXPECT_EQ(puHandOver.piCalls, 0);
        EXPECT_EQ(Count("libusb_open"), opened);
        EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB(key));
        ASSERT_FALSE(poLog.Texts().isEmpty());
        EXPECT_EQ(poLog.Texts().last(), ClassLogCapture::ErrorText(QString::fromUtf8(c.psLine)));
        EXPECT_TRUE(dialog->isVisible());
        // Undoes the changed interface class, the busy mark and the held record. Otherwise the
        // next case would search with the wrong class and list nothing.
        ModuleApp::poConfigResources.reset();
        ModuleWork::DeviceIsUsed(key, false);
        ModuleWork::puSelectedDevice = StructDevice(); // nothing is really open
        dialog->close();
        ASSERT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 2000));
    }
}

TEST_F(USBPageTest, NoInitialisationGivesItsLinesAndTheNextPressTriesAgain) {
    // Only the first initialisation fails, so the second press meets a working library without the
    // fault being cleared.
    UsbDouble().usbdouble_set_fault(USBDOUBLE_FAULT_INIT, -99, 0, 1);
    WindowSelectDevice* dialog = OpenOnUSB();
    dialog->btnUSBSearch_Action();
    EXPECT_EQ(dialog->lstUSBDevices()->topLevelItemCount(), 0);
    EXPECT_TRUE(poLog.Texts().contains(ClassLogCapture::ErrorText(
        QStringLiteral("Die LibUSB1 konnte nicht initialisiert werden."))));
    dialog->btnUSBSearch_Action();
    EXPECT_EQ(dialog->lstUSBDevices()->topLevelItemCount(), 2);
    // The failed attempt must not be remembered as done: the second press initialises again and
    // lists both instruments.
    EXPECT_EQ(Count("libusb_init"), 2);
    dialog->close();
    EXPECT_EQ(Count("libusb_exit"), 1); // once, for the one initialisation that succeeded
}

} // namespace
