// One VXI-11 link on its own RPC record connection: the calls of the core channel and their lines.
#include "lan/ClassVXILink.h"

#include "foundation/ClassDebug.h"
#include "foundation/ModuleLog.h"
#include "lan/ModuleRPC.h"

using ModuleVXI::EnumVXIErrorCode;

// Only stores the target; the connection is made by the first call. Debug lines carry the owner's
// class name and instance number, so they appear under the sender that uses the link, while
// piLinkInstanceID numbers the links themselves.
ClassVXILink::ClassVXILink(const QString& className, qint32 instanceID,
                           const std::optional<StructNetworkInterface>& networkInterface,
                           const QString& ip, qint32 port, qint32 timeoutMs)
    : psClassName(className), piInstanceID(instanceID), psIPAddress(ip), piPort(port),
      piTimeOutMilliseconds(timeoutMs) {
    pcInstanceCounter++;
    piLinkInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
    poSend.SetSocket(networkInterface, ip, port);
}

ClassVXILink::~ClassVXILink() {
    pcInstanceCounter--;
}

// Sends one framed call and unpacks the reply's result data. xid must be the one inside request,
// because the reply is checked against it. data is meaningful only when true is returned.
bool ClassVXILink::Call(const QByteArray& request, quint32 xid, std::shared_ptr<QByteArray>& data) {
    std::shared_ptr<QByteArray> reply;
    if (!poSend.Send(request, reply, piTimeOutMilliseconds)) {
        return false;
    }
    bool lastFragment = false;
    QString errorText;
    if (!ModuleRPC::GetDataRPC_ReplyData(reply, xid, data, lastFragment, errorText)) {
        // Send closes the connection on its own failures, but a reply that arrived and does not
        // fit the call is noticed only here. Closing keeps the following replies from being paired
        // with the wrong calls.
        poSend.Close();
        return false;
    }
    return true;
}

// Writes two lines: the log gets the step and the error's description, such as
// "ClassSendVXI.SendVXIDeviceClear: " and the text, and the debug output adds the long text with
// address and port.
void ClassVXILink::ReportError(const QString& step, const QString& longText,
                               EnumVXIErrorCode error) const {
    const QString description = ModuleVXI::GetDescriptionVXI_ErrorCode(error);
    const QString head = psClassName + QLatin1Char('.') + step + QStringLiteral(": ");
    ModuleLog::Error(head + description);
    ClassDebug::DebugOut(head + longText + psIPAddress + QLatin1Char(':') +
                             QString::number(piPort) + QStringLiteral(" - ") + description,
                         EnumDebug::Err, piInstanceID);
}

// Has to succeed before any other call, as it yields the lid that they all take. The false
// argument asks for no lock at creation; SendVXIDeviceLock requests one separately.
bool ClassVXILink::SendVXICreateLink(quint32& lid, quint32& abortPort, quint32& maxRecvSize) {
    quint32 xid = 0;
    const QByteArray request =
        ModuleVXI::CreateDataRPC_VXICreateLink(xid, 0, false, ciLockTimeout, csDeviceName);
    std::shared_ptr<QByteArray> data;
    // No ReportError here: without a VXI-11 answer there is no error code to describe.
    if (!Call(request, xid, data)) {
        return false;
    }
    EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
    if (!ModuleVXI::GetDataVXI_CreateLink(data, error, lid, abortPort, maxRecvSize)) {
        // An error reported by the instrument leaves the connection open, since the reply itself
        // answered its call.
        ReportError(QStringLiteral("SendVXICreateLink"),
                    QStringLiteral("Fehler bei VXI-Verbindung erstellen zu "), error);
        return false;
    }
    return true;
}

// The common path of the calls whose answer is just an error code; parse selects the reader for
// the reply. False covers both a failed transfer and an error from the instrument, and only the
// connection state tells them apart: it is closed after the former.
bool ClassVXILink::SendGeneric(const QByteArray& request, quint32 xid, const QString& step,
                               const QString& longText,
                               bool (*parse)(const std::shared_ptr<QByteArray>&,
                                             EnumVXIErrorCode&)) {
    std::shared_ptr<QByteArray> data;
    if (!Call(request, xid, data)) {
        return false;
    }
    EnumVXIErrorCode error = EnumVXIErrorCode::NoError;
    if (!parse(data, error)) {
        ReportError(step, longText, error);
        return false;
    }
    return true;
}

bool ClassVXILink::SendVXIDeviceLock(quint32 lid) {
    quint32 xid = 0;
    // The request is built in its own statement because this fills xid. Inside the argument list
    // below, xid could be read before it is set, as C++ does not fix the order of arguments.
    const QByteArray request = ModuleVXI::CreateDataRPC_VXIDeviceLock(xid, lid, 0, ciLockTimeout);
    return SendGeneric(request, xid, QStringLiteral("SendVXIDeviceLock"),
                       QStringLiteral("Fehler bei VXI-Kommando 'DeviceLock' "),
                       ModuleVXI::GetDataVXI_DeviceLock);
}

bool ClassVXILink::SendVXIDeviceUnlock(quint32 lid) {
    quint32 xid = 0;
    const QByteArray request = ModuleVXI::CreateDataRPC_VXIDeviceUnlock(xid, lid);
    return SendGeneric(request, xid, QStringLiteral("SendVXIDeviceUnlock"),
                       QStringLiteral("Fehler bei VXI-Kommando 'DeviceUnlock' "),
                       ModuleVXI::GetDataVXI_DeviceUnlock);
}

// Call this only while the connection stands. On a closed one, Send would connect anew and pass a
// lid that belonged to the ended connection. The connection itself stays open afterwards, until
// the object is destroyed.
bool ClassVXILink::SendVXIDestroyLink(quint32 lid) {
    quint32 xid = 0;
    const QByteArray request = ModuleVXI::CreateDataRPC_VXIDestroyLink(xid, lid);
    return SendGeneric(request, xid, QStringLiteral("SendVXIDestroyLink"),
                       QStringLiteral("Fehler bei VXI-Verbindung beenden zu "),
                       ModuleVXI::GetDataVXI_DestroyLink);
}

// Unlike the lock call, this one also carries an I/O time-out. Both are limits for the instrument;
// the wait for its reply is bounded separately by piTimeOutMilliseconds.
bool ClassVXILink::SendVXIDeviceClear(quint32 lid) {
    quint32 xid = 0;
    const QByteArray request =
        ModuleVXI::CreateDataRPC_VXIDeviceClear(xid, lid, 0, ciLockTimeout, ciIOTimeout);
    return SendGeneric(request, xid, QStringLiteral("SendVXIDeviceClear"),
                       QStringLiteral("Fehler bei VXI-Kommando 'DeviceClear' "),
                       ModuleVXI::GetDataVXI_DeviceClear);
}

bool ClassVXILink::SendVXIDeviceLocal(quint32 lid) {
    quint32 xid = 0;
    const QByteArray request =
        ModuleVXI::CreateDataRPC_VXIDeviceLocal(xid, lid, 0, ciLockTimeout, ciIOTimeout);
    return SendGeneric(request, xid, QStringLiteral("SendVXIDeviceLocal"),
                       QStringLiteral("Fehler bei VXI-Kommando 'DeviceLocal' "),
                       ModuleVXI::GetDataVXI_DeviceLocal);
}
