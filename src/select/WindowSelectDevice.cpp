// The device-selection dialog: its frame, LAN search, manual LAN entry and LAN hand-over.
#include "select/WindowSelectDevice.h"

#include "config/ModuleDSA.h"
#include "config/ModuleWork.h"
#include "foundation/ClassControlList.h"
#include "foundation/ClassDebug.h"
#include "foundation/ControlIPAddressTextField.h"
#include "foundation/ControlIPPortTextField.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleNumber.h"
#include "foundation/ModuleString.h"
#include "lan/ClassCheckDevice.h"
#include "lan/ClassSearchDevices.h"
#include "select/ModuleSelectDevice.h"
#include "usb/LibUSB1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkInterface>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>

namespace {

// First argument of each ModuleLanguage::Text call made through Text, so it belongs to the key of
// every caption here.
const QString ksWindowClass = QStringLiteral("WindowSelectDevice");
const QString ksTitlePrefix = QStringLiteral("Zelvo Bildschirmkopie - ");
// The last column is hidden by its 0, yet its text is still read for the duplicate test and for
// the hand-over. The column order must match the kiLANColumn constants below.
const QString ksLANColumnWidths = QStringLiteral("130,60,*,0");
const QString ksUSBColumnWidths = QStringLiteral("100,100,200,*");
constexpr qint32 kiListColumns = 4;
constexpr qint32 kiLANColumnIP = 0;
constexpr qint32 kiLANColumnPort = 1;
constexpr qint32 kiLANColumnIDN = 2;
constexpr qint32 kiLANColumnLocalIP = 3;
constexpr qint32 kiTabLAN = 0;
constexpr qint32 kiTabUSB = 1;
constexpr qint32 kiEnablingPeriodMs = 100;
constexpr qint32 kiProgressPeriodMs = 100;
constexpr qint32 kiClosePeriodMs = 200;
constexpr qint32 kiTextPixelSize = 12;

// Text of the record's fixed-width field, declared UTF-8.
QString Field(const QByteArray& bytes) {
    return ModuleString::UTF(bytes, false);
}

qint64 NowMilliseconds() {
    // The steady clock never runs backwards and ignores changes of the system time, so differences
    // of two readings are true durations.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetTextSize(QWidget* control) {
    QFont font = control->font();
    font.setPixelSize(kiTextPixelSize);
    control->setFont(font);
}

QPushButton* NewButton(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    SetTextSize(button);
    return button;
}

QLabel* NewLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps QLabel from taking markup in a caption for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    SetTextSize(label);
    return label;
}

QTreeWidget* NewList(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(kiListColumns);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setDragEnabled(false);
    list->setSortingEnabled(false);
    list->setHeaderHidden(false);
    // A stretched last section would override the widths that ApplyColumnWidths sets.
    list->header()->setStretchLastSection(false);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetTextSize(list);
    return list;
}

QProgressBar* NewProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setMaximum(100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setEnabled(false);
    return bar;
}

QTimer* NewTimer(QObject* parent, qint32 periodMs) {
    auto* timer = new QTimer(parent);
    timer->setInterval(periodMs);
    return timer;
}

// Takes the widths from the list's present size, so the list must have its geometry before the
// call. The frame is subtracted on both sides, since the columns only have the inner width.
void ApplyColumnWidths(QTreeWidget* list, const QString& widths) {
    const QList<qint32> columns =
        ModuleSelectDevice::ColumnWidths(widths, list->width() - 2 * list->frameWidth());
    for (qint32 i = 0; i < columns.size() && i < list->columnCount(); i++) {
        // A width of 0 hides the column, which also happens to a "*" column when the fixed widths
        // use up the whole list. Unhiding is part of the same call, so widths can be applied
        // again.
        list->setColumnHidden(i, columns[i] == 0);
        if (columns[i] > 0) {
            list->setColumnWidth(i, columns[i]);
        }
    }
}

} // namespace

WindowSelectDevice::WindowSelectDevice(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    // An accepted close deletes the dialog, so code that may close it must not touch members
    // afterwards. A close refused in closeEvent deletes nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
}

// The handlers of a search capture this, so each search still alive is unbound before the members
// go. The weak pointers may already have expired; lock yields a pointer just for those that live,
// and holds the search during Unbind.
WindowSelectDevice::~WindowSelectDevice() {
    for (const std::weak_ptr<ClassSearchDevices>& watch : paoSearches) {
        if (const std::shared_ptr<ClassSearchDevices> search = watch.lock()) {
            search->Unbind();
        }
    }
    ReleaseUSBSearch();
    // Counterpart of the increment in Constructor. pcInstanceCounterMax is left alone, so a later
    // dialog does not get the ID of an earlier one.
    pcInstanceCounter--;
}

void WindowSelectDevice::Layout() {
    setWindowTitle(QStringLiteral("Zelvo Bildschirmkopie - Gerät auswählen"));
    resize(ciWidth, ciHeight);
    setMinimumSize(ciWidth, ciHeight);
    setMaximumSize(32000, 32000);
}

