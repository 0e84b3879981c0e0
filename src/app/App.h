// The application object: the platform application and the services every subsystem reaches through
// App().
#pragma once

#include "BuildInfo.h"

#include <QApplication>
#include <QString>
#include <QThread>

class App : public QApplication {
public:
    App(int& argc, char** argv) : QApplication(argc, argv) {}

    // Release stage of the build: 0 development, 1 alpha, 2 beta, 3 final.
    qint32 ReleaseStage() const { return BuildInfo::ciReleaseStage; }

    // Path of the running executable.
    QString ExecutableFile() const { return QCoreApplication::applicationFilePath(); }

    // Suspends only the calling thread for at least ms milliseconds.
    void SleepCurrentThread(qint32 ms) const { QThread::msleep(ms > 0 ? ms : 0); }
};

// The single application object.
inline class App& App() {
    return *static_cast<class App*>(QCoreApplication::instance());
}
