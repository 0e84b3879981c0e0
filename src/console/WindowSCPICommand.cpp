// The SCPI command console: the stored command list, sending with or without answer, saving it.
#include "console/WindowSCPICommand.h"

#include "config/ClassIniFile.h"
#include "config/FileTypes.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleConfig.h"
#include "config/ModuleDSA.h"
#include "config/ModuleWork.h"
#include "config/ModuleWorkWindows.h"
#include "console/ModuleSCPIAnswer.h"
#include "console/ModuleSCPICommand.h"
#include "foundation/ClassControlList.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleFile.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleMemory.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleNumber.h"
#include "lan/ClassSendSCPI.h"
#include "transport/ModuleCommandBytes.h"
#include "transport/ModuleWorker.h"
#include "usb/ClassUSBTMC.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Runs a console window for one device: the user edits a command list, sends a command, sees the
// answer and can save it. The constructor builds the controls and fills the list. SendSCPICommand
// marks the device as used, binds completion handlers and starts a transport for USB or LAN;
// SendComplete or ReceivedComplete shows the result, and both finish in TransferEnded, which
// releases the device. pfSendInProgress spans that time and holds off closing the window. One
// timer polls the received byte count, another whether the device is in use.
const QString csClass = QStringLiteral("WindowSCPICommand");
const QString csLineEnd = QStringLiteral("\n");
// Font size of the controls' texts, in pixels.
constexpr qint32 ciFontPixels = 12;
// Design period of both timers, before Open and a send set their own.
constexpr qint32 ciTimerDesignMs = 1000;

QString Text(const QString& key, const QString& germanDefault) {
    return ModuleLanguage::Text(csClass, key, germanDefault);
}

QString WindowTitleText() {
    return Text(QStringLiteral("WindowTitle"), QStringLiteral("SCPI-Kommando"));
}

// The results of a send: the German log lines, also the defaults of the window's messages.
const QString csSendOk = QStringLiteral("Das SCPI-Kommando wurde gesendet.");
const QString csSendError = QStringLiteral("Das SCPI-Kommando konnte nicht gesendet werden.");

QString SendErrorText() {
    return Text(QStringLiteral("msgSendError"), csSendError) + csLineEnd;
}

// Read from the steady clock, which does not jump when the system time is set. Its starting point
// is arbitrary, so only the difference of two values means anything.
qint64 Microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QFont ControlFont() {
    QFont font = QApplication::font();
    font.setPixelSize(ciFontPixels);
    return font;
}

} // namespace

// The device record is copied, so the window keeps working with the state it had when opened. The
// order matters: Layout creates pwndClient, the parent of the controls that CreateControls makes,
// and the list can be filled only once plstCommands exists.
WindowSCPICommand::WindowSCPICommand(const StructDevice& device, const QString& deviceTitle,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window) {
    pcInstanceCounter++;
    pcInstanceCounterMax++;
    // Taken from the counter that the destructor leaves alone, so closing a window does not free
    // its number for the next one; pcInstanceCounter falls with each closed window.
    piInstanceID = pcInstanceCounterMax;
    puSelectedDevice = device;
    psDeviceTitle = deviceTitle;
    Layout();
    CreateControls();
    lstCommands_Open();
    Event_Open();
}

WindowSCPICommand::~WindowSCPICommand() {
    pcInstanceCounter--;
}

void WindowSCPICommand::Layout() {
    // An accepted close deletes the window, so nothing may keep a pointer to it past its close.
    // closeEvent therefore refuses while a transfer still has to report back here.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setMaximumSize(32000, 32000);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QMenuBar* menuBar = ModuleWork::CreateMenuBar(this)) {
        layout->setMenuBar(menuBar);
    }
    pwndClient = new QWidget(this);
    pwndClient->setObjectName(QStringLiteral("wndClient"));
    pwndClient->setMinimumSize(ciClientWidth, ciClientHeight);
    pwndClient->resize(ciClientWidth, ciClientHeight);
    layout->addWidget(pwndClient);
    const qint32 menuHeight =
        layout->menuBar() != nullptr ? layout->menuBar()->sizeHint().height() : 0;
    resize(ciClientWidth, ciClientHeight + menuHeight);
}

