// Test fixture that points the libusb binding at the test double, and debug-line capture; shared
// by the USB tests and the test peers' own tests.
#pragma once

#include "UsbDouble.h"

#include "foundation/ClassDebug.h"
#include "usb/LibUSB1.h"

#include "DebugCapture.h"
#include "UsbDoubleInstrument.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace UsbTest {

// The control functions of the double at path, loaded once per path.
inline UsbDoubleApi& Double(const char* path = ZELVO_USBDOUBLE) {
    static UsbDoubleApi unloaded;
    UsbDoubleApi* api = UsbDoubleInstrument::Load(path);
    if (api == nullptr) {
        ADD_FAILURE() << "test double not loadable: " << path << ": " << dlerror();
        return unloaded;
    }
    return *api;
}

// The debug line of an entry routine whose function cannot be loaded from file.
inline QString MissingLine(const char* routine, const char* function, const QString& file) {
    return QStringLiteral("Err: LibUSB1.%1: Die Funktion >%2< in >%3< ist nicht vorhanden.")
        .arg(QLatin1String(routine), QLatin1String(function), file);
}

// The error text of code -100 for file.
inline QString LibraryCallText(const QString& file) {
    return QStringLiteral("(-100) LIBRARY_CALL - Function call not implemented or LibUSB-1.0 "
                          "Library '%1' not found.")
        .arg(file);
}

} // namespace UsbTest

// Each test starts with the double (or the variant at path) reset to one instrument.
class UsbDoubleTest : public testing::Test {
protected:
    explicit UsbDoubleTest(const char* path = ZELVO_USBDOUBLE) : psPath(path) {}

    void SetUp() override {
        Api().usbdouble_reset();
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(psPath));
    }
    void TearDown() override {
        Api().usbdouble_reset(); // frees what a test left allocated
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
    }

    UsbDoubleApi& Api() { return UsbTest::Double(psPath); }
    QString File() const { return QString::fromUtf8(psPath); }

    // The double's call log, one call per element.
    QStringList Calls() {
        return QString::fromUtf8(Api().usbdouble_calls()).split('\n', Qt::SkipEmptyParts);
    }

    // Opens device index and claims interfaceNumber through the binding.
    void* OpenClaimed(int index, qint32 interfaceNumber) {
        void* handle = nullptr;
        QString error;
        EXPECT_TRUE(UsbDoubleInstrument::OpenClaimed(Api(), index, interfaceNumber, handle, error))
            << error.toStdString();
        return handle;
    }

private:
    const char* psPath;
};
