// Entry point of Zelvo Bildschirmkopie.
#include "app/App.h"
#include "app/ModuleApp.h"
#include "foundation/ClassDebug.h"
#include "foundation/WindowLog.h"

#include <QTimer>

int main(int argc, char** argv) {
    class App app(argc, argv);
    QTimer::singleShot(0, &app, [&app] {
        // The switches may stand anywhere in the command line, even inside a longer word.
        const QString commandLine = app.arguments().join(QLatin1Char(' '));
        ClassDebug debug(commandLine.contains(QStringLiteral("/DebugOut")),
                         commandLine.contains(QStringLiteral("/DebugHigh")));
        ClassDebug::DebugOut(QStringLiteral("App.Event_Open: Zelvo Bildschirmkopie gestartet."),
                             EnumDebug::Inf, 0);
        ModuleApp::ReadConfigFile();
        // Until the main window exists, the log window is shown so that the run can be watched;
        // closing it, the only window, ends the program.
        auto* log = new WindowLog();
        ModuleApp::pwndLog = log;
        log->show();
    });
    const int result = app.exec();
    delete ModuleApp::pwndLog.load();
    return result;
}
