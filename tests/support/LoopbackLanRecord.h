// The LAN record of the VXI-11 test instrument on loopback: one helper for the tests and the
// benchmarks.
#pragma once

#include "config/ModuleDSA.h"
#include "config/StructDevice.h"

#include <QString>

namespace TestSupport {

// The record of an instrument at 127.0.0.1:corePort, reached from 127.0.0.1, with identity and
// the fields formatted from it.
inline StructDevice LoopbackLanRecord(qint32 corePort, const QString& identity) {
    StructDevice device;
    device.sIP(QStringLiteral("127.0.0.1"));
    device.sLocalIP(QStringLiteral("127.0.0.1"));
    device.iPort = corePort;
    device.sIDN(identity);
    ModuleDSA::GetFormattedIDN(device, true);
    return device;
}

} // namespace TestSupport
