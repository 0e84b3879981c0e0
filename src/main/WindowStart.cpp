// The main window: the selected instrument, its screen copy fetched over LAN or USB, the view,
// saving and copying, and the automatic repetition.
#include "main/WindowStart.h"

#include "main/ControlCanvas.h"

#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleAutoSelect.h"
#include "config/ModuleConfig.h"
#include "config/ModuleDSA.h"
#include "config/ModuleWorkWindows.h"
#include "foundation/ClassControlList.h"
#include "foundation/ClassDebug.h"
#include "foundation/ClassKeyboardShortcuts.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleDialog.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"
#include "foundation/WindowLog.h"
#include "lan/ClassCheckDevice.h"
#include "lan/ClassSendSCPI.h"
#include "transport/ModuleWorker.h"
#include "usb/ClassUSBTMC.h"
#include "usb/ClassUSBTMCCapabilities.h"
#include "usb/LibUSB1.h"
#include "usb/ModuleUSBSelect.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

using ModuleWork::EnumColorMode;
using ModuleWork::EnumScale;
using ModuleWork::EnumTime;

// The section that ReadScreencopyOptions reads at start and that the option, scale, colour and
// time commands write. Reader and writer name the key separately, so a renamed key must change in
// both places or the stored choice is lost at the next start.
const QString ksSectionScreencopy = QStringLiteral("Screencopy");
// Extra time past a transfer's time-out that the window's end waits for a running exchange.
constexpr qint32 kiEndWaitMarginMs = 1000;

// The stored form of a switch. The flag lambda in ReadScreencopyOptions reads it back as a number
// and takes a value other than 0 as on, so "1" and "0" survive the round trip.
QString OptionText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Reads through a local copy of the shared pointer, which keeps the configuration alive for the
// length of the call. Without a user configuration the default comes back, so the window also
// starts and runs with none loaded.
QString UserValue(const QString& section, const QString& key, const QString& defaultValue) {
    const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser;
    return user ? user->GetValue(section, key, defaultValue) : defaultValue;
}

// Without a user configuration the value is dropped without a message. The caller's member still
// holds the new setting, so it then lasts as long as the window does.
void SetUserValue(const QString& section, const QString& key, const QString& value) {
    if (const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser) {
        user->SetValue(section, key, value, true);
    }
}

