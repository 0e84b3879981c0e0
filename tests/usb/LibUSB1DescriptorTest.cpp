// Tests of the device list and descriptor records read through the binding from the test double.
#include "UsbDoubleFixture.h"

namespace {

using namespace LibUSB1;

// Runs the binding's device list and descriptor calls against the test double and checks the
// return value, output parameters, error text and the double's outstanding count. A test first
// shapes the bus through Api(), or arms a fault, then calls the binding. Configuration data is
// read as a chain: the config record leads to interfaces, these to alternate settings, and these
// to endpoints, so the descriptor has to stay allocated until the last read. kpFake is a non-null
// marker that is compared but not dereferenced; outputs start with it so that a reset to null, or
// a value left alone, shows up.
void* const kpFake = reinterpret_cast<void*>(0x1000);

using LibUSB1DescriptorTest = UsbDoubleTest;

// Zero devices is not an error code in libusb, yet the binding returns false for it, so the error
// text carries code 0 and the success name. A caller cannot tell failure from the code alone.
TEST_F(LibUSB1DescriptorTest, EmptyBusIsAFailureWithCodeZero) {
    Api().usbdouble_clear_devices();
    qint32 count = 4;
    QVector<void*> devices{kpFake};
    void* list = kpFake;
    QString error;
    EXPECT_FALSE(GetDeviceList(nullptr, count, devices, list, error));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    // Unlike count and list, the vector keeps its old content, so after a false return its size
    // says nothing about the bus.
    EXPECT_EQ(devices, QVector<void*>{kpFake});
    EXPECT_EQ(error, "(0) LIBUSB_SUCCESS - Success");
    // The library's empty list is given back, not handed out.
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

// The bus already holds one device at index 0 before the test adds two, hence the count of 3.
TEST_F(LibUSB1DescriptorTest, ThreeDevicesComeInTheLibrarysOrder) {
    Api().usbdouble_add_composite();
    Api().usbdouble_add_instrument();
    qint32 count = 0;
    QVector<void*> devices;
    void* list = nullptr;
    QString error;
    // ASSERT stops the test here, since the later lines index the vector and free the list.
    ASSERT_TRUE(GetDeviceList(nullptr, count, devices, list, error)) << error.toStdString();
    EXPECT_EQ(count, 3);
    ASSERT_EQ(devices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i], Api().usbdouble_device(i)) << i;
    }
    EXPECT_NE(list, nullptr);
    // The list itself is the one outstanding item, and it stays the caller's to free.
    EXPECT_EQ(Api().usbdouble_outstanding(), 1);
    // The true argument reaches the library as unref=1, which drops the reference the list holds
    // on each device.
    ASSERT_TRUE(FreeDeviceList(list, true, error));
    EXPECT_EQ(Calls().last(), "libusb_free_device_list(list=known, unref=1)");
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(LibUSB1DescriptorTest, FailedListKeepsTheDevices) {
    // The -1 is the code the faulted call gives back; it returns in the error text as
    // LIBUSB_ERROR_IO.
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_DEVICE_LIST, -1, 0, 1);
    qint32 count = 2;
    QVector<void*> devices{kpFake, kpFake};
    void* list = kpFake;
    QString error;
    EXPECT_FALSE(GetDeviceList(nullptr, count, devices, list, error));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(devices.size(), 2);
    EXPECT_EQ(error, "(-1) LIBUSB_ERROR_IO - Input/Output Error");
}

TEST_F(LibUSB1DescriptorTest, DeviceDescriptorBusAndPort) {
    const int index = Api().usbdouble_add_instrument();
    Api().usbdouble_set_ids(index, 0x5A45, 0x0BEE, 0x12, 0x34);
    Api().usbdouble_set_location(index, 3, 7);
    void* device = Api().usbdouble_device(index);

    StructDeviceDescriptor record;
    void* buffer = nullptr;
    QString error;
    ASSERT_TRUE(GetDeviceDescriptor(device, record, buffer, error)) << error.toStdString();
    EXPECT_EQ(record.bLength, 18);
    EXPECT_EQ(record.bDescriptorType, 1);
    // Release numbers are binary-coded decimal: 0x0200 reads as USB 2.0, and bcdDevice 0x0104
    // below as 1.04.
    EXPECT_EQ(record.bcdUSB, 0x0200);
    EXPECT_EQ(record.bDeviceClass, 0x12);
    EXPECT_EQ(record.bDeviceSubClass, 0x34);
    EXPECT_EQ(record.bMaxPacketSize0, 64);
    EXPECT_EQ(record.idVendor, 0x5A45);
    EXPECT_EQ(record.idProduct, 0x0BEE);
    EXPECT_EQ(record.bcdDevice, 0x0104);
    // These three are indexes of string descriptors, not the texts themselves.
    EXPECT_EQ(record.iManufacturer, 1);
    EXPECT_EQ(record.iProduct, 2);
    EXPECT_EQ(record.iSerialNumber, 3);
    EXPECT_EQ(record.bNumConfigurations, 1);
    // On success the buffer is the address of the caller's own record, so it lives only as long as
    // that record and is nothing to free.
    EXPECT_EQ(buffer, &record);
    EXPECT_EQ(GetBusNumber(device), 3);
    EXPECT_EQ(GetPortNumber(device), 7);

    Api().usbdouble_set_fault(USBDOUBLE_FAULT_DEVICE_DESCRIPTOR, -4, 0, 1);
    StructDeviceDescriptor untouched;
    EXPECT_FALSE(GetDeviceDescriptor(device, untouched, buffer, error));
    // The buffer still held &record from the first call, so null here proves that a failure clears
    // it.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(untouched.idVendor, 0);
    EXPECT_EQ(error,
              "(-4) LIBUSB_ERROR_NO_DEVICE - No such device (it may have been disconnected)");
}

