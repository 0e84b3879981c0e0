// Record marking of ONC RPC over TCP: the pure steps that join a reply record's fragments.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace ModuleRPC {

// Bytes of one fragment's record mark.
inline constexpr qint32 kRPCRecordMarkSize = 4;

// What a step made of the bytes it was given.
enum class EnumRecordStep : qint32 {
    More,         // the record lacks more bytes
    FragmentDone, // a fragment other than the last is complete; the next one begins
    Complete,     // the last fragment is complete: the record is whole
    TooLarge,     // the marks announce more bytes than the bound allows
};

// The state of one reply record being read. The joined record is laid out as the caller keeps it:
// kRPCRecordMarkSize bytes for the mark that RecordFinish writes, then the data of every fragment.
struct StructRecordRead {
    std::array<char, kRPCRecordMarkSize> acMark{};
    qint32 iMarkHeld = 0;
    // Data length of the current fragment once its mark is complete, -1 before.
    qint64 iFragmentLength = -1;
    qint64 iFragmentHeld = 0;
    bool fLastFragment = false;
    qint32 iFragments = 0;
    // Bytes of the record announced so far, marks included.
    qint64 iRecordSize = 0;
};

// True while the next bytes belong to a fragment's mark, False while they are fragment data.
bool RecordInMark(const StructRecordRead& state);
// Bytes the current mark or fragment data still lacks; never past the end of the record.
qint64 RecordBytesWanted(const StructRecordRead& state);
// Takes count bytes (at most RecordBytesWanted) of the current mark. A complete mark whose length
// carries the record past recordMax gives TooLarge; an empty fragment is done at once.
EnumRecordStep RecordTakeMark(StructRecordRead& state, const char* bytes, qint64 count,
                              qint64 recordMax);
// Counts count bytes (at most RecordBytesWanted) of fragment data that the caller has stored.
EnumRecordStep RecordTakeData(StructRecordRead& state, qint64 count);
// Writes the mark of the joined record, (size - 4) with the last-fragment bit, at its start.
void RecordFinish(QByteArray& record);
// Feeds input through the steps, appending fragment data to record (which starts with the room for
// its mark); stops at the end of the record or at a refusal. Returns the bytes used of input and
// the last step in step (More when input ran out first).
qint64 RecordFeed(StructRecordRead& state, QByteArray& record, QByteArrayView input,
                  qint64 recordMax, EnumRecordStep& step);

// The capacity a buffer of capacity needs to hold needed bytes: unchanged when it fits, else grown
// by step at least (or to needed), never beyond bound. needed is at most bound.
qint64 GrownCapacity(qint64 capacity, qint64 needed, qint64 step, qint64 bound);

} // namespace ModuleRPC
