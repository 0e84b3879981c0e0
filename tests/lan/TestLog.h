// Test helper for the LAN transports: the log window's lines and the debug channel's error lines.
#pragma once

#include "DebugLines.h"
#include "app/ModuleApp.h"
#include "foundation/WindowLog.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace TestLog {

// A log window installed as the program's log for the lifetime of the object. Texts() flushes the
// pending lines and returns the texts written since the last call, without number and time.
class Capture {
public:
    Capture() {
        ModuleApp::psUserLanguage = QStringLiteral("de");
        poLog = std::make_unique<WindowLog>();
        poLog->timLog()->stop();
        ModuleApp::pwndLog = poLog.get();
        Texts();
    }
    ~Capture() { ModuleApp::pwndLog = nullptr; }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    QStringList Texts() {
        poLog->WriteTimer();
        static const QRegularExpression line(QStringLiteral("^\\d{4,}\\[[^\\]]*\\] (.*)$"));
        QStringList texts;
        const QStringList lines = poLog->txtLog()->toPlainText().split(QLatin1Char('\n'));
        for (qsizetype i = piSeen; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = line.match(lines[i]);
            if (match.hasMatch()) {
                texts << match.captured(1);
            }
        }
        piSeen = lines.size();
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            piSeen--;
        }
        return texts;
    }

private:
    std::unique_ptr<WindowLog> poLog;
    qsizetype piSeen = 0;
};

// The debug error lines of body without their instance prefix "[n].".
template <typename F> QStringList DebugTexts(F body) {
    static const QRegularExpression instance(QStringLiteral("^\\[\\d+\\]\\."));
    QStringList texts;
    for (QString text : DebugLines::ErrorLines(body)) {
        texts << text.remove(instance);
    }
    return texts;
}

} // namespace TestLog
