// Interpretation of instrument answers: the IEEE 488.2 definite-length block and the "*IDN?" text.
#pragma once

#include "config/StructDevice.h"

#include <QByteArray>
#include <QString>

namespace ModuleDSA {

// Checks that data starts with a "#n<length>" block header and holds the announced payload.
// On True the payload is the dataLen bytes from offset headerLen, all inside data. headerLen and
// dataLen are written only by the steps that reach them. A length that is negative or does not
// fit an Int32 fails; data may be absent (nullptr).
bool CheckSCPIDataBlockSize(const QByteArray* data, qint32& headerLen, qint32& dataLen);

// The instrument's one-line identity: company, model, serial and firmware, each trimmed, joined
// with " - " when the "*IDN?" answer has exactly four comma fields, else the trimmed answer.
// parse True splits sIDN anew into fIDNValid and the four fields (untrimmed; with another count
// of fields only fIDNValid changes); parse False shows what the record holds.
QString GetFormattedIDN(StructDevice& device, bool parse);

} // namespace ModuleDSA