void WindowSCPICommand::CreateControls() {
    poControls = new ClassControlList(pwndClient);
    // The flags stand for left, top, right and bottom, as lockLB with its first and last flag set
    // shows. The four numbers given to Add are x, y, width and height within the client area.
    const StructLocks lockLB{true, false, false, true};
    const StructLocks lockRB{false, false, true, true};
    const StructLocks lockLRB{true, false, true, true};
    const StructLocks lockLT{true, true, false, false};
    const StructLocks lockLTB{true, true, false, true};
    const StructLocks lockLTR{true, true, true, false};
    const StructLocks lockLTRB{true, true, true, true};

    plblReceived = new QLabel(pwndClient);
    poControls->Add(plblReceived, QStringLiteral("lblReceived"), {20, 243, 170, 22}, lockLB);
    ptxtReceived = new QPlainTextEdit(pwndClient);
    poControls->Add(ptxtReceived, QStringLiteral("txtReceived"), {20, 265, 600, 163}, lockLRB);
    pprgSend = new QProgressBar(pwndClient);
    poControls->Add(pprgSend, QStringLiteral("prgSend"), {314, 231, 16, 16}, lockRB);
    pbtnSave = new QPushButton(pwndClient);
    poControls->Add(pbtnSave, QStringLiteral("btnSave"), {407, 440, 100, 22}, lockRB);
    pbtnSendReceive = new QPushButton(pwndClient);
    poControls->Add(pbtnSendReceive, QStringLiteral("btnSendReceive"), {447, 231, 173, 22}, lockRB);
    pbtnSend = new QPushButton(pwndClient);
    poControls->Add(pbtnSend, QStringLiteral("btnSend"), {344, 231, 90, 22}, lockRB);
    pbtnCancel = new QPushButton(pwndClient);
    poControls->Add(pbtnCancel, QStringLiteral("btnCancel"), {520, 440, 100, 22}, lockRB);
    ptimEnableButton = new QTimer(this);
    poControls->Add(ptimEnableButton, QStringLiteral("timEnableButton"));
    pchkSaveOnlyInformativeData = new QCheckBox(pwndClient);
    poControls->Add(pchkSaveOnlyInformativeData, QStringLiteral("chkSaveOnlyInformativeData"),
                    {20, 440, 375, 20}, lockLRB);
    plblReceivedBytes = new QLabel(pwndClient);
    poControls->Add(plblReceivedBytes, QStringLiteral("lblReceivedBytes"), {202, 236, 100, 20},
                    lockRB);
    ptimReceivedBytes = new QTimer(this);
    poControls->Add(ptimReceivedBytes, QStringLiteral("timReceivedBytes"));
    plstCommands = new QListWidget(pwndClient);
    poControls->Add(plstCommands, QStringLiteral("lstCommands"), {20, 34, 300, 139}, lockLTB);
    ptxtName = new QLineEdit(pwndClient);
    poControls->Add(ptxtName, QStringLiteral("txtName"), {338, 34, 282, 22}, lockLTR);
    ptxtCommand = new QPlainTextEdit(pwndClient);
    poControls->Add(ptxtCommand, QStringLiteral("txtCommand"), {338, 78, 282, 95}, lockLTRB);
    pbtnRemoveCommand = new QPushButton(pwndClient);
    poControls->Add(pbtnRemoveCommand, QStringLiteral("btnRemoveCommand"), {520, 185, 100, 22},
                    lockRB);
    pbtnAddCommand = new QPushButton(pwndClient);
    poControls->Add(pbtnAddCommand, QStringLiteral("btnAddCommand"), {407, 185, 100, 22}, lockRB);
    plblCommands = new QLabel(pwndClient);
    poControls->Add(plblCommands, QStringLiteral("lblCommands"), {20, 12, 300, 22}, lockLT);
    plblName = new QLabel(pwndClient);
    poControls->Add(plblName, QStringLiteral("lblName"), {338, 12, 282, 22}, lockLTR);
    plblCommand = new QLabel(pwndClient);
    poControls->Add(plblCommand, QStringLiteral("lblCommand"), {338, 56, 282, 22}, lockLTR);
    psepLine = new QFrame(pwndClient);
    poControls->Add(psepLine, QStringLiteral("sepLine"), {20, 219, 600, 4}, lockLRB);
    pbtnSaveCommands = new QPushButton(pwndClient);
    poControls->Add(pbtnSaveCommands, QStringLiteral("btnSaveCommands"), {20, 185, 200, 22},
                    lockLB);

    // Design settings.
    for (QLabel* label : {plblReceived, plblCommands, plblName, plblCommand}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    plblReceivedBytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An accelerator letter moves the focus to the control the label names.
    plblCommands->setBuddy(plstCommands);
    plblName->setBuddy(ptxtName);
    plblCommand->setBuddy(ptxtCommand);
    plblReceived->setBuddy(ptxtReceived);
    ptxtReceived->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the field instead of inserting a tab character, so the order set in SetTabOrder
    // also works through the multi-line fields.
    ptxtReceived->setTabChangesFocus(true);
    ptxtCommand->setLineWrapMode(QPlainTextEdit::NoWrap);
    ptxtCommand->setTabChangesFocus(true);
    // Equal limits of 0 make Qt show a busy indicator, which fits a bar that is never given a
    // progress value.
    pprgSend->setRange(0, 0);
    pprgSend->setTextVisible(false);
    pprgSend->hide();
    pbtnSave->setEnabled(false);
    pchkSaveOnlyInformativeData->setChecked(true);
    plstCommands->setSelectionMode(QAbstractItemView::SingleSelection);
    plstCommands->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plstCommands->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    plstCommands->setDragEnabled(false);
    psepLine->setFrameShape(QFrame::HLine);
    psepLine->setFrameShadow(QFrame::Sunken);
    for (QPushButton* button : {pbtnSave, pbtnSendReceive, pbtnSend, pbtnCancel, pbtnRemoveCommand,
                                pbtnAddCommand, pbtnSaveCommands}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    ptimEnableButton->setInterval(ciTimerDesignMs);
    ptimReceivedBytes->setInterval(ciTimerDesignMs);
    SetFonts();
    SetTabOrder();

    // Bindings; each holds the window weakly through the connection's receiver.
    connect(pbtnSave, &QPushButton::clicked, this, &WindowSCPICommand::btnSave_Action);
    connect(pbtnSendReceive, &QPushButton::clicked, this,
            &WindowSCPICommand::btnSendReceive_Action);
    connect(pbtnSend, &QPushButton::clicked, this, &WindowSCPICommand::btnSend_Action);
    connect(pbtnCancel, &QPushButton::clicked, this, &WindowSCPICommand::btnCancel_Action);
    connect(ptimEnableButton, &QTimer::timeout, this, &WindowSCPICommand::timEnableButton_Action);
    connect(ptimReceivedBytes, &QTimer::timeout, this, &WindowSCPICommand::timReceivedBytes_Action);
    connect(plstCommands, &QListWidget::itemSelectionChanged, this,
            &WindowSCPICommand::lstCommands_Change);
    connect(pbtnRemoveCommand, &QPushButton::clicked, this,
            &WindowSCPICommand::btnRemoveCommand_Action);
    connect(pbtnAddCommand, &QPushButton::clicked, this, &WindowSCPICommand::btnAddCommand_Action);
    connect(pbtnSaveCommands, &QPushButton::clicked, this,
            &WindowSCPICommand::btnSaveCommands_Action);
}

void WindowSCPICommand::SetFonts() {
    const QFont font = ControlFont();
    for (QWidget* control : std::initializer_list<QWidget*>{
             plblReceived, pbtnSave, pbtnSendReceive, pbtnSend, pbtnCancel,
             pchkSaveOnlyInformativeData, plstCommands, ptxtName, ptxtCommand, pbtnRemoveCommand,
             pbtnAddCommand, plblCommands, plblName, plblCommand, pbtnSaveCommands}) {
        control->setFont(font);
    }
    // The answer area holds hex dumps, whose columns line up only in a fixed-width font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(ciFontPixels);
    ptxtReceived->setFont(fixed);
}

void WindowSCPICommand::SetTabOrder() {
    const QList<QWidget*> order = {plstCommands,   pbtnSaveCommands,
                                   ptxtName,       ptxtCommand,
                                   pbtnAddCommand, pbtnRemoveCommand,
                                   pbtnSend,       pbtnSendReceive,
                                   ptxtReceived,   pchkSaveOnlyInformativeData,
                                   pbtnSave,       pbtnCancel};
    // setTabOrder links two controls at a time, so the chain is built from the front, each pair
    // starting with the control that ended the one before. A new control joins by its place in the
    // list above.
    for (qsizetype i = 1; i < order.size(); i++) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void WindowSCPICommand::Event_Open() {
    SetLanguageSurface();
    plstCommands->setFocus();
    ptimEnableButton->setSingleShot(false);
    // Runs as long as the window is open, because timEnableButton_Action has to notice when the
    // device becomes used or free; closeEvent stops it.
    ptimEnableButton->start(ciEnableButtonMs);
}

// Called on opening and again by event after a language change, so each fixed caption that depends
// on the language must be set here. A single "&" marks the accelerator letter, and "&&" shows a
// plain ampersand, as in "Senden && &Empfangen".
void WindowSCPICommand::SetLanguageSurface() {
    psLanguage = ModuleApp::psUserLanguage;
    SetTitleChangedCommands();
    plblCommands->setText(Text(QStringLiteral("lblCommands"), QStringLiteral("Kommando&liste:")));
    plblName->setText(Text(QStringLiteral("lblName"), QStringLiteral("N&ame:")));
    plblCommand->setText(Text(QStringLiteral("lblCommand"), QStringLiteral("&Kommando:")));
    pbtnAddCommand->setText(Text(QStringLiteral("btnAddCommand"), QStringLiteral("&Hinzufügen")));
    pbtnRemoveCommand->setText(
        Text(QStringLiteral("btnRemoveCommand"), QStringLiteral("Ent&fernen")));
    pbtnSaveCommands->setText(
        Text(QStringLiteral("btnSaveCommands"), QStringLiteral("E&instellungen speichern")));
    pbtnSend->setText(Text(QStringLiteral("btnSend"), QStringLiteral("Se&nden")));
    pbtnSendReceive->setText(
        Text(QStringLiteral("btnSendReceive"), QStringLiteral("Senden && &Empfangen")));
    pbtnSave->setText(Text(QStringLiteral("btnSave"), QStringLiteral("&Speichern")));
    plblReceived->setText(Text(QStringLiteral("lblReceived"), QStringLiteral("E&mpfangen:")));
    pchkSaveOnlyInformativeData->setText(Text(QStringLiteral("chkSaveOnlyInformativeData"),
                                              QStringLiteral("Nur die Nutz&daten speichern.")));
    pbtnCancel->setText(Text(QStringLiteral("btnCancel"), QStringLiteral("Abbrechen")));
}

// Builds the whole title anew on each call, so the star for unsaved commands can appear and vanish
// without being added twice. The device title is appended without a separator and has to bring its
// own.
void WindowSCPICommand::SetTitleChangedCommands() {
    QString title = WindowTitleText();
    if (!psDeviceTitle.isEmpty()) {
        title += psDeviceTitle;
    }
    if (pfChangedCommands) {
        title += QStringLiteral(" *");
    }
    setWindowTitle(title);
}

// The language is compared when the window is activated, so a window in the background changes its
// texts only when the user returns to it. The event still goes on to QWidget for its normal
// handling.
bool WindowSCPICommand::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && ModuleApp::LanguageChanged(psLanguage)) {
        SetLanguageSurface();
    }
    return QWidget::event(event);
}

void WindowSCPICommand::keyPressEvent(QKeyEvent* event) {
    // The cancel key presses the window's cancel button; Return is bound to no button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking the button takes the same way as the mouse, through close() and closeEvent, so
        // Escape during a transfer asks for its cancellation too.
        pbtnCancel->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closing during a transfer turns into a request to cancel it: the flag is set and the close
// refused, because the completion still works on this window. The user has to close again once the
// transfer has ended. When the whole application closes, JoinTransfer waits for the end instead.
void WindowSCPICommand::closeEvent(QCloseEvent* event) {
    if (pfSendInProgress) {
        ModuleWork::pfCancelTransfer = true;
        if (ModuleWork::pfCloseApp) {
            JoinTransfer();
        }
        // JoinTransfer may have run TransferEnded, which clears the flag, so it is tested a second
        // time. If it is still set, the wait failed or the application stays open.
        if (pfSendInProgress) {
            event->ignore();
            return;
        }
    }
    ptimEnableButton->stop();
    event->accept();
}

// Blocks the UI thread until the transfers have ended or the wait gives up; the device's timeout
// and a margin are passed for the limit. After a failed wait pfSendInProgress stays set, and
// closeEvent refuses the close.
void WindowSCPICommand::JoinTransfer() {
    if (!ModuleWorker::WaitForTransfers(puSelectedDevice.iTimeOutMilliseconds, ciJoinMarginMs)) {
        ModuleLog::Error(QStringLiteral("Das SCPI-Kommando wurde nicht rechtzeitig beendet."));
        return;
    }
    // The completion is queued to the application object; run it now.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

// ---- Stored command list -------------------------------------------------------------------

void WindowSCPICommand::lstCommands_Open() {
    FillListboxWithSCPICommands();
}

void WindowSCPICommand::FillListboxWithSCPICommands() {
    if (ModuleApp::poConfigUser) {
        puCommandList.Fill(*ModuleApp::poConfigUser);
    }
    ShowRows(-1);
}

// Rebuilds the list from puCommandList so that a list row and its index in Rows() are the same
// number; SelectedRow relies on this. With selected at -1 no row is selected and the two input
// fields keep their text.
void WindowSCPICommand::ShowRows(qint32 selected) {
    QStringList names;
    names.reserve(puCommandList.Rows().size());
    for (const ClassSCPICommandList::StructRow& row : puCommandList.Rows()) {
        names.append(row.psName);
    }
    {
        const QSignalBlocker blocker(plstCommands);
        plstCommands->clear();
        plstCommands->addItems(names);
        // Set through the view, "no row" stays current when the list gets the focus; otherwise
        // the focus makes the first row current.
        plstCommands->setCurrentIndex(QModelIndex());
    }
    if (selected >= 0) {
        // Done after the blocker has gone, so that lstCommands_Change runs and loads the row into
        // the input fields.
        plstCommands->setCurrentRow(selected);
    }
}

qint32 WindowSCPICommand::SelectedRow() const {
    const QList<QListWidgetItem*> selected = plstCommands->selectedItems();
    const qint32 index = selected.size() == 1 ? plstCommands->row(selected.first()) : -1;
    // An index past the stored rows also becomes -1, so callers can use a result of 0 or more on
    // Rows() directly.
    return index < puCommandList.Rows().size() ? index : -1;
}

void WindowSCPICommand::lstCommands_Change() {
    const qint32 index = SelectedRow();
    // An empty selection leaves the fields alone, so text typed by the user survives it.
    if (index < 0) {
        return;
    }
    const ClassSCPICommandList::StructRow& row = puCommandList.Rows()[index];
    ptxtName->setText(row.psName);
    SetSCPICommand(row.psCommand);
}

// Shows "*RST;*CLS" as two lines; StoredForm turns them back into the same text when the field is
// read.
void WindowSCPICommand::SetSCPICommand(const QString& command) {
    ptxtCommand->setPlainText(ModuleSCPICommand::FieldText(command));
}

// Gives the command as it is to be sent, with the "#B" codes resolved. btnAddCommand_Action reads
// the field by StoredForm alone, so the list keeps the notation and a stored row can be edited
// again.
QString WindowSCPICommand::GetSCPICommand() {
    const QString stored = ModuleSCPICommand::StoredForm(ptxtCommand->toPlainText());
    if (!ModuleSCPICommand::IsBinaryDataCommand(stored)) {
        return stored;
    }
    const QString command = ModuleSCPICommand::CheckBinaryDataCommand(stored);
    ModuleLog::Write(QStringLiteral("Das binäre SCPI-Kommando wird gesendet:"));
    ModuleLog::Write(ModuleMemory::FormatMemoryBlock(ModuleCommandBytes::CommandBytes(command), 0,
                                                     ModuleMemory::ciDefaultBytesPerRow, 0, true) +
                     csLineEnd);
    return command;
}

void WindowSCPICommand::btnAddCommand_Action() {
    const QString command = ModuleSCPICommand::StoredForm(ptxtCommand->toPlainText());
    qint32 index = -1;
    ModuleSCPICommand::EnumStoredValue refusal = ModuleSCPICommand::EnumStoredValue::Valid;
    const ClassSCPICommandList::EnumAdd added =
        puCommandList.Add(ptxtName->text(), command, index, refusal);
    if (added == ClassSCPICommandList::EnumAdd::Nothing) {
        return;
    }
    if (added == ClassSCPICommandList::EnumAdd::Refused) {
        // FormatStoredValue knows two reasons for a refusal, so whatever is not the bracket in the
        // name is the command that looks named. A third reason would need a case of its own here.
        const bool nameRefused = refusal == ModuleSCPICommand::EnumStoredValue::NameHoldsBracket;
        const QString text =
            nameRefused ? Text(QStringLiteral("msgNameBracket"),
                               QStringLiteral("Der Name darf kein \"]\" enthalten."))
                        : Text(QStringLiteral("msgCommandBracket"),
                               QStringLiteral("Ein Kommando, das mit \"[...]\" beginnt, braucht "
                                              "einen eigenen Namen."));
        ModuleLog::Error(nameRefused
                             ? QStringLiteral("Der Name des SCPI-Kommandos enthält \"]\".")
                             : QStringLiteral("Das SCPI-Kommando beginnt mit \"[...]\" und hat "
                                              "keinen eigenen Namen."));
        ModuleDialog::Dialog().MessageBox(this, QString(), text,
                                          ModuleDialog::EnumMessageIcon::Warning);
        return;
    }
    pfChangedCommands = true;
    SetTitleChangedCommands();
    // A new row changes the list's names and order, so the list is rebuilt. A replaced row keeps
    // its name and place, and the list on screen is still right.
    if (added == ClassSCPICommandList::EnumAdd::Added) {
        ShowRows(index);
    }
}

void WindowSCPICommand::btnRemoveCommand_Action() {
    const qint32 index = SelectedRow();
    if (index < 0) {
        return;
    }
    pfChangedCommands = true;
    SetTitleChangedCommands();
    // The key goes to the pending deletions; the INI file changes only when the commands are
    // saved. The fields are cleared explicitly because ShowRows(-1) does not touch them.
    puCommandList.Remove(index);
    ptxtName->clear();
    ptxtCommand->clear();
    ShowRows(-1);
}

void WindowSCPICommand::btnSaveCommands_Action() {
    SaveCommands();
}

// Works in two stages: first ModuleConfig::SaveSettings, then the command list, which Save merges
// into a fresh copy of the user file. A failure in the first stage or a missing user configuration
// ends the method with the change mark kept.
void WindowSCPICommand::SaveCommands() {
    QRandomGenerator random(QRandomGenerator::global()->generate());
    if (!ModuleConfig::SaveSettings(WindowTitleText(), nullptr, false, false)) {
        return;
    }
    if (!ModuleApp::poConfigUser) {
        return;
    }
    // The mark stays unless the user file was written.
    if (puCommandList.Save(*ModuleApp::poConfigUser, random)) {
        // Save also returns false when a row found no free key, even if the file was written with
        // the other rows, so the mark remains in that case too.
        pfChangedCommands = false;
    }
    SetTitleChangedCommands();
}

// ---- Sending -------------------------------------------------------------------------------

void WindowSCPICommand::btnSend_Action() {
    SendSCPICommand(GetSCPICommand().trimmed(), false);
}

void WindowSCPICommand::btnSendReceive_Action() {
    SendSCPICommand(GetSCPICommand().trimmed(), true);
}

void WindowSCPICommand::btnCancel_Action() {
    close();
}

// This is the key by which DeviceIsUsed knows the device, so testing, marking and releasing all
// have to use the same text; each of them gets it from here.
QString WindowSCPICommand::DeviceIsUsedID() const {
    return QString::fromUtf8(puSelectedDevice.sDeviceIsUsedID());
}

// Starts a transfer; the outcome arrives through the bound handlers. No state is changed before
// both checks have passed, so an early return has nothing to undo. Once pfSendInProgress is set,
// TransferEnded has to run to release the device and let the window close.
void WindowSCPICommand::SendSCPICommand(const QString& command, bool receive) {
    ModuleLog::Line();
    // The send buttons follow the device only at the timer's next tick, so a click can still
    // arrive while it is in use; this test catches it.
    if (ModuleWork::DeviceIsUsed(DeviceIsUsedID())) {
        ModuleLog::Error(QStringLiteral("Das Gerät ist in Verwendung."));
        return;
    }
    if (command.isEmpty()) {
        ModuleLog::Error(QStringLiteral("Das SCPI-Kommando ist nicht vorhanden."));
        return;
    }
    pfSendInProgress = true;
    ModuleWork::DeviceIsUsed(DeviceIsUsedID(), true);
    pprgSend->show();
    // Draws the bar at once instead of waiting for the event loop, which runs again only after
    // this method has returned.
    pprgSend->repaint();
    pbtnSave->setEnabled(false);
    const auto data = std::make_shared<QByteArray>();
    // A count of 0 gives no label text, so the previous answer's count does not show up before the
    // first bytes arrive.
    piProgressReceivedBytes->store(0);
    if (receive) {
        ptimReceivedBytes->setSingleShot(false);
        ptimReceivedBytes->start(ciReceivedBytesMs);
    }
    ModuleLog::Write(QStringLiteral("Sende SCPI-Kommando: ") + command);
    piTimeStart = ModuleNumber::CurrentTicks();
    prTimeStartMicrosecond = Microseconds();

    std::shared_ptr<InterfaceSendSCPI> transport;
    const qint32 timeout = puSelectedDevice.iTimeOutMilliseconds;
    if (puSelectedDevice.fUSB) {
        auto usb = std::make_shared<ClassUSBTMC>();
        usb->SetDevice(puSelectedDevice, timeout);
        transport = usb;
    } else {
        auto lan = std::make_shared<ClassSendSCPI>();
        const QString localIP = QString::fromUtf8(puSelectedDevice.sLocalIP()).trimmed();
        lan->SetDevice(ModuleNetwork::GetNetworkInterfaceFromIP(localIP),
                       QString::fromUtf8(puSelectedDevice.sIP()).trimmed(), puSelectedDevice.iPort,
                       timeout);
        transport = lan;
    }
    if (receive) {
        transport->BindReceivedComplete(
            this, [this](InterfaceSendSCPI& sender, std::shared_ptr<QByteArray>& reply, bool sendOk,
                         bool receivedOk) { ReceivedComplete(sender, reply, sendOk, receivedOk); });
        // This handler captures the counter and not the window, so it touches no widget; the timer
        // reads the counter and draws the label.
        transport->BindReceivedStatus(
            [count = piProgressReceivedBytes](InterfaceSendSCPI&, qint32 bytes) {
                count->store(bytes);
            });
    } else {
        transport->BindSendComplete(this, [this](InterfaceSendSCPI& sender, bool sendOk) {
            SendComplete(sendOk);
            sender.BindSendComplete(nullptr, {});
        });
    }
    transport->Send(command, data, receive, receive, false, 0);
}

// Shows the outcome in place of the previous answer. pmbDataReply is not replaced, but
// SendSCPICommand has disabled the save button, so that older answer can no longer be saved from
// the window.
void WindowSCPICommand::SendComplete(bool sendOk) {
    if (sendOk) {
        ptxtReceived->setPlainText(Text(QStringLiteral("msgSendOk"), csSendOk) + csLineEnd);
        ModuleLog::Write(csSendOk);
    } else {
        ptxtReceived->setPlainText(SendErrorText());
        ModuleLog::Error(csSendError);
    }
    TransferEnded();
}

// Collects the whole text first and sets it once. The order matters: pfCancelTransfer is read
// before TransferEnded clears it, the status handler and the timer are stopped before the label is
// cleared, and the unbinding of this completion comes at the very end.
void WindowSCPICommand::ReceivedComplete(InterfaceSendSCPI& sender,
                                         const std::shared_ptr<QByteArray>& data, bool sendOk,
                                         bool receivedOk) {
    QString text;
    if (!sendOk) {
        text = SendErrorText();
        ModuleLog::Error(csSendError);
    }
    if (receivedOk) {
        // A missing reply becomes an empty array, so that pmbDataReply can be dereferenced below.
        // Sharing the pointer keeps the bytes for a later save without copying them.
        pmbDataReply = data ? data : std::make_shared<QByteArray>();
        pbtnSave->setEnabled(true);
        ModuleLog::Write(ModuleSCPIAnswer::ReceivedTimeLine(
            ModuleNumber::CurrentTicks() - piTimeStart, Microseconds() - prTimeStartMicrosecond));
    } else {
        pbtnSave->setEnabled(false);
        text += SendErrorText();
        ModuleLog::Error(csSendError);
    }
    // A cancelled transfer that still received an answer shows no dump, but the answer is kept and
    // can be saved.
    if (!ModuleWork::pfCancelTransfer && receivedOk) {
        const ModuleSCPIAnswer::StructAnswerTexts texts{
            Text(QStringLiteral("msgReceivedBytes"), QStringLiteral("Länge der Daten: %1% Bytes")),
            Text(QStringLiteral("msgReceivedFirstBytes"), QStringLiteral("Die ersten %1% Bytes:")),
            Text(QStringLiteral("msgReceivedLastBytes"), QStringLiteral("Die letzten %1% Bytes:"))};
        text += ModuleSCPIAnswer::FormatAnswer(*pmbDataReply, texts);
    }
    ptxtReceived->setPlainText(text);
    ptxtReceived->verticalScrollBar()->setValue(0);
    QTextCursor cursor = ptxtReceived->textCursor();
    cursor.setPosition(0);
    ptxtReceived->setTextCursor(cursor);
    sender.BindReceivedStatus({});
    ptimReceivedBytes->stop();
    plblReceivedBytes->clear();
    TransferEnded();
    // Last: this unbinding drops the handler that runs this completion.
    sender.BindReceivedComplete(nullptr, {});
}

// The common end of both completions, undoing what SendSCPICommand set up. Clearing
// pfSendInProgress lets the window close again; clearing pfCancelTransfer keeps an old cancel
// request from hiding the answer of the next transfer.
void WindowSCPICommand::TransferEnded() {
    ModuleWork::DeviceIsUsed(DeviceIsUsedID(), false);
    pprgSend->hide();
    pfSendInProgress = false;
    ModuleWork::pfCancelTransfer = false;
}

void WindowSCPICommand::timReceivedBytes_Action() {
    ShowReceivedBytes();
}

void WindowSCPICommand::ShowReceivedBytes() {
    const ModuleSCPIAnswer::StructByteLabelTexts texts{
        Text(QStringLiteral("lblReceivedBytes_Byte"), QStringLiteral("Byte")),
        Text(QStringLiteral("lblReceivedBytes_kByte"), QStringLiteral("kByte")),
        Text(QStringLiteral("lblReceivedBytes_MByte"), QStringLiteral("MByte")),
        Text(QStringLiteral("lblReceivedBytes_Format"), QStringLiteral("#,##0.0"))};
    const QString label =
        ModuleSCPIAnswer::ReceivedBytesLabel(piProgressReceivedBytes->load(), texts);
    if (label.isEmpty()) {
        return;
    }
    plblReceivedBytes->setText(label);
    plblReceivedBytes->repaint();
}

void WindowSCPICommand::timEnableButton_Action() {
    const bool used = ModuleWork::DeviceIsUsed(DeviceIsUsedID());
    for (QPushButton* button : {pbtnSend, pbtnSendReceive}) {
        // Equal values mean the button is in the wrong state, for it should be enabled just when
        // the device is free. setEnabled is called only then and not on each tick.
        if (button->isEnabled() == used) {
            button->setEnabled(!used);
        }
    }
}

// ---- Saving the answer ---------------------------------------------------------------------

void WindowSCPICommand::btnSave_Action() {
    SaveData(pmbDataReply);
}

// Does nothing without an answer or with an empty one. The user can still back out at two points,
// the question about the whole answer and the file dialog, and nothing has been written by then.
void WindowSCPICommand::SaveData(const std::shared_ptr<QByteArray>& answer) {
    if (!answer || answer->isEmpty()) {
        return;
    }
    qint32 headerLen = 0;
    qint32 dataLen = 0;
    bool payload = false;
    if (pchkSaveOnlyInformativeData->isChecked()) {
        payload = ModuleDSA::CheckSCPIDataBlockSize(answer.get(), headerLen, dataLen);
        if (!payload) {
            // The user chose the payload: the whole answer is saved only when they say so.
            const QStringList buttons = {
                Text(QStringLiteral("btnSaveWhole"), QStringLiteral("Ganze Antwort speichern")),
                Text(QStringLiteral("btnSaveNothing"), QStringLiteral("Nicht speichern"))};
            const qint32 choice = ModuleDialog::Dialog().Question(
                this, QString(),
                Text(QStringLiteral("msgNoDataBlock"),
                     QStringLiteral("Die Antwort enthält keinen gültigen Datenblock. Soll die "
                                    "ganze Antwort gespeichert werden?")),
                buttons, ModuleDialog::EnumMessageIcon::Question);
            // The value 0 stands for the first button, which saves the whole answer; every other
            // result ends without saving.
            if (choice != 0) {
                return;
            }
        }
    }
    const ModuleDialog::StructFileType& type = ftAny::SCPIReply();
    const QString chosen = ModuleDialog::Dialog().SaveFileName(
        this, QString(), QStringLiteral("SCPI-Data") + type.psExtension, type);
    if (chosen.isEmpty()) {
        return;
    }
    const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    // An answer "#15HELLO" followed by a line feed has a 3-byte header and 5 bytes of data, so
    // mid(3, 5) saves HELLO without the line feed.
    const QByteArray bytes = payload ? answer->mid(headerLen, dataLen) : *answer;
    QFileDevice::FileError error = QFileDevice::NoError;
    QString message;
    // The writer reports failure when fewer bytes were written than asked for, so a short write is
    // not taken for success.
    const bool saved = ModuleFile::SaveAtomic(
        chosen, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); }, error,
        message);
    ModuleLog::Line();
    if (saved) {
        ModuleLog::Write(QStringLiteral("SCPI-Daten gespeichert: ") + path);
        return;
    }
    ModuleLog::Write(QStringLiteral("Die Datei konnte nicht erstellt werden: ") + path);
    ModuleDialog::Dialog().MessageBox(
        this, QString(),
        ModuleSCPIAnswer::ReplaceFirst(
            Text(QStringLiteral("msgFileNotCreated"), QStringLiteral("Die Datei '%1%' konnte nicht "
                                                                     "erstellt werden.")),
            path),
        ModuleDialog::EnumMessageIcon::Warning);
}
