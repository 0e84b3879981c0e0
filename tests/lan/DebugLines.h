// Test helper for the LAN tests: the error lines that a call writes to the debug channel.
#pragma once

#include "foundation/ClassDebug.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace DebugLines {

// Runs body with the debug channel on and returns the texts of the error lines it wrote.
template <typename F> QStringList ErrorLines(F body) {
    const bool wasOn = ClassDebug::IsDebugOn();
    ClassDebug::DebugOn();
    testing::internal::CaptureStderr();
    body();
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    if (!wasOn) {
        ClassDebug::DebugOff();
    }
    static const QRegularExpression errLine(QStringLiteral("^\\d{5,}:Err: (.*)$"));
    QStringList texts;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = errLine.match(line);
        if (match.hasMatch()) {
            texts << match.captured(1);
        }
    }
    return texts;
}

} // namespace DebugLines