// Creates the controls, registers each under a name and only then wires them up. The accessors at
// the end of the file find a control by that name, so none of them may be used before its control
// was added.
void WindowSelectDevice::CreateControls() {
    poControls = new ClassControlList(this);
    // The four flags stand for left, top, right and bottom, in this order.
    const StructLocks rightBottom{false, false, true, true};
    const StructLocks all{true, true, true, true};
    const StructLocks leftTopRight{true, true, true, false};
    const StructLocks leftRightBottom{true, false, true, true};
    const StructLocks leftBottom{true, false, false, true};

    auto* select = NewButton(this, QStringLiteral("&Auswählen"));
    poControls->Add(select, QStringLiteral("btnSelect"), QRect(360, 308, 120, 22), rightBottom);
    select->setEnabled(false);
    auto* cancel = NewButton(this, QStringLiteral("Abbrechen"));
    poControls->Add(cancel, QStringLiteral("btnCancel"), QRect(500, 308, 100, 22), rightBottom);
    poControls->Add(NewTimer(this, kiEnablingPeriodMs), QStringLiteral("timEnableButtons"));
    // This interval is provisional: SearchLANProgressStart sets kiProgressPeriodMs before each
    // start.
    poControls->Add(NewTimer(this, 200), QStringLiteral("timSearchProgress"));

    auto* tab = new QTabWidget(this);
    SetTextSize(tab);
    auto* pageLAN = new QWidget();
    auto* pageUSB = new QWidget();
    // Placeholder captions; SetLanguageSurface writes the real ones when the dialog opens.
    tab->addTab(pageLAN, QStringLiteral("Tab 0"));
    tab->addTab(pageUSB, QStringLiteral("Tab 1"));
    tab->setCurrentIndex(kiTabLAN);
    poControls->Add(tab, QStringLiteral("tabInterface"), QRect(10, 10, 620, 280), all);

    // Page controls: listed with their window geometry, then placed on their page.
    auto onPage = [this](QWidget* page, QWidget* control, const char* name, const QRect& window,
                         StructLocks locks) {
        // The list gets the rectangle in window coordinates, the control the same rectangle
        // shifted by the page origin. The geometry must be set after setParent, because a change
        // of parent moves the widget to the new parent's origin.
        poControls->Add(control, QLatin1String(name), window, locks);
        control->setParent(page);
        control->setGeometry(window.translated(-cptPageOrigin));
    };

    onPage(pageLAN, NewLabel(pageLAN, QStringLiteral("Gefundene &Geräte: -")), "lblLANDevices",
           QRect(20, 45, 529, 20), leftTopRight);
    onPage(pageLAN, NewList(pageLAN), "lstLANDevices", QRect(20, 68, 600, 80), all);
    onPage(pageLAN, NewButton(pageLAN, QStringLiteral("&Suchen")), "btnLANSearch",
           QRect(500, 158, 100, 22), rightBottom);
    onPage(pageLAN, NewProgressBar(pageLAN), "prgLANSearch", QRect(360, 159, 120, 20), rightBottom);
    onPage(pageUSB, NewLabel(pageUSB, QStringLiteral("Gefundene &Geräte: -")), "lblUSBDevices",
           QRect(20, 45, 529, 20), leftTopRight);
    onPage(pageUSB, NewList(pageUSB), "lstUSBDevices", QRect(20, 68, 600, 169), all);
    onPage(pageUSB, NewButton(pageUSB, QStringLiteral("&Suchen")), "btnUSBSearch",
           QRect(500, 252, 100, 22), rightBottom);
    auto* progressUSB = NewProgressBar(pageUSB);
    onPage(pageUSB, progressUSB, "prgUSBSearch", QRect(360, 253, 120, 20), rightBottom);
    progressUSB->hide();
    onPage(pageUSB, NewLabel(pageUSB, QStringLiteral("LibUsb-Version:")), "lblLibUsbVersion",
           QRect(20, 253, 328, 20), leftRightBottom);
    onPage(pageLAN, NewButton(pageLAN, QStringLiteral("&Hinzufügen")), "btnLANAddDevice",
           QRect(500, 252, 100, 22), rightBottom);
    auto* port = new ControlIPPortTextField(pageLAN);
    // The same range that ParsePort accepts, so a port the field calls valid is not refused for
    // its range when it is added.
    port->PortMin = 1;
    port->PortMax = ModuleNumber::ciPortMax;
    SetTextSize(port);
    onPage(pageLAN, port, "txtLANDevicePort", QRect(360, 252, 120, 22), leftBottom);
    onPage(pageLAN, NewLabel(pageLAN, QStringLiteral("&RPC-Port Gerät:")), "lblLANDevicePort",
           QRect(360, 231, 140, 20), leftBottom);
    auto* address = new ControlIPAddressTextField(pageLAN);
    SetTextSize(address);
    onPage(pageLAN, address, "txtLANDeviceIP", QRect(210, 252, 130, 22), leftBottom);
    onPage(pageLAN, NewLabel(pageLAN, QStringLiteral("&IP-Adresse Gerät:")), "lblLANDeviceIP",
           QRect(210, 231, 140, 20), leftBottom);
    auto* localIP = new QComboBox(pageLAN);
    SetTextSize(localIP);
    onPage(pageLAN, localIP, "popLANLocalIP", QRect(40, 252, 150, 22), leftBottom);
    onPage(pageLAN, NewLabel(pageLAN, QStringLiteral("IP-Adresse &PC:")), "lblLANLocalIP",
           QRect(40, 231, 140, 20), leftBottom);
    auto* separator = new QFrame(pageLAN);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    onPage(pageLAN, separator, "sepLANDevice", QRect(20, 191, 600, 4), leftRightBottom);
    onPage(pageLAN, NewLabel(pageLAN, QStringLiteral("Gerät hinzufügen:")), "lblLANDevice",
           QRect(40, 207, 300, 20), leftBottom);
    // Event_CancelClose replaces this interval by kiClosePeriodMs before it starts the timer.
    poControls->Add(NewTimer(this, 1000), QStringLiteral("timClose"));

    // The buddy gets the focus when the letter marked by "&" in the label is pressed, so a label
    // for an input needs its own buddy.
    lblLANDevices()->setBuddy(lstLANDevices());
    lblUSBDevices()->setBuddy(lstUSBDevices());
    lblLibUsbVersion()->setBuddy(lstUSBDevices());
    lblLANDevicePort()->setBuddy(txtLANDevicePort());
    lblLANDeviceIP()->setBuddy(txtLANDeviceIP());
    lblLANLocalIP()->setBuddy(popLANLocalIP());

    // Each call puts the second control directly behind the first, so the chain has to be built
    // from front to back; swapping calls changes the resulting order.
    setTabOrder(btnSelect(), btnCancel());
    setTabOrder(btnCancel(), tabInterface());
    setTabOrder(tabInterface(), lstLANDevices());
    setTabOrder(lstLANDevices(), btnLANSearch());
    setTabOrder(btnLANSearch(), btnLANAddDevice());
    setTabOrder(btnLANAddDevice(), txtLANDevicePort());
    setTabOrder(txtLANDevicePort(), txtLANDeviceIP());
    setTabOrder(txtLANDeviceIP(), popLANLocalIP());
    setTabOrder(popLANLocalIP(), lstUSBDevices());
    setTabOrder(lstUSBDevices(), btnUSBSearch());

    // Connected after the setup above, so selecting the first tab there did not run
    // tabInterface_Change. The dialog is the context object of each connection, which ends the
    // connection when the dialog is destroyed.
    connect(btnSelect(), &QPushButton::clicked, this, [this] { btnSelect_Action(); });
    connect(btnCancel(), &QPushButton::clicked, this, [this] { btnCancel_Action(); });
    connect(timEnableButtons(), &QTimer::timeout, this, [this] { timEnableButtons_Action(); });
    connect(timSearchProgress(), &QTimer::timeout, this, [this] { timSearchProgress_Action(); });
    connect(tabInterface(), &QTabWidget::currentChanged, this,
            [this](int index) { tabInterface_Change(index); });
    connect(lstLANDevices(), &QTreeWidget::itemDoubleClicked, this,
            [this] { lstLANDevices_DoubleClick(); });
    // The key presses of both lists go through eventFilter, which sees them before the list does.
    lstLANDevices()->installEventFilter(this);
    connect(lstUSBDevices(), &QTreeWidget::itemDoubleClicked, this,
            [this] { lstUSBDevices_DoubleClick(); });
    lstUSBDevices()->installEventFilter(this);
    connect(btnUSBSearch(), &QPushButton::clicked, this, [this] { btnUSBSearch_Action(); });
    connect(btnLANSearch(), &QPushButton::clicked, this, [this] { btnLANSearch_Action(); });
    connect(btnLANAddDevice(), &QPushButton::clicked, this, [this] { btnLANAddDevice_Action(); });
    // The handler answers through the consume pointer, so it has to run within the signal's
    // emission. Sender and dialog live in the same thread, which makes the connection direct; a
    // queued one would write too late.
    connect(
        txtLANDevicePort(), &ControlValidatedTextField::KeyDown, this,
        [this](const QString& key, bool* consume) { *consume = txtLANDevicePort_KeyDown(key); });
    connect(txtLANDeviceIP(), &ControlValidatedTextField::KeyDown, this,
            [this](const QString& key, bool* consume) { *consume = txtLANDeviceIP_KeyDown(key); });
    // Must be connected before Event_Open fills the combo box, because the first entry already
    // triggers the prefill of the device address.
    connect(popLANLocalIP(), &QComboBox::currentIndexChanged, this,
            [this] { popLANLocalIP_Change(); });
    connect(timClose(), &QTimer::timeout, this, [this] { timClose_Action(); });
}

