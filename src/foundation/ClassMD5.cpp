// MD5 message digest (RFC 1321) of a byte string, raw or as upper-case hex.
#include "foundation/ClassMD5.h"

#include "foundation/ClassDebug.h"

#include <QtEndian>

#include <algorithm>
#include <bit>

namespace {

// Folds a message, 64 bytes at a time, into four 32-bit words that start at kInitialState. Calc
// checks the length and hands over to MD5_bytes, which runs Transform on the full blocks in place
// and then on a padded copy of what is left. The state is passed by reference from block to block,
// so blocks must be taken in message order. MD5_transform offers the same step for one block of a
// caller's buffer, behind a bounds check.
constexpr qint64 kBlockSize = 64;
constexpr qint64 kLengthOffset = 56;

constexpr std::array<quint32, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The sine constants, one per step.
constexpr quint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotation counts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

QByteArray ClassMD5::Calc(const QByteArray& text, bool hex) {
    if (text.size() >= ciMaxLength) {
        return QByteArray();
    }
    return MD5_bytes(text, hex);
}

QByteArray ClassMD5::MD5_bytes(const QByteArray& message, bool hex) {
    std::array<quint32, 4> state = kInitialState;
    const qint64 size = message.size();
    const qint64 fullBlocks = size / kBlockSize;
    const uchar* bytes = reinterpret_cast<const uchar*>(message.constData());
    for (qint64 block = 0; block < fullBlocks; ++block) {
        Transform(state, bytes + block * kBlockSize);
    }

    // The rest, the 0x80 byte, zeros, and the bit length in the last eight bytes.
    const qint64 rest = size - fullBlocks * kBlockSize;
    // The 0x80 byte and the eight length bytes must fit behind the rest: 55 bytes left fill one
    // block exactly (55 + 1 + 8 = 64), while 56 need a second one, so the tail is 128 bytes and
    // the length starts at 120.
    const qint64 tailSize = rest < kLengthOffset ? kBlockSize : 2 * kBlockSize;
    QByteArray tail(tailSize, '\0');
    std::copy(bytes + fullBlocks * kBlockSize, bytes + size, tail.begin());
    tail[rest] = static_cast<char>(0x80);
    qToLittleEndian<quint64>(static_cast<quint64>(size) * 8,
                             tail.data() + tailSize - (kBlockSize - kLengthOffset));
    for (qint64 offset = 0; offset < tailSize; offset += kBlockSize) {
        Transform(state, reinterpret_cast<const uchar*>(tail.constData()) + offset);
    }

    QByteArray digest(16, '\0');
    for (int i = 0; i < 4; ++i) {
        qToLittleEndian<quint32>(state[i], digest.data() + 4 * i);
    }
    return hex ? digest.toHex().toUpper() : digest;
}

void ClassMD5::MD5_transform(std::array<quint32, 4>& state, const QByteArray& buffer,
                             qint64 offset) {
    // Subtracting on the buffer's side keeps a huge offset from overflowing; a buffer under 64
    // bytes makes the bound negative, so every offset is refused.
    if (offset < 0 || offset > buffer.size() - kBlockSize) {
        ClassDebug::DebugOut(
            QStringLiteral("ClassMD5.MD5_transform: Der Block liegt nicht im Puffer."),
            EnumDebug::Err, 0);
        return;
    }
    Transform(state, reinterpret_cast<const uchar*>(buffer.constData()) + offset);
}

void ClassMD5::Transform(std::array<quint32, 4>& state, const uchar* block) {
    quint32 words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = qFromLittleEndian<quint32>(block + 4 * i);
    }
    quint32 a = state[0];
    quint32 b = state[1];
    quint32 c = state[2];
    quint32 d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        quint32 mix = 0;
        int word = 0;
        switch (round) {
        case 0:
            mix = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            mix = (d & b) | (~d & c);
            // Each round reads all 16 words once in its own order: here steps 16, 17 and 18 take
            // words 1, 6 and 11.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            mix = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            mix = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        // Needs the old a, so it comes before the four variables move on; unsigned wrap-around
        // gives the addition modulo 2^32 that MD5 requires.
        const quint32 sum = a + mix + kSine[step] + words[word];
        a = d;
        d = c;
        c = b;
        b = b + std::rotl(sum, kShift[round][step % 4]);
    }
    // The block's result is added to the incoming state, not put in its place, which chains each
    // block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
