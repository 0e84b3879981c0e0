// Device check of one LAN instrument: its VXI-11 core port by GETPORT over TCP, then its identity.
#include "lan/ClassCheckDevice.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ClassDebug.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleString.h"
#include "lan/ClassSendSCPI.h"
#include "lan/ClassSyncTCPDataRPC.h"
#include "lan/ModuleRPC.h"

#include <utility>

namespace {

// Asks one instrument for its VXI-11 port, its identity or both, away from the UI thread. Check
// stores the device and starts a job; the worker runs the steps chosen by pfGetTCPPort and
// pfGetIDN and writes the results into puDevice; the completion then hands a copy to the bound
// handler on the UI thread. puDevice and the flags have no lock of their own: they rely on poJob
// letting only one check run at a time.
const QString ksIDNCommandDefault = QStringLiteral("*IDN?");

} // namespace

std::shared_ptr<ClassCheckDevice> ClassCheckDevice::Create() {
    // Check calls shared_from_this, which works only on an object already owned by a shared_ptr.
    return std::shared_ptr<ClassCheckDevice>(new ClassCheckDevice());
}

// poJob is built from piInstanceID, and members are initialised in the order of their declaration,
// so piInstanceID has to be declared first.
ClassCheckDevice::ClassCheckDevice()
    : piInstanceID(++pcInstanceCounterMax),
      poJob(QStringLiteral("ClassCheckDevice"), piInstanceID) {
    pcInstanceCounter++;
    InstanceCounterDebugOut();
}

ClassCheckDevice::~ClassCheckDevice() {
    pcInstanceCounter--;
    InstanceCounterDebugOut();
}

void ClassCheckDevice::SetCheckComplete(QObject* receiver, CheckCompleteHandler handler) {
    poCheckComplete.Bind(receiver, std::move(handler));
}

void ClassCheckDevice::Unbind() {
    poCheckComplete.Unbind();
}

void ClassCheckDevice::CheckIDN(const StructDevice& device, qint32 timeoutMs) {
    // A running worker reads these flags, so they are left alone while it is busy; Check then
    // turns the call down. The setting holds for one check, as TimerCheckAction restores the
    // defaults.
    if (!poJob.IsBusy()) {
        pfGetTCPPort = false;
        pfGetIDN = true;
    }
    Check(device, timeoutMs);
}

void ClassCheckDevice::Check(const StructDevice& device, qint32 timeoutMs) {
    // Nothing may be stored before the job is taken, because a running check still works on
    // puDevice.
    if (!poJob.Take("Check", QStringLiteral("Die Prüfung läuft bereits: ") +
                                 ModuleString::UTF(puDevice.sIP(), false))) {
        return;
    }
    puDevice = device;
    piTimeOutMilliseconds = timeoutMs;
    // The local copy keeps the resources alive during the lookup, and the worker later needs only
    // the finished command text.
    const std::shared_ptr<ClassIniFile> resources = ModuleApp::poConfigResources;
    psIDNCommand = resources ? resources->GetValue(QStringLiteral("SCPI"), QStringLiteral("IDN"),
                                                   ksIDNCommandDefault)
                             : ksIDNCommandDefault;
    // The worker holds this object until it has handed over the completion, and the completion
    // holds it until it has run on the UI thread.
    const std::shared_ptr<ClassCheckDevice> self = shared_from_this();
    poJob.Start(
        "Check", [self] { self->ThreadCheckRun(); }, [self] { self->TimerCheckAction(); });
}

void ClassCheckDevice::ThreadCheckRun() {
    if (pfGetTCPPort) {
        ThreadCheckGetTCPPort();
        // Without a port there is nobody to ask, so a failed port query ends the check here. When
        // the port step is skipped, pfGetIDN keeps the value from CheckIDN.
        pfGetIDN = puDevice.iPort > 0;
    }
    if (pfGetIDN) {
        ThreadCheckGetIDN();
    }
}

