// Entry point of the benchmark program: the application object on the offscreen platform, then
// the registered benchmarks that the command line selects, in the format it asks for.
#include "ClassMemcpyRatioReporter.h"

#include "app/App.h"
#include "app/ModuleApp.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    }
    class App app(argc, argv);
    ClassMemcpyRatioReporter display;
    benchmark::RunSpecifiedBenchmarks(&display);
    benchmark::Shutdown();
    // As at the program's quit: the single-instance lock goes while its folder still exists.
    ModuleApp::AppClose();
    return 0;
}
