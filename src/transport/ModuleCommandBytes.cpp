// SCPI command texts that carry raw bytes: the text form of a byte string and the bytes sent.
#include "transport/ModuleCommandBytes.h"

namespace ModuleCommandBytes {

namespace {

constexpr char16_t ciRawLast = ciRawFirst + 0x7F;

bool IsRawByte(QChar character) {
    return character.unicode() >= ciRawFirst && character.unicode() <= ciRawLast;
}

} // namespace

QString RawByteText(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<quint8>(byte);
        text.append(value < 0x80 ? QChar(value) : QChar(char16_t(ciRawFirst + (value - 0x80))));
    }
    return text;
}

QByteArray CommandBytes(const QString& command) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < command.size(); i++) {
        if (IsRawByte(command[i])) {
            bytes += QStringView(command).mid(runStart, i - runStart).toUtf8();
            bytes += static_cast<char>(0x80 + (command[i].unicode() - ciRawFirst));
            runStart = i + 1;
        }
    }
    bytes += QStringView(command).mid(runStart).toUtf8();
    return bytes;
}

} // namespace ModuleCommandBytes