// Keeps the family of the application font but fixes the size in pixels. The controls sit at fixed
// pixel positions, for instance buttons 22 pixels high, and a size in points would grow with the
// screen resolution and no longer fit them.
QFont ControlFont() {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

// Used for log lines, which are not translated, unlike the texts that go through Text().
QString BoolText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// The order of the calls matters. Layout creates the central widget that _CreateControls0 uses as
// parent and the menu bar that AddMenuHandlers searches; Event_Open then fills controls and starts
// timers that must exist by that time.
WindowStart::WindowStart() {
    pcInstanceCounter++;
    pcInstanceCounterMax++;
    // The id comes from the counter that the destructor leaves alone, so an id is not given out
    // twice. With two windows created and the first destroyed, the next one gets id 3 although
    // just two are alive.
    piInstanceID = pcInstanceCounterMax;
    Layout();
    _CreateControls0();
    AddMenuHandlers();
    Event_Open();
}

// Acts when the window goes while it still holds an instrument. The cancel flag is raised just for
// a running query, since follow-up commands are not cancelled. The device mark is cleared after
// the wait, so that no other window starts an exchange beside the old worker, and the shared flag
// is lowered at the end because it would otherwise end the next transfer.
WindowStart::~WindowStart() {
    pcInstanceCounter--;
    if (pfDeviceHeld) {
        // No exchange of this window outlives it: end the transfer and wait for its worker.
        if (pfProgressScreencopy) {
            ModuleWork::pfCancelTransfer = true;
        }
        ModuleWorker::WaitForTransfers(ModuleWork::puSelectedDevice.iTimeOutMilliseconds,
                                       kiEndWaitMarginMs);
        // Uses the key stored when the transfer began. The selection may have changed since then,
        // and clearing the mark of the newly selected device would leave the old one marked as
        // used.
        ModuleWork::DeviceIsUsed(psTransferDeviceKey, false);
        ModuleWork::pfCancelTransfer = false;
    }
}

// Sets up the frame: central widget, menu bar and sizes. The constants describe the client area,
// whereas the minimum and the size of a main window include the menu bar, so its height is added
// to both.
void WindowStart::Layout() {
    setWindowTitle(ModuleStart::csTitle);
    auto* client = new QWidget(this);
    client->resize(ciClientWidth, ciClientHeight);
    setCentralWidget(client);
    if (QMenuBar* menu = ModuleWork::CreateMenuBar(this)) {
        setMenuBar(menu);
    }
    // Without a menu bar the height is 0 and window and client sizes coincide.
    const qint32 menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
    setMinimumSize(ciClientMinWidth, ciClientMinHeight + menuHeight);
    setMaximumSize(32000, 32000);
    // Stored before resize is called. resizeEvent compares a new size with this field and treats a
    // different one as the user's, which would switch the view to Fit.
    pszProgramWindowSize = QSize(ciClientWidth, ciClientHeight + menuHeight);
    resize(pszProgramWindowSize);
}

// Creates the controls with their start geometry and registers them by name in the control list,
// together with the edges they are locked to. The German texts given here stand until Event_Open
// calls SetLanguageSurface.
void WindowStart::_CreateControls0() {
    QWidget* client = centralWidget();
    pocControls = new ClassControlList(client);
    // The four values stand for left, top, right and bottom. A control locked to left and right
    // follows the width of the client, as the two text rows do; the canvas is locked to all four
    // edges and so takes up the change in both directions.
    const StructLocks leftTop{true, true, false, false};
    const StructLocks leftTopRight{true, true, true, false};
    const StructLocks all{true, true, true, true};
    const QFont font = ControlFont();
    // Takes the member pointer by reference, so a single call creates the button, stores it in its
    // member and registers it. The label and timer helpers work the same way.
    const auto button = [&](QPushButton*& control, const QString& name, const QRect& geometry,
                            const QString& text) {
        control = new QPushButton(client);
        control->setFont(font);
        control->setText(text);
        control->setAutoDefault(false);
        control->setDefault(false);
        pocControls->Add(control, name, geometry, leftTop);
    };
    // The 1000 ms are a starting value. Event_Open, StartProgressGetScreencopy and
    // StartScreencopyAuto set the real period of their timers before they start them.
    const auto timer = [&](QTimer*& control, const QString& name) {
        control = new QTimer(this);
        control->setInterval(1000);
        pocControls->Add(control, name);
    };
    const auto label = [&](QLabel*& control, const QString& name, const QRect& geometry,
                           const QString& text) {
        control = new QLabel(text, client);
        control->setFont(font);
        control->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        control->setAutoFillBackground(true);
        control->setTextInteractionFlags(Qt::NoTextInteraction);
        QPalette palette = control->palette();
        // Fixes the text colour, so a dark system palette does not change it.
        palette.setColor(QPalette::WindowText, Qt::black);
        control->setPalette(palette);
        pocControls->Add(control, name, geometry, leftTopRight);
    };

    button(pbtnScreencopy, QStringLiteral("btnScreencopy"), QRect(20, 20, 80, 22),
           QStringLiteral("&Kopie"));
    button(pbtnCancel, QStringLiteral("btnCancel"), QRect(20, 88, 120, 22),
           QStringLiteral("Abbrechen"));
    button(pbtnScale, QStringLiteral("btnScale"), QRect(20, 156, 120, 22),
           QStringLiteral("&Originalgröße"));
    pcnvScreencopy = new ControlCanvas(client);
    pocControls->Add(pcnvScreencopy, QStringLiteral("cnvScreencopy"), QRect(160, 70, 800, 480),
                     all);
    timer(ptimProgressScreencopy, QStringLiteral("timProgressScreencopy"));
    button(pbtnSave, QStringLiteral("btnSave"), QRect(20, 122, 120, 22),
           QStringLiteral("&Speichern"));
    timer(ptimDeviceAutoSelect, QStringLiteral("timDeviceAutoSelect"));
    timer(ptimEnable, QStringLiteral("timEnable"));
    timer(ptimAuto, QStringLiteral("timAuto"));
    button(pbtnSelect, QStringLiteral("btnSelect"), QRect(20, 190, 120, 22),
           QStringLiteral("Aus&wählen"));
    label(plblIP, QStringLiteral("lblIP"), QRect(160, 34, 780, 22),
          QStringLiteral("IP-Adresse: - Port: - Netzwerkkarte: -"));
    label(plblIDN, QStringLiteral("lblIDN"), QRect(160, 12, 780, 22), QStringLiteral("IDN:"));
    pprgAutoSave = new QProgressBar(client);
    // A range of 0 to 0 makes QProgressBar show its busy animation instead of a value.
    // timEnable_Action shows the bar while automatic copies are being saved to a folder and hides
    // it again.
    pprgAutoSave->setRange(0, 0);
    pprgAutoSave->setTextVisible(false);
    pocControls->Add(pprgAutoSave, QStringLiteral("prgAutoSave"), QRect(66, 224, 16, 16), leftTop);
    pprgAutoSave->setVisible(false);
    pprgAutoSave->setEnabled(false);
    pprgScreencopy = new QProgressBar(client);
    pprgScreencopy->setRange(0, 100);
    pprgScreencopy->setValue(50);
    pprgScreencopy->setTextVisible(false);
    pocControls->Add(pprgScreencopy, QStringLiteral("prgScreencopy"), QRect(20, 54, 120, 22),
                     leftTop);
    button(pbtnAuto, QStringLiteral("btnAuto"), QRect(110, 20, 30, 22), QStringLiteral("&A"));

    const QList<QWidget*> order{pbtnScreencopy, pbtnCancel,   pbtnSave,       pbtnScale,
                                pcnvScreencopy, pbtnSelect,   pprgScreencopy, plblIP,
                                plblIDN,        pprgAutoSave, pbtnAuto};
    // Links neighbours pair by pair, so the 11 controls need 10 calls. The calls must run from
    // front to back, because each one places the second widget behind the first in the chain built
    // so far.
    for (qint32 i = 1; i < order.size(); i++) {
        setTabOrder(order[i - 1], order[i]);
    }

    connect(pbtnScreencopy, &QPushButton::clicked, this, &WindowStart::btnScreencopy_Action);
    // The filter follows the focus of this button in pfFocusButtonScreencopy, so the focus can
    // return to it after a copy has disabled it.
    pbtnScreencopy->installEventFilter(this);
    connect(pbtnCancel, &QPushButton::clicked, this, &WindowStart::btnCancel_Action);
    connect(pbtnScale, &QPushButton::clicked, this, &WindowStart::btnScale_Action);
    pcnvScreencopy->SetPaintHandler(
        [this](QPainter& painter, const QSize& size) { cnvScreencopy_Paint(painter, size); });
    connect(ptimProgressScreencopy, &QTimer::timeout, this,
            &WindowStart::timProgressScreencopy_Action);
    connect(pbtnSave, &QPushButton::clicked, this, &WindowStart::btnSave_Action);
    connect(ptimDeviceAutoSelect, &QTimer::timeout, this, &WindowStart::timDeviceAutoSelect_Action);
    connect(ptimEnable, &QTimer::timeout, this, &WindowStart::timEnable_Action);
    connect(ptimAuto, &QTimer::timeout, this, &WindowStart::timAuto_Action);
    connect(pbtnSelect, &QPushButton::clicked, this, &WindowStart::btnSelect_Action);
    connect(pbtnAuto, &QPushButton::clicked, this, &WindowStart::btnAuto_Action);
}

// Brings the freshly built window into its first working state: button states, stored options,
// texts, the USB library and the two timers that run from the start. Apart from those timers the
// window is idle until a device is selected.
void WindowStart::Event_Open() {
    // Must run before ReadScreencopyOptions. That call may hide the device rows through
    // ShowDeviceGroup, which moves the canvas by the distance measured here; with the distance not
    // yet set the layout would be wrong.
    SetSurfaceDPIAware();
    pbtnScreencopy->setEnabled(ModuleWork::pfSelectedDevice);
    pbtnAuto->setEnabled(ModuleWork::pfSelectedDevice);
    pbtnCancel->setEnabled(pfProgressScreencopy);
    pbtnSave->setEnabled(pfScreencopyReceived);
    pbtnScale->setEnabled(pfScreencopyReceived);
    pbtnSelect->setFocus();
    // The maximum has to match the upper limit of ModuleStart::ProgressValue, whose results
    // timProgressScreencopy_Action passes on without scaling them.
    pprgScreencopy->setRange(0, ModuleStart::ciProgressMaximum);
    pprgScreencopy->setValue(0);
    peScreencopyScale = EnumScale::Fit;
    // Not one of the stored options: it starts as true, and later a successful decoding replaces
    // it with the value DecodeScreencopy returns.
    pfScreencopyRGB = true;
    ReadScreencopyOptions();
    SetLanguageSurface();
    SetLanguageMenu();
    QString error;
    // The result is kept because it decides two later steps: whether automatic selection may look
    // for USB instruments, and whether CloseInOrder has a library to shut down.
    pfLibUsbInit = LibUSB1::InitLib(pptrLibUsbContext, false, error);
    if (!pfLibUsbInit) {
        // The program runs on without USB.
        ModuleLog::Error(QStringLiteral("Die LibUSB1 konnte nicht initialisiert werden."));
        ModuleLog::Error(error);
    }
    // The timer can fire only once the event loop runs, so the constructor has finished before a
    // stored device is looked up. It is a single shot: one attempt per window.
    ptimDeviceAutoSelect->setInterval(ModuleAutoSelect::ciDeviceAutoSelectDelay);
    ptimDeviceAutoSelect->setSingleShot(true);
    ptimDeviceAutoSelect->start();
    ptimEnable->setInterval(ciEnablePeriodMs);
    ptimEnable->setSingleShot(false);
    ptimEnable->start();
}

// Loads the stored options into the members. Text that is missing or unusable does not stop the
// start: a switch without a leading number counts as 0 and is off, and a number outside its range
// becomes the fallback.
void WindowStart::ReadScreencopyOptions() {
    const auto flag = [](const QString& key) {
        return ModuleStart::LeadingNumber(
                   UserValue(ksSectionScreencopy, key, QStringLiteral("0"))) != 0;
    };
    pfScreencopySingleSweep = flag(QStringLiteral("SingleSweep"));
    pfScreencopyAutoStopRun = flag(QStringLiteral("AutoStopRun"));
    pfScreencopyUnlockDevice = flag(QStringLiteral("UnlockDevice"));
    pfScreencopyClipboard = flag(QStringLiteral("CopyToClipboard"));
    // The range check comes before the conversion to the enumeration, so a damaged setting cannot
    // produce a value without an enumerator. A stored "9" lies outside 1 to 6 and becomes 1, the
    // number resizeEvent stores for Fit.
    peScreencopyScale = EnumScale{ModuleStart::OptionInRange(
        UserValue(ksSectionScreencopy, QStringLiteral("Scale"), QStringLiteral("1")), 1, 6, 1)};
    peScreencopyColorMode = EnumColorMode{ModuleStart::OptionInRange(
        UserValue(ksSectionScreencopy, QStringLiteral("ColorMode"), QStringLiteral("1")), 1, 6, 1)};
    pfScreencopyDeviceGroup =
        ModuleStart::LeadingNumber(UserValue(ksSectionScreencopy, QStringLiteral("DeviceGroup"),
                                             QStringLiteral("1"))) != 0;
    // The rows are shown when the controls are created, so a stored 0 moves the canvas up and
    // shortens the window here, while a stored 1 changes nothing in the layout.
    ShowDeviceGroup(pfScreencopyDeviceGroup);
    peScreencopyTime = EnumTime{ModuleStart::OptionInRange(
        UserValue(ksSectionScreencopy, QStringLiteral("Time"), QStringLiteral("0")), 0, 9, 0)};
}

QString WindowStart::Text(const QString& key, const QString& germanDefault) const {
    return ModuleLanguage::Text(ModuleStart::csWindowClass, key, germanDefault);
}

// The language is noted first, as changeEvent compares it with the program's language to see
// whether the texts are out of date. ShowDeviceInfo is part of this because it puts the captions
// of the two rows together. For a USB device that is not in use, changing the language therefore
// sends an identity query as well.
void WindowStart::SetLanguageSurface() {
    psLanguage = ModuleApp::psUserLanguage;
    ShowDeviceInfo();
    pbtnSelect->setText(Text(QStringLiteral("btnSelect"), QStringLiteral("Aus&wählen")));
    pbtnScreencopy->setText(Text(QStringLiteral("btnScreencopy"), QStringLiteral("&Kopie")));
    pbtnAuto->setText(Text(QStringLiteral("btnAuto"), QStringLiteral("&A")));
    pbtnCancel->setText(Text(QStringLiteral("btnCancel"), QStringLiteral("Abbrechen")));
    pbtnSave->setText(Text(QStringLiteral("btnSave"), QStringLiteral("&Speichern")));
    pbtnScale->setText(Text(QStringLiteral("btnScale"), QStringLiteral("&Originalgröße")));
}

// Walks the table of menu texts and looks up each target by object name. The first name that
// cannot be found ends the walk, and the entries behind it keep their current text. The failure is
// remembered, so later calls return at once and the message appears a single time.
void WindowStart::SetLanguageMenu() {
    if (pfExceptionSetLanguageMenu) {
        return;
    }
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (bar == nullptr) {
        return;
    }
    bool done = true;
    for (qsizetype i = 0; done && i < ModuleStart::MenuTexts().size(); i++) {
        const ModuleStart::StructMenuText& entry = ModuleStart::MenuTexts()[i];
        // An entry without psMenu is itself a menu, whose visible title belongs to its menuAction.
        // Otherwise psMenu names the menu and psName the item in it. Both searches look at direct
        // children alone, so an equal name deeper down is not taken by mistake.
        QMenu* menu = bar->findChild<QMenu*>(entry.psMenu.isEmpty() ? entry.psName : entry.psMenu,
                                             Qt::FindDirectChildrenOnly);
        QAction* target = menu == nullptr ? nullptr
                          : entry.psMenu.isEmpty()
                              ? menu->menuAction()
                              : menu->findChild<QAction*>(entry.psName, Qt::FindDirectChildrenOnly);
        done = target != nullptr;
        if (done) {
            target->setText(
                ModuleLanguage::Text(ModuleStart::csMenuClass, entry.psName, entry.psGerman));
        }
    }
    if (!done) {
        // Set before the message box opens, so a call that arrives while the box is up returns at
        // once instead of opening a second one.
        pfExceptionSetLanguageMenu = true;
        ModuleDialog::Dialog().MessageBox(this, QString(),
                                          ModuleStart::csMenuItemNameMessage +
                                              QStringLiteral("WindowStart.SetLanguageMenu"),
                                          ModuleDialog::EnumMessageIcon::None);
    }
}

// Connects object names of menu items with member functions. The list is built at the first call
// and lives until the program ends, which is why a reference can be returned. A new menu item
// needs an entry here, or choosing it has no effect.
const QList<WindowStart::MenuHandler>& WindowStart::MenuHandlers() {
    static const QList<MenuHandler> handlers = {
        {QStringLiteral("mniHelpLog"), &WindowStart::_mniHelpLog_Action},
        {QStringLiteral("mniDeviceSelect"), &WindowStart::_mniDeviceSelect_Action},
        {QStringLiteral("mniHelpInfo"), &WindowStart::_mniHelpInfo_Action},
        {QStringLiteral("mniScreencopyCopy"), &WindowStart::_mniScreencopyCopy_Action},
        {QStringLiteral("mniViewColorNormal"), &WindowStart::_mniViewColorNormal_Action},
        {QStringLiteral("mniViewColorInvert"), &WindowStart::_mniViewColorInvert_Action},
        {QStringLiteral("mniViewColorBrighten"), &WindowStart::_mniViewColorBrighten_Action},
        {QStringLiteral("mniViewColorBlackWhite"), &WindowStart::_mniViewColorBlackWhite_Action},
        {QStringLiteral("mniViewColorGray"), &WindowStart::_mniViewColorGray_Action},
        {QStringLiteral("mniFileSave"), &WindowStart::_mniFileSave_Action},
        {QStringLiteral("mniScreencopySingleSweep"),
         &WindowStart::_mniScreencopySingleSweep_Action},
        {QStringLiteral("mniScreencopyClipboard"), &WindowStart::_mniScreencopyClipboard_Action},
        {QStringLiteral("mniCopy"), &WindowStart::_mniCopy_Action},
        {QStringLiteral("mniScreencopyUnlockDevice"),
         &WindowStart::_mniScreencopyUnlockDevice_Action},
        {QStringLiteral("mniDeviceDateTime"), &WindowStart::_mniDeviceDateTime_Action},
        {QStringLiteral("mniExit"), &WindowStart::_mniExit_Action},
        {QStringLiteral("mniDeviceSCPICommand"), &WindowStart::_mniDeviceSCPICommand_Action},
        {QStringLiteral("mniScreencopyAutoStopRun"),
         &WindowStart::_mniScreencopyAutoStopRun_Action},
        {QStringLiteral("mniDeviceGroup"), &WindowStart::_mniDeviceGroup_Action},
        {QStringLiteral("mniViewScale"), &WindowStart::_mniViewScale_Action},
        {QStringLiteral("mniViewScale2"), &WindowStart::_mniViewScale2_Action},
        {QStringLiteral("mniViewScale3"), &WindowStart::_mniViewScale3_Action},
        {QStringLiteral("mniViewScale4"), &WindowStart::_mniViewScale4_Action},
        {QStringLiteral("mniLanguageDE"), &WindowStart::_mniLanguageDE_Action},
        {QStringLiteral("mniLanguageEN"), &WindowStart::_mniLanguageEN_Action},
        {QStringLiteral("mniLanguageFR"), &WindowStart::_mniLanguageFR_Action},
        {QStringLiteral("mniFileSaveSettings"), &WindowStart::_mniFileSaveSettings_Action},
        {QStringLiteral("mniViewColorGrayInvert"), &WindowStart::_mniViewColorGrayInvert_Action},
        {QStringLiteral("mniDeviceAutoSelect"), &WindowStart::_mniDeviceAutoSelect_Action},
        {QStringLiteral("mniScreencopyTime0"), &WindowStart::_mniScreencopyTime0_Action},
        {QStringLiteral("mniScreencopyTime2"), &WindowStart::_mniScreencopyTime2_Action},
        {QStringLiteral("mniScreencopyTime5"), &WindowStart::_mniScreencopyTime5_Action},
        {QStringLiteral("mniScreencopyTime10"), &WindowStart::_mniScreencopyTime10_Action},
        {QStringLiteral("mniScreencopyTime15"), &WindowStart::_mniScreencopyTime15_Action},
        {QStringLiteral("mniScreencopyTime20"), &WindowStart::_mniScreencopyTime20_Action},
        {QStringLiteral("mniScreencopyTime30"), &WindowStart::_mniScreencopyTime30_Action},
        {QStringLiteral("mniScreencopyTime45"), &WindowStart::_mniScreencopyTime45_Action},
        {QStringLiteral("mniScreencopyTime60"), &WindowStart::_mniScreencopyTime60_Action},
        {QStringLiteral("mniScreencopySave"), &WindowStart::_mniScreencopySave_Action},
        {QStringLiteral("mniScreencopyAuto"), &WindowStart::_mniScreencopyAuto_Action},
        {QStringLiteral("mniScreencopyTime1"), &WindowStart::_mniScreencopyTime1_Action},
    };
    return handlers;
}

// Connects the items to their handlers. Unlike the translation, a missing item is reported to the
// debug channel and skipped, so the others still work. The search covers all levels below the bar,
// so the table needs no menu names.
void WindowStart::AddMenuHandlers() {
    QWidget* bar = menuWidget();
    if (bar == nullptr) {
        return;
    }
    for (const MenuHandler& handler : MenuHandlers()) {
        QAction* item = bar->findChild<QAction*>(handler.first);
        if (item == nullptr) {
            ClassDebug::DebugOut(QStringLiteral("WindowStart.AddMenuHandlers: Kein MenuItem >") +
                                     handler.first + u'<',
                                 EnumDebug::Err, piInstanceID);
            continue;
        }
        // The member pointer is copied into the lambda. The handler's return value is dropped
        // here, so true or false from a menu command has no effect on this path.
        connect(item, &QAction::triggered, this,
                [this, call = handler.second] { (this->*call)(); });
    }
    // The states are computed before a menu shows and before every key that can reach a
    // shortcut of the bar.
    if (auto* menuBar = qobject_cast<QMenuBar*>(bar)) {
        ClassKeyboardShortcuts::BindMenuEnabling(menuBar, this, [this] { EnableMenuItems(); });
    }
}

// Gathers the state of the window and the shared state of the program, lets
// ModuleStart::MenuStates turn it into a list of writes, and applies them in order. The rules for
// enabling an item therefore belong in MenuStates, not here. The first missing item ends the pass
// and switches the update off for the life of the window.
void WindowStart::EnableMenuItems() {
    if (pfExceptionEnableMenuItems) {
        return;
    }
    ModuleStart::StructMenuState state;
    state.pfScreencopyReceived = pfScreencopyReceived;
    state.pfScreencopyAuto = ModuleWork::pfScreencopyAuto;
    state.pfSelectedDevice = ModuleWork::pfSelectedDevice;
    state.pfProgressScreencopy = pfProgressScreencopy;
    // Taken from the command of the selected device, not from puTransferCommand: the menu follows
    // the selection even while a copy from the previous device is still running.
    state.pfIsDSA = puCommand.pfIsDSA;
    state.pfIsDSO = puCommand.pfIsDSO;
    state.pfIsDP = puCommand.pfIsDP;
    state.pfScreencopySingleSweep = pfScreencopySingleSweep;
    state.pfScreencopyAutoStopRun = pfScreencopyAutoStopRun;
    state.pfScreencopyUnlockDevice = pfScreencopyUnlockDevice;
    state.pfScreencopyClipboard = pfScreencopyClipboard;
    state.pfScreencopySaveToFolder = pfScreencopySaveToFolder;
    state.pfScreencopyRGB = pfScreencopyRGB;
    state.pfOpenWindowForSelectDevice = ModuleWork::CheckOpenWindowForSelectDevice();
    state.pfOpenWindowSelectDevice = ModuleWork::CheckOpenWindowSelectDevice();
    state.pfDeviceAutoSelect = pfDeviceAutoSelect;
    state.pfScreencopyDeviceGroup = pfScreencopyDeviceGroup;
    state.peTime = peScreencopyTime;
    state.piColorMode = static_cast<qint32>(peScreencopyColorMode);
    state.piScale = static_cast<qint32>(peScreencopyScale);
    // Each lookup starts again at the current bar: the menu by name, then the item in it.
    QWidget* bar = menuWidget();
    if (bar == nullptr) {
        return;
    }
    bool done = true;
    const QList<ModuleStart::StructMenuWrite> writes = ModuleStart::MenuStates(state);
    for (qsizetype i = 0; done && i < writes.size(); i++) {
        const ModuleStart::StructMenuWrite& write = writes[i];
        QMenu* menu = bar->findChild<QMenu*>(write.psMenu, Qt::FindDirectChildrenOnly);
        QAction* item = menu != nullptr
                            ? menu->findChild<QAction*>(write.psItem, Qt::FindDirectChildrenOnly)
                            : nullptr;
        done = item != nullptr;
        if (!done) {
            break;
        }
        if (write.pfCheck) {
            // An action must be checkable before it can show a check mark. setChecked emits
            // toggled but not triggered, so updating a mark does not run the menu handler and
            // cannot switch an option by itself.
            item->setCheckable(true);
            item->setChecked(write.pfValue);
        } else {
            item->setEnabled(write.pfValue);
        }
    }
    if (!done) {
        // Raised ahead of the message box for the same reason as in SetLanguageMenu: a menu opened
        // meanwhile would start this update again.
        pfExceptionEnableMenuItems = true;
        ModuleDialog::Dialog().MessageBox(this, QString(),
                                          ModuleStart::csMenuItemNameMessage +
                                              QStringLiteral("WindowStart.EnableMenuItems"),
                                          ModuleDialog::EnumMessageIcon::None);
    }
}

// Composes the two text rows. The fields start as a dash and are replaced where the device has a
// value: a LAN device fills all four, a USB device the identity alone. Without a selected device
// the dashes remain.
void WindowStart::ShowDeviceInfo() {
    const QString idnCaption = Text(QStringLiteral("lblIDN"), QStringLiteral("IDN:"));
    const QString ipCaption = Text(QStringLiteral("lblIP"), QStringLiteral("IP-Adresse:"));
    const QString portCaption = Text(QStringLiteral("lblPort"), QStringLiteral("Port:"));
    const QString localCaption = Text(QStringLiteral("lblLocal"), QStringLiteral("Netzwerkkarte:"));
    const QString none = QStringLiteral(" -");
    QString identity = idnCaption + none;
    QString address = ipCaption + none;
    QString port = portCaption + none;
    QString local = localCaption + none;
    // A reference, not a copy: the identity stored below must reach the shared device, so that a
    // later call during a transfer can show it.
    StructDevice& device = ModuleWork::puSelectedDevice;
    const auto text = [](const QByteArray& field) {
        return ModuleString::UTF(field.trimmed(), false);
    };
    if (ModuleWork::pfSelectedDevice && !device.fUSB) {
        identity = idnCaption + u' ' + ModuleDSA::GetFormattedIDN(device, false);
        address = ipCaption + u' ' + text(device.sIP());
        port = portCaption + u' ' + QString::number(device.iPort);
        local = localCaption + u' ' + text(device.sLocalIP());
    } else if (ModuleWork::pfSelectedDevice) {
        // The identity query never runs beside a transfer on the same instrument.
        // Meanwhile the row keeps the identity the last answer gave.
        QString idn;
        const bool inUse = pfDeviceHeld || ModuleWork::DeviceIsUsed(
                                               ModuleString::UTF(device.sDeviceIsUsedID(), false));
        // The order of the condition matters: the query is sent only after the in-use test has
        // allowed it. The manufacturer, product and serial texts from USB are shown in two cases:
        // the query ran and failed, or the device is in use and no identity is known yet.
        if (!inUse && GetIDNFromUSBDevice(device, idn)) {
            device.sIDN(idn);
            identity = idnCaption + u' ' + ModuleDSA::GetFormattedIDN(device, true);
        } else if (inUse && device.fIDNValid) {
            identity = idnCaption + u' ' + ModuleDSA::GetFormattedIDN(device, false);
        } else {
            identity = idnCaption + u' ' + text(device.sUSBManufactur()) + QStringLiteral(" - ") +
                       text(device.sUSBProduct()) + QStringLiteral(" - ") +
                       text(device.sUSBSerialNumber());
        }
    }
    plblIDN->setText(identity);
    const QString separator = QStringLiteral("  -  ");
    plblIP->setText(address + separator + port + separator + local);
}

// Sets this window's title and, through the second output, the shared suffix for the titles of the
// other windows.
void WindowStart::ShowDeviceInTitle() {
    QString title;
    ModuleStart::DeviceTitle(ModuleWork::puSelectedDevice, title, ModuleWork::psDeviceTitle);
    setWindowTitle(title);
}

// Makes a device the current one for the whole program. It is copied into the shared record first,
// and time-out and in-use key are then set on that copy. The key must be there before
// ShowDeviceInfo, which uses it to ask whether the instrument is busy.
void WindowStart::NewDeviceSelected(const StructDevice& device, bool autoSelect) {
    ModuleWork::puSelectedDevice = device;
    StructDevice& selected = ModuleWork::puSelectedDevice;
    // The section depends on the kind of connection. With no stored time-out the default "0" is
    // read, which TimeOutFromText turns into 5000 ms.
    selected.iTimeOutMilliseconds = ModuleStart::TimeOutFromText(
        UserValue(selected.fUSB ? QStringLiteral("USB") : QStringLiteral("LAN"),
                  QStringLiteral("Timeout"), QStringLiteral("0")));
    selected.sDeviceIsUsedID(ModuleStart::DeviceIsUsedKey(selected));
    // Only an opened instrument is held by this window.
    if (selected.fUSB && selected.fUSBOpen && selected.ptrUSBHandle != nullptr) {
        ModuleWork::DeviceIsSelectedUSB(ModuleString::UTF(selected.sDeviceIsUsedID(), false), true);
    }
    // CheckDeviceSCPIScreencopy returns true in each case, so a model that matches no key is
    // accepted too and works with the fallback query. pfSelectedDevice must be set before
    // ShowDeviceInfo, which would otherwise show dashes.
    ModuleWork::pfSelectedDevice = CheckDeviceSCPIScreencopy(selected);
    ShowDeviceInfo();
    // While a copy from the previous device still holds the window the button stays disabled.
    // timProgressScreencopy_Action enables it once that device has been released.
    pbtnScreencopy->setEnabled(ModuleWork::pfSelectedDevice && !pfDeviceHeld);
    pbtnAuto->setEnabled(ModuleWork::pfSelectedDevice);
    pbtnScreencopy->setFocus();
    ShowDeviceInTitle();
    pfDeviceAutoSelect = autoSelect;
    if (selected.fUSB) {
        LogUSBDevice();
        GetTMCCapabilitiesFromUSBDevice(selected);
    }
}

// Chooses the commands for the model, keeps them in puCommand and logs the choice. A running
// transfer is not affected, because GetScreencopy has taken its own copy.
bool WindowStart::CheckDeviceSCPIScreencopy(const StructDevice& device) {
    puCommand = ModuleStart::ChooseScreencopyCommand(ModuleApp::poConfigResources.get(),
                                                     ModuleStart::ModelText(device));
    ModuleLog::Line();
    const QStringList lines = ModuleStart::ScreencopyCommandLog(puCommand);
    for (const QString& line : lines) {
        // Compares addresses rather than texts, so just the front element is logged as an error,
        // even if a later line reads the same. The list is const, so first() does not detach it
        // and the addresses stay comparable.
        if (!puCommand.pfMatched && &line == &lines.first()) {
            ModuleLog::Error(line);
        } else {
            ModuleLog::Write(line);
        }
    }
    return true;
}

void WindowStart::LogUSBDevice() {
    const StructDevice& device = ModuleWork::puSelectedDevice;
    const auto text = [](const QByteArray& field) {
        return ModuleString::UTF(field.trimmed(), false);
    };
    // USB ids have 16 bits but are held in 32-bit fields. The mask keeps the low half, so a field
    // of -1 gives 0xFFFF instead of failing the conversion.
    const auto hex4 = [](qint32 value) {
        return ModuleString::StringHex(static_cast<quint16>(value & 0xFFFF), false, false);
    };
    // An endpoint address is one byte whose top bit marks the direction towards the computer: the
    // value 129 is 0x81, IN endpoint 1.
    const auto hex2 = [](qint32 value) {
        return ModuleString::StringHex(static_cast<quint8>(value & 0xFF), true, true);
    };
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Ein USB-Gerät wurde ausgewählt:"));
    ModuleLog::Write(QStringLiteral("Product: ") + text(device.sUSBProduct()));
    ModuleLog::Write(QStringLiteral("Manufactur: ") + text(device.sUSBManufactur()));
    ModuleLog::Write(QStringLiteral("SerialNumber: ") + text(device.sUSBSerialNumber()));
    ModuleLog::Write(QStringLiteral("Vendor-ID: ") + hex4(device.iUSBVendorID));
    ModuleLog::Write(QStringLiteral("Product-ID: ") + hex4(device.iUSBProductID));
    ModuleLog::Write(QStringLiteral("ReleaseNumber: ") + hex4(device.iUSBReleaseNumber));
    ModuleLog::Write(QStringLiteral("Bus: ") + QString::number(device.iUSBBus));
    ModuleLog::Write(QStringLiteral("Port: ") + QString::number(device.iUSBPort));
    ModuleLog::Write(QStringLiteral("USB488: ") + BoolText(device.fUSB488));
    ModuleLog::Write(QStringLiteral("InterfaceNumber: ") +
                     QString::number(device.iInterfaceNumber));
    ModuleLog::Write(QStringLiteral("EndpointAddress Interrupt-Transfer In: ") +
                     hex2(device.iEndpointInterruptIn));
    ModuleLog::Write(QStringLiteral("EndpointAddress Bulk-Transfer Out: ") +
                     hex2(device.iEndpointBulkOut));
    ModuleLog::Write(QStringLiteral("EndpointAddress Bulk-Transfer In: ") +
                     hex2(device.iEndpointBulkIn));
}

// Sends the identity query and evaluates the result right after SendSync returns. The caller must
// have made sure that no other exchange runs on the instrument. On failure, and for an empty
// answer, the result is false and idn keeps its old content; the empty answer is not logged.
bool WindowStart::GetIDNFromUSBDevice(const StructDevice& device, QString& idn) {
    const QString command = ModuleLanguage::ResourceValue(
        QStringLiteral("SCPI"), QStringLiteral("IDN"), QStringLiteral("*IDN?"));
    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(device, device.iTimeOutMilliseconds);
    std::shared_ptr<QByteArray> answer;
    bool sendOk = false;
    bool receivedOk = false;
    transport->SendSync(command, answer, true, sendOk, receivedOk, false);
    if (!receivedOk) {
        ModuleLog::Line();
        ModuleLog::Error(QStringLiteral("Die IDN des USB-Geräts konnte nicht abgefragt werden."));
        return false;
    }
    // The answer comes from outside the program, so it passes through SafeDeviceText before it
    // reaches the label and the log. A null answer becomes an empty text and is caught by the next
    // test.
    const QString text =
        answer ? ModuleString::SafeDeviceText(QString::fromUtf8(answer->trimmed())) : QString();
    if (text.isEmpty()) {
        return false;
    }
    idn = text;
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("IDN-Antwort vom USB-Gerät ") +
                     ModuleString::UTF(device.sUSBProduct().trimmed(), false) +
                     QStringLiteral(" erhalten."));
    ModuleLog::Write(QStringLiteral("IDN >") + idn + u'<');
    return true;
}

