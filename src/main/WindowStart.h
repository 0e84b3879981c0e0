// The main window: the selected instrument, its screen copy fetched over LAN or USB, the view,
// saving and copying, and the automatic repetition.
#pragma once

#include "config/ModuleWork.h"
#include "config/StructDevice.h"
#include "foundation/InterfaceLanguageWindow.h"
#include "main/ModuleStart.h"

#include <QDateTime>
#include <QImage>
#include <QMainWindow>

#include <QList>

#include <atomic>
#include <memory>
#include <utility>

class ClassCheckDevice;
class ClassControlList;
class ClassSendSCPIWorker;
class ControlCanvas;
class InterfaceSendSCPI;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class WindowStart : public QMainWindow, public InterfaceLanguageWindow {
    Q_OBJECT
public:
    // The design's client area below the menu bar and its minimum.
    static constexpr qint32 ciClientWidth = 960;
    static constexpr qint32 ciClientHeight = 550;
    static constexpr qint32 ciClientMinWidth = 416;
    static constexpr qint32 ciClientMinHeight = 260;
    static constexpr qint32 ciProgressPeriodMs = 200;
    static constexpr qint32 ciEnablePeriodMs = 1000;
    static constexpr qint32 ciStopPauseMs = 100;

    WindowStart();
    ~WindowStart() override;

    // Activates device as the selected instrument; autoSelect marks an automatic selection.
    Q_INVOKABLE void NewDeviceSelected(const StructDevice& device, bool autoSelect);
    void SetLanguageSurface() override;
    void SetLanguageMenu() override;
    // Rewrites the identity and address rows for the selected device.
    void ShowDeviceInfo();

    // Control accessors, in design order.
    QPushButton* btnScreencopy() const { return pbtnScreencopy; }
    QPushButton* btnCancel() const { return pbtnCancel; }
    QPushButton* btnScale() const { return pbtnScale; }
    ControlCanvas* cnvScreencopy() const { return pcnvScreencopy; }
    QTimer* timProgressScreencopy() const { return ptimProgressScreencopy; }
    QPushButton* btnSave() const { return pbtnSave; }
    QTimer* timDeviceAutoSelect() const { return ptimDeviceAutoSelect; }
    QTimer* timEnable() const { return ptimEnable; }
    QTimer* timAuto() const { return ptimAuto; }
    QPushButton* btnSelect() const { return pbtnSelect; }
    QLabel* lblIP() const { return plblIP; }
    QLabel* lblIDN() const { return plblIDN; }
    QProgressBar* prgAutoSave() const { return pprgAutoSave; }
    QProgressBar* prgScreencopy() const { return pprgScreencopy; }
    QPushButton* btnAuto() const { return pbtnAuto; }

    // Menu commands of the screen copy, the view and saving; each returns true (handled).
    Q_INVOKABLE bool _mniScreencopyCopy_Action();
    Q_INVOKABLE bool _mniFileSave_Action();
    Q_INVOKABLE bool _mniCopy_Action();
    Q_INVOKABLE bool _mniScreencopyAuto_Action();
    Q_INVOKABLE bool _mniScreencopySave_Action();
    Q_INVOKABLE bool _mniScreencopyTime0_Action();
    Q_INVOKABLE bool _mniScreencopyTime2_Action();
    Q_INVOKABLE bool _mniScreencopyTime5_Action();
    Q_INVOKABLE bool _mniScreencopyTime10_Action();
    Q_INVOKABLE bool _mniScreencopyTime15_Action();
    Q_INVOKABLE bool _mniScreencopyTime20_Action();
    Q_INVOKABLE bool _mniScreencopyTime30_Action();
    Q_INVOKABLE bool _mniScreencopyTime45_Action();
    Q_INVOKABLE bool _mniScreencopyTime60_Action();
    Q_INVOKABLE bool _mniScreencopyTime1_Action();
    Q_INVOKABLE bool _mniViewScale_Action();
    Q_INVOKABLE bool _mniViewScale2_Action();
    Q_INVOKABLE bool _mniViewScale3_Action();
    Q_INVOKABLE bool _mniViewScale4_Action();
    Q_INVOKABLE bool _mniDeviceGroup_Action();
    Q_INVOKABLE bool _mniHelpLog_Action();
    Q_INVOKABLE bool _mniDeviceSelect_Action();
    Q_INVOKABLE bool _mniHelpInfo_Action();
    Q_INVOKABLE bool _mniViewColorNormal_Action();
    Q_INVOKABLE bool _mniViewColorInvert_Action();
    Q_INVOKABLE bool _mniViewColorBrighten_Action();
    Q_INVOKABLE bool _mniViewColorBlackWhite_Action();
    Q_INVOKABLE bool _mniViewColorGray_Action();
    Q_INVOKABLE bool _mniViewColorGrayInvert_Action();
    Q_INVOKABLE bool _mniScreencopySingleSweep_Action();
    Q_INVOKABLE bool _mniScreencopyClipboard_Action();
    Q_INVOKABLE bool _mniScreencopyUnlockDevice_Action();
    Q_INVOKABLE bool _mniScreencopyAutoStopRun_Action();
    Q_INVOKABLE bool _mniDeviceDateTime_Action();
    Q_INVOKABLE bool _mniExit_Action();
    Q_INVOKABLE bool _mniDeviceSCPICommand_Action();
    Q_INVOKABLE bool _mniLanguageDE_Action();
    Q_INVOKABLE bool _mniLanguageEN_Action();
    Q_INVOKABLE bool _mniLanguageFR_Action();
    Q_INVOKABLE bool _mniFileSaveSettings_Action();
    Q_INVOKABLE bool _mniDeviceAutoSelect_Action();

