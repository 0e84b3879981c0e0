// Test entry point: private data and runtime folders, then the application object, then the tests.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Sanitizer settings of every test program; the runtimes ask for them at start-up.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" ZELVO_SOURCE_DIR "/tests/lsan.supp";
}
// A test may start a program (QProcess) after its worker threads ran: the child only calls exec.
extern "C" const char* __tsan_default_options() {
    return "suppressions=" ZELVO_SOURCE_DIR
           "/tests/tsan.supp second_deadlock_stack=1 die_after_fork=0";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

int main(int argc, char** argv) {
    QTemporaryDir dataHome;
    QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
