// The fixture of the shell's in-process tests: the window list, a clean slate of the shell's
// globals before and after each test, and the resource file of the build.
#pragma once

#include "TestWindows.h"
#include "app/App.h"
#include "app/ClassWindowList.h"
#include "app/ModuleApp.h"
#include "config/ModuleWork.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/WindowLog.h"
#include "transport/ModuleWorker.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

class ShellFixture : public testing::Test {
protected:
    void SetUp() override { Reset(); }

    void TearDown() override {
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->parentWidget() == nullptr) {
                windows.append(window);
            }
        }
        for (const QPointer<QWidget>& window : windows) {
            delete window.data();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Reset();
    }

    static void Reset() {
        delete ModuleApp::ptimAppClose.data();
        ModuleApp::pcCloseTimerTicks = 0;
        ModuleApp::pmxInstance.reset();
        ModuleApp::pdelCreateMainWindow = nullptr;
        ModuleApp::pdelIsMainWindow = nullptr;
        ModuleApp::pdelGetUserLanguage = nullptr;
        ModuleApp::pdelCreateWindowSCPICommand = nullptr;
        ModuleApp::pdelCreateWindowDateTime = nullptr;
        ModuleApp::pdelCreateWindowSelectDevice = nullptr;
        ModuleApp::papoApplicationMenuBars.clear();
        ModuleApp::psUserLanguage.clear();
        ModuleApp::pwndLog = nullptr;
        ModuleApp::poConfigResources.reset();
        ModuleApp::poConfigUser.reset();
        ModuleLanguage::SetResourceLookup({});
        ModuleWork::puShellCalls = {};
        ModuleWork::pfCloseApp = false;
        ModuleWork::pfCancelTransfer = false;
        ModuleWork::pfScreencopyAuto = false;
        ModuleWork::pfSelectedDevice = false;
        ModuleWork::puSelectedDevice = StructDevice();
        ModuleWork::psDeviceTitle.clear();
        App::pfExceptionEnableMenuItems = false;
        App::pfExceptionSetLanguageMenu = false;
        App::psLanguage.clear();
        TestWindows::Journal().clear();
    }

    ClassWindowList poWindows;
};
