// Record marking of ONC RPC over TCP: the pure steps that join a reply record's fragments.
#include "lan/ModuleRPCRecord.h"

#include "lan/ModuleRPC.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace ModuleRPC {

namespace {

// The end of a complete fragment: the record is whole, or the next fragment's mark follows.
EnumRecordStep EndFragment(StructRecordRead& state) {
    // Counted for empty fragments too, since RecordTakeMark also ends those here.
    state.iFragments++;
    if (state.fLastFragment) {
        // The state is left as it stands at the end of a record, so the next record needs a fresh
        // StructRecordRead.
        return EnumRecordStep::Complete;
    }
    state.iMarkHeld = 0;
    // -1 makes RecordInMark true again. iRecordSize is kept on purpose, because it adds up over
    // all fragments of the record.
    state.iFragmentLength = -1;
    state.iFragmentHeld = 0;
    return EnumRecordStep::FragmentDone;
}

} // namespace

bool RecordInMark(const StructRecordRead& state) {
    return state.iFragmentLength < 0;
}

qint64 RecordBytesWanted(const StructRecordRead& state) {
    return RecordInMark(state) ? kRPCRecordMarkSize - state.iMarkHeld
                               : state.iFragmentLength - state.iFragmentHeld;
}

EnumRecordStep RecordTakeMark(StructRecordRead& state, const char* bytes, qint64 count,
                              qint64 recordMax) {
    std::memcpy(state.acMark.data() + state.iMarkHeld, bytes, static_cast<size_t>(count));
    state.iMarkHeld += static_cast<qint32>(count);
    if (state.iMarkHeld < kRPCRecordMarkSize) {
        return EnumRecordStep::More;
    }
    const quint32 mark = qFromBigEndian<quint32>(state.acMark.data());
    // A mark of 0x80000010 splits into the last-fragment flag and a length of 16.
    state.fLastFragment = CheckFlag(mark, kRPCLastFragment);
    state.iFragmentLength = ClearFlag(mark, kRPCLastFragment);
    state.iFragmentHeld = 0;
    // The announced length counts before its data arrives, so an oversized record is refused
    // early: with recordMax 100, fragments of 60 and 40 bytes reach 64, then 108, and give
    // TooLarge.
    state.iRecordSize += kRPCRecordMarkSize + state.iFragmentLength;
    if (state.iRecordSize > recordMax) {
        return EnumRecordStep::TooLarge;
    }
    // An empty fragment has to end here, as no data byte will follow to end it.
    return state.iFragmentLength == 0 ? EndFragment(state) : EnumRecordStep::More;
}

EnumRecordStep RecordTakeData(StructRecordRead& state, qint64 count) {
    state.iFragmentHeld += count;
    return state.iFragmentHeld < state.iFragmentLength ? EnumRecordStep::More : EndFragment(state);
}

void RecordFinish(QByteArray& record) {
    qToBigEndian<quint32>(
        SetFlag(static_cast<quint32>(record.size() - kRPCRecordMarkSize), kRPCLastFragment),
        record.data());
}

qint64 RecordFeed(StructRecordRead& state, QByteArray& record, QByteArrayView input,
                  qint64 recordMax, EnumRecordStep& step) {
    qint64 used = 0;
    step = EnumRecordStep::More;
    while (used < input.size()) {
        // The count stays within one mark or one fragment, as both steps require.
        const qint64 count = std::min(RecordBytesWanted(state), input.size() - used);
        if (RecordInMark(state)) {
            step = RecordTakeMark(state, input.data() + used, count, recordMax);
        } else {
            record.append(input.data() + used, count);
            step = RecordTakeData(state, count);
        }
        used += count;
        if (step == EnumRecordStep::Complete || step == EnumRecordStep::TooLarge) {
            break;
        }
    }
    return used;
}

qint64 GrownCapacity(qint64 capacity, qint64 needed, qint64 step, qint64 bound) {
    if (needed <= capacity) {
        return capacity;
    }
    // With capacity 1000, needed 1001, step 500 and bound 1200, the growth to 1500 is cut to 1200.
    return std::min(bound, std::max(needed, capacity + step));
}

} // namespace ModuleRPC
