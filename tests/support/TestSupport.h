// Helpers shared by every test program: printing Qt types and temporary folders.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);
void PrintTo(const QRect& rect, std::ostream* os);
void PrintTo(const QSize& size, std::ostream* os);

namespace TestSupport {

// Bytes from a hex text such as "01 02 fe"; blanks are ignored.
QByteArray Hex(const char* hex);

// A shared byte buffer holding bytes.
std::shared_ptr<QByteArray> Buf(const QByteArray& bytes);

// value as one big-endian 32-bit word.
QByteArray Word(quint32 value);

// The temporary folder that XDG_DATA_HOME points to for this test program.
QString DataHome();

// A loopback TCP port on which nothing listens (bound once, then closed).
qint32 ClosedPort();

// Pumps the UI thread's events until done() or timeoutMs; false on the time-out.
template <typename F> bool ProcessEventsUntil(F done, qint32 timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace TestSupport
