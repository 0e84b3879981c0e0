// ModuleApp's window factories: the program's own windows behind the launchers' calls.
#include "app/ModuleApp.h"
#include "console/WindowSCPICommand.h"
#include "datetime/WindowDateTime.h"
#include "main/WindowStart.h"
#include "select/WindowSelectDevice.h"

namespace ModuleApp {

// Connects the launchers to the concrete window classes, so that the launchers need no include of
// them. ShowDialogSCPICommand, ShowDialogDateTime and ShowDialogSelectDevice log an error and open
// nothing while their factory is empty, so this has to run before the first of them is called.
void RegisterWindows() {
    pdelCreateMainWindow = [] { return new WindowStart(); };
    pdelCreateWindowSCPICommand = [](QWidget* parent, const StructDevice& device,
                                     const QString& title) -> QWidget* {
        return new WindowSCPICommand(device, title, parent);
    };
    pdelCreateWindowDateTime = [](QWidget* parent, const StructDevice& device,
                                  const QString& title) -> QWidget* {
        return new WindowDateTime(device, title, parent);
    };
    pdelCreateWindowSelectDevice = [](QWidget* parent,
                                      const ModuleWork::NewDeviceSelected& callback,
                                      const StructDevice& device) -> QWidget* {
        // This class gets its inputs in a second step; Constructor has to run before the dialog is
        // handed out to be shown.
        auto* dialog = new WindowSelectDevice(parent);
        dialog->Constructor(callback, device);
        return dialog;
    };
}

} // namespace ModuleApp
