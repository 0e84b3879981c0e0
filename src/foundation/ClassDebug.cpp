// The debug channel: numbered, prefixed and indented diagnostic lines on the system debug log.
#include "foundation/ClassDebug.h"

#include "foundation/ModuleLog.h"

#include <cstdio>
#include <mutex>

namespace {

// Turns a text and a kind into one numbered diagnostic line on stderr, and also in the window log
// if that is switched on. DebugOut filters by the switches, looks up prefix and marker in the
// table, indents by the shared call depth and writes, all numbering and writing under one mutex.
struct KindText {
    const char* psPrefix;
    const char* psMarker;
    bool pfNeedsHigh;
};

// Indexed by the value of EnumDebug, so rows must keep its order and end with Scs.
constexpr KindText kKinds[] = {
    {"In : ", ">", true}, {"Out: ", "<", true}, {"Err: ", "", false}, {"Tmp: ", "", false},
    {"Inf: ", "", false}, {"Spd: ", "", false}, {"Str: ", "", false}, {"DBGVIEWCLEAR", "", false},
    {"Thr: ", ">", true}, {"Thr: ", "<", true}, {"End: ", "", false}, {"Scs: ", "", false},
};

constexpr qint32 kMaxIndent = 40;
const QString ksIndent = QStringLiteral(". . . . . . . . . . . . . . . . . . . . ");

// Building, numbering and writing a line is one critical section.
std::mutex& DebugMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

ClassDebug::ClassDebug(bool debugOut, bool debugHigh) {
    // The static DebugOut reads these switches, so each new instance sets them for all callers.
    pfDebugOut = debugOut;
    pfDebugHigh = debugHigh;
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ClassDebug::~ClassDebug() {
    pcInstanceCounter--;
}

void ClassDebug::WriteSystemDebugLog(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void ClassDebug::DebugOut(const QString& text, EnumDebug kind, qint32 instance) {
    if (!pfDebugOut && !pfWindowLog) {
        return;
    }
    const qint32 kindValue = static_cast<qint32>(kind);
    const bool known = kindValue >= 0 && kindValue <= static_cast<qint32>(EnumDebug::Scs);
    // Returns before the depth is touched, so without high detail the indent does not move.
    if (known && kKinds[kindValue].pfNeedsHigh && !pfDebugHigh) {
        return;
    }

    {
        std::lock_guard<std::mutex> lock(DebugMutex());
        QString prefix = QStringLiteral("Err: ");
        QString marker;
        QString body = text;
        qint32 depth = pcTabulatorCounter;
        if (!known) {
            body = QStringLiteral("ClassDebug.DebugOut: Falsche Parameter!");
        } else {
            prefix = QString::fromLatin1(kKinds[kindValue].psPrefix);
            marker = QString::fromLatin1(kKinds[kindValue].psMarker);
            // In prints first and then deepens, Out steps back first, so a pair aligns: at depth
            // 4, In leaves 6 and Out prints at 4 again.
            if (kind == EnumDebug::In) {
                pcTabulatorCounter += 2;
            } else if (kind == EnumDebug::Out) {
                pcTabulatorCounter -= 2;
                depth = pcTabulatorCounter;
            }
        }
        const QString instancePart =
            instance >= 1 ? QStringLiteral("[%1].").arg(instance) : QString();
        // A depth of 44 is printed at 40 with "~ " as a sign; the counter itself keeps the true
        // depth.
        if (depth > kMaxIndent) {
            depth = kMaxIndent;
            marker = QStringLiteral("~ ") + marker;
        }
        const QString indent = depth > 0 ? ksIndent.left(depth) : QString();
        // Row 7 starts with "00007:".
        const QString line = QStringLiteral("%1:").arg(pcRowCounter, 5, 10, QLatin1Char('0')) +
                             prefix + indent + marker + instancePart + body;
        pcRowCounter++;
        WriteSystemDebugLog(line);
        if (pfWindowLog) {
            // The mutex is still held and not recursive, so this call must not lead back into
            // DebugOut.
            ModuleLog::Write(line);
        }
    }
}
