// Benchmarks of the console's stored command list at 1,000, 3,000 and 10,000 rows in a user INI:
// opening the console (the rows read into its list) and saving the list, each against a memcpy of
// the file's bytes.
#include "BenchSupport.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleConfig.h"
#include "console/ClassSCPICommandList.h"
#include "console/WindowSCPICommand.h"
#include "foundation/ModuleApp.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// A user INI of rows stored commands, their section between two others, in a data folder of its
// own for the life of the object; ModuleApp reads it as at start-up.
class ClassUserFile {
public:
    explicit ClassUserFile(qint32 rows) : pbaOldDataHome(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", pdirData.path().toUtf8());
        QByteArray content = "[Screencopy]\nScale=2\n\n[SCPI_Command]\n";
        for (qint32 row = 0; row < rows; row++) {
            content += ModuleSCPICommand::KeyOf(ModuleSCPICommand::ciKeyNumberLow + row).toUtf8() +
                       "=[Command " + QByteArray::number(row) + "]:MEAS:VOLT? CH" +
                       QByteArray::number(row % 4 + 1) + "\n";
        }
        content += "\n[Log]\nAutoSave=0\n";
        pbaContent = content;
        Restore();
    }
    ~ClassUserFile() {
        ModuleApp::poConfigUser.reset();
        ModuleApp::poConfigResources.reset();
        qputenv("XDG_DATA_HOME", pbaOldDataHome);
    }
    ClassUserFile(const ClassUserFile&) = delete;
    ClassUserFile& operator=(const ClassUserFile&) = delete;

    // The file as first written, read into ModuleApp.
    bool Restore() {
        const QString folder = ModuleConfig::UserConfigFolderPath();
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + ModuleConfig::csConfigFileName);
        const bool written =
            file.open(QIODevice::WriteOnly) && file.write(pbaContent) == pbaContent.size();
        file.close();
        ModuleApp::ReadConfigFile();
        return written;
    }

    qint64 Bytes() const { return pbaContent.size(); }

private:
    QTemporaryDir pdirData;
    const QByteArray pbaOldDataHome;
    QByteArray pbaContent;
};

// The console opened for a device: the rows read from the user INI and shown in its list.
void BM_ConsoleOpen(benchmark::State& state) {
    const qint32 rows = static_cast<qint32>(state.range(0));
    ClassUserFile user(rows);
    for (auto _ : state) {
        WindowSCPICommand window(StructDevice{}, QString());
        if (window.lstCommands()->count() != rows) {
            state.SkipWithError("the console does not show every row");
            break;
        }
    }
    BenchSupport::ReportAgainstMemcpy(state, user.Bytes(), BenchSupport::EnumBytes::NotMoved);
}

// The list saved after one row was added: the user INI read again, changed and written.
void BM_ConsoleSave(benchmark::State& state) {
    const qint32 rows = static_cast<qint32>(state.range(0));
    ClassUserFile user(rows);
    QRandomGenerator random(20170209);
    for (auto _ : state) {
        state.PauseTiming();
        ClassSCPICommandList list;
        bool ready = user.Restore();
        list.Fill(*ModuleApp::poConfigUser);
        qint32 index = -1;
        ModuleSCPICommand::EnumStoredValue refusal;
        ready = ready && list.Add(QStringLiteral("Added"), QStringLiteral("*CLS"), index,
                                  refusal) == ClassSCPICommandList::EnumAdd::Added;
        state.ResumeTiming();
        if (!ready || !list.Save(*ModuleApp::poConfigUser, random)) {
            state.SkipWithError("the list could not be saved");
            break;
        }
    }
    BenchSupport::ReportAgainstMemcpy(state, user.Bytes());
}

} // namespace

BENCHMARK(BM_ConsoleOpen)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleSave)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