// Second stage of the construction: the C++ constructor only builds the controls, this call
// supplies the data and opens the dialog. The callback and the record must be stored before
// Event_Open, which reads the record to fill the list and to choose the tab.
void WindowSelectDevice::Constructor(ModuleWork::NewDeviceSelected callback,
                                     const StructDevice& device) {
    pcInstanceCounter++;
    pcInstanceCounterMax++;
    // Taken from the running maximum rather than the current count, which drops when a dialog is
    // destroyed and would then repeat an ID.
    piInstanceID = pcInstanceCounterMax;
    pdelNewDeviceSelected = std::move(callback);
    puSelectedDevice = device;
    Event_Open();
}

void WindowSelectDevice::Event_Open() {
    ApplyColumnWidths(lstLANDevices(), ksLANColumnWidths);
    ApplyColumnWidths(lstUSBDevices(), ksUSBColumnWidths);
    // A chosen LAN device is listed and selected at once, so it can be selected again without a
    // search. A USB record or one with a blank address adds no row.
    if (!puSelectedDevice.fUSB && !Field(puSelectedDevice.sIP()).trimmed().isEmpty()) {
        FillListLANDevice(puSelectedDevice, true);
    }
    QStringList addresses;
    // Without a local address there is no network to ask in, so the fields for manual entry are
    // disabled.
    if (ModuleNetwork::GetNetworkInterfaceAllIPs(addresses, false) == 0) {
        popLANLocalIP()->setEnabled(false);
        txtLANDeviceIP()->setEnabled(false);
        txtLANDevicePort()->setEnabled(false);
    } else {
        // The first entry added to an empty combo box becomes the current one. That runs
        // popLANLocalIP_Change, which puts the network prefix into the address field.
        popLANLocalIP()->addItems(addresses);
        popLANLocalIP()->setCurrentIndex(0);
    }
    txtLANDevicePort()->setText(QString::number(ModuleSelectDevice::ciPortmapPort));
    // Asks the next tick of timEnableButtons to set the focus, once.
    pfWindowOpen = true;
    timEnableButtons()->setInterval(kiEnablingPeriodMs);
    timEnableButtons()->start();
    SetLanguageSurface();
    SearchUSBDevicesVersion();
    if (puSelectedDevice.fUSB) {
        tabInterface()->setCurrentIndex(kiTabUSB);
        btnUSBSearch()->setFocus();
    } else {
        tabInterface()->setCurrentIndex(kiTabLAN);
    }
    // Read explicitly, because selecting the tab that is already current emits no signal and
    // tabInterface_Change would not run.
    piCurrentTabPanel = tabInterface()->currentIndex();
}

// Runs on each activation of the window, not only the first. A language changed while another
// window was active is noticed here by comparing it with the one last applied.
void WindowSelectDevice::Event_Activate() {
    pfWindowOpen = true;
    if (psLanguage != ModuleApp::psUserLanguage) {
        SetLanguageSurface();
    }
}

// Returns true when the close must wait. A running LAN search or manual check still reports to
// this dialog, so it is only hidden, and timClose tries again every 200 ms until
// pfSearchLANDevices is false. pfClosing keeps setVisible from showing it in the meantime.
bool WindowSelectDevice::Event_CancelClose() {
    if (pfSearchLANDevices) {
        pfClosing = true;
        hide();
        timClose()->setInterval(kiClosePeriodMs);
        timClose()->start();
        return true;
    }
    return false;
}

bool WindowSelectDevice::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Event_Activate();
    }
    return QWidget::event(event);
}

void WindowSelectDevice::closeEvent(QCloseEvent* event) {
    // Ignoring the event also prevents the deletion that WA_DeleteOnClose would bring.
    if (Event_CancelClose()) {
        event->ignore();
        return;
    }
    // From here on the dialog really goes. The timers stop first, so that no tick runs between the
    // accepted close and the deletion, which Qt defers.
    timEnableButtons()->stop();
    timSearchProgress()->stop();
    timClose()->stop();
    ReleaseUSBSearch();
    event->accept();
}

