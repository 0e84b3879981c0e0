// The VXI-11 test instrument: a VXI-11 core channel and a port mapper on loopback, faults on
// demand.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A simulated Zelvo instrument that tests start on a port of their choice. It serves the VXI-11
// core channel (program 395183, version 1) over TCP and, when asked to, the port mapper's GETPORT
// (program 100000, version 2) over TCP and UDP on one port number. Every call it receives is
// recorded. Start and Stop belong to the owning thread; every other member may be called from
// any thread. The servers run on threads of their own.
class ClassVXI11Instrument {
public:
    static constexpr quint32 cuProgramCore = 395183;
    static constexpr quint32 cuProgramPortmap = 100000;

    // VXI-11 reason bits of device_read and flag bits of the calls.
    static constexpr quint32 cuReasonReqCnt = 1;
    static constexpr quint32 cuReasonChr = 2;
    static constexpr quint32 cuReasonEnd = 4;
    static constexpr quint32 cuFlagEnd = 8;
    static constexpr quint32 cuFlagTermChrSet = 128;

    // Procedure numbers of both programs; Any selects every procedure in a fault.
    enum class EnumProcedure : qint32 {
        Any = -1,
        Null = 0,
        GetPort = 3,
        CreateLink = 10,
        DeviceWrite = 11,
        DeviceRead = 12,
        DeviceClear = 15,
        DeviceLocal = 17,
        DeviceLock = 18,
        DeviceUnlock = 19,
        DestroyLink = 23,
    };

    enum class EnumTransport : qint32 { TCP, UDP };

    // What happens to the answer of a call that a fault selects. iParameter is the fault's number.
    enum class EnumFault : qint32 {
        None,
        Silent,            // the call is read and never answered
        Stall,             // the answer waits iParameter ms
        StallMidAnswer,    // half of the answer's bytes, a pause of iParameter ms, then the rest
        CloseMidAnswer,    // iParameter bytes of the record (half of it for 0), then the close
        WrongXID,          // the answer carries the XID + 1
        Denied,            // MSG_DENIED with RPC_MISMATCH, versions 2 to 2
        DeniedAuth,        // MSG_DENIED with AUTH_ERROR, auth_stat iParameter
        AcceptError,       // MSG_ACCEPTED with accept_stat iParameter
        VXIError,          // the procedure answers the VXI-11 error code iParameter
        Fragments,         // the record goes out in fragments of iParameter bytes
        ShortReply,        // the last iParameter bytes of the message are left out
        OversizedReply,    // iParameter zero bytes follow the message
        RecordMarkLength,  // the record mark announces iParameter bytes, whatever follows
        DuplicateReply,    // the answer goes out twice
        MaxRecvSizeZero,   // create_link answers maxRecvSize 0
        EndlessReqCnt,     // device_read answers requestSize bytes with REQCNT, never END
        ReadBeyondRequest, // device_read answers up to requestSize + iParameter bytes
        Trickle,           // fragments of iParameter bytes, iSplitPauseMs after each fragment
    };

    // A fault and the calls it applies to: calls of uProgram (0 = any program) and eProcedure;
    // the first iSkip of them pass untouched, the next iCount (-1 = all) get the fault. Faults
    // are tried in the order they were added; the first that applies is used.
    struct StructFault {
        EnumFault eFault = EnumFault::None;
        EnumProcedure eProcedure = EnumProcedure::Any;
        quint32 uProgram = cuProgramCore;
        qint64 iParameter = 0;
        qint32 iSkip = 0;
        qint32 iCount = -1;
        bool fSplitRecordMarks = false;  // Fragments: each record mark goes out in two writes
        bool fEmptyLastFragment = false; // Fragments: an empty fragment ends the record
        qint32 iSplitPauseMs = 2; // Fragments: pause between the two writes of a mark; Trickle:
                                  // pause after each fragment
    };

    // One received call as it was decoded. Fields that the procedure does not carry stay 0.
    struct StructCall {
        EnumTransport eTransport = EnumTransport::TCP;
        qint32 iConnection = 0; // number of the TCP connection (from 1), 0 over UDP
        quint32 uXID = 0;
        quint32 uProgram = 0;
        quint32 uVersion = 0;
        quint32 uProcedure = 0;
        bool fArgumentsValid = false; // the arguments decoded completely
        quint32 uClientID = 0;
        bool fLockDevice = false;
        quint32 uLid = 0;
        quint32 uFlags = 0;
        quint32 uIOTimeout = 0;
        quint32 uLockTimeout = 0;
        quint32 uRequestSize = 0;
        quint32 uTermChar = 0;
        QString sDevice;
        QByteArray baData;
        quint32 uMapProgram = 0;
        quint32 uMapVersion = 0;
        quint32 uMapProtocol = 0;
        quint32 uMapPort = 0;
        EnumFault eFault = EnumFault::None; // the fault its answer got
    };

