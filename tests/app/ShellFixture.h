// The fixture of the shell's in-process tests: the window list, a clean slate of the shell's
// globals before and after each test, and the resource file of the build.
#pragma once

#include "ShellGlobals.h"
#include "TestWindows.h"
#include "app/ClassWindowList.h"
#include "transport/ModuleWorker.h"

#include <gtest/gtest.h>

class ShellFixture : public testing::Test {
protected:
    void SetUp() override { Reset(); }

    void TearDown() override {
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        ShellGlobals::DeleteWindows();
        Reset();
    }

    static void Reset() {
        ShellGlobals::Reset();
        TestWindows::Journal().clear();
    }

    ClassWindowList poWindows;
};
