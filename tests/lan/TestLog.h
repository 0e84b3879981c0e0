// Test helper for the LAN transports: the debug channel's error lines without instance prefix.
#pragma once

#include "DebugCapture.h"

#include <QRegularExpression>
#include <QStringList>

namespace TestLog {

// The debug error lines of body without their instance prefix "[n].".
template <typename F> QStringList DebugTexts(F body) {
    static const QRegularExpression instance(QStringLiteral("^\\[\\d+\\]\\."));
    QStringList texts;
    for (QString text : TestSupport::DebugErrorLines(body)) {
        texts << text.remove(instance);
    }
    return texts;
}

} // namespace TestLog
