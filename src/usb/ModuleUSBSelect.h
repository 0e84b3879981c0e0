// USB instruments for the windows that select them: the selection dialog's device list, the
// USBTMC interface and endpoint discovery, the dialog's open and claim at the hand-over, and the
// main window's automatic selection of the stored USB instrument. Everything runs on the UI
// thread, logs through ModuleLog and uses libusb's default context.
#pragma once

#include "config/ModuleWorkWindows.h"
#include "config/StructDevice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ClassIniFile;

namespace ModuleUSBSelect {

// Resource settings of section [USB] and their code defaults (VendorID:
// ModuleConfig::csDefaultVendorID).
inline const QString csSectionUSB = QStringLiteral("USB");
inline const QString csKeyVendorID = QStringLiteral("VendorID");
inline const QString csKeyDeviceClass = QStringLiteral("DeviceClass");
inline const QString csKeyDeviceSubClass = QStringLiteral("DeviceSubClass");
inline const QString csKeyInterfaceClass = QStringLiteral("InterfaceClass");
inline const QString csKeyInterfaceSubClass = QStringLiteral("InterfaceSubClass");
inline const QString csKeyInterfaceProtocol = QStringLiteral("InterfaceProtocol");
inline const QString csDefaultDeviceClass = QStringLiteral("0");
inline const QString csDefaultDeviceSubClass = QStringLiteral("0");
inline const QString csDefaultInterfaceClass = QStringLiteral("254");
inline const QString csDefaultInterfaceSubClass = QStringLiteral("3");
inline const QString csDefaultInterfaceProtocol = QStringLiteral("1");

// The configuration the automatic selection sets before its claim.
inline constexpr qint32 ciConfiguration = 1;

// --- Device-selection dialog (WindowSelectDevice) ---

// Called by WindowSelectDevice::SearchUSBDevices while pfIsLibUSBInit is false: libusb_init on
// the default context. False with the two error lines when it fails.
bool SearchUSBDevicesInit();

// Called by WindowSelectDevice at its Open and by each search: the libusb version text for
// lblLibUsbVersion. False with the two error lines (the label then shows the caption and " -").
bool SearchUSBDevicesVersion(QString& version);

// Called by WindowSelectDevice's close handling when pfIsLibUSBInit is true. False with the two
// error lines; the dialog clears pfIsLibUSBInit all the same.
bool SearchUSBDevicesExit();

// Called by WindowSelectDevice before each search and at its close: frees a held device list,
// unreferencing its devices, and sets list to nullptr; nothing for nullptr.
void SearchUSBDevicesFreeDeviceList(void*& list);

// Called by WindowSelectDevice::SearchUSBDevices after a successful initialisation: frees the
// previous list, then SearchUSBDevicesList, SearchUSBDevicesInfo and SearchUSBDevicesAddMD5.
// devices receive the maker's instruments that can be opened and that no main window holds;
// list holds libusb's list while they need it (nullptr when none passed the filter). The result
// is pfIsUSBDeviceFound.
bool SearchUSBDevicesRecords(QVector<StructDevice>& devices, void*& list);

// Enumerates the bus into fresh records (device pointer, bus, port, descriptor values) and keeps
// those whose vendor ID, device class and subclass equal [USB] VendorID, DeviceClass and
// DeviceSubClass. When none passes, the list is freed at once and list is nullptr.
bool SearchUSBDevicesList(QVector<StructDevice>& devices, void*& list);

// Opens each record once, reads its three strings and closes it again; marks for removal those
// that cannot be opened, those DeviceIsHeld names and those without a USBTMC interface with
// bulk endpoints (one plain line each, naming its IDs), then RemoveDeviceFromArray.
void SearchUSBDevicesInfo(QVector<StructDevice>& devices);

// Removes the records marked fRemoveFromArray, keeping the others' order.
void RemoveDeviceFromArray(QVector<StructDevice>& devices);

// Gives each record its identity: the raw 16-byte MD5 of its little-endian image.
void SearchUSBDevicesAddMD5(QVector<StructDevice>& devices);

// True when a main window holds device: its trimmed serial number is in the selected-USB
// registry, or it is the device of ModuleWork::puSelectedDevice while that is open, the same
// libusb device or the same bus, port, vendor and product ID (this also catches a held device
// whose serial number cannot be read).
bool DeviceIsHeld(const StructDevice& device);

// Called by WindowSelectDevice::FillListUSBDevices: the four cell texts of a row ("VVVV/PPPP",
// product, manufacturer, serial number). The column-1 cell keeps sUSBHashMD5 as its tag (a
// QByteArray, compared as bytes).
QStringList USBDeviceRowTexts(const StructDevice& device);

// Called by WindowSelectDevice::SelectUSBDevice: index of the first record
// whose identity equals hash byte for byte; -1 when none does or hash is empty.
qint32 FindUSBDeviceByHash(const QVector<StructDevice>& devices, const QByteArray& hash);

// Called by WindowSelectDevice::SelectUSBDevice with the record of the chosen row (found by
// FindUSBDeviceByHash) and whether its NewDeviceSelected callback is still set. Without a
// callback nothing is opened or claimed. A device without a USBTMC interface with bulk-IN and
// bulk-OUT endpoints is neither opened nor handed over (the discovery's line says why). Otherwise
// closeSelectedUSBDevice (the release of the device the main window holds) runs; when it refuses
// (false: that device is busy) nothing is opened or handed over. Then the device is
// opened (listRecord gets the handle and fUSBOpen), handOver becomes a copy with the discovered
// interface, endpoints and fUSB488, and the interface is claimed; a failed claim closes the
// handle again (handOver then carries no handle and fUSBOpen false). True when the dialog is to
// hand handOver over: also after a failed open or claim, as an unopened record.
bool SelectUSBDevice(StructDevice& listRecord, bool callbackSet,
                     const std::function<bool()>& closeSelectedUSBDevice, StructDevice& handOver);

// --- Both windows ---

// The USBTMC interface of the device's active configuration: the first alternate setting 0 (the
// setting a claim uses; no other is ever selected) whose class and subclass equal [USB]
// InterfaceClass and InterfaceSubClass and which has a bulk-IN and a bulk-OUT endpoint. Its
// number, fUSB488 (protocol equals InterfaceProtocol, else a plain line) and its endpoints
// (bulk and interrupt, 0 where it has none; the last of a kind wins) are written into device,
// and nothing of any other setting. True when such a setting was found; otherwise device is
// unchanged and an error line says that it has no usable USBTMC interface.
bool GetUSBDeviceEndpoint(StructDevice& device);

// --- Main window (WindowStart), automatic selection at start-up ---

// Called by WindowStart::DeviceAutoSelect (the one-shot timer's action) for the USB branch, with
// WindowStart::pfLibUsbInit and the user settings: finds the stored device by [AutoSelect] VID,
// PID and its three strings (an empty stored string never matches), opens it, sets
// configuration 1, claims its USBTMC interface and then calls activate with the record and true.
// The device list is freed on every path. True when it activated a device.
bool DeviceAutoSelectUSB(bool libUsbInit, const ClassIniFile& user,
                         const ModuleWork::NewDeviceSelected& activate);

// The records of the devices whose vendor and product ID equal the stored texts (read as
// numbers) and whose device class and subclass equal the resource values; the list is freed at
// once when none passes.
bool DeviceAutoSelectUSBSearchList(QVector<StructDevice>& devices, void*& list,
                                   const QString& storedVID, const QString& storedPID);

// Reads the three strings of every record (a record that cannot be opened keeps empty strings).
void DeviceAutoSelectUSBSearchInfo(QVector<StructDevice>& devices);

// Opens device, sets configuration 1 (a failure is only logged), discovers its USBTMC interface
// and claims it. True when claimed: device then holds the open handle. Otherwise nothing stays
// open and device holds no handle.
bool DeviceAutoSelectUSBSelect(StructDevice& device);

} // namespace ModuleUSBSelect
