// Tests of the MD5 digest against RFC 1321 and against Qt's implementation.
#include "foundation/ClassMD5.h"

#include "DebugCapture.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Compares ClassMD5::Calc with published digests and with Qt's hash of the same bytes, both as 16
// raw bytes and as 32 uppercase hex digits. Reference supplies the expected value and RandomBytes
// the input, from fixed seeds, so a failure repeats with the same bytes. Further tests cover
// refused input, the block bounds of MD5_transform and several threads calling Calc at once.
QByteArray Reference(const QByteArray& message) {
    return QCryptographicHash::hash(message, QCryptographicHash::Md5);
}

QByteArray RandomBytes(QRandomGenerator& random, qint32 size) {
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

TEST(ClassMD5Test, Rfc1321Vectors) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassMD5::Calc(c.message, true), c.digest) << c.message;
        EXPECT_EQ(ClassMD5::Calc(c.message, false), QByteArray::fromHex(c.digest)) << c.message;
    }
}

TEST(ClassMD5Test, PaddingBoundariesAndEveryLengthTo200MatchQt) {
    QRandomGenerator random(20261221);
    for (qint32 size = 0; size <= 200; ++size) {
        const QByteArray message = RandomBytes(random, size);
        ASSERT_EQ(ClassMD5::Calc(message, false), Reference(message)) << size << " bytes";
    }
    // MD5 appends one marker byte and an 8-byte length, then fills up to 64-byte blocks. 55 + 9 =
    // 64 still fits one block, while 56 needs a second; 119 and 120 are the same step one block
    // later.
    for (const qint32 size : {55, 56, 63, 64, 65, 119, 120, 127, 128, 129}) {
        const QByteArray message(size, 'a');
        EXPECT_EQ(ClassMD5::Calc(message, true), Reference(message).toHex().toUpper()) << size;
    }
}

TEST(ClassMD5Test, HighBytesAreDigestedAsHeld) {
    // The length is given because the fourth byte is zero: read as a C string, the message would
    // end after three bytes. The comparison with that three-byte prefix below would notice such a
    // cut.
    const QByteArray message("\xff\xfe\x80\x00\xc3\xa4", 6);
    EXPECT_EQ(ClassMD5::Calc(message, false), Reference(message));
    EXPECT_NE(ClassMD5::Calc(message, false), ClassMD5::Calc(QByteArray("\xff\xfe\x80", 3), false));
}

TEST(ClassMD5Test, OutputForms) {
    // Find a message whose digest holds a zero byte, so the raw form must keep it.
    QByteArray message;
    // The empty message already ends the search: its digest D41D8CD98F00B204... has 00 as its
    // sixth byte, so no number is tried.
    for (qint32 i = 0; !Reference(message).contains('\0'); ++i) {
        message = QByteArray::number(i);
    }
    const QByteArray raw = ClassMD5::Calc(message, false);
    EXPECT_EQ(raw.size(), 16);
    EXPECT_EQ(raw, Reference(message));

    const QByteArray hex = ClassMD5::Calc(message, true);
    EXPECT_EQ(hex.size(), 32);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(QByteArray::fromHex(hex), raw);
}

TEST(ClassMD5Test, TooLongMessageGivesEmptyResult) {
    // A message of exactly ciMaxLength bytes is already refused. The empty result cannot be
    // mistaken for a digest, which has 16 or 32 bytes.
    const QByteArray huge(ClassMD5::ciMaxLength, 'x');
    EXPECT_TRUE(ClassMD5::Calc(huge, false).isEmpty());
    EXPECT_TRUE(ClassMD5::Calc(huge, true).isEmpty());
}

TEST(ClassMD5Test, TransformOutsideBufferLeavesState) {
    const std::array<quint32, 4> initial = {1, 2, 3, 4};
    const QByteArray buffer(100, 'b');
    // A block has 64 bytes, so in a buffer of 100 the last offset that fits is 36. Offset 37 would
    // read up to byte 101, one too many.
    for (const qint64 offset : {qint64(-1), qint64(37), qint64(100)}) {
        std::array<quint32, 4> state = initial;
        const QString err =
            TestSupport::DebugText([&] { ClassMD5::MD5_transform(state, buffer, offset); });
        EXPECT_EQ(state, initial) << offset;
        EXPECT_TRUE(err.contains("Err: ClassMD5.MD5_transform: Der Block liegt nicht im Puffer."))
            << err.toStdString();
    }
    std::array<quint32, 4> state = initial;
    ClassMD5::MD5_transform(state, buffer, 36);
    EXPECT_NE(state, initial);
}

TEST(ClassMD5Test, ThreadedDigestsAreIndependent) {
    QRandomGenerator random(7);
    std::vector<QByteArray> messages;
    for (qint32 i = 0; i < 8; ++i) {
        messages.push_back(RandomBytes(random, 100 + 37 * i));
    }
    std::vector<QByteArray> expected;
    for (const QByteArray& message : messages) {
        expected.push_back(Reference(message));
    }
    // Each thread adds to its own element, so no lock is needed; the test thread reads the counts
    // after the joins.
    std::vector<int> mismatches(messages.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < messages.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                mismatches[t] += ClassMD5::Calc(messages[t], false) != expected[t];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < messages.size(); ++t) {
        EXPECT_EQ(mismatches[t], 0) << t;
    }
}

} // namespace