// Walks the active configuration as the callers do and describes what it finds.
QStringList Walk(void* device, QString& error) {
    StructConfigDescriptor config;
    void* descriptor = nullptr;
    // Passing false keeps the library's descriptor allocated; with true the interface pointer
    // would come back null and the loops below would have nothing to read.
    if (!GetActiveConfigDescriptor(device, config, descriptor, false, error)) {
        // Nothing needs freeing on this path, because a failed call leaves the descriptor null.
        return {};
    }
    QStringList found;
    for (qint32 i = 0; i < config.bNumInterfaces; ++i) {
        StructInterface interfaceRecord;
        EXPECT_TRUE(GetStructInterfaceFromPtr(InterfaceAt(config, i), interfaceRecord));
        for (qint32 j = 0; j < interfaceRecord.num_altsetting; ++j) {
            StructInterfaceDescriptor setting;
            EXPECT_TRUE(
                GetStructInterfaceDescriptorFromPtr(AltSettingAt(interfaceRecord, j), setting));
            // The class triple is printed as two-digit hex, so 0xfe, 3 and 1 become fe/03/01.
            QString line = QStringLiteral("interface %1 alt %2 class %3/%4/%5:")
                               .arg(setting.bInterfaceNumber)
                               .arg(setting.bAlternateSetting)
                               .arg(setting.bInterfaceClass, 2, 16, QLatin1Char('0'))
                               .arg(setting.bInterfaceSubClass, 2, 16, QLatin1Char('0'))
                               .arg(setting.bInterfaceProtocol, 2, 16, QLatin1Char('0'));
            // A setting without endpoints skips this loop, and its line ends at the colon.
            for (qint32 k = 0; k < setting.bNumEndpoints; ++k) {
                StructEndpointDescriptor endpoint;
                EXPECT_TRUE(GetStructEndpointDescriptorFromPtr(EndpointAt(setting, k), endpoint));
                // The low two bits of bmAttributes give the transfer type, and the mask keeps the
                // index within the four names: 2 gives bulk, 3 gives interrupt.
                const char* kinds[] = {"control", "iso", "bulk", "interrupt"};
                line += QStringLiteral(" %1 %2")
                            .arg(endpoint.bEndpointAddress, 2, 16, QLatin1Char('0'))
                            .arg(QLatin1String(kinds[endpoint.bmAttributes & 3]));
            }
            found << line;
        }
    }
    // The free comes after the loops because the copied records still point into the library's
    // memory.
    EXPECT_TRUE(FreeConfigDescriptor(descriptor, error));
    return found;
}

// Interface 0 has two settings and interface 1 has one, so two interfaces give three lines. Bit 7
// of an endpoint address marks the IN direction: 84 is endpoint 4 IN, 05 is endpoint 5 OUT.
TEST_F(LibUSB1DescriptorTest, CompositeDeviceWalkVisitsEverySettingAndEndpoint) {
    const int index = Api().usbdouble_add_composite();
    QString error;
    EXPECT_EQ(Walk(Api().usbdouble_device(index), error),
              (QStringList{"interface 0 alt 0 class ff/00/00:",
                           "interface 0 alt 1 class ff/00/00: 05 bulk 84 bulk",
                           "interface 1 alt 0 class fe/03/01: 02 bulk 81 bulk 83 interrupt"}))
        << error.toStdString();
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);

    EXPECT_EQ(Walk(Api().usbdouble_device(0), error),
              QStringList{"interface 0 alt 0 class fe/03/01: 02 bulk 81 bulk 83 interrupt"});
}

TEST_F(LibUSB1DescriptorTest, ConfigurationRecordHoldsTheNumbers) {
    const int index = Api().usbdouble_add_composite();
    StructConfigDescriptor config;
    void* descriptor = nullptr;
    QString error;
    ASSERT_TRUE(
        GetActiveConfigDescriptor(Api().usbdouble_device(index), config, descriptor, false, error));
    EXPECT_EQ(config.bLength, 9);
    EXPECT_EQ(config.bDescriptorType, 2);
    // One configuration header of 9 bytes, three interface settings of 9 and five endpoints of 7
    // make 71.
    EXPECT_EQ(config.wTotalLength, 9 + 3 * 9 + 5 * 7);
    EXPECT_EQ(config.bNumInterfaces, 2);
    EXPECT_EQ(config.bConfigurationValue, 1);
    EXPECT_EQ(config.bmAttributes, 0x80);
    // For a USB 2.0 device MaxPower counts in steps of 2 mA, so 50 stands for 100 mA.
    EXPECT_EQ(config.MaxPower, 50);
    // The pointer is copied, not the array behind it, so config.interface is valid only until the
    // descriptor is freed.
    EXPECT_EQ(config.interface, static_cast<const StructConfigDescriptor*>(descriptor)->interface);
    EXPECT_TRUE(FreeConfigDescriptor(descriptor, error));
}

