// Entry point of Zelvo Bildschirmkopie.
#include "app/App.h"
#include "app/ModuleApp.h"
#include "config/ModuleWork.h"
#include "foundation/WindowLog.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Stands in for the main window until it is wired here: the design's client area, the
// application's menu bar and the main window's close handling.
class WindowStartPlaceholder final : public QMainWindow {
public:
    WindowStartPlaceholder() {
        setWindowTitle(QStringLiteral("Zelvo Bildschirmkopie"));
        auto* client = new QWidget(this);
        client->setMinimumSize(960, 550);
        setCentralWidget(client);
        if (QMenuBar* bar = ModuleWork::CreateMenuBar(this)) {
            setMenuBar(bar);
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        const QList<QWidget*> windows = ModuleApp::OpenWindows();
        for (qsizetype i = windows.size() - 1; i >= 0; i--) {
            if (windows[i] != this && windows[i] != ModuleApp::pwndLog.load()) {
                windows[i]->close();
            }
        }
        bool otherOpen = false;
        for (const QWidget* window : ModuleApp::OpenWindows()) {
            otherOpen = otherOpen || (window != this && window->isVisible());
        }
        if (otherOpen) {
            event->ignore();
            return;
        }
        if (ModuleWork::DeviceIsUsed(
                QString::fromUtf8(ModuleWork::puSelectedDevice.sDeviceIsUsedID()))) {
            ModuleWork::pfCloseApp = true;
            ModuleWork::AppCloseTimerStart();
            event->ignore();
            return;
        }
        if (WindowLog* log = ModuleApp::pwndLog.exchange(nullptr)) {
            log->CloseNow();
            log->deleteLater();
        }
        event->accept();
    }
};

} // namespace

int main(int argc, char** argv) {
    class App app(argc, argv);
    ModuleApp::pdelCreateMainWindow = [] { return new WindowStartPlaceholder(); };
    ModuleApp::pdelIsMainWindow = [](const QWidget* window) {
        return window->inherits("WindowStart") ||
               dynamic_cast<const WindowStartPlaceholder*>(window) != nullptr;
    };
    const int result = app.exec();
    delete ModuleApp::pwndLog.exchange(nullptr);
    return result;
}