// Queries the capabilities for the log; no member is set from them. False means that no answer
// arrived. True is returned for invalid data as well, after an error line, so the result says
// nothing about the content.
bool WindowStart::GetTMCCapabilitiesFromUSBDevice(const StructDevice& device) {
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("USBTMC Interface und Device Capabilties:"));
    auto transport = std::make_shared<ClassUSBTMC>();
    transport->SetDevice(device, device.iTimeOutMilliseconds);
    std::shared_ptr<ClassUSBTMCCapabilities> caps;
    if (!transport->GetCapabilities(caps) || !caps) {
        return false;
    }
    if (!caps->pfValid) {
        ModuleLog::Error(
            QStringLiteral("Die empfangenen Daten zu GET_CAPABILITIES sind ungültig."));
        return true;
    }
    ModuleLog::Write(QStringLiteral("Status: ") + QString::number(qint32{caps->peStatus}));
    ModuleLog::Write(QStringLiteral("BCD Version Number: ") +
                     ModuleString::StringHex(caps->piBCDVersionNumber, true, true));
    ModuleLog::Write(QStringLiteral("Interface accepts the Indicator Pulse request: ") +
                     BoolText(caps->pfIndicatorPulse));
    ModuleLog::Write(QStringLiteral("Interface is talk-only: ") +
                     BoolText(caps->pfInterfaceTalkOnly));
    ModuleLog::Write(QStringLiteral("Interface is listen-only: ") +
                     BoolText(caps->pfInterfaceListenOnly));
    ModuleLog::Write(QStringLiteral("Device supports ending TermChar: ") +
                     BoolText(caps->pfTermChar));
    return true;
}

