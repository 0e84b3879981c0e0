// The debug channel: numbered, prefixed and indented diagnostic lines on the system debug log.
#pragma once

#include <QString>

#include <atomic>

enum class EnumDebug : qint32 {
    In = 0,
    Out = 1,
    Err = 2,
    Tmp = 3,
    Inf = 4,
    Spd = 5,
    Str = 6,
    ViewClear = 7,
    ThrIn = 8,
    ThrOut = 9,
    End = 10,
    Scs = 11,
};

class ClassDebug {
public:
    ClassDebug(bool debugOut, bool debugHigh);
    virtual ~ClassDebug();
    ClassDebug(const ClassDebug&) = delete;
    ClassDebug& operator=(const ClassDebug&) = delete;

    static void DebugOut(const QString& text, EnumDebug kind, qint32 instance);

    static void DebugOn() { pfDebugOut = true; }
    static void DebugOff() { pfDebugOut = false; }
    static void DebugHighOn() { pfDebugHigh = true; }
    static void DebugHighOff() { pfDebugHigh = false; }
    static bool IsDebugOn() { return pfDebugOut; }
    static bool IsDebugHigh() { return pfDebugHigh; }

    // Writes one entry to the system debug log (standard error), whatever the switches.
    static void WriteSystemDebugLog(const QString& line);

    // Mirror switch: also pass each line to the log window. Nothing turns it on.
    static inline std::atomic<bool> pfWindowLog{false};

private:
    void InstanceCounterDebugOut() {}

    static inline std::atomic<bool> pfDebugOut{false};
    static inline std::atomic<bool> pfDebugHigh{false};
    static inline qint32 pcRowCounter = 0;
    static inline qint32 pcTabulatorCounter = 0;
    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
};
