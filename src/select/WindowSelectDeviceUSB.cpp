// The device-selection dialog's USB page: the USB search and list, and the USB hand-over.
#include "select/WindowSelectDevice.h"

#include "foundation/ModuleLog.h"
#include "usb/ModuleUSBSelect.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

namespace {

// Searches for USB devices on the calling thread, shows them as rows and hands the chosen one
// over. Each row carries the device's identity hash, which ties it to its record in pauUSBDevice;
// a selection is therefore looked up by hash, not by row number. libusb stays initialised from one
// search to the next until ReleaseUSBSearch ends its use.
constexpr qint32 kiUSBColumnIdentity = 1;

} // namespace

void WindowSelectDevice::btnUSBSearch_Action() {
    // The search runs inside this call and enables the button again as its last step, so an early
    // return added there would leave it disabled.
    btnUSBSearch()->setEnabled(false);
    SearchUSBDevices();
}

void WindowSelectDevice::SearchUSBDevices() {
    lstUSBDevices()->clear();
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Die Suche nach USB-Geräten wurde gestartet."));
    // Only a successful start sets the flag, so after a failure the next search tries again.
    if (!pfIsLibUSBInit) {
        pfIsLibUSBInit = ModuleUSBSelect::SearchUSBDevicesInit();
    }
    if (pfIsLibUSBInit) {
        SearchUSBDevicesVersion();
        pfIsUSBDeviceFound =
            ModuleUSBSelect::SearchUSBDevicesRecords(pauUSBDevice, pptrFreeDeviceList);
    }
    if (pfIsUSBDeviceFound) {
        FillListUSBDevices(pauUSBDevice, true);
    }
    ModuleLog::Write(QStringLiteral("Die Suche nach USB-Geräten wurde beendet."));
    SetDevicesCount(lblUSBDevices(), lstUSBDevices());
    btnUSBSearch()->setEnabled(true);
}

bool WindowSelectDevice::SearchUSBDevicesVersion() {
    const QString caption =
        Text(QStringLiteral("lblLibUsbVersion"), QStringLiteral("LibUsb-Version:"));
    QString version;
    const bool known = ModuleUSBSelect::SearchUSBDevicesVersion(version);
    lblLibUsbVersion()->setText(caption +
                                (known ? QStringLiteral(" ") + version : QStringLiteral(" -")));
    return known;
}

void WindowSelectDevice::FillListUSBDevices(const QList<StructDevice>& devices, bool select) {
    QTreeWidget* list = lstUSBDevices();
    qint32 rowToSelect = 0;
    for (const StructDevice& device : devices) {
        const QByteArray hash = device.sUSBHashMD5();
        qint32 equal = -1;
        // A hash already listed gets no second row: devices with hashes A, B, A give two rows, and
        // the third device sets rowToSelect back to 0.
        for (qint32 row = 0; row < list->topLevelItemCount() && equal < 0; row++) {
            // The identity is bytes and is compared as bytes.
            if (list->topLevelItem(row)->data(kiUSBColumnIdentity, Qt::UserRole).toByteArray() ==
                hash) {
                equal = row;
            }
        }
        if (equal >= 0) {
            rowToSelect = equal;
        } else {
            auto* item = new QTreeWidgetItem(ModuleUSBSelect::USBDeviceRowTexts(device));
            item->setData(kiUSBColumnIdentity, Qt::UserRole, hash);
            list->addTopLevelItem(item);
            rowToSelect = list->topLevelItemCount() - 1;
        }
        QThread::yieldCurrentThread();
    }
    if (list->topLevelItemCount() > 0) {
        // With select, the row of the last device handled becomes current, whether new or already
        // listed; without it, the first row does.
        list->setCurrentItem(list->topLevelItem(select ? rowToSelect : 0));
    }
}

void WindowSelectDevice::ReleaseUSBSearch() {
    // The device list goes back before libusb is ended, because it belongs to the libusb session.
    // The flag makes a repeated call skip the exit.
    ModuleUSBSelect::SearchUSBDevicesFreeDeviceList(pptrFreeDeviceList);
    pfIsUSBDeviceFound = false;
    pauUSBDevice.clear();
    if (pfIsLibUSBInit) {
        ModuleUSBSelect::SearchUSBDevicesExit();
        pfIsLibUSBInit = false;
    }
}

void WindowSelectDevice::lstUSBDevices_DoubleClick() {
    SelectUSBDevice();
}

bool WindowSelectDevice::lstUSBDevices_KeyDown(const QString& key) {
    if (IsEnterKey(key) && SelectedRow(lstUSBDevices()) >= 0) {
        SelectUSBDevice();
        return true;
    }
    return false;
}

void WindowSelectDevice::SelectUSBDevice() {
    const qint32 row = SelectedRow(lstUSBDevices());
    if (row < 0) {
        return;
    }
    const qint32 index = ModuleUSBSelect::FindUSBDeviceByHash(
        pauUSBDevice,
        lstUSBDevices()->topLevelItem(row)->data(kiUSBColumnIdentity, Qt::UserRole).toByteArray());
    if (index < 0) {
        return;
    }
    StructDevice device;
    // The hand-over happens only on true. The lambda lets the selection ask for the current USB
    // device to be closed, and its false refuses while a transfer is busy.
    if (ModuleUSBSelect::SelectUSBDevice(
            pauUSBDevice[index], static_cast<bool>(pdelNewDeviceSelected),
            [this] { return CloseSelectedUSBDevice(); }, device)) {
        HandOver(device);
    }
}
