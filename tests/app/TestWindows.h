// Stand-ins for the windows the shell finds by class: the main window and the three device
// dialogs. Each records its language calls in one journal.
#pragma once

#include "config/ModuleWorkWindows.h"
#include "config/StructDevice.h"
#include "foundation/InterfaceLanguageWindow.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QStringList>
#include <QWidget>

namespace TestWindows {

// Calls in the order they happened, as "Class.Method".
inline QStringList& Journal() {
    static QStringList journal;
    return journal;
}

} // namespace TestWindows

// A window of the program with the two language calls.
class TestWindow : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT
public:
    explicit TestWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window) {
        resize(300, 200);
        setAttribute(Qt::WA_DeleteOnClose);
    }
    void SetLanguageSurface() override { Record("SetLanguageSurface"); }
    void SetLanguageMenu() override { Record("SetLanguageMenu"); }

    StructDevice puDevice;
    QString psTitle;

private:
    void Record(const char* method) {
        TestWindows::Journal().append(QString::fromLatin1(metaObject()->className()) +
                                      QLatin1Char('.') + QLatin1String(method));
    }
};

class WindowSCPICommand : public TestWindow {
    Q_OBJECT
public:
    using TestWindow::TestWindow;
};

class WindowDateTime : public TestWindow {
    Q_OBJECT
public:
    using TestWindow::TestWindow;
};

class WindowSelectDevice : public TestWindow {
    Q_OBJECT
public:
    using TestWindow::TestWindow;
};

// The main window: refuses to close while pfRefuseClose, takes a chosen device.
class WindowStart : public QMainWindow, public InterfaceLanguageWindow {
    Q_OBJECT
public:
    WindowStart() { resize(960, 550); }
    void SetLanguageSurface() override {
        TestWindows::Journal().append("WindowStart.SetLanguageSurface");
    }
    void SetLanguageMenu() override {
        TestWindows::Journal().append("WindowStart.SetLanguageMenu");
    }
    Q_INVOKABLE void NewDeviceSelected(const StructDevice& device, bool autoSelect) {
        puDevice = device;
        pfAutoSelect = autoSelect;
        piDevicesSelected++;
    }

    bool pfRefuseClose = false;
    // A refusing close asks for the close timer again, as a main window with a busy device does.
    bool pfRestartCloseTimer = false;
    qint32 piCloseRequests = 0;
    StructDevice puDevice;
    bool pfAutoSelect = false;
    qint32 piDevicesSelected = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        piCloseRequests++;
        if (pfRefuseClose) {
            if (pfRestartCloseTimer) {
                ModuleWork::AppCloseTimerStart();
            }
            event->ignore();
            return;
        }
        event->accept();
    }
};
