// Entry point of Zelvo Bildschirmkopie: the windows the shell opens, then the event loop.
#include "app/App.h"
#include "app/ModuleApp.h"
#include "console/WindowSCPICommand.h"
#include "datetime/WindowDateTime.h"
#include "foundation/WindowLog.h"
#include "main/WindowStart.h"
#include "select/WindowSelectDevice.h"

int main(int argc, char** argv) {
    class App app(argc, argv);
    ModuleApp::QuitOnSignals();
    ModuleApp::pdelCreateMainWindow = [] { return new WindowStart(); };
    ModuleApp::pdelCreateWindowSCPICommand = [](QWidget* parent, const StructDevice& device,
                                                const QString& title) -> QWidget* {
        return new WindowSCPICommand(device, title, parent);
    };
    ModuleApp::pdelCreateWindowDateTime = [](QWidget* parent, const StructDevice& device,
                                             const QString& title) -> QWidget* {
        return new WindowDateTime(device, title, parent);
    };
    ModuleApp::pdelCreateWindowSelectDevice = [](QWidget* parent,
                                                 const ModuleWork::NewDeviceSelected& callback,
                                                 const StructDevice& device) -> QWidget* {
        auto* dialog = new WindowSelectDevice(parent);
        dialog->Constructor(callback, device);
        return dialog;
    };
    const int result = app.exec();
    delete ModuleApp::pwndLog.exchange(nullptr);
    return result;
}
