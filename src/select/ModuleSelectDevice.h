// The device-selection dialog's decisions that need no widgets.
#pragma once

#include "config/StructDevice.h"

#include <QList>
#include <QString>

namespace ModuleSelectDevice {

// The maker word an identity must contain (letter case ignored) to be listed by a search.
inline const QString csMakerWord = QStringLiteral("ZELVO");

// Time-out of a discovery and of each stage of a device check, in ms.
inline constexpr qint32 ciLANTimeOutMilliseconds = 5000;

// The portmapper port a found device is asked again over TCP.
inline constexpr qint32 ciPortmapPort = 111;

// True when identity names the maker, or anyMaker (Shift held at the search start).
bool IsMakerIdentity(const QString& identity, bool anyMaker);

// A dotted IPv4 address as ModuleString::ParseIPv4 reads it (leading zeros are decimal),
// surrounding blanks ignored; no name is ever looked up. address gets the canonical text.
bool ParseIPv4(const QString& text, QString& address);

// A port of decimal digits within 1..65535 (leading zeros allowed, as in the port field),
// range-checked before it is narrowed.
bool ParsePort(const QString& text, qint32& port);

// The decimal number at the start of the trimmed text; 0 when it holds none or when the number
// does not fit a 32-bit integer.
qint32 LeadingNumber(const QString& text);

// The record handed over for a row of the LAN list: address, port text, local address and the
// identity as listed. The identity splits into its four comma fields, each trimmed, or none.
StructDevice LANRecordFromRow(const QString& ip, const QString& port, const QString& localIP,
                              const QString& identity);

// The network prefix of a local address: the text up to and with its last "."; "" without one.
QString AddressPrefix(const QString& localIP);

// The address field's text after localIP was chosen, given the field's text and the prefix
// written last (updated here): a new prefix replaces the text, the same prefix fills only an
// empty field.
QString PrefillAddress(const QString& localIP, const QString& fieldText, QString& lastPrefix);

// Column widths of a comma-separated text for a list total pixels wide: numbers as given, "*"
// the width left over (never below 0), "0" a hidden column.
QList<qint32> ColumnWidths(const QString& widths, qint32 total);

// Ticks of 1/60 s in elapsedMs, rounded down.
qint32 ElapsedTicks(qint64 elapsedMs);

} // namespace ModuleSelectDevice
