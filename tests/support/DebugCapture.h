// Test helper: the lines that a piece of code writes to the debug channel.
#pragma once

#include "foundation/ClassDebug.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace TestSupport {

// Runs body with the debug channel on and returns everything it wrote; the switch is restored.
template <typename F> QString DebugText(F body) {
    const bool wasOn = ClassDebug::IsDebugOn();
    ClassDebug::DebugOn();
    testing::internal::CaptureStderr();
    body();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    if (!wasOn) {
        ClassDebug::DebugOff();
    }
    return out;
}

// The debug lines of body without their running number ("Err: text").
template <typename F> QStringList DebugLines(F body) {
    QStringList lines;
    for (const QString& line : DebugText(body).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines << line.section(QLatin1Char(':'), 1);
    }
    return lines;
}

// The texts of the error lines of body, without number and kind.
template <typename F> QStringList DebugErrorLines(F body) {
    static const QRegularExpression errLine(QStringLiteral("^\\d{5,}:Err: (.*)$"));
    QStringList texts;
    for (const QString& line : DebugText(body).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = errLine.match(line);
        if (match.hasMatch()) {
            texts << match.captured(1);
        }
    }
    return texts;
}

// The texts of the error lines of body, also without their instance prefix "[n].".
template <typename F> QStringList DebugErrorLinesWithoutInstance(F body) {
    static const QRegularExpression instance(QStringLiteral("^\\[\\d+\\]\\."));
    QStringList texts;
    for (QString text : DebugErrorLines(body)) {
        texts << text.remove(instance);
    }
    return texts;
}

} // namespace TestSupport
