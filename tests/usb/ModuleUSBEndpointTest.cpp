// Tests of the USBTMC interface and endpoint discovery against the libusb test double.
#include "usb/ModuleUSBEndpoint.h"

#include "ClassLogCapture.h"
#include "UsbDoubleFixture.h"
#include "foundation/ModuleLanguage.h"

#include <QMap>

namespace {

// Runs the endpoint search on the double's devices, with settings a test can override through
// pmapSettings and with the log captured in poLog.
class USBEndpointTest : public UsbDoubleTest {
protected:
    void SetUp() override {
        UsbDoubleTest::SetUp();
        // Just keys of the section USB that a test has put into pmapSettings are overridden;
        // anything else gets the caller's default. The map is read at lookup time, so tests can
        // fill it after SetUp.
        ModuleLanguage::SetResourceLookup(
            [this](const QString& section, const QString& key, const QString& defaultValue) {
                return section == QStringLiteral("USB") ? pmapSettings.value(key, defaultValue)
                                                        : defaultValue;
            });
    }
    void TearDown() override {
        EXPECT_EQ(Api().usbdouble_outstanding(), 0); // the configuration descriptor was freed
        // The lookup captures this, so it has to be removed before the fixture is destroyed.
        ModuleLanguage::SetResourceLookup({});
        UsbDoubleTest::TearDown();
    }

    StructDevice Device(int index) {
        StructDevice device;
        // Just the device pointer is filled in; what the search finds must come from the
        // descriptors.
        device.ptrUSBDevice = Api().usbdouble_device(index);
        return device;
    }

    QMap<QString, QString> pmapSettings;
    ClassLogCapture poLog;
};

TEST_F(USBEndpointTest, InstrumentGivesItsInterfaceProtocolAndEndpointsWithoutALogLine) {
    StructDevice device = Device(0);
    device.iEndpointInterruptOut = 99; // no such endpoint: cleared with the chosen setting
    EXPECT_TRUE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(device));
    EXPECT_EQ(device.iInterfaceNumber, 0);
    EXPECT_TRUE(device.fUSB488);
    EXPECT_EQ(device.iEndpointBulkOut, 0x02);
    EXPECT_EQ(device.iEndpointBulkIn, 0x81);
    EXPECT_EQ(device.iEndpointInterruptIn, 0x83);
    EXPECT_EQ(device.iEndpointInterruptOut, 0);
    EXPECT_TRUE(poLog.Texts().isEmpty());
}

TEST_F(USBEndpointTest, CompositeTakesTheUSBTMCInterfaceAndNeverAnotherSettingsEndpoints) {
    Api().usbdouble_clear_devices();
    const int composite = Api().usbdouble_add_composite();
    StructDevice device = Device(composite);
    EXPECT_TRUE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(device));
    // The search passes over an interface of another class and goes on to number 1. The skipped
    // one leaves an error line in the log although the overall result is true.
    EXPECT_EQ(device.iInterfaceNumber, 1);
    EXPECT_EQ(device.iEndpointBulkOut, 0x02);
    EXPECT_EQ(device.iEndpointBulkIn, 0x81);
    EXPECT_EQ(poLog.Texts(), QStringList{ClassLogCapture::ErrorText(QStringLiteral(
                                 "Das USB-Gerät gehört nicht zur Klasse 'Application'."))});
}

TEST_F(USBEndpointTest, OtherProtocolIsAPlainLineAndTheInterfaceIsStillTaken) {
    // The expected protocol is changed, not the device, so the comparison fails for an interface
    // that otherwise matches.
    pmapSettings[QStringLiteral("InterfaceProtocol")] = QStringLiteral("0");
    StructDevice device = Device(0);
    // Starting with true shows that the flag is actively cleared.
    device.fUSB488 = true;
    EXPECT_TRUE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(device));
    EXPECT_FALSE(device.fUSB488);
    EXPECT_EQ(device.iEndpointBulkIn, 0x81);
    EXPECT_EQ(poLog.Texts(), QStringList{QStringLiteral(
                                 "Das USB-Gerät unterstützt nicht das Protokoll 'USB488'.")});
}

TEST_F(USBEndpointTest, NoMatchingInterfaceIsReportedAndLeavesTheRecordUnchanged) {
    // With class 255 expected, the instrument's interface no longer matches and the search ends
    // without a choice.
    pmapSettings[QStringLiteral("InterfaceClass")] = QStringLiteral("255");
    StructDevice device = Device(0);
    device.iInterfaceNumber = 7;
    // The record's text form serves as a snapshot; the 7 set above would show if the search reset
    // the number before finding a match.
    const QByteArray before = device.StringValue(true);
    EXPECT_FALSE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(device));
    EXPECT_EQ(device.StringValue(true), before);
    const QStringList texts = poLog.Texts();
    // The first line is about the interface that was skipped, the second about the search as a
    // whole.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], ClassLogCapture::ErrorText(QStringLiteral(
                            "Das USB-Gerät gehört nicht zur Klasse 'Application'.")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("kein USBTMC-Interface")));
}

TEST_F(USBEndpointTest, MissingDeviceAndUnreadableConfigurationFail) {
    StructDevice none;
    EXPECT_FALSE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(none));
    // TakeTexts also empties the log, so the count of two further down covers the second failure
    // alone.
    EXPECT_EQ(poLog.TakeTexts(), QStringList{ClassLogCapture::ErrorText(
                                     QStringLiteral("Der Zeiger zum Gerät ist Nil."))});
    // The null pointer is refused before the library is asked for a descriptor.
    EXPECT_EQ(Api().usbdouble_call_count("libusb_get_active_config_descriptor"), 0);

    // The device is valid this time, so the failure comes from reading its configuration and gives
    // a text of its own.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CONFIG_DESCRIPTOR, -5, 0, 0);
    StructDevice device = Device(0);
    EXPECT_FALSE(ModuleUSBEndpoint::GetUSBDeviceEndpoint(device));
    const QStringList texts = poLog.Texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0],
              ClassLogCapture::ErrorText(QStringLiteral(
                  "Der Descriptor zur aktiven Konfiguration des Geräts konnte nicht ermittelt "
                  "werden.")));
}

} // namespace