// ---- the request ----

void WindowStart::btnScreencopy_Action() {
    GetScreencopy();
}

// Qt takes the focus away from a button that is disabled, and the resulting FocusOut would make
// eventFilter clear the focus flag. The flag is therefore saved and put back, so that the button
// can get the focus again when the copy is over.
void WindowStart::SetScreencopyButtonEnabled(bool enabled) {
    const bool focus = pfFocusButtonScreencopy;
    pbtnScreencopy->setEnabled(enabled);
    pfFocusButtonScreencopy = focus;
}

// Starts one screen copy. The steps are: reserve the device, show progress, send the query; the
// answer then arrives in GetScreencopyReceivedComplete, and ReleaseDevice ends the reservation
// after the follow-up commands. A request made while the device is reserved is dropped, not
// queued.
void WindowStart::GetScreencopy() {
    if (!ModuleWork::pfSelectedDevice || pfClosed) {
        return;
    }
    const QString key = ModuleString::UTF(ModuleWork::puSelectedDevice.sDeviceIsUsedID(), false);
    // A dropped request leaves the cancel flag alone: a user's stop is never lost.
    if (ModuleWork::DeviceIsUsed(key) || pfDeviceHeld) {
        return;
    }
    // Lowered after the tests have passed and before the transfer starts, so a stop left over from
    // earlier does not end the new copy.
    ModuleWork::pfCancelTransfer = false;
    ModuleWork::DeviceIsUsed(key, true);
    // Key and command are kept for the length of the transfer. If another device is selected
    // meanwhile, the follow-up commands and the release still belong to the instrument that was
    // asked.
    psTransferDeviceKey = key;
    puTransferCommand = puCommand;
    pfDeviceHeld = true;
    SetScreencopyButtonEnabled(false);
    StartProgressGetScreencopy();
    // The time of the request, taken before the first byte is sent. It becomes the time of the
    // picture when the answer has been decoded.
    pdtScreencopyRequest = QDateTime::currentDateTime();
    SendScreencopyQuery();
}

