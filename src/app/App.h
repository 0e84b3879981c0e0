// The application object: the platform application, its start, its menu commands, the texts and
// enabling of the application's menu bars, and the services every subsystem reaches through App().
#pragma once

#include "BuildInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <utility>

class ClassWindowList;
class MenuStart;

class App : public QApplication {
    Q_OBJECT

public:
    // The text of the missing-item guard's box, followed by the class and method name.
    static inline const QString csMenuItemNameMessage =
        QStringLiteral("Ein MenuItem-Name stimmt wahrscheinlich nicht! - Siehe: ");

    // Schedules Event_Open for the first pass of the event loop and AppClose for the quit.
    App(int& argc, char** argv);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Every event passes here; an exception that no handler caught is shown in one box.
    bool notify(QObject* receiver, QEvent* event) override;

    // The program's start: debug switches, the application's menu bar, ModuleApp::AppOpen.
    void Event_Open();
    // Runs ModuleApp::AppClose when the application quits; never refuses.
    bool Event_CancelClose();
    // The box for an exception that no code caught: its class name, two line ends, its message.
    static void Event_UnhandledException(const QString& className, const QString& message);

    // The ten application menu commands; each returns true (handled).
    static bool _mniExit_Action();
    static bool _mniFileSaveSettings_Action();
    static bool _mniHelpLog_Action();
    static bool _mniHelpInfo_Action();
    static bool _mniDeviceSCPICommand_Action();
    static bool _mniDeviceDateTime_Action();
    static bool _mniLanguageDE_Action();
    static bool _mniLanguageEN_Action();
    static bool _mniLanguageFR_Action();
    static bool _mniDeviceSelect_Action();

    // The commands bound by menu-item name, in binding order.
    using MenuHandler = std::pair<QString, std::function<bool()>>;
    static const QList<MenuHandler>& MenuHandlers();

    // Texts of every application menu bar in the current language. After a failure (a name the
    // bar lacks) one box, and the method does nothing for the rest of the run.
    static void SetLanguageMenu();
    // Enabled states of every item of bar by the program's state, in the table's order; guarded
    // like SetLanguageMenu with a flag of its own.
    static void EnableMenuItems(MenuStart* bar);
    // The language the application's menu bars received last.
    static inline QString psLanguage;
    // The two guards: set by a failure, reset by nothing but a test.
    static inline bool pfExceptionSetLanguageMenu = false;
    static inline bool pfExceptionEnableMenuItems = false;

    // The moment this program was built, in local time.
    static QDateTime BuildDate();

    // Release stage of the build: 0 development, 1 alpha, 2 beta, 3 final.
    qint32 ReleaseStage() const { return BuildInfo::ciReleaseStage; }

    // Path of the running executable.
    QString ExecutableFile() const { return QCoreApplication::applicationFilePath(); }

    // Suspends only the calling thread for at least ms milliseconds.
    void SleepCurrentThread(qint32 ms) const { QThread::msleep(ms > 0 ? ms : 0); }

    // The application's own menu bar (it has no window).
    MenuStart* MenuBar() const { return poMenuBar; }

private:
    std::unique_ptr<ClassWindowList> poWindowList;
    MenuStart* poMenuBar = nullptr;
};

// The single application object.
inline class App& App() {
    return *static_cast<class App*>(QCoreApplication::instance());
}
