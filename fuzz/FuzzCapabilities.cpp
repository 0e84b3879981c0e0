// Fuzz target: the decoders of the USBTMC capabilities, directly and through GET_CAPABILITIES
// answered by the libusb test double.
#include "FuzzSupport.h"
#include "FuzzUsbDouble.h"

#include "usb/ClassUSBTMC.h"
#include "usb/ClassUSBTMCCapabilities.h"

#include <cstdlib>

namespace {

// A snapshot of the decoded fields for comparison before and after a call. pfValid is left out
// because a failed decoding may change it, and Decode checks it separately.
struct StructFields {
    qint32 piStatus;
    quint16 piBCD;
    bool pfPulse;
    bool pfTalkOnly;
    bool pfListenOnly;
    bool pfTermChar;

    explicit StructFields(const ClassUSBTMCCapabilities& caps)
        : piStatus(caps.peStatus), piBCD(caps.piBCDVersionNumber), pfPulse(caps.pfIndicatorPulse),
          pfTalkOnly(caps.pfInterfaceTalkOnly), pfListenOnly(caps.pfInterfaceListenOnly),
          pfTermChar(caps.pfTermChar) {}
    bool operator==(const StructFields&) const = default;
};

// Decodes data as an answer of length bytes; only a whole answer may change the fields.
void Decode(ClassUSBTMCCapabilities& caps, const QByteArray* data, qint32 length) {
    const StructFields before(caps);
    caps.ResponseData(data, length);
    // The stated length and the real size must both fit. A doubled answer passed with the correct
    // length still counts as not whole.
    const bool whole = data != nullptr && length == ClassUSBTMCCapabilities::ciResponseSize &&
                       data->size() == ClassUSBTMCCapabilities::ciResponseSize;
    // A failed decoding must clear pfValid even after an earlier success, yet leave the other
    // fields as they were.
    if (caps.pfValid != whole || (!whole && StructFields(caps) != before)) {
        std::abort();
    }
}

} // namespace

namespace FuzzSupport {

QList<QByteArray> Seeds() {
    QByteArray answer(ClassUSBTMCCapabilities::ciResponseSize, '\0');
    answer[0] = static_cast<char>(ClassUSBTMC::STATUS_SUCCESS);
    answer[3] = 1; // USBTMC 1.00
    answer[4] = 4; // INDICATOR_PULSE
    answer[5] = 1; // TermChar
    // One whole answer, one cut short and one twice as long.
    return {answer, answer.left(18), answer + answer};
}

void Run(const QByteArray& data) {
    ClassUSBTMCCapabilities caps;
    Decode(caps, &data, static_cast<qint32>(data.size()));
    // States the right length whatever the data's real size is.
    Decode(caps, &data, ClassUSBTMCCapabilities::ciResponseSize);
    Decode(caps, nullptr, static_cast<qint32>(data.size()));
    // Cutting long inputs to size lets them reach the successful decoding too.
    const QByteArray head = data.left(ClassUSBTMCCapabilities::ciResponseSize);
    Decode(caps, &head, static_cast<qint32>(head.size()));

    const StructDevice& device = FuzzUsbDouble::Instrument();
    // The double must hold the answer before GetCapabilities asks for it.
    FuzzUsbDouble::Api().usbdouble_set_capabilities(0, data.constData(),
                                                    static_cast<int>(data.size()));
    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(device, 1000);
    std::shared_ptr<ClassUSBTMCCapabilities> asked;
    // A refused request is an accepted outcome, so only a reported success is checked.
    if (transport->GetCapabilities(asked)) {
        // Longer data counts as whole here, unlike in Decode: the doubled seed must give valid
        // capabilities.
        const bool whole = data.size() >= ClassUSBTMCCapabilities::ciResponseSize;
        if (!asked || asked->pfValid != whole) {
            std::abort();
        }
    }
}

} // namespace FuzzSupport
