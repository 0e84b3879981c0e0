// Tests of the binding against this machine's libusb-1.0 (no device is opened).
#include "usb/LibUSB1.h"

#include "TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace LibUSB1;

class LibUSB1SystemTest : public testing::Test {
protected:
    // The file name is set before each test, so a name left by another fixture cannot decide which
    // library these tests load.
    void SetUp() override { SetLibraryFileForTests(QString::fromLatin1(ksLibraryFileDefault)); }
    void TearDown() override { UnloadLibrary(); }
};

TEST_F(LibUSB1SystemTest, SystemLibraryLoadsInitialisesAndExits) {
    EXPECT_EQ(LibraryFile(), "libusb-1.0.so.0");
    QString version;
    QString error;
    ASSERT_TRUE(GetVersion(version, error)) << error.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+\\S*$").match(version).hasMatch())
        << version.toStdString();

    void* context = nullptr;
    // With false the binding uses libusb's default context: the caller's pointer stays null, and
    // null is what ExitLib gets below.
    ASSERT_TRUE(InitLib(context, false, error)) << error.toStdString();
    EXPECT_EQ(context, nullptr);
    qint32 count = -1;
    QVector<void*> devices;
    void* list = nullptr;
    // Either outcome passes, because the result depends on the machine. A list must hold as many
    // entries as the count and be freed, while a failure must leave count 0 and a null list.
    if (GetDeviceList(nullptr, count, devices, list, error)) {
        EXPECT_EQ(devices.size(), count);
        EXPECT_TRUE(FreeDeviceList(list, true, error));
    } else {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(list, nullptr);
    }
    EXPECT_TRUE(ExitLib(nullptr, error));

    // With true a context is created and handed out, so this same pointer has to go back to
    // ExitLib.
    ASSERT_TRUE(InitLib(context, true, error)) << error.toStdString();
    EXPECT_NE(context, nullptr);
    EXPECT_TRUE(ExitLib(context, error));
}

TEST_F(LibUSB1SystemTest, ErrorTextsOfTheSystemLibrary) {
    EXPECT_EQ(ErrorDescription(-7), "(-7) LIBUSB_ERROR_TIMEOUT - Operation timed out");
    EXPECT_EQ(ErrorName(-9), "LIBUSB_ERROR_PIPE");
    EXPECT_EQ(ErrorDescription(LIBRARY_CALL),
              "(-100) LIBRARY_CALL - Function call not implemented or LibUSB-1.0 Library "
              "'libusb-1.0.so.0' not found.");
}

} // namespace
