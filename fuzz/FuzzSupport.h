// Shared frame of the fuzz targets: each target defines its seeds and its run over one input.
#pragma once

#include <QByteArray>
#include <QList>

namespace FuzzSupport {

// Valid inputs built by the project's own builders; written as the target's seed corpus.
QList<QByteArray> Seeds();

// Feeds one input to the parsers of the target. data stays valid only during the call.
void Run(const QByteArray& data);

// Reads a little-endian value of T at offset of data, advancing offset; 0 past the end.
template <typename T> T Take(const QByteArray& data, qsizetype& offset) {
    T value = 0;
    for (qsizetype i = 0; i < static_cast<qsizetype>(sizeof(T)); ++i, ++offset) {
        if (offset < data.size()) {
            value = static_cast<T>(
                value | (static_cast<T>(static_cast<uchar>(data.at(offset))) << (8 * i)));
        }
    }
    return value;
}

} // namespace FuzzSupport