// The byte counter is reset before the query goes out, so the bar does not show the end of the
// previous copy for a moment.
void WindowStart::StartProgressGetScreencopy() {
    pfProgressScreencopy = true;
    ppiProgressScreencopyBytes->store(0);
    // A running timer keeps its period: restarting it on every copy of a fast automatic mode
    // would never let it fire, and the bar and the Cancel button would stand still.
    if (!ptimProgressScreencopy->isActive()) {
        ptimProgressScreencopy->setInterval(ciProgressPeriodMs);
        ptimProgressScreencopy->setSingleShot(false);
        ptimProgressScreencopy->start();
    }
}

// Builds a new transport for the kind of connection, set up with address and time-out of the
// selected device. The caller owns it. For LAN the stored local address is translated into the
// network interface to send from.
std::shared_ptr<ClassSendSCPIWorker> WindowStart::NewTransport() const {
    const StructDevice& device = ModuleWork::puSelectedDevice;
    if (device.fUSB) {
        auto transport = std::make_shared<ClassUSBTMC>();
        transport->SetDevice(device, device.iTimeOutMilliseconds);
        return transport;
    }
    auto transport = std::make_shared<ClassSendSCPI>();
    transport->SetDevice(ModuleNetwork::GetNetworkInterfaceFromIP(
                             ModuleString::UTF(device.sLocalIP().trimmed(), false)),
                         ModuleString::UTF(device.sIP().trimmed(), false), device.iPort,
                         device.iTimeOutMilliseconds);
    return transport;
}

// Sends an optional stop command and then the query. The stop is exchanged synchronously on a
// transport of its own, while the query runs in the background on ppoTransport, which the
// follow-up commands use again later.
void WindowStart::SendScreencopyQuery() {
    const QString command =
        ModuleStart::ScreencopyQuery(puTransferCommand, pfScreencopySingleSweep);
    if (ModuleStart::SendStopFirst(puTransferCommand, pfScreencopyAutoStopRun)) {
        std::shared_ptr<ClassSendSCPIWorker> stop = NewTransport();
        std::shared_ptr<QByteArray> reply;
        bool sendOk = false;
        bool receivedOk = false;
        // The outcome of the stop is not evaluated: the picture is requested even if the
        // instrument did not take the command. The pause after it blocks the calling thread before
        // the query is sent.
        stop->SendSync(puTransferCommand.psStop, reply, false, sendOk, receivedOk, false);
        QThread::msleep(ciStopPauseMs);
    }
    // Taken after the stop and its pause, so the logged duration covers the query and its answer
    // alone.
    piTimeStart = ModuleNumber::CurrentTicks();
    // Held in a member because the exchange outlasts this method and its completion still needs
    // the transport. ReleaseDevice lets go of it.
    ppoTransport = NewTransport();
    // The callback captures the pointer to the counter and not the window, and does no more than
    // store a number. Drawing is left to timProgressScreencopy_Action, which reads the counter at
    // its own pace.
    ppoTransport->BindReceivedStatus(
        [bytes = ppiProgressScreencopyBytes](InterfaceSendSCPI&, qint32 count) {
            bytes->store(count);
        });
    ppoTransport->BindReceivedComplete(
        this,
        [this](InterfaceSendSCPI& sender, std::shared_ptr<QByteArray>& data, bool sent,
               bool received) { GetScreencopyReceivedComplete(sender, data, sent, received); });
    ppoTransport->Send(command, std::make_shared<QByteArray>(), true, true, false, 0);
}

// Brings bar and buttons in line with one of three states. While the answer arrives, the bar grows
// and Cancel is available. While follow-up commands run, the bar is empty and the copy button
// stays disabled. When the device is free, the timer stops itself and the buttons return to rest.
void WindowStart::timProgressScreencopy_Action() {
    // Divided by the bytes per step, 100000 received bytes put the bar near 5688 of 65535. An
    // answer larger than the bar's range stays at the maximum.
    qint32 value = ModuleStart::ProgressValue(ppiProgressScreencopyBytes->load());
    if (pfProgressScreencopy) {
        SetScreencopyButtonEnabled(false);
        pbtnCancel->setEnabled(true);
    } else if (pfDeviceHeld) {
        // The follow-up commands still run: the button waits for the release.
        value = 0;
    } else {
        value = 0;
        ptimProgressScreencopy->stop();
        pbtnScreencopy->setEnabled(true);
        // Cancel stays available between two automatic copies, because it ends the repetition as
        // well as a transfer.
        pbtnCancel->setEnabled(ModuleWork::pfScreencopyAuto);
        if (pfFocusButtonScreencopy) {
            pbtnScreencopy->setFocus();
        }
    }
    pprgScreencopy->setValue(value);
    pprgScreencopy->repaint();
    pbtnCancel->repaint();
}

// ---- completion ----

void WindowStart::GetScreencopyReceivedComplete(InterfaceSendSCPI& sender,
                                                std::shared_ptr<QByteArray>& data, bool sent,
                                                bool received) {
    pfProgressScreencopy = false;
    sender.BindReceivedStatus({});
    // The follow-ups go out one after the other on this transport; the device is released
    // when the last has finished or failed.
    pasFollowUps = ModuleStart::FollowUpCommands(puTransferCommand, pfScreencopySingleSweep,
                                                 pfScreencopyAutoStopRun, pfScreencopyUnlockDevice);
    // The result of a sent command is ignored, so a failed one does not keep the remaining ones
    // from being sent.
    sender.BindSendComplete(this, [this](InterfaceSendSCPI&, bool) { SendNextFollowUp(); });
    // With no follow-up commands this call releases the device and drops ppoTransport at once. The
    // lines below therefore no longer use sender.
    SendNextFollowUp();

    if (!sent) {
        ModuleLog::Error(QStringLiteral("Das SCPI-Kommando für das Abholen einer Bildschirmkopie "
                                        "konnte nicht gesendet werden."));
    } else if (!received) {
        ModuleLog::Error(QStringLiteral("Die Bildschirmkopie konnte nicht empfangen werden."));
    }
    // A cancelled copy is neither timed nor decoded, even if data arrived; the shown picture and
    // its time remain.
    if (!ModuleWork::pfCancelTransfer && received) {
        ModuleLog::Write(ModuleStart::ElapsedText(ModuleNumber::CurrentTicks() - piTimeStart));
        // Only a decoded answer counts as received: a failed one keeps the shown picture with
        // its own time, and nothing is saved for it.
        if (GetScreencopyFromData(data, false)) {
            pdtScreencopyReceived = pdtScreencopyRequest;
            pfScreencopyReceived = true;
            pbtnSave->setEnabled(true);
            pbtnScale->setEnabled(true);
            // Saving needs both the repetition and a chosen folder. A single copy made by hand is
            // not written, even when the folder is set.
            if (ModuleWork::pfScreencopyAuto && pfScreencopySaveToFolder) {
                ModuleWork::SaveScreencopyToFolder(ModuleWork::puSelectedDevice,
                                                   pdtScreencopyReceived, ppicScreencopy,
                                                   pfiSaveToFolder);
            }
        }
    }
    // Lowered at the end, as the test above must still see a cancel that arrived during the
    // transfer.
    ModuleWork::pfCancelTransfer = false;
}

