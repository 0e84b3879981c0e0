// Test helper: a log window set as the program's log for the life of the object, read as texts;
// the one log capture of every test program.
#pragma once

#include "foundation/ModuleApp.h"
#include "foundation/WindowLog.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <memory>

class ClassLogCapture {
public:
    ClassLogCapture() : poLog(std::make_unique<WindowLog>()) {
        poLog->timLog()->stop();
        Clear();
        ModuleApp::pwndLog = poLog.get();
    }
    ~ClassLogCapture() { ModuleApp::pwndLog = nullptr; }
    ClassLogCapture(const ClassLogCapture&) = delete;
    ClassLogCapture& operator=(const ClassLogCapture&) = delete;

    // The texts of the lines written so far, without number and time (UI thread).
    QStringList Texts() {
        poLog->WriteTimer();
        static const QRegularExpression numbered(QStringLiteral("^\\d{4,}\\[[^\\]]*\\] (.*)$"));
        QStringList texts;
        for (const QString& line : poLog->txtLog()->toPlainText().split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = numbered.match(line);
            if (match.hasMatch()) {
                texts << match.captured(1);
            }
        }
        return texts;
    }

    // The texts of the lines written since the last call, which are then forgotten (UI thread).
    QStringList TakeTexts() {
        const QStringList texts = Texts();
        Clear();
        return texts;
    }

    // Forgets the lines written so far (UI thread).
    void Clear() {
        poLog->WriteTimer();
        poLog->txtLog()->clear();
    }

    // An error line as the log window writes it.
    static QString ErrorText(const QString& text) { return QStringLiteral("Fehler - ") + text; }

private:
    std::unique_ptr<WindowLog> poLog;
};
