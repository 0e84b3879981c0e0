// Test fixture for the main window: resource and user files of the test's own, a log window whose
// lines the test reads, the VXI-11 test instrument on loopback, the libusb double, and a LAN or
// USB device record for them.
#pragma once

#include "ClassVXI11Instrument.h"
#include "DebugCapture.h"
#include "FakeDialog.h"
#include "LoopbackLanRecord.h"
#include "TestSupport.h"
#include "UsbDouble.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleDSA.h"
#include "config/ModuleWork.h"
#include "config/ModuleWorkWindows.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/WindowLog.h"
#include "main/WindowStart.h"
#include "transport/ModuleWorker.h"
#include "usb/LibUSB1.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace MainTest {

using Instrument = ClassVXI11Instrument;
using Procedure = Instrument::EnumProcedure;
using Fault = Instrument::EnumFault;
using ModuleWork::EnumColorMode;

inline const QByteArray kResources = R"([SCPI]
IDN=*IDN?
STOP=:STOP
RUN=:RUN

[SCPI_Screencopy]
DSA=:DISPlay:DATA?
DS=:DISP:DATA?
MSO=:DISP:DATA?
UNKNOWN=:DISP:DATA?
)";

// The expected B, G, R of one pixel after mode, straight from the definition of the modes.
inline std::array<int, 3> ExpectedPixel(EnumColorMode mode, int b, int g, int r) {
    const int grey = r * 3 / 10 + g * 584 / 1000 + b * 114 / 1000;
    const auto same = [](int v) { return std::array<int, 3>{v, v, v}; };
    switch (mode) {
    case EnumColorMode::BlackWhite:
        return same(grey > 250 ? 90 : (grey < 30 ? 255 : 0));
    case EnumColorMode::Gray:
        return same(grey);
    case EnumColorMode::GrayInvert:
        return same(255 - grey);
    case EnumColorMode::Invert:
        return {255 - b, 255 - g, 255 - r};
    case EnumColorMode::Brighten:
        if (grey > 250) {
            return same(0);
        }
        if (grey < 30) {
            return {255 - b, 255 - g, 255 - r};
        }
        return {b, g, r};
    default:
        return {b, g, r};
    }
}

// The picture a block shows after mode, converted pixel by pixel in the test.
inline QImage ExpectedPicture(const QByteArray& block, EnumColorMode mode) {
    qint32 headerLen = 0;
    qint32 dataLen = 0;
    if (!ModuleDSA::CheckSCPIDataBlockSize(&block, headerLen, dataLen)) {
        return QImage();
    }
    QImage image = QImage::fromData(block.mid(headerLen, dataLen), "BMP")
                       .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            const QRgb pixel = image.pixel(x, y);
            const auto bgr = ExpectedPixel(mode, qBlue(pixel), qGreen(pixel), qRed(pixel));
            image.setPixel(x, y, qRgb(bgr[2], bgr[1], bgr[0]));
        }
    }
    return image;
}