// One link of a chain: it sends a command, and the completion of that command calls it again. With
// two commands it sends the first, then the second, and the third call finds the list empty and
// releases the device.
void WindowStart::SendNextFollowUp() {
    // On the way out no new exchange starts: the device handle is about to be closed.
    if (pasFollowUps.isEmpty() || !ppoTransport || pfClosed || ModuleWork::pfCloseApp) {
        ReleaseDevice();
        return;
    }
    // Taken out of the list before sending, so the completion finds just the commands that are
    // left.
    const QString command = pasFollowUps.takeFirst();
    ppoTransport->Send(command, std::make_shared<QByteArray>(), false, false, false, 0);
}

// Ends the reservation made by GetScreencopy. Both marks must go: the one under the key, which
// other windows look at, and pfDeviceHeld, which this window and its progress timer look at. A new
// copy is refused until then.
void WindowStart::ReleaseDevice() {
    ppoTransport.reset();
    pasFollowUps.clear();
    ModuleWork::DeviceIsUsed(psTransferDeviceKey, false);
    pfDeviceHeld = false;
}

// Decodes an answer and makes it the current one, both for a fresh answer and for the kept one in
// a new colour mode. If decoding fails it returns before a member is changed, so the old answer
// and picture stay together. quiet suppresses the messages.
bool WindowStart::GetScreencopyFromData(const std::shared_ptr<QByteArray>& block, bool quiet) {
    ModuleStart::StructDecoded decoded =
        ModuleStart::DecodeScreencopy(block.get(), peScreencopyColorMode, pfScreencopyRGB);
    if (!decoded.pfOk) {
        if (!quiet) {
            for (const QString& line : decoded.pasErrors) {
                ModuleLog::Error(line);
            }
            if (!decoded.psDebug.isEmpty()) {
                ClassDebug::DebugOut(decoded.psDebug, EnumDebug::Err, piInstanceID);
            }
        }
        return false;
    }
    // block may be the kept answer itself (a new colour mode): hold it before letting go.
    std::shared_ptr<QByteArray> answer = block;
    // The old answer and picture are moved out before the new ones are stored. If block refers to
    // the member itself it is empty after this line, so from here on just the local answer may be
    // used.
    ModuleStart::ReleaseOffThread(std::move(pmbScreencopySCPIData), std::move(ppicScreencopy));
    pmbScreencopySCPIData = std::move(answer);
    ppicScreencopy = std::move(decoded.pimgPicture);
    // The decoder may return another mode than the one asked for. Taking it over keeps the menu's
    // check mark in line with the picture on show.
    peScreencopyColorMode = decoded.peMode;
    pfScreencopyRGB = decoded.pfRGB;
    pcnvScreencopy->update();
    // Also reached when just the colour mode changes, so the clipboard then receives the
    // recoloured picture.
    if (pfScreencopyClipboard) {
        ModuleWork::CopyScreencopy(ppicScreencopy);
    }
    return true;
}

// With no answer yet, or one that cannot be decoded, nothing is redrawn and no message appears,
// but the mode stays set and applies to the next copy.
void WindowStart::SetColorMode(EnumColorMode mode) {
    peScreencopyColorMode = mode;
    GetScreencopyFromData(pmbScreencopySCPIData, true);
}

// Sets the members alone; nothing is written to the user configuration, unlike ToggleOption.
void WindowStart::SetOptions(bool singleSweep, bool autoStopRun, bool unlockDevice,
                             bool clipboard) {
    pfScreencopySingleSweep = singleSweep;
    pfScreencopyAutoStopRun = autoStopRun;
    pfScreencopyUnlockDevice = unlockDevice;
    pfScreencopyClipboard = clipboard;
}

// ---- automatic repetition and stop ----

void WindowStart::btnAuto_Action() {
    _mniScreencopyAuto_Action();
}

// The shared flag is flipped before the call, and StartScreencopyAuto may take it back if the
// device is busy. The final state is therefore in the flag, not in the return value.
bool WindowStart::_mniScreencopyAuto_Action() {
    ModuleWork::pfScreencopyAuto = !ModuleWork::pfScreencopyAuto;
    StartScreencopyAuto(ModuleWork::pfScreencopyAuto);
    return true;
}

// Starts or stops the repetition. The flag pfScreencopyAuto decides, not the parameter, so it must
// be set before the call. If the device is busy the start is refused by clearing the flag. This
// test has to come before GetScreencopy, which reserves the device itself and would make the test
// fail.
void WindowStart::StartScreencopyAuto(bool start) {
    if (start && (ModuleWork::DeviceIsUsed(
                      ModuleString::UTF(ModuleWork::puSelectedDevice.sDeviceIsUsedID(), false)) ||
                  pfDeviceHeld)) {
        ModuleWork::pfScreencopyAuto = false;
    }
    if (ModuleWork::pfScreencopyAuto) {
        // The first copy is made at once, not after the first interval.
        GetScreencopy();
    }
    ptimAuto->setInterval(ModuleWork::GetScreencopyAutoTime(peScreencopyTime));
    ptimAuto->setSingleShot(false);
    if (ModuleWork::pfScreencopyAuto) {
        ptimAuto->start();
    } else {
        ptimAuto->stop();
    }
}

// A tick during a running copy is dropped by GetScreencopy. If copying takes longer than the
// interval, the next copy starts with the first tick after the release, and no requests pile up.
void WindowStart::timAuto_Action() {
    GetScreencopy();
}

void WindowStart::SetScreencopyTime(EnumTime interval) {
    peScreencopyTime = interval;
    // On a running timer the new interval takes effect immediately and counts from now; a stopped
    // timer just remembers it.
    ptimAuto->setInterval(ModuleWork::GetScreencopyAutoTime(peScreencopyTime));
    // Stores the number of the enumerator, not the one in its name: ReadScreencopyOptions accepts
    // 0 to 9 and would turn a stored 60 into 0.
    SetUserValue(ksSectionScreencopy, QStringLiteral("Time"),
                 QString::number(static_cast<qint32>(interval)));
}

bool WindowStart::_mniScreencopyTime0_Action() {
    SetScreencopyTime(EnumTime::Time0);
    return true;
}
bool WindowStart::_mniScreencopyTime2_Action() {
    SetScreencopyTime(EnumTime::Time2);
    return true;
}
bool WindowStart::_mniScreencopyTime5_Action() {
    SetScreencopyTime(EnumTime::Time5);
    return true;
}
bool WindowStart::_mniScreencopyTime10_Action() {
    SetScreencopyTime(EnumTime::Time10);
    return true;
}
bool WindowStart::_mniScreencopyTime15_Action() {
    SetScreencopyTime(EnumTime::Time15);
    return true;
}
bool WindowStart::_mniScreencopyTime20_Action() {
    SetScreencopyTime(EnumTime::Time20);
    return true;
}
bool WindowStart::_mniScreencopyTime30_Action() {
    SetScreencopyTime(EnumTime::Time30);
    return true;
}
bool WindowStart::_mniScreencopyTime45_Action() {
    SetScreencopyTime(EnumTime::Time45);
    return true;
}
bool WindowStart::_mniScreencopyTime60_Action() {
    SetScreencopyTime(EnumTime::Time60);
    return true;
}
bool WindowStart::_mniScreencopyTime1_Action() {
    SetScreencopyTime(EnumTime::Time1);
    return true;
}

// Switches automatic saving. Turning it on asks for a folder, and if the selection returns false
// the option stays off. The choice is kept in members and not written to the user configuration
// here.
bool WindowStart::_mniScreencopySave_Action() {
    if (pfScreencopySaveToFolder) {
        pfScreencopySaveToFolder = false;
    } else {
        QString folder;
        pfScreencopySaveToFolder = ModuleWork::SelectSaveToFolder(folder);
        pfiSaveToFolder = folder;
    }
    if (!pfScreencopySaveToFolder) {
        pcnvScreencopy->update();
    }
    return true;
}

void WindowStart::btnCancel_Action() {
    StopGetScreencopy();
}

// Ends the repetition and, where there is one, the transfer. The flag is cleared first so that
// StartScreencopyAuto takes its stopping branch. While this window sends follow-up commands,
// pfProgressScreencopy is false and pfDeviceHeld is true, so neither condition holds and the
// cancel flag stays down.
void WindowStart::StopGetScreencopy() {
    ModuleWork::pfScreencopyAuto = false;
    StartScreencopyAuto(false);
    // Raised only while a transfer runs that it can end: a stale flag would end the next,
    // unrelated transfer. Follow-up commands read nothing and are not cancelled.
    const bool otherTransfer =
        !pfDeviceHeld && ModuleWork::DeviceIsUsed(ModuleString::UTF(
                             ModuleWork::puSelectedDevice.sDeviceIsUsedID(), false));
    if (pfProgressScreencopy || otherTransfer) {
        ModuleWork::pfCancelTransfer = true;
    }
}

// Escape works like the Cancel button. The result tells keyPressEvent whether the key was used;
// other keys go on to QMainWindow.
bool WindowStart::KeyDownEvent(int key) {
    if (key != Qt::Key_Escape) {
        return false;
    }
    StopGetScreencopy();
    return true;
}

