// libFuzzer entry points shared by every target: the application object, private folders, and
// the seed mode "-zelvo_seeds=<folder>" that writes the target's seed corpus and exits.
#include "FuzzSupport.h"

#include "app/App.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kSeedSwitch = "-zelvo_seeds=";

int WriteSeeds(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create the seed folder %s\n", qPrintable(folder));
        return 1;
    }
    const QList<QByteArray> seeds = FuzzSupport::Seeds();
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(i, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(seeds.at(i)) != seeds.at(i).size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    std::printf("%lld seeds written to %s\n", static_cast<long long>(seeds.size()),
                qPrintable(folder));
    return 0;
}

} // namespace

// Sanitizer settings of every target; the runtimes ask for them at start-up.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" ZELVO_SOURCE_DIR "/tests/lsan.supp";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Private data and runtime folders, as the tests have them; they live as long as the process.
    static QTemporaryDir dataHome;
    static QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = 1;
    static char* appArgv[] = {(*argv)[0], nullptr};
    static class App app(appArgc, appArgv);

    for (int i = 1; i < *argc; ++i) {
        const char* argument = (*argv)[i];
        if (std::strncmp(argument, kSeedSwitch, std::strlen(kSeedSwitch)) == 0) {
            const int result =
                WriteSeeds(QString::fromLocal8Bit(argument + std::strlen(kSeedSwitch)));
            std::fflush(stdout);
            // No teardown of Qt: the seed mode only writes files. _exit skips the destructors,
            // so the private folders go first.
            dataHome.remove();
            runtimeDir.remove();
            _exit(result);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Raw data without a copy, so a read one byte past the input is caught.
    FuzzSupport::Run(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
