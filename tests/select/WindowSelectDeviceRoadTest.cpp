// The whole road over USB: the dialog's USB page chooses the libusb double's instrument, hands it
// over to a real main window, Copy there shows the instrument's bitmap.
#include "../main/WindowStartFixture.h"

#include "select/WindowSelectDevice.h"

#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using namespace MainTest;

class SelectRoadTest : public WindowStartTest {
protected:
    void SetUp() override {
        WindowStartTest::SetUp();
        pfUsb = true;
        UsbApi().usbdouble_reset();
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        // Beside the instrument: a device of another vendor.
        const int other = UsbApi().usbdouble_add_instrument();
        UsbApi().usbdouble_set_ids(other, 0x1234, 0x2102, 0, 0);
        UsbApi().usbdouble_clear_calls();
    }

    void TearDown() override {
        delete pwndDialog.data();
        WindowStartTest::TearDown();
    }

    int Count(const char* function) { return UsbApi().usbdouble_call_count(function); }

    QPointer<WindowSelectDevice> pwndDialog;
};

TEST_F(SelectRoadTest, UsbCopyThreadedOfTheDevicePickedInTheDialogShowsItsBitmap) {
    WindowStart& start = Window();
    pwndDialog = new WindowSelectDevice();
    pwndDialog->Constructor(
        [&start](const StructDevice& device, bool autoSelect) {
            start.NewDeviceSelected(device, autoSelect);
        },
        StructDevice());
    pwndDialog->show();
    pwndDialog->tabInterface()->setCurrentIndex(1);
    pwndDialog->btnUSBSearch_Action();
    QTreeWidget* list = pwndDialog->lstUSBDevices();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->currentItem()->text(3), QStringLiteral("ZD2X000001"));
    pwndDialog->lstUSBDevices_DoubleClick();
    ASSERT_TRUE(WaitFor([this] { return pwndDialog.isNull(); }, 2000));
    EXPECT_EQ(Count("libusb_claim_interface"), 1);
    // The closed dialog freed its device list; only the handed-over handle is still open.
    EXPECT_EQ(Count("libusb_get_device_list"), Count("libusb_free_device_list"));
    EXPECT_EQ(Count("libusb_open"), Count("libusb_close") + 1);

    // The main window holds the handed-over device, opened and claimed.
    const StructDevice& held = ModuleWork::puSelectedDevice;
    ASSERT_TRUE(held.fUSB);
    ASSERT_TRUE(held.fUSBOpen);
    EXPECT_EQ(held.ptrUSBDevice, UsbApi().usbdouble_device(0));
    EXPECT_EQ(held.iEndpointBulkIn, 0x81);
    EXPECT_EQ(held.iEndpointBulkOut, 0x02);
    EXPECT_TRUE(ModuleWork::DeviceIsSelectedUSB(QStringLiteral("ZD2X000001")));
    EXPECT_EQ(start.windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - ZDS2102X (USB)"));

    LogLines();
    UsbApi().usbdouble_clear_calls();
    ASSERT_TRUE(CopyAndWait());
    const QStringList commands = UsbCommands();
    ASSERT_FALSE(commands.isEmpty());
    // "MsgID command;follow-ups": the screen copy query is the first command.
    const QString query = commands.first().section(QLatin1Char(' '), 1).section(';', 0, 0);
    const QByteArray block = UsbAnswer(query.toUtf8().constData());
    ASSERT_FALSE(block.isEmpty()) << query.toStdString();
    EXPECT_TRUE(SamePixels(start.Picture(), ExpectedPicture(block, EnumColorMode::Normal)))
        << LogLines().join('\n').toStdString();

    EXPECT_EQ(Count("libusb_open"), 0);

    // A new dialog's search leaves the held instrument out.
    pwndDialog = new WindowSelectDevice();
    pwndDialog->Constructor([](const StructDevice&, bool) {}, held);
    pwndDialog->show();
    pwndDialog->btnUSBSearch_Action();
    EXPECT_EQ(pwndDialog->lstUSBDevices()->topLevelItemCount(), 0);
    pwndDialog->close();
    ASSERT_TRUE(WaitFor([this] { return pwndDialog.isNull(); }, 2000));
    EXPECT_EQ(Count("libusb_get_device_list"), Count("libusb_free_device_list"));
    // The main window's handle is closed by the fixture; nothing else stays open.
    puUsbDevice = held;
}

} // namespace
