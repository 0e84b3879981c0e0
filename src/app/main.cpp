// Entry point of Zelvo Bildschirmkopie: the windows the shell opens, then the event loop.
#include "app/App.h"
#include "app/ModuleApp.h"
#include "foundation/WindowLog.h"

int main(int argc, char** argv) {
    class App app(argc, argv);
    ModuleApp::QuitOnSignals();
    ModuleApp::RegisterWindows();
    const int result = app.exec();
    delete ModuleApp::pwndLog.exchange(nullptr);
    return result;
}
