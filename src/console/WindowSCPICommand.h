// The SCPI command console: the stored command list, sending with or without answer, saving it.
#pragma once

#include "config/StructDevice.h"
#include "console/ClassSCPICommandList.h"
#include "foundation/InterfaceLanguageWindow.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

class ClassControlList;
class InterfaceSendSCPI;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class WindowSCPICommand : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT
public:
    // The design's client area, also the smallest one.
    static constexpr qint32 ciClientWidth = 640;
    static constexpr qint32 ciClientHeight = 482;
    // Periods of the button timer and of the byte label while an answer arrives.
    static constexpr qint32 ciEnableButtonMs = 400;
    static constexpr qint32 ciReceivedBytesMs = 300;
    // Added to the transfer's time-out when a quitting application waits for a running command.
    static constexpr qint32 ciJoinMarginMs = 2000;

    WindowSCPICommand(const StructDevice& device, const QString& deviceTitle,
                      QWidget* parent = nullptr);
    ~WindowSCPICommand() override;

    // The texts and the title in the language ModuleApp::psUserLanguage.
    void SetLanguageSurface() override;
    // The console has no menu texts of its own.
    void SetLanguageMenu() override {}
    // Title: the WindowTitle text, the device suffix and " *" while the list has unsaved changes.
    void SetTitleChangedCommands();

    QLabel* lblReceived() const { return plblReceived; }
    QPlainTextEdit* txtReceived() const { return ptxtReceived; }
    QProgressBar* prgSend() const { return pprgSend; }
    QPushButton* btnSave() const { return pbtnSave; }
    QPushButton* btnSendReceive() const { return pbtnSendReceive; }
    QPushButton* btnSend() const { return pbtnSend; }
    QPushButton* btnCancel() const { return pbtnCancel; }
    QTimer* timEnableButton() const { return ptimEnableButton; }
    QCheckBox* chkSaveOnlyInformativeData() const { return pchkSaveOnlyInformativeData; }
    QLabel* lblReceivedBytes() const { return plblReceivedBytes; }
    QTimer* timReceivedBytes() const { return ptimReceivedBytes; }
    QListWidget* lstCommands() const { return plstCommands; }
    QLineEdit* txtName() const { return ptxtName; }
    QPlainTextEdit* txtCommand() const { return ptxtCommand; }
    QPushButton* btnRemoveCommand() const { return pbtnRemoveCommand; }
    QPushButton* btnAddCommand() const { return pbtnAddCommand; }
    QLabel* lblCommands() const { return plblCommands; }
    QLabel* lblName() const { return plblName; }
    QLabel* lblCommand() const { return plblCommand; }
    QFrame* sepLine() const { return psepLine; }
    QPushButton* btnSaveCommands() const { return pbtnSaveCommands; }
    // The widget that holds the controls (below the menu bar).
    QWidget* Client() const { return pwndClient; }

    void btnSave_Action();
    void btnSendReceive_Action();
    void btnSend_Action();
    void btnCancel_Action();
    void timEnableButton_Action();
    void timReceivedBytes_Action();
    void lstCommands_Open();
    void lstCommands_Change();
    void btnRemoveCommand_Action();
    void btnAddCommand_Action();
    void btnSaveCommands_Action();

    // The list has changes that are not saved.
    bool pfChangedCommands = false;

    const QString& psLanguageApplied() const { return psLanguage; }
    qint32 InstanceID() const { return piInstanceID; }
    static qint32 InstanceCount() { return pcInstanceCounter; }
    bool SendInProgress() const { return pfSendInProgress; }
    const std::shared_ptr<QByteArray>& DataReply() const { return pmbDataReply; }
    const ClassSCPICommandList& CommandList() const { return puCommandList; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void SetFonts();
    void SetTabOrder();
    void Event_Open();
    void FillListboxWithSCPICommands();
    void ShowRows(qint32 selected);
    // The row the user selected, or -1; a current row that is not selected does not count.
    qint32 SelectedRow() const;
    void SetSCPICommand(const QString& command);
    // The command to send: the stored form of the command field with "#B" resolved.
    QString GetSCPICommand();
    void SaveCommands();
    void SendSCPICommand(const QString& command, bool receive);
    void SendComplete(bool sendOk);
    void ReceivedComplete(InterfaceSendSCPI& sender, const std::shared_ptr<QByteArray>& data,
                          bool sendOk, bool receivedOk);
    void TransferEnded();
    void ShowReceivedBytes();
    void SaveData(const std::shared_ptr<QByteArray>& answer);
    // While the application quits: waits for the running command's worker within its time-out
    // and runs its completion.
    void JoinTransfer();
    QString DeviceIsUsedID() const;

    static inline qint32 pcInstanceCounter = 0;
    static inline qint32 pcInstanceCounterMax = 0;
    qint32 piInstanceID = 0;
    bool pfSendInProgress = false;
    StructDevice puSelectedDevice;
    std::shared_ptr<QByteArray> pmbDataReply;
    qint64 piTimeStart = 0;
    qint64 prTimeStartMicrosecond = 0;
    QString psLanguage;
    // Written by the transport's worker, read by the byte label's timer; shared with the binding.
    const std::shared_ptr<std::atomic<qint32>> piProgressReceivedBytes =
        std::make_shared<std::atomic<qint32>>(0);
    ClassSCPICommandList puCommandList;
    QString psDeviceTitle;

    QWidget* pwndClient = nullptr;
    ClassControlList* poControls = nullptr;
    QLabel* plblReceived = nullptr;
    QPlainTextEdit* ptxtReceived = nullptr;
    QProgressBar* pprgSend = nullptr;
    QPushButton* pbtnSave = nullptr;
    QPushButton* pbtnSendReceive = nullptr;
    QPushButton* pbtnSend = nullptr;
    QPushButton* pbtnCancel = nullptr;
    QTimer* ptimEnableButton = nullptr;
    QCheckBox* pchkSaveOnlyInformativeData = nullptr;
    QLabel* plblReceivedBytes = nullptr;
    QTimer* ptimReceivedBytes = nullptr;
    QListWidget* plstCommands = nullptr;
    QLineEdit* ptxtName = nullptr;
    QPlainTextEdit* ptxtCommand = nullptr;
    QPushButton* pbtnRemoveCommand = nullptr;
    QPushButton* pbtnAddCommand = nullptr;
    QLabel* plblCommands = nullptr;
    QLabel* plblName = nullptr;
    QLabel* plblCommand = nullptr;
    QFrame* psepLine = nullptr;
    QPushButton* pbtnSaveCommands = nullptr;
};
