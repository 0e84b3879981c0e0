// Test fixture for the USB selection functions: the double with a log window whose lines the test
// reads, clean registries and selected device, and helpers for the double's call log.
#pragma once

#include "UsbDoubleFixture.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleWork.h"
#include "foundation/ModuleApp.h"

#include "ClassLogCapture.h"

#include <memory>

class USBSelectTest : public UsbDoubleTest {
protected:
    void SetUp() override {
        UsbDoubleTest::SetUp();
        ResetSelection();
        ModuleApp::poConfigResources.reset();
        poLog = std::make_unique<ClassLogCapture>();
    }

    void TearDown() override {
        poLog.reset();
        ModuleApp::poConfigResources.reset();
        ResetSelection();
        UsbDoubleTest::TearDown();
    }

    static void ResetSelection() {
        ModuleWork::puSelectedDevice = StructDevice();
        ModuleWork::pfSelectedDevice = false;
        ModuleWork::pasDeviceIsSelected.clear();
    }

    // The texts of the log lines written since the last call.
    QStringList LogLines() { return poLog->TakeTexts(); }

    static QString Err(const QString& text) { return ClassLogCapture::ErrorText(text); }

    // Resource settings of section [USB] for this test.
    static void SetResource(const QString& key, const QString& value) {
        if (!ModuleApp::poConfigResources) {
            ModuleApp::poConfigResources = std::make_shared<ClassIniFile>();
        }
        ModuleApp::poConfigResources->SetValue(QStringLiteral("USB"), key, value, true);
    }

    int CallCount(const char* function) { return Api().usbdouble_call_count(function); }

    // A fresh record for device index of the double.
    StructDevice Record(int index) {
        StructDevice device;
        device.fUSB = true;
        device.ptrUSBDevice = Api().usbdouble_device(index);
        return device;
    }

    // A device of the maker without interfaces; settings and endpoints are added by the test.
    int AddBareDevice() { return Api().usbdouble_add_device(); }

    std::unique_ptr<ClassLogCapture> poLog;
};