void WindowStart::keyPressEvent(QKeyEvent* event) {
    if (KeyDownEvent(event->key())) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Ignoring the event keeps the window open. In that case the wait for saves is skipped, as it
// belongs to the final close.
void WindowStart::closeEvent(QCloseEvent* event) {
    if (Event_CancelClose()) {
        event->ignore();
        return;
    }
    // The automatic saves still being written end with their log lines before the window.
    ModuleWork::WaitScreencopySaves();
    QMainWindow::closeEvent(event);
}

// Decides whether the window must stay open; true means it must. Closing may need several
// attempts: the first one stops transfers and asks the other windows to close, and while something
// is still busy the close timer brings another attempt. When nothing runs any more, CloseInOrder
// shuts down and the close is allowed.
bool WindowStart::Event_CancelClose() {
    // After the ordered shutdown a further close request passes straight through, so the shutdown
    // does not run twice.
    if (pfClosed) {
        return false;
    }
    StopGetScreencopy();
    CloseOtherWindows();
    bool refuse = OtherOpenWindows() > 0;
    // A running worker may be a transfer or the LAN check of the automatic selection, so the wait
    // allows for the longer of the two time-outs.
    const qint32 joinTimeout = std::max(ModuleWork::puSelectedDevice.iTimeOutMilliseconds,
                                        ModuleAutoSelect::ciCheckTimeOut);
    if (DeviceInUse()) {
        // The quit flag ends the transfer's loops within one time-out slice. At the close timer's
        // next tick the worker is joined; its completion then sends nothing more.
        const bool retry = ModuleWork::pfCloseApp;
        ModuleWork::pfCloseApp = true;
        if (refuse || !retry || !ModuleWorker::WaitForTransfers(joinTimeout, kiEndWaitMarginMs)) {
            ModuleWork::AppCloseTimerStart();
            return true;
        }
    }
    if (refuse) {
        return true;
    }
    // No worker may touch the log, the device or this window after the ordered close.
    if (ModuleWorker::Running() > 0) {
        ModuleWork::pfCloseApp = true;
        if (!ModuleWorker::WaitForTransfers(joinTimeout, kiEndWaitMarginMs)) {
            ModuleWork::AppCloseTimerStart();
            return true;
        }
    }
    CloseInOrder();
    return false;
}

// Goes through a copy of the window list from the back, so closing a window does not disturb the
// loop. Main windows are left out by their class name. A window may refuse to close;
// OtherOpenWindows finds it afterwards.
void WindowStart::CloseOtherWindows() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (qsizetype i = windows.size() - 1; i >= 0; i--) {
        QWidget* window = windows[i];
        if (ModuleWork::IsProgramWindow(window) && !window->inherits("WindowStart") &&
            window->isVisible()) {
            window->close();
        }
        QThread::yieldCurrentThread();
    }
}

qint32 WindowStart::OtherOpenWindows() const {
    // The log window may stay open (hidden) beside this one.
    qint32 open = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        open += ModuleWork::IsProgramWindow(window) && window != this &&
                        window != ModuleApp::pwndLog.load() && window->isVisible()
                    ? 1
                    : 0;
    }
    return open;
}

// The window's own mark comes first, because a copy may still run on a device that is no longer
// the selected one. The second part finds an exchange that another window has with the selected
// device.
bool WindowStart::DeviceInUse() const {
    return pfDeviceHeld || (ModuleWork::pfSelectedDevice &&
                            ModuleWork::DeviceIsUsed(ModuleString::UTF(
                                ModuleWork::puSelectedDevice.sDeviceIsUsedID(), false)));
}

// Shuts down in a fixed order: timers, log window, USB device, library. pfClosed is set first, so
// a late callback in GetScreencopy, SendNextFollowUp or the automatic selection returns without
// starting something new.
void WindowStart::CloseInOrder() {
    pfClosed = true;
    ptimAuto->stop();
    ptimEnable->stop();
    ptimDeviceAutoSelect->stop();
    ptimProgressScreencopy->stop();
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->CloseNow();
        // Cleared before the window is deleted, so code that loads the pointer afterwards finds
        // null. deleteLater leaves the deletion to the event loop.
        ModuleApp::pwndLog = nullptr;
        log->deleteLater();
    }
    if (!pfLibUsbInit) {
        return;
    }
    // The log has gone: failures go to the debug channel, and the shut-down goes on.
    const auto report = [this](bool ok, const QString& text, const QString& error) {
        if (!ok) {
            ClassDebug::DebugOut(text + QStringLiteral(" ") + error, EnumDebug::Err, piInstanceID);
        }
    };
    QString error;
    StructDevice& device = ModuleWork::puSelectedDevice;
    if (device.fUSB && device.fUSBOpen) {
        ModuleWork::DeviceIsSelectedUSB(ModuleString::UTF(device.sDeviceIsUsedID(), false), false);
        if (device.ptrUSBHandle != nullptr) {
            // The interface must be released while the handle is open, and the handle closed
            // before the library is shut down. Handle and open flag are reset afterwards, so a
            // second pass does not close them again.
            report(LibUSB1::ReleaseInterface(device.ptrUSBHandle, device.iInterfaceNumber, error),
                   QStringLiteral("Das USB-Interface des Geräts konnte nicht geschlossen werden."),
                   error);
            report(LibUSB1::CloseDevice(device.ptrUSBHandle, error),
                   QStringLiteral("Das USB-Gerät konnte nicht geschlossen werden."), error);
            device.ptrUSBHandle = nullptr;
        }
        device.fUSBOpen = false;
    }
    report(LibUSB1::ExitLib(pptrLibUsbContext, error),
           QStringLiteral("Die LibUSB1 konnte nicht geschlossen werden."), error);
    pfLibUsbInit = false;
}

// ---- view ----

void WindowStart::cnvScreencopy_Paint(QPainter& painter, const QSize& size) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    qint32 left = 0;
    qint32 top = 0;
    const QImage picture =
        ModuleWork::ScaleScreencopy(ppicScreencopy.isNull() ? nullptr : &ppicScreencopy, left, top,
                                    size.width(), size.height(), peScreencopyScale);
    if (!picture.isNull()) {
        painter.drawImage(QPoint(left, top), picture);
    }
}

QSize WindowStart::ClientSize() const {
    return centralWidget()->size();
}

// Sets the window so that the client area gets the given size. The menu height is the difference
// between the two: with a window 620 high and a client 600 high it is 20, and a requested height
// of 500 makes the window 520. The field must be set before resize, as in Layout.
void WindowStart::SetClientSize(const QSize& size) {
    QWidget* client = centralWidget();
    const qint32 menuHeight = height() - client->height();
    pszProgramWindowSize = QSize(size.width(), size.height() + menuHeight);
    resize(pszProgramWindowSize);
    // The client area follows at once, also while the window is hidden, so the locked controls
    // are in place on return; the control list ignores a repeated event of the same size.
    const QSize old = client->size();
    client->resize(size);
    QResizeEvent resized(size, old);
    QCoreApplication::sendEvent(client, &resized);
}

// Tells the program's own size changes from the user's. If the program asked for 1000 x 620 and
// the event reports that size, the scale stays; a drag to 990 x 620 switches to Fit and stores it.
// Events before the window is visible do not count.
void WindowStart::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible() && event->size() != pszProgramWindowSize) {
        // A size the program did not ask for is the user's: the view fits the window again.
        peScreencopyScale = EnumScale::Fit;
        SetUserValue(ksSectionScreencopy, QStringLiteral("Scale"), QStringLiteral("1"));
    }
}

// Shows the original size without storing it, whereas the menu commands go through SetScaleCommand
// and are remembered.
void WindowStart::btnScale_Action() {
    ShowScale(EnumScale::Original);
}

// Sets the scale and fits the window to the picture. At factor 2 a picture of 800 x 480 needs a
// canvas of 1600 x 960, beside and below the controls. Without a picture just the scale is noted
// and the window keeps its size.
void WindowStart::ShowScale(EnumScale scale) {
    peScreencopyScale = scale;
    if (ppicScreencopy.isNull()) {
        return;
    }
    const QSize minimum(ciClientMinWidth, ciClientMinHeight);
    SetClientSize(ModuleStart::ScaleClientSize(
        ppicScreencopy.size(), ModuleStart::ScaleFactor(scale), pcnvScreencopy->pos(), minimum));
    pcnvScreencopy->repaint();
}

void WindowStart::SetScaleCommand(EnumScale scale) {
    ShowScale(scale);
    SetUserValue(ksSectionScreencopy, QStringLiteral("Scale"),
                 QString::number(static_cast<qint32>(scale)));
}

bool WindowStart::_mniViewScale_Action() {
    SetScaleCommand(EnumScale::Original);
    return true;
}
bool WindowStart::_mniViewScale2_Action() {
    SetScaleCommand(EnumScale::Scale2);
    return true;
}
bool WindowStart::_mniViewScale3_Action() {
    SetScaleCommand(EnumScale::Scale3);
    return true;
}
bool WindowStart::_mniViewScale4_Action() {
    SetScaleCommand(EnumScale::Scale4);
    return true;
}

bool WindowStart::_mniDeviceGroup_Action() {
    pfScreencopyDeviceGroup = !pfScreencopyDeviceGroup;
    ShowDeviceGroup(pfScreencopyDeviceGroup);
    SetUserValue(ksSectionScreencopy, QStringLiteral("DeviceGroup"),
                 OptionText(pfScreencopyDeviceGroup));
    return true;
}

// Shows or hides the two text rows and lets the canvas use their space. With the canvas at 70 and
// a client 550 high, hiding moves the canvas to 0 and shortens the client to 480, so the canvas
// stays 480 high. If the state is already right, nothing moves.
void WindowStart::ShowDeviceGroup(bool show) {
    const qint32 h = ClientSize().height();
    // Asks for isHidden because isVisible is false for each control until the window itself is
    // shown, and this method first runs in the constructor.
    const bool shown = !plblIDN->isHidden();
    if (show != shown) {
        const qint32 move = show ? piDeviceGroupMove : -piDeviceGroupMove;
        const qint32 top = pcnvScreencopy->y() + move;
        pcnvScreencopy->move(pcnvScreencopy->x(), top);
        plblIDN->setVisible(show);
        plblIP->setVisible(show);
        const qint32 newHeight = h + move;
        SetClientSize(QSize(ClientSize().width(), newHeight));
        // Set once more after the window has its new size, so the canvas ends exactly at the lower
        // edge of the client.
        pcnvScreencopy->resize(pcnvScreencopy->width(), newHeight - top);
    }
    pcnvScreencopy->update();
}

// The space above the canvas is what hiding the rows frees, 70 with the start layout. It must be
// measured while the rows are shown; with them hidden the result would be 0.
void WindowStart::SetSurfaceDPIAware() {
    piDeviceGroupMove = pcnvScreencopy->y();
}

// ---- saving and copying ----

void WindowStart::btnSave_Action() {
    _mniFileSave_Action();
}