    // The 41 menu commands by item name, in binding order.
    using MenuHandler = std::pair<QString, bool (WindowStart::*)()>;
    static const QList<MenuHandler>& MenuHandlers();

    // Enabled states and check marks of the menu items; runs before a menu shows and before
    // every key that can reach a shortcut of the bar.
    void EnableMenuItems();
    // The guards of EnableMenuItems and SetLanguageMenu: set by the first missing name, shared
    // by every main window, reset by nothing but a test.
    static inline bool pfExceptionEnableMenuItems = false;
    static inline bool pfExceptionSetLanguageMenu = false;

    // State that the shell, the menus and the tests read.
    const QImage& Picture() const { return ppicScreencopy; }
    const QDateTime& PictureTime() const { return pdtScreencopyReceived; }
    bool ScreencopyReceived() const { return pfScreencopyReceived; }
    bool TransferRunning() const { return pfProgressScreencopy; }
    // The device is held by this window: a request or its follow-up commands run.
    bool DeviceHeld() const { return pfDeviceHeld; }
    const ModuleStart::StructScreencopyCommand& ScreencopyCommand() const { return puCommand; }
    ModuleWork::EnumColorMode ColorMode() const { return peScreencopyColorMode; }
    ModuleWork::EnumScale Scale() const { return peScreencopyScale; }
    bool SaveToFolder() const { return pfScreencopySaveToFolder; }
    const QString& SaveFolder() const { return pfiSaveToFolder; }
    qint32 DeviceGroupMove() const { return piDeviceGroupMove; }
    bool SingleSweep() const { return pfScreencopySingleSweep; }
    bool AutoStopRun() const { return pfScreencopyAutoStopRun; }
    bool UnlockDevice() const { return pfScreencopyUnlockDevice; }
    bool Clipboard() const { return pfScreencopyClipboard; }
    bool DeviceGroup() const { return pfScreencopyDeviceGroup; }
    ModuleWork::EnumTime Time() const { return peScreencopyTime; }
    bool LibUsbInit() const { return pfLibUsbInit; }
    bool DeviceAutoSelected() const { return pfDeviceAutoSelect; }
    const QString& Language() const { return psLanguage; }
    qint32 InstanceID() const { return piInstanceID; }
    static qint32 InstanceCounter() { return pcInstanceCounter; }
    static qint32 InstanceCounterMax() { return pcInstanceCounterMax; }
    // The client area's size (below the menu bar).
    QSize ClientSize() const;

    // Sets the colour mode and decodes the kept answer again, quietly.
    void SetColorMode(ModuleWork::EnumColorMode mode);
    // The option flags, as the menus set them.
    void SetOptions(bool singleSweep, bool autoStopRun, bool unlockDevice, bool clipboard);

    bool pfFocusButtonScreencopy = false;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void _CreateControls0();
    void Event_Open();
    void ReadScreencopyOptions();
    void AddMenuHandlers();
    // True when the close is refused.
    bool Event_CancelClose();
    void CloseOtherWindows();
    qint32 OtherOpenWindows() const;
    bool DeviceInUse() const;
    // The log window closed for good, the selected USB device released and closed, libusb ended.
    void CloseInOrder();
    void SetColorModeCommand(ModuleWork::EnumColorMode mode);
    void SetScaleCommand(ModuleWork::EnumScale scale);
    bool ToggleOption(bool& option, const QString& key);
    void DeviceAutoSelect();
    void DeviceAutoSelectLAN();
    void DeviceAutoSelectLANComplete(ClassCheckDevice& sender, const StructDevice& device);
    void DeviceAutoSelectUSB();

    void btnScreencopy_Action();
    void btnCancel_Action();
    void btnScale_Action();
    void cnvScreencopy_Paint(QPainter& painter, const QSize& size);
    void timProgressScreencopy_Action();
    void btnSave_Action();
    void timDeviceAutoSelect_Action();
    void timEnable_Action();
    void timAuto_Action();
    void btnSelect_Action();
    void btnAuto_Action();