void ClassCheckDevice::ThreadCheckGetTCPPort() {
    // On entry iPort is the port that answers GETPORT; it is overwritten with the result below, so
    // its text is kept for the log lines.
    const QString portmapPort = QString::number(puDevice.iPort);
    ModuleLog::Write(QStringLiteral("TCP 'GetPort'-Anfrage an Gerät ") + DeviceAddress() +
                     QStringLiteral(":") + portmapPort + QStringLiteral(" gesendet."));
    quint32 xid = 0;
    const QByteArray request = ModuleRPC::CreateDataRPC_GetPort(xid, true, true);
    std::shared_ptr<QByteArray> reply;
    qint32 port = 0;
    bool ok = false;
    {
        // The inner block destroys the transport before the result is evaluated.
        ClassSyncTCPDataRPC transport;
        transport.SetSocket(
            ModuleNetwork::GetNetworkInterfaceFromIP(ModuleString::UTF(puDevice.sLocalIP(), false)),
            DeviceAddress(), puDevice.iPort);
        // The reply is read only after a successful exchange, and with the same xid that went into
        // the request.
        ok = transport.Send(request, reply, piTimeOutMilliseconds) &&
             ModuleRPC::GetDataRPC_ReplyGetPort(reply, xid, port, true);
    }
    if (!ok) {
        // Port 0 tells both ThreadCheckRun and the handler that no port was found.
        puDevice.iPort = 0;
        return;
    }
    puDevice.iPort = port;
    ModuleLog::Write(QStringLiteral("TCP 'GetPort'-Antwort von Gerät ") + DeviceAddress() +
                     QStringLiteral(":") + portmapPort + QStringLiteral(" erhalten - Port: ") +
                     QString::number(port));
}

void ClassCheckDevice::ThreadCheckGetIDN() {
    // Cleared first, so every early return below leaves an empty identity and not one from before.
    puDevice.sIDN(QString());
    const QString target = DeviceAddress() + QStringLiteral(":") + QString::number(puDevice.iPort);
    ModuleLog::Write(QStringLiteral("IDN-Abfrage an Gerät ") + target +
                     QStringLiteral(" gesendet."));
    const auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(
        ModuleNetwork::GetNetworkInterfaceFromIP(ModuleString::UTF(puDevice.sLocalIP(), false)),
        DeviceAddress(), puDevice.iPort, piTimeOutMilliseconds);
    transport->SetAnswerSizeMax(ciIDNAnswerSizeMax);
    std::shared_ptr<QByteArray> reply;
    bool sendOk = false;
    bool receivedOk = false;
    transport->SendSync(psIDNCommand, reply, true, sendOk, receivedOk, false);
    if (!receivedOk) {
        // An answer beyond the bound has had its error line from the transport.
        if (!transport->AnswerTooLarge()) {
            ModuleLog::Write(QStringLiteral("Keine IDN-Antwort von Gerät ") + target +
                             QStringLiteral(" erhalten."));
        }
        return;
    }
    if (!reply) {
        return;
    }
    // Trimming has to come before the replacement: "X,1\n" becomes "X,1", whereas the other order
    // would turn the line end into a trailing "_".
    const QString answer = ModuleString::SafeDeviceText(ModuleString::UTF(*reply, true).trimmed());
    puDevice.sIDN(answer);
    ModuleLog::Write(QStringLiteral("IDN-Antwort von Gerät ") + target +
                     QStringLiteral(" erhalten - IDN >") + answer + QStringLiteral("<"));
}

void ClassCheckDevice::TimerCheckAction() {
    // The job is released and the flags are reset before the handler runs, so the handler may
    // start another check on this object at once without its settings being overwritten.
    poJob.Release();
    pfGetTCPPort = true;
    pfGetIDN = false;
    // A copy, because a check started from the handler would replace puDevice while the handler is
    // still using the result.
    const StructDevice device = puDevice;
    poCheckComplete.Raise(*this, device);
}

QString ClassCheckDevice::DeviceAddress() const {
    return ModuleString::UTF(puDevice.sIP(), false);
}