void WindowSelectDevice::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through the button, so that Escape and a click share one path to close.
        btnCancel()->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WindowSelectDevice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const QString key = static_cast<QKeyEvent*>(event)->text();
        // The list is compared first, so a key handler only runs for a key pressed in its own
        // list. Returning true swallows the key; otherwise the list handles it as usual.
        if ((watched == lstLANDevices() && lstLANDevices_KeyDown(key)) ||
            (watched == lstUSBDevices() && lstUSBDevices_KeyDown(key))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sets all captions for the current user language. It runs at opening and again from
// Event_Activate, and remembers the language it used so that the latter can tell a change.
void WindowSelectDevice::SetLanguageSurface() {
    psLanguage = ModuleApp::psUserLanguage;
    setWindowTitle(ksTitlePrefix +
                   Text(QStringLiteral("WindowTitle"), QStringLiteral("Gerät auswählen")));
    tabInterface()->setTabText(kiTabLAN, Text(QStringLiteral("tabLAN"), QStringLiteral("LA&N")));
    tabInterface()->setTabText(kiTabUSB, Text(QStringLiteral("tabUSB"), QStringLiteral("&USB")));
    btnSelect()->setText(Text(QStringLiteral("btnSelect"), QStringLiteral("&Auswählen")));
    btnCancel()->setText(Text(QStringLiteral("btnCancel"), QStringLiteral("Abbrechen")));
    const QString devices = DevicesCaption();
    const QString search = Text(QStringLiteral("btnSearch"), QStringLiteral("&Suchen"));
    lblLANDevices()->setText(devices);
    btnLANSearch()->setText(search);
    lblLANDevice()->setText(Text(QStringLiteral("lblDevice"), QStringLiteral("Gerät hinzufügen:")));
    lblLANLocalIP()->setText(Text(QStringLiteral("lblLocalIP"), QStringLiteral("IP-Adresse &PC")));
    lblLANDeviceIP()->setText(
        Text(QStringLiteral("lblDeviceIP"), QStringLiteral("&IP-Adresse Gerät")));
    lblLANDevicePort()->setText(
        Text(QStringLiteral("lblDevicePort"), QStringLiteral("&RPC-Port Gerät")));
    btnLANAddDevice()->setText(Text(QStringLiteral("btnAddDevice"), QStringLiteral("&Hinzufügen")));
    // The labels follow the order of the kiLANColumn constants: address, port, identity, local
    // address.
    lstLANDevices()->setHeaderLabels(
        {Text(QStringLiteral("lstLANDevicesColumnIP"), QStringLiteral("IP")),
         Text(QStringLiteral("lstLANDevicesColumnPort"), QStringLiteral("Port")),
         Text(QStringLiteral("lstLANDevicesColumnIDN"), QStringLiteral("IDN")),
         Text(QStringLiteral("lstLANDevicesColumnNetwork"), QStringLiteral("Netzwerk"))});
    lblUSBDevices()->setText(devices);
    btnUSBSearch()->setText(search);
    lblLibUsbVersion()->setText(
        Text(QStringLiteral("lblLibUsbVersion"), QStringLiteral("LibUsb-Version:")));
    lstUSBDevices()->setHeaderLabels(
        {Text(QStringLiteral("lstUSBDevicesColumnVIDPID"), QStringLiteral("VID/PID")),
         Text(QStringLiteral("lstUSBDevicesColumnName"), QStringLiteral("Name")),
         Text(QStringLiteral("lstUSBDevicesColumnManufactur"), QStringLiteral("Hersteller")),
         Text(QStringLiteral("lstUSBDevicesColumnSerialNumber"), QStringLiteral("Seriennummer"))});
}

// Derives the button states from the dialog's state every 100 ms. Code that starts or ends a
// search therefore only has to change pfSearchLANDevices. Buttons disabled directly elsewhere just
// cover the time to the next tick, which enables them again if nothing is running.
void WindowSelectDevice::timEnableButtons_Action() {
    SetEnabled(btnLANSearch(), !pfSearchLANDevices);
    SetEnabled(btnLANAddDevice(),
               !pfSearchLANDevices && txtLANDeviceIP()->Valid() && txtLANDevicePort()->Valid());
    // The one select button serves both lists, so it follows the selection of the list on the
    // visible tab.
    if (piCurrentTabPanel == kiTabLAN) {
        SetEnabled(btnSelect(), SelectedRow(lstLANDevices()) >= 0);
    } else if (piCurrentTabPanel == kiTabUSB) {
        SetEnabled(btnSelect(), SelectedRow(lstUSBDevices()) >= 0);
    }
    if (pfWindowOpen) {
        // Cleared before the focus is set, so the focus moves once per opening or activation and
        // is not taken from the user at every tick.
        pfWindowOpen = false;
        if (piCurrentTabPanel == kiTabLAN) {
            // A disabled button cannot take the focus; while a search is running it stays where it
            // is.
            if (btnLANSearch()->isEnabled()) {
                btnLANSearch()->setFocus();
            }
        } else if (piCurrentTabPanel == kiTabUSB) {
            btnCancel()->setFocus();
        }
    }
}

void WindowSelectDevice::tabInterface_Change(qint32 index) {
    piCurrentTabPanel = index;
}

void WindowSelectDevice::btnSelect_Action() {
    if (piCurrentTabPanel == kiTabLAN) {
        SelectLANDevice();
    } else if (piCurrentTabPanel == kiTabUSB) {
        SelectUSBDevice();
    }
}

void WindowSelectDevice::btnCancel_Action() {
    close();
}

void WindowSelectDevice::timClose_Action() {
    // While the flag is set the timer simply keeps ticking. Once it is clear, close passes
    // Event_CancelClose and closeEvent stops this timer.
    if (!pfSearchLANDevices) {
        close();
    }
}

void WindowSelectDevice::setVisible(bool visible) {
    // A dialog waiting to close stays hidden.
    if (visible && pfClosing) {
        return;
    }
    QWidget::setVisible(visible);
}

void WindowSelectDevice::lstLANDevices_DoubleClick() {
    SelectLANDevice();
}

// Consumes Enter only when a row is selected; without a selection the key goes on to the list.
bool WindowSelectDevice::lstLANDevices_KeyDown(const QString& key) {
    if (IsEnterKey(key) && SelectedRow(lstLANDevices()) >= 0) {
        SelectLANDevice();
        return true;
    }
    return false;
}

// ---- LAN search

void WindowSelectDevice::btnLANSearch_Action() {
    // Asks for the keys held at this moment rather than those of the last event processed. Shift
    // lifts the maker filter for this search.
    StartLANSearch(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

void WindowSelectDevice::StartLANSearch(bool shiftKeyDepressed) {
    // The flag is shared with the manual check in AddLANDevice, so neither can start while the
    // other runs.
    if (pfSearchLANDevices) {
        return;
    }
    btnLANSearch()->setEnabled(false);
    btnLANAddDevice()->setEnabled(false);
    // Kept in a member because the identities arrive later, in CheckLANDeviceComplete.
    pfShiftKeyDepressed = shiftKeyDepressed;
    SearchLANDevices();
}

void WindowSelectDevice::SearchLANDevices() {
    // Set before the progress starts, since timSearchProgress_Action stops its timer as soon as it
    // finds the flag clear.
    pfSearchLANDevices = true;
    SearchLANProgressStart();
    lstLANDevices()->clear();
    // Clearing the list also removed the chosen device; it is put back so that it stays selectable
    // even if it does not answer.
    if (!Field(puSelectedDevice.sIP()).trimmed().isEmpty()) {
        FillListLANDevice(puSelectedDevice, true);
    }
    SetLANDevicesCount();
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Die Suche nach LAN-Geräten wurde gestartet."));
    const QList<StructNetworkInterface> interfaces = ModuleNetwork::InterfaceList();
    if (interfaces.isEmpty()) {
        // No search object exists that could report an end, so the flag is cleared here. The
        // progress timer then resets the bar and stops at its next tick.
        pfSearchLANDevices = false;
        ModuleLog::Error(QStringLiteral("Es ist kein Netzwerk vorhanden."));
        ModuleLog::Line();
        ClassDebug::DebugOut(
            QStringLiteral("WindowSelectDevice.SearchLANDevices: Es ist kein Netzwerk vorhanden."),
            EnumDebug::Err, piInstanceID);
        return;
    }
    // Holds one address per running search. SearchLANComplete removes them one by one, and the
    // whole search ends when the list is empty.
    pasSearchCompleteLocalIP.clear();
    for (const StructNetworkInterface& networkInterface : interfaces) {
        const QString address = networkInterface.psIPv4;
        // An interface without an address cannot be searched in and is only logged, with its
        // hardware address to identify it.
        if (address == ModuleNetwork::csNoAddress) {
            ModuleLog::Write(
                QStringLiteral("Ungültiges Netzwerk gefunden: ") + address +
                QStringLiteral(" - MAC: ") +
                QNetworkInterface::interfaceFromName(networkInterface.psName).hardwareAddress());
        } else {
            const std::shared_ptr<ClassSearchDevices> search = ClassSearchDevices::Create();
            // Runs on the search's worker: the found record goes to the UI thread, queued. The
            // dialog unbinds its searches before it goes, and Unbind waits for this handler.
            search->SetDeviceFound([this](ClassSearchDevices&, const StructDevice& device) {
                // Queued under the lock that the UI thread takes to read the record, so that the
                // hand-over of the record and of the queued call's event is ordered.
                std::lock_guard<std::mutex> lock(pmtxFoundDevices);
                // Way of a found record: appended here on the worker, taken out by
                // TakeFoundDevices on the UI thread, checked through SearchLANDeviceFound and
                // CheckLANDevice, and listed by CheckLANDeviceComplete.
                pauFoundDevices.append(device);
                // The method is called by name, so the compiler does not notice a renamed
                // TakeFoundDevices; the call would then fail at run time and no device would be
                // listed.
                QMetaObject::invokeMethod(this, "TakeFoundDevices", Qt::QueuedConnection);
            });
            search->SetSearchComplete(this,
                                      [this](ClassSearchDevices& sender, const QString& localIP) {
                                          SearchLANComplete(sender, localIP);
                                      });
            // Search and address are registered before Search starts, so its completion finds both
            // entries. The weak pointer lets the destructor reach the search without prolonging
            // its life.
            paoSearches.push_back(search);
            pasSearchCompleteLocalIP.append(address);
            ModuleLog::Write(QStringLiteral("Geräte werden im Netzwerk ") + address +
                             QStringLiteral(" gesucht."));
            search->Search(address, ModuleSelectDevice::ciLANTimeOutMilliseconds);
        }
        QThread::yieldCurrentThread();
    }
    // Reached with an empty list when every interface lacked an address. No completion will come
    // then, so the search ends here.
    if (pasSearchCompleteLocalIP.isEmpty()) {
        SearchLANEnd();
    }
}

void WindowSelectDevice::SearchLANEnd() {
    // Clearing the flag has three effects, each seen at the next tick of a timer: the buttons are
    // enabled again, the progress bar is reset, and a dialog waiting to close closes.
    pfSearchLANDevices = false;
    ModuleLog::Write(QStringLiteral("Die Suche nach LAN-Geräten wurde beendet."));
}

void WindowSelectDevice::SearchLANProgressStart() {
    // Each search or check counts its progress from its own start.
    fSearch = false;
    timSearchProgress()->setInterval(kiProgressPeriodMs);
    timSearchProgress()->start();
}

void WindowSelectDevice::timSearchProgress_Action() {
    if (pfSearchLANDevices) {
        // The first tick after a start fixes the starting time and the range of the bar; later
        // ticks only move it.
        if (!fSearch) {
            fSearch = true;
            iTicksTimeOut = ModuleNumber::ConvertMillisecondsToTicks(
                ModuleSelectDevice::ciLANTimeOutMilliseconds);
            iStartMilliseconds = NowMilliseconds();
            prgLANSearch()->setMaximum(iTicksTimeOut);
            prgLANSearch()->setValue(0);
            prgLANSearch()->setVisible(true);
        }
        const qint32 elapsed =
            ModuleSelectDevice::ElapsedTicks(qAbs(NowMilliseconds() - iStartMilliseconds));
        // Both values are in ticks of 1/60 s: 2500 ms after the start the bar stands at 150. Once
        // the time-out has passed, the code below resets the bar and stops the timer even if the
        // flag is still set.
        if (elapsed <= iTicksTimeOut) {
            prgLANSearch()->setValue(elapsed);
            prgLANSearch()->repaint();
            return;
        }
    }
    fSearch = false;
    prgLANSearch()->setValue(0);
    timSearchProgress()->stop();
}

// Empties the queue in one go. Every record queued its own call, so a later call may find nothing
// left and returns at once.
void WindowSelectDevice::TakeFoundDevices() {
    for (;;) {
        StructDevice device;
        {
            std::lock_guard<std::mutex> lock(pmtxFoundDevices);
            if (pauFoundDevices.isEmpty()) {
                return;
            }
            // The record is copied out under the lock and handled after it is released, so a
            // worker that has found another device does not wait for the logging and the start of
            // a check.
            device = pauFoundDevices.takeFirst();
        }
        SearchLANDeviceFound(device);
    }
}

void WindowSelectDevice::SearchLANDeviceFound(const StructDevice& found) {
    ModuleLog::Write(QStringLiteral("Gerät ") + Field(found.sIP()) +
                     QStringLiteral(" in Netzwerk ") + Field(found.sLocalIP()) +
                     QStringLiteral(" gefunden."));
    // The device already chosen is not asked again while it is in use. Its row from the start of
    // the search remains in the list.
    if (Field(found.sIP()).compare(Field(puSelectedDevice.sIP()), Qt::CaseInsensitive) == 0 &&
        ModuleWork::DeviceIsUsed(Field(puSelectedDevice.sDeviceIsUsedID()))) {
        return;
    }
    StructDevice device = found;
    // The check starts from the portmapper port, whatever port the search result carried.
    device.iPort = ModuleSelectDevice::ciPortmapPort;
    CheckLANDevice(device);
}

// Starts one check per found device without waiting for it. These checks are not counted in
// pasSearchCompleteLocalIP, so a result can still be listed after SearchLANEnd.
void WindowSelectDevice::CheckLANDevice(const StructDevice& device) {
    const std::shared_ptr<ClassCheckDevice> check = ClassCheckDevice::Create();
    check->SetCheckComplete(this, [this](ClassCheckDevice& sender, const StructDevice& result) {
        CheckLANDeviceComplete(sender, result);
    });
    check->Check(device, ModuleSelectDevice::ciLANTimeOutMilliseconds);
}

void WindowSelectDevice::CheckLANDeviceComplete(ClassCheckDevice& sender,
                                                const StructDevice& device) {
    const QString ip = Field(device.sIP()).trimmed();
    const QString idn = Field(device.sIDN()).trimmed();
    // A device is listed only with a port above 0, a non-blank identity and the maker word in it;
    // the first test that fails decides the log text. With Shift held at the start, the maker word
    // is not required.
    if (device.iPort <= 0) {
        ModuleLog::Write(QStringLiteral("Es wurde kein gültiger TCP-Port vom Gerät ") + ip +
                         QStringLiteral(" empfangen."));
    } else if (idn.isEmpty()) {
        ModuleLog::Write(QStringLiteral("Es wurde keine IDN vom Gerät ") + ip +
                         QStringLiteral(" empfangen."));
    } else if (!ModuleSelectDevice::IsMakerIdentity(idn, pfShiftKeyDepressed)) {
        ModuleLog::Write(QStringLiteral("Gerät wurde nicht erkannt, IP: ") + ip +
                         QStringLiteral(" - IDN >") + idn + QStringLiteral("<"));
    } else {
        // Not selected, so that results trickling in do not move the user's selection.
        FillListLANDevice(device, false);
    }
    sender.Unbind();
}

void WindowSelectDevice::SearchLANComplete(ClassSearchDevices& sender, const QString& localIP) {
    sender.Unbind();
    // Removes the finished search and, in passing, entries whose search no longer exists.
    std::erase_if(paoSearches, [&sender](const std::weak_ptr<ClassSearchDevices>& watch) {
        const std::shared_ptr<ClassSearchDevices> search = watch.lock();
        return !search || search.get() == &sender;
    });
    for (qsizetype i = 0; i < pasSearchCompleteLocalIP.size(); i++) {
        const bool equal = pasSearchCompleteLocalIP[i].compare(localIP, Qt::CaseInsensitive) == 0;
        QThread::yieldCurrentThread();
        // Removes one entry per completion, so an address that was entered twice also needs two
        // completions. Returning right after removeAt keeps the loop from going on with shifted
        // indexes. An address that is not in the list changes nothing.
        if (equal) {
            pasSearchCompleteLocalIP.removeAt(i);
            if (pasSearchCompleteLocalIP.isEmpty()) {
                SearchLANEnd();
            }
            return;
        }
    }
}

void WindowSelectDevice::FillListLANDevice(const StructDevice& device, bool select) {
    FillListLANDevices({device}, select);
}

// Adds the records that are not yet listed and finds the row to select. With several records, the
// row of the last one counts, whether it is new or was already there.
void WindowSelectDevice::FillListLANDevices(const QList<StructDevice>& devices, bool select) {
    QTreeWidget* list = lstLANDevices();
    qint32 rowToSelect = 0;
    for (const StructDevice& record : devices) {
        const QString ip = Field(record.sIP());
        const QString port = QString::number(record.iPort);
        const QString localIP = Field(record.sLocalIP());
        qint32 duplicate = -1;
        for (qint32 row = 0; row < list->topLevelItemCount() && duplicate < 0; row++) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            // Address, port and local address together identify a row. The same device reached
            // through two local addresses gets two rows. The identity is not compared, so an
            // existing row keeps the one it has.
            if (item->text(kiLANColumnIP) == ip && item->text(kiLANColumnPort) == port &&
                item->text(kiLANColumnLocalIP) == localIP) {
                duplicate = row;
            }
            QThread::yieldCurrentThread();
        }
        if (duplicate >= 0) {
            rowToSelect = duplicate;
        } else {
            // The formatting works on a copy, so the caller's record stays as it is.
            StructDevice copy = record;
            // Item texts are plain text: an identity from the network is never interpreted.
            auto* item = new QTreeWidgetItem();
            item->setText(kiLANColumnIP, ip);
            item->setText(kiLANColumnIDN, ModuleDSA::GetFormattedIDN(copy, true));
            // The column shows a formatted identity; the raw one is kept beside it, because the
            // hand-over splits it at its commas.
            item->setData(kiLANColumnIDN, Qt::UserRole, Field(record.sIDN()).trimmed());
            item->setText(kiLANColumnPort, port);
            item->setText(kiLANColumnLocalIP, localIP);
            list->addTopLevelItem(item);
            rowToSelect = list->topLevelItemCount() - 1;
        }
        QThread::yieldCurrentThread();
    }
    if (list->topLevelItemCount() > 0) {
        // A device listed by a search keeps the user's choice; only a chosen record selects.
        if (select) {
            list->setCurrentItem(list->topLevelItem(rowToSelect));
        } else if (SelectedRow(list) < 0) {
            list->setCurrentItem(list->topLevelItem(0));
        }
    }
    SetLANDevicesCount();
}

void WindowSelectDevice::SetLANDevicesCount() {
    SetDevicesCount(lblLANDevices(), lstLANDevices());
}

// ---- manual entry

void WindowSelectDevice::btnLANAddDevice_Action() {
    AddLANDevice();
}

bool WindowSelectDevice::txtLANDevicePort_KeyDown(const QString& key) {
    if (!IsEnterKey(key)) {
        return false;
    }
    // The key is consumed even when AddLANDevice refuses the input, so Enter never reaches the
    // field's own handling here.
    AddLANDevice();
    return true;
}

bool WindowSelectDevice::txtLANDeviceIP_KeyDown(const QString& key) {
    return txtLANDevicePort_KeyDown(key);
}

void WindowSelectDevice::AddLANDevice() {
    QString ip;
    qint32 port = 0;
    // Only what the add button allows: both fields valid, the address parsed as dotted IPv4.
    if (pfSearchLANDevices || !txtLANDeviceIP()->Valid() || !txtLANDevicePort()->Valid() ||
        !ModuleSelectDevice::ParseIPv4(txtLANDeviceIP()->text(), ip) ||
        !ModuleSelectDevice::ParsePort(txtLANDevicePort()->text(), port)) {
        return;
    }
    btnLANAddDevice()->setEnabled(false);
    btnLANSearch()->setEnabled(false);
    StructDevice device;
    device.sIP(ip);
    device.iPort = port;
    // The index is -1 when the combo box is empty; the record then keeps its initial local
    // address.
    if (popLANLocalIP()->currentIndex() >= 0) {
        device.sLocalIP(popLANLocalIP()->currentText().trimmed());
    }
    // As in a search, the chosen device is not asked while it is in use. The two buttons disabled
    // above come back with the next tick of timEnableButtons.
    if (ip.compare(Field(puSelectedDevice.sIP()).trimmed(), Qt::CaseInsensitive) == 0 &&
        ModuleWork::DeviceIsUsed(Field(puSelectedDevice.sDeviceIsUsedID()))) {
        return;
    }
    // The same flag as for a search: it blocks a second start, runs the progress bar and makes a
    // close wait for the result.
    pfSearchLANDevices = true;
    SearchLANProgressStart();
    ModuleLog::Line();
    ModuleLog::Write(QStringLiteral("Die Abfrage des Geräts ") + ip + QStringLiteral(":") +
                     QString::number(port) + QStringLiteral(" im Netzwerk ") +
                     Field(device.sLocalIP()) + QStringLiteral(" wurde gestartet."));
    const std::shared_ptr<ClassCheckDevice> check = ClassCheckDevice::Create();
    check->SetCheckComplete(this, [this](ClassCheckDevice& sender, const StructDevice& result) {
        AddLANDeviceComplete(sender, result);
    });
    check->Check(device, ModuleSelectDevice::ciLANTimeOutMilliseconds);
}

void WindowSelectDevice::AddLANDeviceComplete(ClassCheckDevice& sender,
                                              const StructDevice& device) {
    const QString ip = Field(device.sIP());
    // A usable port is enough here. Unlike a search result, a device typed in by the user needs
    // neither an identity nor the maker word, and its row is selected.
    if (device.iPort > 0) {
        FillListLANDevice(device, true);
    } else {
        const QString text = QStringLiteral("Es wurde kein gültiger TCP-Port vom Gerät ") + ip +
                             QStringLiteral(" empfangen.");
        ModuleLog::Error(text);
        ClassDebug::DebugOut(QStringLiteral("WindowSelectDevice.AddLANDeviceComplete: ") + text,
                             EnumDebug::Err, piInstanceID);
    }
    sender.Unbind();
    // Cleared on success and on failure alike; otherwise the buttons would stay disabled and a
    // waiting close would never happen.
    pfSearchLANDevices = false;
    // The port in the log is the one now in the field, because the result holds no usable port
    // after a failed check.
    ModuleLog::Write(
        QStringLiteral("Die Abfrage des Geräts ") + ip + QStringLiteral(":") +
        QString::number(ModuleSelectDevice::LeadingNumber(txtLANDevicePort()->text())) +
        QStringLiteral(" im Netzwerk ") + Field(device.sLocalIP()) +
        QStringLiteral(" wurde beendet."));
}

void WindowSelectDevice::popLANLocalIP_Change() {
    if (popLANLocalIP()->currentIndex() < 0) {
        return;
    }
    const QString text = ModuleSelectDevice::PrefillAddress(popLANLocalIP()->currentText(),
                                                            txtLANDeviceIP()->text(), sIPOld);
    if (text != txtLANDeviceIP()->text()) {
        txtLANDeviceIP()->setText(text);
    }
}

// ---- hand-over

void WindowSelectDevice::SelectLANDevice() {
    const qint32 row = SelectedRow(lstLANDevices());
    // The order matters: closing the USB device has lasting effects, so it comes last, when a row
    // and a callback are known to exist. The callback is empty once a device has been handed over.
    if (row < 0 || !pdelNewDeviceSelected || !CloseSelectedUSBDevice()) {
        return;
    }
    const QTreeWidgetItem* item = lstLANDevices()->topLevelItem(row);
    // The record is rebuilt from the row alone, including the hidden local address and the raw
    // identity.
    HandOver(ModuleSelectDevice::LANRecordFromRow(
        item->text(kiLANColumnIP), item->text(kiLANColumnPort), item->text(kiLANColumnLocalIP),
        item->data(kiLANColumnIDN, Qt::UserRole).toString()));
}

// Gives up the USB device the program holds before a LAN device takes its place. Returns false
// only while that device is in use, which stops the selection; errors on closing are logged but do
// not stop it.
bool WindowSelectDevice::CloseSelectedUSBDevice() {
    // The main window's own record, not the copy taken when the dialog opened.
    StructDevice& current = ModuleWork::puSelectedDevice;
    if (!current.fUSB || !current.fUSBOpen) {
        return true;
    }
    const QString key = Field(current.sDeviceIsUsedID());
    if (ModuleWork::DeviceIsUsed(key)) {
        ModuleLog::Error(QStringLiteral(
            "Das USB-Gerät wird gerade verwendet und kann nicht freigegeben werden."));
        return false;
    }
    ModuleWork::DeviceIsSelectedUSB(key, false);
    // Without a handle there is nothing to release or close.
    if (current.ptrUSBHandle == nullptr) {
        return true;
    }
    QString error;
    // The interface is released before the device is closed, as libusb expects. A failed release
    // is only logged, and the close is tried all the same.
    if (!LibUSB1::ReleaseInterface(current.ptrUSBHandle, current.iInterfaceNumber, error)) {
        ModuleLog::Error(
            QStringLiteral("Das USB-Interface des Geräts konnte nicht geschlossen werden."));
        ModuleLog::Error(error);
    }
    error.clear();
    if (LibUSB1::CloseDevice(current.ptrUSBHandle, error)) {
        // Open flag and handle are reset together, and only after a successful close, so the
        // record keeps a handle that is still open.
        current.fUSBOpen = false;
        current.ptrUSBHandle = nullptr;
    } else {
        ModuleLog::Error(QStringLiteral("Das USB-Gerät konnte nicht geschlossen werden."));
        ModuleLog::Error(error);
    }
    return true;
}

// Delivers the chosen device once and then closes the dialog. If a LAN search is still running,
// the close is put off by Event_CancelClose and the dialog stays hidden until then.
void WindowSelectDevice::HandOver(const StructDevice& device) {
    hide();
    // Moved into a local variable, so the callable outlives the dialog should the callback delete
    // it.
    const ModuleWork::NewDeviceSelected callback = std::move(pdelNewDeviceSelected);
    // A moved-from callable may still test as set. The explicit null makes SelectLANDevice refuse
    // a second hand-over.
    pdelNewDeviceSelected = nullptr;
    const QPointer<WindowSelectDevice> alive(this);
    callback(device, false);
    // The callback may have destroyed the dialog; the QPointer is then null and no member is
    // touched.
    if (alive) {
        close();
    }
}

// ---- helpers

bool WindowSelectDevice::IsEnterKey(const QString& key) {
    return key == QStringLiteral("\r") || key == QStringLiteral("\n") || key == QString(QChar(3));
}

qint32 WindowSelectDevice::SelectedRow(const QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // The lists allow a single selection, so the first entry is the only one; -1 stands for none.
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

void WindowSelectDevice::SetEnabled(QWidget* control, bool enabled) {
    // Called at every tick of timEnableButtons, so it acts only when the state really changes.
    if (control->isEnabled() != enabled) {
        control->setEnabled(enabled);
    }
}

QString WindowSelectDevice::Text(const QString& key, const QString& germanDefault) {
    return ModuleLanguage::Text(ksWindowClass, key, germanDefault);
}

QString WindowSelectDevice::DevicesCaption() {
    return Text(QStringLiteral("lblDevices"), QStringLiteral("Gefundene &Geräte:"));
}

void WindowSelectDevice::SetDevicesCount(QLabel* label, const QTreeWidget* list) {
    // Rebuilds the whole caption from the language text, so counts do not pile up: three rows give
    // "Gefundene &Geräte: 3" with the German default.
    label->setText(DevicesCaption() + QStringLiteral(" ") +
                   QString::number(list->topLevelItemCount()));
}

// The cast gives null for an unknown name as well as for a control of another class. The callers
// use the result unchecked, so name and type in each accessor below must match what CreateControls
// registered.
template <typename T> T* WindowSelectDevice::Control(const char* name) const {
    return qobject_cast<T*>(poControls->Find(QLatin1String(name)));
}

QPushButton* WindowSelectDevice::btnSelect() const {
    return Control<QPushButton>("btnSelect");
}
QPushButton* WindowSelectDevice::btnCancel() const {
    return Control<QPushButton>("btnCancel");
}
// Timers sit in the same list as the widgets, though they were added without a rectangle.
QTimer* WindowSelectDevice::timEnableButtons() const {
    return Control<QTimer>("timEnableButtons");
}
QTimer* WindowSelectDevice::timSearchProgress() const {
    return Control<QTimer>("timSearchProgress");
}
QTabWidget* WindowSelectDevice::tabInterface() const {
    return Control<QTabWidget>("tabInterface");
}
QLabel* WindowSelectDevice::lblLANDevices() const {
    return Control<QLabel>("lblLANDevices");
}
QTreeWidget* WindowSelectDevice::lstLANDevices() const {
    return Control<QTreeWidget>("lstLANDevices");
}
QPushButton* WindowSelectDevice::btnLANSearch() const {
    return Control<QPushButton>("btnLANSearch");
}
QProgressBar* WindowSelectDevice::prgLANSearch() const {
    return Control<QProgressBar>("prgLANSearch");
}
QLabel* WindowSelectDevice::lblUSBDevices() const {
    return Control<QLabel>("lblUSBDevices");
}
QTreeWidget* WindowSelectDevice::lstUSBDevices() const {
    return Control<QTreeWidget>("lstUSBDevices");
}
QPushButton* WindowSelectDevice::btnUSBSearch() const {
    return Control<QPushButton>("btnUSBSearch");
}
QProgressBar* WindowSelectDevice::prgUSBSearch() const {
    return Control<QProgressBar>("prgUSBSearch");
}
QLabel* WindowSelectDevice::lblLibUsbVersion() const {
    return Control<QLabel>("lblLibUsbVersion");
}
QPushButton* WindowSelectDevice::btnLANAddDevice() const {
    return Control<QPushButton>("btnLANAddDevice");
}
// The cast targets the derived class, because Valid and the port limits are needed beyond what a
// plain text field offers.
ControlIPPortTextField* WindowSelectDevice::txtLANDevicePort() const {
    return Control<ControlIPPortTextField>("txtLANDevicePort");
}
QLabel* WindowSelectDevice::lblLANDevicePort() const {
    return Control<QLabel>("lblLANDevicePort");
}
ControlIPAddressTextField* WindowSelectDevice::txtLANDeviceIP() const {
    return Control<ControlIPAddressTextField>("txtLANDeviceIP");
}
QLabel* WindowSelectDevice::lblLANDeviceIP() const {
    return Control<QLabel>("lblLANDeviceIP");
}
QComboBox* WindowSelectDevice::popLANLocalIP() const {
    return Control<QComboBox>("popLANLocalIP");
}
QLabel* WindowSelectDevice::lblLANLocalIP() const {
    return Control<QLabel>("lblLANLocalIP");
}
QFrame* WindowSelectDevice::sepLANDevice() const {
    return Control<QFrame>("sepLANDevice");
}
QLabel* WindowSelectDevice::lblLANDevice() const {
    return Control<QLabel>("lblLANDevice");
}
// Started only by Event_CancelClose, so it runs just while a hidden dialog waits for its search or
// check to end.
QTimer* WindowSelectDevice::timClose() const {
    return Control<QTimer>("timClose");
}
