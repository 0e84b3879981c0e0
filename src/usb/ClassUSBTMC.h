// The USB SCPI transport: SCPI commands and their answers as USBTMC bulk messages through libusb.
#pragma once

#include "config/StructDevice.h"
#include "transport/ClassSendSCPIWorker.h"

#include <atomic>
#include <memory>

class ClassUSBTMCCapabilities;

// The device must be opened and its USBTMC interface claimed; the transport only transfers.
// A command that begins with "#V" (any case) and has more after it goes out without the prefix as
// a vendor-specific message. The tag counter runs on across the exchanges of one object.
class ClassUSBTMC : public ClassSendSCPIWorker {
public:
    // USBTMC_status of a class request's answer; the raw byte is kept, whatever its value.
    enum EnumRequestStatus : qint32 {
        STATUS_SUCCESS = 0x01,
        STATUS_PENDING = 0x02,
        STATUS_FAILED = 0x80,
        STATUS_TRANSFER_NOT_IN_PROGRESS = 0x81,
        STATUS_SPLIT_NOT_IN_PROGRESS = 0x82,
        STATUS_SPLIT_IN_PROGRESS = 0x83,
    };

    // Pause of the read loop between two passes, in milliseconds.
    static constexpr qint32 ciReadPassPauseMs = 10;

    explicit ClassUSBTMC(SendReceivedComplete complete = {});
    ~ClassUSBTMC() override;

    // Copies device (handle, bulk endpoints and interface number are used) and the time-out of
    // every transfer. Refused with a debug line while an exchange runs. An exchange on a record
    // whose bulk endpoints are not an OUT and an IN address fails with a log line before any
    // transfer.
    virtual void SetDevice(const StructDevice& device, qint32 timeoutMs);
    // Asks for the USBTMC capabilities with one control transfer in the calling thread. True when
    // the transfer succeeded; then caps (made when null) holds the decoded answer, which is
    // usable only when its pfValid is set. On failure caps is left as it was.
    virtual bool GetCapabilities(std::shared_ptr<ClassUSBTMCCapabilities>& caps);

protected:
    void SendExchange() override;
    void CommandStored() override;

private:
    static qint32 CountInstance();
    void InstanceCounterDebugOut() {}
    void CheckVendorSpecificCommand();
    bool SendUSBTMCWrite();
    // Reads the answer into a new pmbDataReply, its capacity cut to its size afterwards.
    bool SendUSBTMCRead();
    // The read loop: moves the packets that ModuleUSBTMC::TakePacket judges into answer, and
    // watches the transfers' failures and the cancel and quit flags.
    bool ReadAnswer(QByteArray& answer);
    // The next tag (low byte) and its inverse (high byte).
    quint16 HeaderTag();
    // piTimeOutMilliseconds ranged by ModuleNumber::TimeOutInRange: libusb would wait forever on
    // 0, and a bulk transfer is not cancelled before its time-out.
    qint32 TimeOut() const;

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};

    qint32 piTimeOutMilliseconds = 0;
    StructDevice puDevice;
    quint8 piHeaderTag = 0;
    bool pfVendorSpecific = false;
};
