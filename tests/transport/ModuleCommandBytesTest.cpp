// Tests of the raw-byte command texts: every byte value survives the way to the wire.
#include "transport/ModuleCommandBytes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::Hex;

TEST(ModuleCommandBytesTest, EveryByteValueRoundTrips) {
    QByteArray all;
    for (int value = 0; value < 256; value++) {
        all.append(static_cast<char>(value));
    }
    EXPECT_EQ(ModuleCommandBytes::CommandBytes(ModuleCommandBytes::RawByteText(all)), all);
}

TEST(ModuleCommandBytesTest, GoldenTextsAndBytes) {
    struct Case {
        QString psText;
        QByteArray pbBytes;
    };
    const Case cases[] = {
        {QStringLiteral("*IDN?"), QByteArray("*IDN?")},
        {QString(), QByteArray()},
        {ModuleCommandBytes::RawByteText(Hex("00 7f 80 ff")), Hex("00 7f 80 ff")},
        // Text outside the raw range goes out as UTF-8 around the raw bytes.
        {QStringLiteral("\u00e4") + QChar(char16_t(0xF780)) + QStringLiteral("x\u20ac"),
         Hex("c3 a4 80 78 e2 82 ac")},
        {QString(QChar(char16_t(0xF7FF))) + QChar(char16_t(0xF800)), Hex("ff ef a0 80")},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(ModuleCommandBytes::CommandBytes(item.psText), item.pbBytes);
    }
    EXPECT_EQ(ModuleCommandBytes::RawByteText(Hex("41 80")),
              QStringLiteral("A") + QChar(char16_t(0xF780)));
}

} // namespace
