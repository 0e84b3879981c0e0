// Test helper: the device-selection dialog with a test callback, loopback and the libusb double.
#pragma once

#include "TestSupport.h"
#include "config/ModuleWork.h"
#include "foundation/ControlIPAddressTextField.h"
#include "foundation/ControlIPPortTextField.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleNetwork.h"
#include "select/WindowSelectDevice.h"
#include "transport/ModuleWorker.h"
#include "usb/LibUSB1.h"

#include "UsbDouble.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace SelectDeviceTest {

inline const StructNetworkInterface kuLoopback{QStringLiteral("lo"), QStringLiteral("127.0.0.1"),
                                               QString(), QStringLiteral("255.0.0.0")};

using TestSupport::ProcessEventsUntil;

// What the test callback received.
struct StructHandOver {
    qint32 piCalls = 0;
    StructDevice puDevice;
    bool pfAutoSelect = true;
    bool pfDialogVisible = true;
};

// The control functions of the libusb test double, loaded once.
inline UsbDoubleApi& UsbDouble() {
    static UsbDoubleApi api;
    if (api.handle == nullptr && !api.Load(ZELVO_USBDOUBLE)) {
        ADD_FAILURE() << "test double not loadable: " << dlerror();
    }
    return api;
}

// The dialog under test, German texts, the loopback as the only local interface, libusb the
// test double with one instrument.
class DialogFixture : public testing::Test {
protected:
    void SetUp() override {
        UsbDouble().usbdouble_reset();
        LibUSB1::SetLibraryFileForTests(QStringLiteral(ZELVO_USBDOUBLE));
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ModuleLanguage::SetResourceLookup({});
        ModuleNetwork::SetInterfaceListProvider(
            [] { return QList<StructNetworkInterface>{kuLoopback}; });
        ModuleWork::puSelectedDevice = StructDevice();
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleWork::pasDeviceIsSelected.clear();
    }
    void TearDown() override {
        delete pwndDialog.data();
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        QCoreApplication::processEvents();
        ModuleNetwork::SetInterfaceListProvider({});
        ModuleWork::puSelectedDevice = StructDevice();
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleWork::pasDeviceIsSelected.clear();
        UsbDouble().usbdouble_reset();
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
    }

    // Makes, opens and shows the dialog for the main window's device.
    WindowSelectDevice* Open(const StructDevice& device = StructDevice()) {
        pwndDialog = new WindowSelectDevice();
        pwndDialog->Constructor(
            [this](const StructDevice& chosen, bool autoSelect) {
                puHandOver.piCalls++;
                puHandOver.puDevice = chosen;
                puHandOver.pfAutoSelect = autoSelect;
                puHandOver.pfDialogVisible = pwndDialog && pwndDialog->isVisible();
            },
            device);
        pwndDialog->show();
        return pwndDialog;
    }

    // A record of a USB device the main window holds open under key, without a handle.
    static StructDevice HeldUSBRecord(const QString& key) {
        StructDevice device;
        device.fUSB = true;
        device.fUSBOpen = true;
        device.sDeviceIsUsedID(key);
        return device;
    }

    // Runs the enabling timer's rule once.
    void Tick() { pwndDialog->timEnableButtons_Action(); }

    QPointer<WindowSelectDevice> pwndDialog;
    StructHandOver puHandOver;
};

} // namespace SelectDeviceTest
