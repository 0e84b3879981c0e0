// Test fixture for the USB transport: the double's instrument opened and claimed, a device record
// for it, a log window whose lines the test reads, and the bulk-OUT messages as sent.
#pragma once

#include "ClassLogCapture.h"
#include "UsbDoubleFixture.h"
#include "UsbDoubleInstrument.h"

#include "config/ModuleWork.h"
#include "transport/ModuleWorker.h"
#include "usb/ClassUSBTMC.h"

#include <QCoreApplication>

#include <memory>

class USBTMCTest : public UsbDoubleTest {
protected:
    static constexpr qint32 ciTimeOut = 1000;

    void SetUp() override {
        UsbDoubleTest::SetUp();
        QString error;
        ASSERT_TRUE(UsbDoubleInstrument::Open(Api(), puDevice, error)) << error.toStdString();
        poLog = std::make_unique<ClassLogCapture>();
    }

    void TearDown() override {
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(5000));
        QCoreApplication::processEvents();
        ModuleWork::pfCancelTransfer = false;
        poLog.reset();
        UsbDoubleTest::TearDown();
    }

    // A transport for the instrument with the time-out timeoutMs.
    std::shared_ptr<ClassUSBTMC> Transport(qint32 timeoutMs = ciTimeOut) {
        auto transport = std::make_shared<ClassUSBTMC>();
        transport->SetDevice(puDevice, timeoutMs);
        return transport;
    }

    // The results of one SendSync.
    struct StructResult {
        bool pfSendOk = false;
        bool pfReceivedOk = false;
        std::shared_ptr<QByteArray> pmbData;
    };
    StructResult Sync(ClassUSBTMC& transport, const QString& command, bool receive = true) {
        StructResult result;
        result.pmbData = pmbCaller;
        transport.SendSync(command, result.pmbData, receive, result.pfSendOk, result.pfReceivedOk,
                           false);
        return result;
    }

    // The texts of the log lines written since the last call.
    QStringList LogLines() { return poLog->TakeTexts(); }

    // Bytes of the n-th bulk OUT transfer; empty when there is none.
    QByteArray OutMessage(int n) {
        const int size = Api().usbdouble_out_message(n, nullptr, 0);
        if (size < 0) {
            return QByteArray();
        }
        QByteArray bytes(size, '\0');
        Api().usbdouble_out_message(n, bytes.data(), size);
        return bytes;
    }

    // Every bulk OUT transfer as sent, oldest first.
    QList<QByteArray> OutMessages() {
        QList<QByteArray> messages;
        for (int n = 0; Api().usbdouble_out_message(n, nullptr, 0) >= 0; ++n) {
            messages.append(OutMessage(n));
        }
        return messages;
    }

    // The tags (byte 1) of the bulk OUT transfers with message ID msgID.
    QList<qint32> Tags(quint8 msgID) {
        QList<qint32> tags;
        for (const QByteArray& message : OutMessages()) {
            if (message.size() >= 2 && static_cast<quint8>(message[0]) == msgID) {
                tags.append(static_cast<quint8>(message[1]));
            }
        }
        return tags;
    }

    // The double's answer to command, as it holds it.
    QByteArray Answer(const char* command) {
        const int size = Api().usbdouble_answer(0, command, nullptr, 0);
        QByteArray bytes(size > 0 ? size : 0, '\0');
        Api().usbdouble_answer(0, command, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }

    void SetAnswer(const char* command, const QByteArray& answer) {
        Api().usbdouble_set_answer(0, command, answer.constData(), static_cast<int>(answer.size()));
    }

    // Bulk IN reads the transport made.
    int InReads() {
        int reads = 0;
        for (const QString& call : Calls()) {
            reads += call.startsWith("libusb_bulk_transfer(") && call.contains("endpoint=0x81");
        }
        return reads;
    }

    StructDevice puDevice;
    std::unique_ptr<ClassLogCapture> poLog;
    const std::shared_ptr<QByteArray> pmbCaller = std::make_shared<QByteArray>("caller");
};
