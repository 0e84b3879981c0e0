// Base of the fixed wire records of ONC RPC and VXI-11: packed sequences of 32-bit words.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstring>
#include <type_traits>

// T derives from StructWire<T> and declares only quint32 (or qint32) fields, in wire order.
template <typename T> struct StructWire {
    // Reverses the byte order of every word in place.
    T& EndianSwap() {
        T& self = static_cast<T&>(*this);
        auto words = Words(self);
        for (quint32& word : words) {
            word = qbswap(word);
        }
        std::memcpy(static_cast<void*>(&self), words.data(), sizeof(T));
        return self;
    }

    // The record's bytes; littleEndian False gives the wire form, most significant byte first.
    QByteArray StringValue(bool littleEndian) const {
        const auto words = Words(static_cast<const T&>(*this));
        QByteArray bytes(static_cast<qsizetype>(sizeof(T)), '\0');
        for (size_t i = 0; i < words.size(); ++i) {
            if (littleEndian) {
                qToLittleEndian(words[i], bytes.data() + 4 * i);
            } else {
                qToBigEndian(words[i], bytes.data() + 4 * i);
            }
        }
        return bytes;
    }

    // The record read from its wire form at offset; the caller has checked that it is all there.
    static T FromStringValue(const QByteArray& bytes, qsizetype offset) {
        T record;
        std::array<quint32, sizeof(T) / 4> words{};
        if (offset >= 0 && bytes.size() - offset >= static_cast<qsizetype>(sizeof(T))) {
            for (size_t i = 0; i < words.size(); ++i) {
                words[i] = qFromBigEndian<quint32>(bytes.constData() + offset + 4 * i);
            }
        }
        std::memcpy(static_cast<void*>(&record), words.data(), sizeof(T));
        return record;
    }

private:
    static auto Words(const T& record) {
        static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>);
        static_assert(sizeof(T) % 4 == 0);
        std::array<quint32, sizeof(T) / 4> words{};
        std::memcpy(words.data(), static_cast<const void*>(&record), sizeof(T));
        return words;
    }
};