    // Where the servers listen; read by Start.
    struct StructConfig {
        QString sAddress = QStringLiteral("127.0.0.1");
        qint32 iCorePort = 0;     // 0 picks a free port
        qint32 iPortmapPort = -1; // -1 no port mapper, 0 picks a free port (TCP and UDP)
        bool fRefuseCore = false; // the core port is bound but not listening: connects are refused
    };

    ClassVXI11Instrument();
    ~ClassVXI11Instrument();
    ClassVXI11Instrument(const ClassVXI11Instrument&) = delete;
    ClassVXI11Instrument& operator=(const ClassVXI11Instrument&) = delete;

    // Binds the ports and starts the server threads; reason says what failed.
    bool Start(const StructConfig& config, QString& reason);
    // Stops the servers and joins their threads; open connections are closed. Idempotent.
    void Stop();

    quint16 CorePort() const { return puCorePort.load(); }
    quint16 PortmapPort() const { return puPortmapPort.load(); }

    // The answer to "*IDN?", without the line feed that every answer ends with.
    void SetIdentity(const QString& identity);
    // Size of the 24-bit bitmap of the screen copy; False (nothing changed) outside 1..4096.
    bool SetScreenCopySize(qint32 width, qint32 height);
    // Serves bitmap (the payload of the block) as the screen copy until the next SetScreenCopySize.
    void SetScreenCopyBitmap(const QByteArray& bitmap);
    // The queries answered with the screen copy (compared without case and leading colon).
    void SetScreenCopyCommands(const QStringList& commands);
    // The answer to one query, and the answer to every query that has none of its own.
    void SetAnswer(const QString& query, const QByteArray& answer);
    void SetDefaultAnswer(const QByteArray& answer);
    // create_link's maxRecvSize and abortPort.
    void SetMaxRecvSize(quint32 maxRecvSize);
    void SetAbortPort(quint32 abortPort);
    // Largest data of one device_read answer (0: only requestSize limits it); a piece cut by
    // this limit carries no reason bit.
    void SetReadChunkSize(quint32 size);
    // The port that GETPORT reports for the core channel; -1 reports the core port itself.
    void SetGetPortAnswer(qint64 port);

    void AddFault(const StructFault& fault);
    void ClearFaults();

    QList<StructCall> Calls() const;
    QList<StructCall> Calls(EnumProcedure procedure) const;
    void ClearCalls();
    // Waits until at least count calls are recorded; False after timeoutMs.
    bool WaitForCalls(qint32 count, qint32 timeoutMs) const;
    // TCP connections accepted on the core port since Start.
    qint32 ConnectionCount() const { return piConnectionCount.load(); }

    // The IEEE 488.2 block that the screen-copy query answers (without the line feed).
    QByteArray ScreenCopyBlock() const;

private:
    struct StructLink {
        qint32 iConnection = 0;
        QByteArray baInput;
        QByteArray baOutput;
    };

    struct StructAnswer {
        bool fSend = false;
        QByteArray baMessage;
        StructFault uFault;
    };

    void ListenerThread();
    void UDPThread();
    void ConnectionThread(int socket, qint32 connection, quint32 program);
    StructAnswer Answer(const QByteArray& message, EnumTransport transport, qint32 connection,
                        quint32 program);
    bool SendRecord(int socket, const StructAnswer& answer);
    StructFault TakeFault(const StructCall& call);
    QByteArray Perform(const StructCall& call, const StructFault& fault);
    QByteArray PerformRead(const StructCall& call, const StructFault& fault, StructLink& link);
    void CompleteMessage(StructLink& link);
    QByteArray AnswerQuery(const QByteArray& command) const;
    const QByteArray& ScreenCopyBlockLocked() const;
    void DropLinks(qint32 connection);
    bool SleepUnlessStopped(qint64 ms) const;
    void CloseSockets();

    // Guards everything below up to the thread list.
    mutable std::mutex pmtxState;
    mutable std::condition_variable pcvCalls;
    QString psIdentity;
    qint32 piScreenWidth;
    qint32 piScreenHeight;
    QStringList pasScreenCopyCommands;
    QMap<QByteArray, QByteArray> pmapAnswers;
    QByteArray pbaDefaultAnswer;
    quint32 puMaxRecvSize;
    quint32 puAbortPort = 0;
    quint32 puReadChunkSize = 0;
    qint64 piGetPortAnswer = -1;
    mutable QByteArray pbaScreenCopyBlock; // built on first use after a size change
    QList<StructFault> pauFaults;
    QList<StructCall> pauCalls;
    std::map<quint32, StructLink> pmapLinks;
    quint32 puNextLid = 1;
    quint32 puLockLid = 0; // 0: no link holds the lock

    std::mutex pmtxThreads;
    std::vector<std::thread> pathrConnections;
    std::thread pthrListener;
    std::thread pthrUDP;

    int piStopEvent = -1;
    int piCoreSocket = -1;
    int piPortmapTCPSocket = -1;
    int piPortmapUDPSocket = -1;
    std::atomic<bool> pfRunning{false};
    std::atomic<quint16> puCorePort{0};
    std::atomic<quint16> puPortmapPort{0};
    std::atomic<qint32> piConnectionCount{0};
};