    bool CheckDeviceSCPIScreencopy(const StructDevice& device);
    void GetScreencopy();
    void StartProgressGetScreencopy();
    std::shared_ptr<ClassSendSCPIWorker> NewTransport() const;
    void SendScreencopyQuery();
    void GetScreencopyReceivedComplete(InterfaceSendSCPI& sender, std::shared_ptr<QByteArray>& data,
                                       bool sent, bool received);
    void SendNextFollowUp();
    void ReleaseDevice();
    bool GetScreencopyFromData(const std::shared_ptr<QByteArray>& block, bool quiet);
    void StartScreencopyAuto(bool start);
    void SetScreencopyTime(ModuleWork::EnumTime interval);
    bool KeyDownEvent(int key);
    void StopGetScreencopy();
    void ShowScale(ModuleWork::EnumScale scale);
    void ShowDeviceGroup(bool show);
    void SetSurfaceDPIAware();
    void ShowDeviceInTitle();
    bool GetIDNFromUSBDevice(const StructDevice& device, QString& idn);
    bool GetTMCCapabilitiesFromUSBDevice(const StructDevice& device);
    void LogUSBDevice();
    void SetClientSize(const QSize& size);
    void SetScreencopyButtonEnabled(bool enabled);
    QString Text(const QString& key, const QString& germanDefault) const;

    static inline qint32 pcInstanceCounter = 0;
    static inline qint32 pcInstanceCounterMax = 0;
    qint32 piInstanceID = 0;

    QPushButton* pbtnScreencopy = nullptr;
    QPushButton* pbtnCancel = nullptr;
    QPushButton* pbtnScale = nullptr;
    ControlCanvas* pcnvScreencopy = nullptr;
    QTimer* ptimProgressScreencopy = nullptr;
    QPushButton* pbtnSave = nullptr;
    QTimer* ptimDeviceAutoSelect = nullptr;
    QTimer* ptimEnable = nullptr;
    QTimer* ptimAuto = nullptr;
    QPushButton* pbtnSelect = nullptr;
    QLabel* plblIP = nullptr;
    QLabel* plblIDN = nullptr;
    QProgressBar* pprgAutoSave = nullptr;
    QProgressBar* pprgScreencopy = nullptr;
    QPushButton* pbtnAuto = nullptr;
    ClassControlList* pocControls = nullptr;

    QImage ppicScreencopy;
    // Written by the transport's worker, read by the progress timer.
    std::shared_ptr<std::atomic<qint32>> ppiProgressScreencopyBytes =
        std::make_shared<std::atomic<qint32>>(0);
    // The raw answer of the picture shown.
    std::shared_ptr<QByteArray> pmbScreencopySCPIData;
    qint64 piTimeStart = 0;
    ModuleWork::EnumColorMode peScreencopyColorMode = ModuleWork::EnumColorMode{0};
    bool pfScreencopyReceived = false;
    bool pfScreencopySingleSweep = false;
    bool pfScreencopyClipboard = false;
    bool pfScreencopyUnlockDevice = false;
    bool pfScreencopyAutoStopRun = false;
    bool pfScreencopyDeviceGroup = false;
    bool pfProgressScreencopy = false;
    // Start of the running request, and the start of the request whose picture is shown.
    QDateTime pdtScreencopyRequest;
    QDateTime pdtScreencopyReceived;
    ModuleStart::StructScreencopyCommand puCommand;
    bool pfDeviceAutoSelect = false;
    bool pfScreencopyRGB = false;
    // libusb's default context stands for the empty context pointer.
    void* pptrLibUsbContext = nullptr;
    bool pfLibUsbInit = false;
    // The ordered close has run: nothing starts a transfer or touches the device any more.
    bool pfClosed = false;
    QString psLanguage;
    ModuleWork::EnumScale peScreencopyScale = ModuleWork::EnumScale{0};
    ModuleWork::EnumTime peScreencopyTime = ModuleWork::EnumTime::Time0;
    QString pfiSaveToFolder;
    bool pfScreencopySaveToFolder = false;
    qint32 piDeviceGroupMove = 0;

    // The transport of the running request and of its follow-up commands, the commands still to
    // send, and the in-use key and command of the request (the device may change meanwhile).
    std::shared_ptr<ClassSendSCPIWorker> ppoTransport;
    ModuleStart::StructScreencopyCommand puTransferCommand;
    QStringList pasFollowUps;
    QString psTransferDeviceKey;
    bool pfDeviceHeld = false;
    // The window size a resize by the program itself leads to; any other is the user's.
    QSize pszProgramWindowSize;
};
