// The console's answer texts: the size line with the bounded hex dump, the byte label, the time.
#include "console/ModuleSCPIAnswer.h"

#include "foundation/ModuleMemory.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"

#include <QLocale>

#include <cstdlib>

namespace ModuleSCPIAnswer {

namespace {

// Builds the texts the console shows and logs after a transfer, with functions that keep no state
// between calls. FormatAnswer joins translated headings with hex dumps of the answer's start and,
// for a long answer, its end. FormatMask formats the numbers of both the byte label and the time
// line in the C locale, so the decimal point stays the same whatever the system language is.
const QString csLineEnd = QStringLiteral("\n");

} // namespace

QString ReplaceFirst(const QString& text, const QString& value) {
    QString replaced = text;
    ModuleString::ReplaceFirst(replaced, csPlaceholder, value);
    return replaced;
}

QString FormatAnswer(const QByteArray& data, const StructAnswerTexts& texts) {
    const qint64 size = data.size();
    QString text = ReplaceFirst(texts.psReceivedBytes, QString::number(size)) + csLineEnd;
    if (size > ciFirstBytes) {
        text += ReplaceFirst(texts.psReceivedFirstBytes, QString::number(ciFirstBytes)) + csLineEnd;
    }
    text += ModuleMemory::FormatMemoryBlock(data, ciFirstBytes, ciBytesPerRow, 0, true) + csLineEnd;
    if (size > ciFirstBytes) {
        text += csLineEnd + ReplaceFirst(texts.psReceivedLastBytes, QString::number(ciLastBytes)) +
                csLineEnd;
        // The second dump starts 16 bytes before the end: an answer of 300 bytes is dumped from
        // offset 284. Between 257 and 271 bytes the two dumps overlap.
        text += ModuleMemory::FormatMemoryBlock(data, 0, ciBytesPerRow,
                                                static_cast<qint32>(size - ciLastBytes), true) +
                csLineEnd;
    }
    return text;
}

QString FormatMask(double value, const QString& mask) {
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    const qint32 decimals = point < 0 ? 0 : static_cast<qint32>(mask.size() - point - 1);
    QLocale locale = QLocale::c();
    // The C locale omits group separators by default, so DefaultNumberOptions turns grouping on.
    // With "#,##0.0" the value 1234.56 becomes 1,234.6.
    locale.setNumberOptions(mask.left(point < 0 ? mask.size() : point).contains(QLatin1Char(','))
                                ? QLocale::DefaultNumberOptions
                                : QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QString ReceivedBytesLabel(qint32 count, const StructByteLabelTexts& texts) {
    if (count < 1) {
        return QString();
    }
    if (count < ciKByte) {
        return QString::number(count) + QLatin1Char(' ') + texts.psByte;
    }
    if (count < ciMByte) {
        // Whole kBytes, rounded down: 2047 bytes give 1. The MByte value below keeps a fraction:
        // 1572864 bytes give 1.5 with one decimal.
        return QString::number(count / ciKByte) + QLatin1Char(' ') + texts.psKByte;
    }
    return FormatMask(static_cast<double>(count) / ciMByte, texts.psFormat) + QLatin1Char(' ') +
           texts.psMByte;
}

QString ReceivedTimeLine(qint64 ticks, qint64 microseconds) {
    const double seconds = static_cast<double>(std::llabs(ticks)) / ModuleNumber::ciTicksPerSecond;
    const double milliseconds = static_cast<double>(std::llabs(microseconds)) / 1000.0;
    return QStringLiteral("Die Daten wurden in ") + FormatMask(seconds, QStringLiteral("0.0")) +
           QStringLiteral(" Sekunden empfangen (") +
           FormatMask(milliseconds, QStringLiteral("0.00")) + QStringLiteral(" ms).");
}

} // namespace ModuleSCPIAnswer
