// The USBTMC capabilities of an instrument, decoded from the answer of GET_CAPABILITIES.
#pragma once

#include "usb/ClassUSBTMC.h"

#include <QByteArray>

#include <atomic>

class ClassUSBTMCCapabilities {
public:
    // Size of a complete answer.
    static constexpr qint32 ciResponseSize = 24;

    ClassUSBTMCCapabilities();
    virtual ~ClassUSBTMCCapabilities();
    ClassUSBTMCCapabilities(const ClassUSBTMCCapabilities&) = delete;
    ClassUSBTMCCapabilities& operator=(const ClassUSBTMCCapabilities&) = delete;

    // Decodes the answer of length bytes in data (may be nullptr). pfValid tells whether it was
    // complete; only a complete answer changes the other fields.
    virtual void ResponseData(const QByteArray* data, qint32 length);

    ClassUSBTMC::EnumRequestStatus peStatus = ClassUSBTMC::EnumRequestStatus{0};
    quint16 piBCDVersionNumber = 0;
    bool pfIndicatorPulse = false;      // the interface accepts INDICATOR_PULSE
    bool pfInterfaceTalkOnly = false;   // the interface only sends
    bool pfInterfaceListenOnly = false; // the interface only receives
    bool pfTermChar = false;            // a Bulk-IN transfer can end on a TermChar
    bool pfValid = false;               // the last answer was complete

private:
    void InstanceCounterDebugOut() {}
    void ResponseDataStatus(const QByteArray& data);
    void ResponseDataBCDVersion(const QByteArray& data);
    void ResponseDataInterface(const QByteArray& data);
    void ResponseDataIndicatorPulse(const QByteArray& data);
    void ResponseDataTermChar(const QByteArray& data);

    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
    qint32 piInstanceID = 0;
};