// Element addresses stay inside the counts that the records give.
TEST_F(LibUSB1DescriptorTest, ElementsOutsideTheCountsAreNull) {
    const int index = Api().usbdouble_add_composite();
    StructConfigDescriptor config;
    void* descriptor = nullptr;
    QString error;
    ASSERT_TRUE(
        GetActiveConfigDescriptor(Api().usbdouble_device(index), config, descriptor, false, error));
    EXPECT_EQ(InterfaceAt(config, -1), nullptr);
    // With two interfaces the valid indexes are 0 and 1, so the count itself is the first one
    // refused.
    EXPECT_EQ(InterfaceAt(config, 2), nullptr);
    StructInterface second;
    ASSERT_TRUE(GetStructInterfaceFromPtr(InterfaceAt(config, 1), second));
    EXPECT_EQ(second.num_altsetting, 1);
    EXPECT_EQ(AltSettingAt(second, 1), nullptr);
    StructInterfaceDescriptor setting;
    ASSERT_TRUE(GetStructInterfaceDescriptorFromPtr(AltSettingAt(second, 0), setting));
    EXPECT_NE(EndpointAt(setting, 2), nullptr);
    EXPECT_EQ(EndpointAt(setting, 3), nullptr);

    // The array pointer is real here and only the count is bad, so null must come from the count
    // check.
    StructInterface negative;
    negative.altsetting = second.altsetting;
    negative.num_altsetting = -1;
    EXPECT_EQ(AltSettingAt(negative, 0), nullptr);
    // The opposite case: index 0 is within the count of 3, but the record has no array to point
    // into.
    StructConfigDescriptor noArray;
    noArray.bNumInterfaces = 3;
    EXPECT_EQ(InterfaceAt(noArray, 0), nullptr);
    EXPECT_TRUE(FreeConfigDescriptor(descriptor, error));
}

// With true the descriptor is released within the call, so no FreeConfigDescriptor follows. The
// plain numbers survive in the caller's record, while both pointers are null instead of dangling.
TEST_F(LibUSB1DescriptorTest, FreeAtOnceKeepsOnlyTheNumbers) {
    StructConfigDescriptor config;
    void* descriptor = kpFake;
    QString error = "untouched";
    ASSERT_TRUE(
        GetActiveConfigDescriptor(Api().usbdouble_device(0), config, descriptor, true, error));
    // Success does not write to the error string, so callers must go by the return value.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(config.bNumInterfaces, 1);
    EXPECT_EQ(config.bConfigurationValue, 1);
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_EQ(config.interface, nullptr);
    EXPECT_EQ(Api().usbdouble_outstanding(), 0);
}

TEST_F(LibUSB1DescriptorTest, FailedConfigurationSetsTheDescriptorNull) {
    Api().usbdouble_set_fault(USBDOUBLE_FAULT_CONFIG_DESCRIPTOR, -5, 0, 1);
    StructConfigDescriptor config;
    void* descriptor = kpFake;
    QString error;
    EXPECT_FALSE(
        GetActiveConfigDescriptor(Api().usbdouble_device(0), config, descriptor, false, error));
    EXPECT_EQ(descriptor, nullptr);
    // A zero count means that a loop over the record of a failed call does nothing.
    EXPECT_EQ(config.bNumInterfaces, 0);
    EXPECT_EQ(error, "(-5) LIBUSB_ERROR_NOT_FOUND - Entity not found");
}

// The records are preset to 7 so that a copy which cleared or overwrote them before refusing null
// would be noticed.
TEST_F(LibUSB1DescriptorTest, FromPointerCopiesRefuseNull) {
    StructInterface interfaceRecord;
    interfaceRecord.num_altsetting = 7;
    StructInterfaceDescriptor setting;
    setting.bNumEndpoints = 7;
    StructEndpointDescriptor endpoint;
    endpoint.bEndpointAddress = 7;
    EXPECT_FALSE(GetStructInterfaceFromPtr(nullptr, interfaceRecord));
    EXPECT_FALSE(GetStructInterfaceDescriptorFromPtr(nullptr, setting));
    EXPECT_FALSE(GetStructEndpointDescriptorFromPtr(nullptr, endpoint));
    EXPECT_EQ(interfaceRecord.num_altsetting, 7);
    EXPECT_EQ(setting.bNumEndpoints, 7);
    EXPECT_EQ(endpoint.bEndpointAddress, 7);
    EXPECT_EQ(Api().usbdouble_call_count(nullptr), 0);
}

} // namespace