// True when both pictures have the same size and pixels.
inline bool SamePixels(const QImage& a, const QImage& b) {
    return !a.isNull() && a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until done gives true; false after timeoutMs.
inline bool WaitFor(const std::function<bool()>& done, qint32 timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Adds fault for the next call of procedure.
inline void AddFault(Instrument& instrument, Fault fault, Procedure procedure, qint64 parameter) {
    Instrument::StructFault entry;
    entry.eFault = fault;
    entry.eProcedure = procedure;
    entry.iParameter = parameter;
    entry.iCount = 1;
    instrument.AddFault(entry);
}

// The calls of procedure, filtered from a const copy: iterating the instrument's own list would
// detach it while the instrument's threads append to it.
inline QList<Instrument::StructCall> CallsOf(const Instrument& instrument, Procedure procedure) {
    const QList<Instrument::StructCall> all = instrument.Calls();
    QList<Instrument::StructCall> calls;
    for (const Instrument::StructCall& call : all) {
        if (call.uProcedure == static_cast<quint32>(procedure)) {
            calls.append(call);
        }
    }
    return calls;
}

// An item of the test's menu bar that tells how many handlers its triggered signal reaches.
class MenuItem : public QAction {
public:
    using QAction::QAction;
    qint32 Handlers() const { return receivers(SIGNAL(triggered(bool))); }
};

// A menu bar with the program's seven menus and their items, found by name as on the real bar;
// lacking names one item that the bar leaves out.
inline QMenuBar* MenuBar(QWidget* window, const QString& lacking = {}) {
    auto* bar = new QMenuBar(window);
    for (const ModuleStart::StructMenuText& entry : ModuleStart::MenuTexts()) {
        if (entry.psName == lacking) {
            continue;
        }
        if (entry.psMenu.isEmpty()) {
            auto* menu = new QMenu(entry.psGerman, bar);
            menu->setObjectName(entry.psName);
            menu->menuAction()->setObjectName(entry.psName);
            bar->addMenu(menu);
            continue;
        }
        auto* menu = bar->findChild<QMenu*>(entry.psMenu, Qt::FindDirectChildrenOnly);
        auto* item = new MenuItem(QStringLiteral("initial"), menu);
        item->setObjectName(entry.psName);
        menu->addAction(item);
    }
    return bar;
}

inline QList<Procedure> Sequence(const QList<Instrument::StructCall>& calls) {
    QList<Procedure> sequence;
    for (const Instrument::StructCall& call : calls) {
        sequence << static_cast<Procedure>(call.uProcedure);
    }
    return sequence;
}

} // namespace MainTest

class WindowStartTest : public testing::Test {
protected:
    static constexpr qint32 ciTimeOut = 1000;

    void SetUp() override {
        ASSERT_TRUE(pdirTemp.isValid());
        ModuleApp::poConfigResources = IniFile("resources.ini", MainTest::kResources);
        ModuleApp::poConfigUser =
            IniFile("user.ini", QByteArray("[LAN]\nTimeout=") + QByteArray::number(ciTimeOut) +
                                    "\n[USB]\nTimeout=" + QByteArray::number(ciTimeOut) +
                                    "\n[Screencopy]\n");
        ModuleLanguage::SetResourceLookup(
            [](const QString& section, const QString& key, const QString& defaultValue) {
                const std::shared_ptr<ClassIniFile> resources = ModuleApp::poConfigResources;
                return resources ? resources->GetValue(section, key, defaultValue) : defaultValue;
            });
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ResetGlobals();
        ModuleWork::puShellCalls = {};
        ModuleWork::puShellCalls.pdelCreateMenuBar = [](QWidget* window) {
            return MainTest::MenuBar(window);
        };
        WindowStart::pfExceptionEnableMenuItems = false;
        WindowStart::pfExceptionSetLanguageMenu = false;
        // The window initialises libusb: always on the double, never the system's library.
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        OpenLog();
        LogLines();
    }

    void TearDown() override {
        pwndStart.reset();
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
        poInstrument.Stop();
        if (pfUsb) {
            QString error;
            if (puUsbDevice.ptrUSBHandle != nullptr) {
                LibUSB1::CloseDevice(puUsbDevice.ptrUSBHandle, error);
            }
            UsbApi().usbdouble_reset();
        }
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
        ModuleApp::pwndLog = nullptr;
        // The main window's close hands the log window over for deletion.
        delete poLog.data();
        ModuleWork::puShellCalls = {};
        ResetGlobals();
        ModuleLanguage::SetResourceLookup({});
        ModuleApp::poConfigResources.reset();
        ModuleApp::poConfigUser.reset();
    }

    static void ResetGlobals() {
        ModuleWork::pfCancelTransfer = false;
        ModuleWork::pfCloseApp = false;
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleWork::pasDeviceIsSelected.clear();
        ModuleWork::puSelectedDevice = StructDevice();
        ModuleWork::pfSelectedDevice = false;
        ModuleWork::psDeviceTitle.clear();
        ModuleWork::pfScreencopyAuto = false;
        ModuleWork::psAutoSaveLastName.clear();
        ModuleWork::piAutoSaveCounter = 0;
    }

    // A new log window as the program's log, its timer stopped: the test writes its lines out.
    void OpenLog() {
        poLog = new WindowLog();
        poLog->timLog()->stop();
        ModuleApp::pwndLog = poLog.data();
    }

    std::shared_ptr<ClassIniFile> IniFile(const QString& name, const QByteArray& content) {
        const QString path = pdirTemp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        return std::make_shared<ClassIniFile>(QFileInfo(path));
    }

    // The LAN device active and the automatic mode saving into the new folder name of the test,
    // chosen through "Speichern in Verzeichnis"; the folder's path.
    QString ActivateLanSavingInto(FakeDialog& dialog, const QString& name) {
        const QString folder = pdirTemp.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        ActivateLan();
        dialog.pasPathAnswers.push_back(folder);
        Window()._mniScreencopySave_Action();
        EXPECT_TRUE(Window().SaveToFolder());
        return folder;
    }

    WindowStart& Window() {
        if (!pwndStart) {
            pwndStart = std::make_unique<WindowStart>();
            pwndStart->show();
        }
        return *pwndStart;
    }

    // The texts of the log lines written since the last call.
    QStringList LogLines() {
        if (poLog.isNull()) {
            return {};
        }
        poLog->WriteTimer();
        QStringList texts;
        for (const QString& line : poLog->txtLog()->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            texts.append(line.section("] ", 1));
        }
        poLog->Clear();
        return texts;
    }

    // The LAN record of the test instrument, with the instrument's identity.
    StructDevice
    LanDevice(const QString& identity = QStringLiteral("ZELVO,DS1104Z,DS1ZA123,00.04.05")) {
        if (poInstrument.CorePort() == 0) {
            QString reason;
            EXPECT_TRUE(poInstrument.Start({}, reason)) << reason.toStdString();
        }
        poInstrument.SetIdentity(identity);
        return TestSupport::LoopbackLanRecord(poInstrument.CorePort(), identity);
    }

    // Activates the LAN record of the test instrument.
    void ActivateLan(const QString& identity = QStringLiteral("ZELVO,DS1104Z,DS1ZA123,00.04.05")) {
        Window().NewDeviceSelected(LanDevice(identity), false);
        LogLines();
        poInstrument.ClearCalls();
    }

    UsbDoubleApi& UsbApi() {
        static UsbDoubleApi api;
        if (api.handle == nullptr) {
            EXPECT_TRUE(api.Load(ZELVO_USBDOUBLE)) << dlerror();
        }
        return api;
    }

    // The double's instrument opened and claimed, as a hand-over passes it.
    StructDevice UsbDevice(const char* product = "DSA815", const char* serial = "DSA8A1234") {
        pfUsb = true;
        UsbApi().usbdouble_reset();
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        StructDevice device;
        device.fUSB = true;
        QString error;
        void* handle = nullptr;
        EXPECT_TRUE(LibUSB1::OpenDevice(UsbApi().usbdouble_device(0), handle, error))
            << error.toStdString();
        EXPECT_TRUE(LibUSB1::ClaimInterface(handle, 0, error)) << error.toStdString();
        device.ptrUSBDevice = UsbApi().usbdouble_device(0);
        device.ptrUSBHandle = handle;
        device.fUSBOpen = true;
        device.iEndpointBulkOut = 0x02;
        device.iEndpointBulkIn = 0x81;
        device.iEndpointInterruptIn = 0x83;
        device.iInterfaceNumber = 0;
        device.fUSB488 = true;
        device.iUSBVendorID = USBDOUBLE_VENDOR_ID;
        device.iUSBProductID = 0x0588;
        device.iUSBBus = 1;
        device.iUSBPort = 4;
        device.sUSBManufactur(QStringLiteral("Zelvo"));
        device.sUSBProduct(QString::fromUtf8(product));
        device.sUSBSerialNumber(QString::fromUtf8(serial));
        puUsbDevice = device;
        return device;
    }

    // The commands the double's instrument received, one "MsgID command" line each.
    QStringList UsbCommands() {
        return QString::fromUtf8(UsbApi().usbdouble_commands()).split('\n', Qt::SkipEmptyParts);
    }

    QByteArray UsbAnswer(const char* command) {
        const int size = UsbApi().usbdouble_answer(0, command, nullptr, 0);
        QByteArray bytes(size > 0 ? size : 0, '\0');
        UsbApi().usbdouble_answer(0, command, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }

    // Presses Copy and waits until the road has ended: completion, follow-ups, release.
    bool CopyAndWait(qint32 timeoutMs = 10000) {
        // The button comes back at the progress tick after the previous copy.
        if (!MainTest::WaitFor([this] { return Window().btnScreencopy()->isEnabled(); },
                               timeoutMs)) {
            return false;
        }
        Window().btnScreencopy()->click();
        return MainTest::WaitFor([this] { return !Window().DeviceHeld(); }, timeoutMs);
    }

    QString DeviceKey() const {
        return QString::fromUtf8(ModuleWork::puSelectedDevice.sDeviceIsUsedID());
    }

    QTemporaryDir pdirTemp;
    QPointer<WindowLog> poLog;
    std::unique_ptr<WindowStart> pwndStart;
    MainTest::Instrument poInstrument;
    StructDevice puUsbDevice;
    bool pfUsb = false;
};
