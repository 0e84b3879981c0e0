// Test fixture of the console: a real user INI in the test's data folder, a log window whose
// lines the test reads, scripted dialogs, and the console opened for a device.
#pragma once

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleConfig.h"
#include "config/ModuleWork.h"
#include "console/WindowSCPICommand.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/WindowLog.h"
#include "transport/ModuleWorker.h"

#include "FakeDialog.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        QDir(TestSupport::DataHome() + "/Zelvo").removeRecursively();
        QFile::remove(TestSupport::DataHome() + "/Zelvo");
        ModuleApp::psUserLanguage = QStringLiteral("de");
        poLog = std::make_unique<WindowLog>();
        poLog->timLog()->stop();
        ModuleApp::pwndLog = poLog.get();
        LogLines();
    }

    void TearDown() override {
        delete pwndConsole.data();
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
        ModuleWork::pfCancelTransfer = false;
        ModuleWork::pfCloseApp = false;
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleApp::pwndLog = nullptr;
        poLog.reset();
        ModuleApp::poConfigUser.reset();
        ModuleApp::poConfigResources.reset();
        ModuleLanguage::SetResourceLookup({});
        ModuleApp::psUserLanguage = QStringLiteral("de");
    }

    static QString UserFolder() { return ModuleConfig::UserConfigFolderPath(); }
    static QString UserFile() { return UserFolder() + "/config.ini"; }

    static void WriteUserFile(const QByteArray& content) {
        QDir().mkpath(UserFolder());
        QFile file(UserFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Both configuration files as at start-up, the user file as it is on disk now.
    static void ReadConfig() { ModuleApp::ReadConfigFile(); }

    WindowSCPICommand* Open(const StructDevice& device = StructDevice(),
                            const QString& title = QStringLiteral(" - ZDS2102X (LAN)")) {
        pwndConsole = new WindowSCPICommand(device, title);
        return pwndConsole;
    }

    // The texts of the log lines written since the last call.
    QStringList LogLines() {
        poLog->WriteTimer();
        QStringList texts;
        for (const QString& line : poLog->txtLog()->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            if (line.contains("] ")) {
                texts.append(line.section("] ", 1));
            } else if (!texts.isEmpty()) {
                texts.last() += '\n' + line; // a line of a multi-line entry
            }
        }
        poLog->Clear();
        return texts;
    }

    static QString Separator() { return QString(60, QLatin1Char('-')); }

    std::unique_ptr<WindowLog> poLog;
    FakeDialog poDialog;
    QPointer<WindowSCPICommand> pwndConsole;
};
