// MD5 message digest (RFC 1321) of a byte string, raw or as upper-case hex.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

class ClassMD5 {
public:
    ClassMD5() = delete;

    // Messages of this many bytes or more are refused by Calc.
    static constexpr qint64 ciMaxLength = qint64(1) << 28;

    // The digest of text's bytes: 16 raw bytes, or with hex its 32 upper-case hex digits.
    // A text of ciMaxLength bytes or more gives an empty result.
    static QByteArray Calc(const QByteArray& text, bool hex);

    // The digest of message: block loop, padding and length, output as Calc.
    static QByteArray MD5_bytes(const QByteArray& message, bool hex);

    // Compresses the 64-byte block of buffer at offset into state. A block that does not lie
    // inside buffer leaves state as it is and writes a debug line.
    static void MD5_transform(std::array<quint32, 4>& state, const QByteArray& buffer,
                              qint64 offset);

private:
    static void Transform(std::array<quint32, 4>& state, const uchar* block);
};
