// The LAN SCPI transport: one SCPI command and its answer as one VXI-11 exchange.
#pragma once

#include "foundation/StructNetworkInterface.h"
#include "transport/ClassSendSCPIWorker.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class ClassVXILink;

// Create with std::make_shared, bind the events, SetDevice, then Send or SendSync (the contract
// and the threads: InterfaceSendSCPI, ClassSendSCPIWorker). Each exchange opens its own
// connection and link: create_link, device_lock when asked, device_write in chunks of at most the
// link's maxRecvSize (the LF in the last chunk when it fits, else in one of its own), 50 ms pause
// and device_read of 120000 bytes per call until END or CHR when an answer is wanted,
// device_unlock after a lock, destroy_link while the connection stands. A failed transfer closes
// the connection, and the link ends with it. The answer is bounded by ciAnswerSizeMax (or a
// lower bound of the caller); its buffer grows with the answer, doubling, never beyond it.
class ClassSendSCPI : public ClassSendSCPIWorker {
public:
    static constexpr quint32 ciRequestSize = 120000;
    static constexpr quint32 ciTermChar = 10;
    static constexpr qint32 ciReadPauseMs = 50;
    // Chunk size of device_write when the link names a maxRecvSize of 0: the smallest size that
    // a VXI-11 instrument must take.
    static constexpr quint32 ciMaxRecvSizeMin = 1024;

    explicit ClassSendSCPI(SendReceivedComplete complete = {});
    ~ClassSendSCPI() override;

    // The target of the next exchanges; checked when connecting. Refused with a debug line while
    // an exchange runs.
    void SetDevice(const std::optional<StructNetworkInterface>& networkInterface, const QString& ip,
                   qint32 port, qint32 timeoutMs);
    // Lowers the largest answer accepted below ciAnswerSizeMax, for a caller whose answers are
    // small: neither the answer nor a reply record is then given more room than that. Refused
    // with a debug line while an exchange runs.
    void SetAnswerSizeMax(qint64 answerSizeMax);
    // After an exchange: its answer was longer than the bound and was dropped, with an error line
    // in the log.
    bool AnswerTooLarge() const { return pfAnswerTooLarge; }

protected:
    // SendSCPICommand: one exchange with the stored target and command.
    void SendExchange() override;

private:
    static qint32 CountInstance();
    void InstanceCounterDebugOut() {}
    bool SendVXIDeviceWrite(quint32 lid, quint32 chunkSize);
    bool SendVXIDeviceRead(quint32 lid, quint32 requestSize);
    // The error line of an answer beyond piAnswerSizeMax; sets pfAnswerTooLarge.
    void ReportAnswerTooLarge();

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piTimeOutMilliseconds = 0;
    QString psIPAddress;
    std::optional<StructNetworkInterface> pnetiInterface;
    qint32 piPort = 0;
    qint64 piAnswerSizeMax = ciAnswerSizeMax;
    bool pfAnswerTooLarge = false;
    // The link of the running exchange; empty between exchanges.
    std::unique_ptr<ClassVXILink> poSend;
};
