// The device-selection dialog: LAN and USB search, manual LAN entry, hand-over of the device.
#pragma once

#include "config/ModuleWorkWindows.h"
#include "config/StructDevice.h"
#include "foundation/InterfaceLanguageWindow.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ClassCheckDevice;
class ClassControlList;
class ClassSearchDevices;
class ControlIPAddressTextField;
class ControlIPPortTextField;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

// A non-modal floating dialog of 640 × 350 (the minimum) over the main window. It is deleted when
// it closes; a close asked for during a LAN search or a manual check hides it at once and closes
// it when that work has ended. Everything runs on the UI thread: a search's found devices are
// passed to it queued, and completions that come after it closed are dropped.
class WindowSelectDevice : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT

public:
    static constexpr qint32 ciWidth = 640;
    static constexpr qint32 ciHeight = 350;
    // Where the tab pages start in window coordinates: page controls are placed at their design
    // window position less this.
    static inline const QPoint cptPageOrigin = QPoint(12, 36);

    explicit WindowSelectDevice(QWidget* parent = nullptr);
    ~WindowSelectDevice() override;

    // Takes the callback that receives the chosen record and a copy of the main window's device,
    // then opens the dialog's contents (lists, local addresses, texts, tab).
    void Constructor(ModuleWork::NewDeviceSelected callback, const StructDevice& device);

    void SetLanguageSurface() override;
    void SetLanguageMenu() override {}

    // The dialog waits hidden for a LAN search or check to end and then closes itself: the
    // launcher must not show it again, but make a new one once this one is gone.
    Q_INVOKABLE bool IsClosing() const { return pfClosing; }
    // A LAN search or a manual check runs.
    bool IsSearchingLAN() const { return pfSearchLANDevices; }
    // Refuses to show a dialog that waits to close.
    void setVisible(bool visible) override;

    // The next enabling tick moves the focus.
    bool pfWindowOpen = false;

    QPushButton* btnSelect() const;
    QPushButton* btnCancel() const;
    QTimer* timEnableButtons() const;
    QTimer* timSearchProgress() const;
    QTabWidget* tabInterface() const;
    QLabel* lblLANDevices() const;
    QTreeWidget* lstLANDevices() const;
    QPushButton* btnLANSearch() const;
    QProgressBar* prgLANSearch() const;
    QLabel* lblUSBDevices() const;
    QTreeWidget* lstUSBDevices() const;
    QPushButton* btnUSBSearch() const;
    QProgressBar* prgUSBSearch() const;
    QLabel* lblLibUsbVersion() const;
    QPushButton* btnLANAddDevice() const;
    ControlIPPortTextField* txtLANDevicePort() const;
    QLabel* lblLANDevicePort() const;
    ControlIPAddressTextField* txtLANDeviceIP() const;
    QLabel* lblLANDeviceIP() const;
    QComboBox* popLANLocalIP() const;
    QLabel* lblLANLocalIP() const;
    QFrame* sepLANDevice() const;
    QLabel* lblLANDevice() const;
    QTimer* timClose() const;

    void btnSelect_Action();
    void btnCancel_Action();
    void timEnableButtons_Action();
    void timSearchProgress_Action();
    void tabInterface_Change(qint32 index);
    void lstLANDevices_DoubleClick();
    bool lstLANDevices_KeyDown(const QString& key);
    // Reads the Shift key and starts the LAN search.
    void btnLANSearch_Action();
    // Starts the LAN search; with shiftKeyDepressed every maker's instrument is listed.
    void StartLANSearch(bool shiftKeyDepressed);
    void btnLANAddDevice_Action();
    bool txtLANDevicePort_KeyDown(const QString& key);
    bool txtLANDeviceIP_KeyDown(const QString& key);
    void popLANLocalIP_Change();
    void timClose_Action();
    // Runs the USB search.
    void btnUSBSearch_Action();
    void lstUSBDevices_DoubleClick();
    bool lstUSBDevices_KeyDown(const QString& key);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void Event_Open();
    void Event_Activate();
    // True refuses the close.
    bool Event_CancelClose();

    void SearchLANDevices();
    void SearchLANProgressStart();
    // On the UI thread: handles the devices the searches' workers have found so far. Invoked by
    // name, so the queued call carries no data of the worker's.
    Q_INVOKABLE void TakeFoundDevices();
    void SearchLANDeviceFound(const StructDevice& device);
    void CheckLANDevice(const StructDevice& device);
    void CheckLANDeviceComplete(ClassCheckDevice& sender, const StructDevice& device);
    void SearchLANComplete(ClassSearchDevices& sender, const QString& localIP);
    void SearchLANEnd();
    void FillListLANDevice(const StructDevice& device, bool select);
    void FillListLANDevices(const QList<StructDevice>& devices, bool select);
    void SetLANDevicesCount();

    void AddLANDevice();
    void AddLANDeviceComplete(ClassCheckDevice& sender, const StructDevice& device);

    void SearchUSBDevices();
    // Shows the libusb version in lblLibUsbVersion.
    bool SearchUSBDevicesVersion();
    void FillListUSBDevices(const QList<StructDevice>& devices, bool select);
    // Frees the held device list and ends this dialog's use of libusb, once.
    void ReleaseUSBSearch();

    void SelectLANDevice();
    void SelectUSBDevice();
    // False refuses the hand-over: the main window's USB device is busy with a transfer.
    bool CloseSelectedUSBDevice();
    void HandOver(const StructDevice& device);

    // Enter or Return.
    static bool IsEnterKey(const QString& key);
    // The selected row of list, or -1.
    static qint32 SelectedRow(const QTreeWidget* list);
    static void SetEnabled(QWidget* control, bool enabled);
    static QString Text(const QString& key, const QString& germanDefault);
    // The caption of a device-count label ("Gefundene &Geräte:" in the user's language).
    static QString DevicesCaption();
    // Shows the caption and the number of rows of list in label.
    static void SetDevicesCount(QLabel* label, const QTreeWidget* list);

    template <typename T> T* Control(const char* name) const;

    static inline qint32 pcInstanceCounter = 0;
    static inline qint32 pcInstanceCounterMax = 0;
    qint32 piInstanceID = 0;

    ClassControlList* poControls = nullptr;
    ModuleWork::NewDeviceSelected pdelNewDeviceSelected;
    bool pfSearchLANDevices = false;
    StructDevice puSelectedDevice;
    QStringList pasSearchCompleteLocalIP;
    qint32 piCurrentTabPanel = 0;
    QString psLanguage;
    bool pfShiftKeyDepressed = false;
    bool pfClosing = false;
    // The searches of this dialog that may still run, unbound when it goes.
    std::vector<std::weak_ptr<ClassSearchDevices>> paoSearches;
    // Devices found by the searches' workers, waiting for the UI thread.
    std::mutex pmtxFoundDevices;
    QList<StructDevice> pauFoundDevices;
    QList<StructDevice> pauUSBDevice;
    // The libusb device list of the last USB search that kept a device.
    void* pptrFreeDeviceList = nullptr;
    bool pfIsUSBDeviceFound = false;
    bool pfIsLibUSBInit = false;

    // The address prefix written last into the address field, shared by every dialog.
    static inline QString sIPOld;

    // The search progress of the program: started, length in ticks, start in ms.
    static inline bool fSearch = false;
    static inline qint32 iTicksTimeOut = 0;
    static inline qint64 iStartMilliseconds = 0;
};