// Decodes the kept answer again instead of using the picture on show, and leaves the members
// unchanged. Without an answer the picture is null, so an error is logged and no file is written.
bool WindowStart::_mniFileSave_Action() {
    const QImage picture = ModuleStart::DecodeScreencopy(pmbScreencopySCPIData.get(),
                                                         peScreencopyColorMode, pfScreencopyRGB)
                               .pimgPicture;
    if (picture.isNull()) {
        ModuleLog::Error(QStringLiteral("Es gibt keine gültige Bildschirmkopie zum Speichern, "
                                        "es wurde keine Datei geschrieben."));
        return true;
    }
    ModuleWork::SaveScreencopy(ModuleWork::puSelectedDevice, pdtScreencopyReceived, picture);
    return true;
}

bool WindowStart::_mniCopy_Action() {
    ModuleWork::CopyScreencopy(ppicScreencopy);
    return true;
}

bool WindowStart::_mniScreencopyCopy_Action() {
    GetScreencopy();
    return true;
}

// ---- lifecycle ----

void WindowStart::btnSelect_Action() {
    ModuleWork::ShowDialogSelectDevice(this);
}

void WindowStart::timDeviceAutoSelect_Action() {
    ptimDeviceAutoSelect->stop();
    DeviceAutoSelect();
}

// Runs after the start delay, so the window may have been closed meanwhile. The two methods called
// here dereference the user configuration without a test of their own and rely on the one made
// here.
void WindowStart::DeviceAutoSelect() {
    const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser;
    if (!user || pfClosed) {
        return;
    }
    switch (ModuleAutoSelect::DeviceAutoSelect(*user)) {
    case ModuleAutoSelect::EnumAutoSelect::LAN:
        DeviceAutoSelectLAN();
        break;
    case ModuleAutoSelect::EnumAutoSelect::USB:
        DeviceAutoSelectUSB();
        break;
    case ModuleAutoSelect::EnumAutoSelect::None:
        break;
    }
}

// Checks the stored LAN device before it is selected. The check runs in the background, and the
// result arrives in DeviceAutoSelectLANComplete.
void WindowStart::DeviceAutoSelectLAN() {
    const StructDevice device =
        ModuleAutoSelect::DeviceAutoSelectLANRecord(*ModuleApp::poConfigUser);
    // The check keeps itself alive until its completion has run.
    const std::shared_ptr<ClassCheckDevice> check = ClassCheckDevice::Create();
    check->SetCheckComplete(this, [this](ClassCheckDevice& sender, const StructDevice& checked) {
        DeviceAutoSelectLANComplete(sender, checked);
    });
    check->CheckIDN(device, ModuleAutoSelect::ciCheckTimeOut);
}

// Tests configuration and window again, because both may have changed while the check ran. The
// selection itself is made through the callback, which leads to NewDeviceSelected just as it does
// for USB.
void WindowStart::DeviceAutoSelectLANComplete(ClassCheckDevice& sender,
                                              const StructDevice& device) {
    sender.Unbind();
    const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser;
    if (!user || pfClosed) {
        return;
    }
    ModuleAutoSelect::DeviceAutoSelectLANComplete(
        *user, device, [this](const StructDevice& selected, bool autoSelect) {
            NewDeviceSelected(selected, autoSelect);
        });
}

void WindowStart::DeviceAutoSelectUSB() {
    ModuleUSBSelect::DeviceAutoSelectUSB(pfLibUsbInit, *ModuleApp::poConfigUser,
                                         [this](const StructDevice& selected, bool autoSelect) {
                                             NewDeviceSelected(selected, autoSelect);
                                         });
}

// Switches the automatic selection for the next start. With no device selected nullptr is passed
// instead of the shared record, which would hold no chosen device. The settings are then saved
// without waiting for the separate save command.
bool WindowStart::_mniDeviceAutoSelect_Action() {
    pfDeviceAutoSelect = !pfDeviceAutoSelect;
    if (const std::shared_ptr<ClassIniFile> user = ModuleApp::poConfigUser) {
        ModuleAutoSelect::WriteDeviceAutoSelect(
            *user, pfDeviceAutoSelect,
            ModuleWork::pfSelectedDevice ? &ModuleWork::puSelectedDevice : nullptr);
    }
    ModuleConfig::SaveSettings(ModuleStart::csTitle, nullptr, true, false);
    return true;
}

// ---- menu commands ----

bool WindowStart::_mniHelpLog_Action() {
    // The pointer is null once CloseInOrder has removed the log window, and the command then does
    // nothing. A hidden log window is shown and brought to the front.
    if (WindowLog* log = ModuleApp::pwndLog.load()) {
        log->show();
        log->raise();
        log->activateWindow();
    }
    return true;
}

bool WindowStart::_mniDeviceSelect_Action() {
    ModuleWork::ShowDialogSelectDevice(this);
    return true;
}

bool WindowStart::_mniHelpInfo_Action() {
    ModuleWork::ShowDialogInfo(this);
    return true;
}

bool WindowStart::_mniDeviceDateTime_Action() {
    ModuleWork::ShowDialogDateTime(this);
    return true;
}

bool WindowStart::_mniDeviceSCPICommand_Action() {
    ModuleWork::ShowDialogSCPICommand(this);
    return true;
}

// Goes through closeEvent, so a running transfer or an open window can refuse this command just as
// it can the window's close button.
bool WindowStart::_mniExit_Action() {
    close();
    return true;
}

bool WindowStart::_mniLanguageDE_Action() {
    ModuleWork::SetLanguage(QStringLiteral("de"));
    return true;
}

bool WindowStart::_mniLanguageEN_Action() {
    ModuleWork::SetLanguage(QStringLiteral("en"));
    return true;
}

bool WindowStart::_mniLanguageFR_Action() {
    ModuleWork::SetLanguage(QStringLiteral("fr"));
    return true;
}

bool WindowStart::_mniFileSaveSettings_Action() {
    ModuleConfig::SaveSettings(ModuleStart::csTitle, nullptr, true, false);
    return true;
}

// Works on the member itself and stores the new state at once. The key must be the one
// ReadScreencopyOptions uses for the same member.
bool WindowStart::ToggleOption(bool& option, const QString& key) {
    option = !option;
    SetUserValue(ksSectionScreencopy, key, OptionText(option));
    return true;
}

bool WindowStart::_mniScreencopySingleSweep_Action() {
    return ToggleOption(pfScreencopySingleSweep, QStringLiteral("SingleSweep"));
}

bool WindowStart::_mniScreencopyClipboard_Action() {
    return ToggleOption(pfScreencopyClipboard, QStringLiteral("CopyToClipboard"));
}

bool WindowStart::_mniScreencopyUnlockDevice_Action() {
    return ToggleOption(pfScreencopyUnlockDevice, QStringLiteral("UnlockDevice"));
}

bool WindowStart::_mniScreencopyAutoStopRun_Action() {
    return ToggleOption(pfScreencopyAutoStopRun, QStringLiteral("AutoStopRun"));
}

void WindowStart::SetColorModeCommand(EnumColorMode mode) {
    SetColorMode(mode);
    // The decoding may have changed the mode (a picture without 24 bits per pixel).
    SetUserValue(ksSectionScreencopy, QStringLiteral("ColorMode"),
                 QString::number(static_cast<qint32>(peScreencopyColorMode)));
}

bool WindowStart::_mniViewColorNormal_Action() {
    SetColorModeCommand(EnumColorMode::Normal);
    return true;
}
bool WindowStart::_mniViewColorInvert_Action() {
    SetColorModeCommand(EnumColorMode::Invert);
    return true;
}
bool WindowStart::_mniViewColorBrighten_Action() {
    SetColorModeCommand(EnumColorMode::Brighten);
    return true;
}
bool WindowStart::_mniViewColorBlackWhite_Action() {
    SetColorModeCommand(EnumColorMode::BlackWhite);
    return true;
}
bool WindowStart::_mniViewColorGray_Action() {
    SetColorModeCommand(EnumColorMode::Gray);
    return true;
}
bool WindowStart::_mniViewColorGrayInvert_Action() {
    SetColorModeCommand(EnumColorMode::GrayInvert);
    return true;
}

// Polls states that other windows can change without telling this one. Selecting a device is
// blocked while one of those windows is open or the repetition runs. The current state is compared
// first, so a control is touched just when something has changed.
void WindowStart::timEnable_Action() {
    const bool select =
        !(ModuleWork::CheckOpenWindowForSelectDevice() || ModuleWork::pfScreencopyAuto);
    if (pbtnSelect->isEnabled() != select) {
        pbtnSelect->setEnabled(select);
    }
    if (pbtnAuto->isEnabled() != ModuleWork::pfSelectedDevice) {
        pbtnAuto->setEnabled(ModuleWork::pfSelectedDevice);
    }
    const bool saving = ModuleWork::pfScreencopyAuto && pfScreencopySaveToFolder;
    if (saving && pprgAutoSave->isHidden()) {
        pprgAutoSave->setVisible(true);
        pprgAutoSave->setEnabled(true);
    } else if (!saving && !pprgAutoSave->isHidden()) {
        pprgAutoSave->setVisible(false);
        pprgAutoSave->setEnabled(false);
    }
}

// The language may have been changed while another window was active, so it is compared each time
// this window becomes active. SetLanguageSurface stores the new language, and the next activation
// finds no difference and does nothing.
void WindowStart::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        QString::compare(psLanguage, ModuleApp::psUserLanguage, Qt::CaseInsensitive) != 0) {
        SetLanguageSurface();
        SetLanguageMenu();
    }
}

// Watches the copy button and notes whether it has the focus. The event is passed on unchanged, so
// the button itself still reacts to it.
bool WindowStart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pbtnScreencopy) {
        if (event->type() == QEvent::FocusIn) {
            pfFocusButtonScreencopy = true;
        } else if (event->type() == QEvent::FocusOut) {
            pfFocusButtonScreencopy = false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
