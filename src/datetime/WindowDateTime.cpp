// The date and time dialog: six number fields, sent to the selected instrument as one command.
#include "datetime/WindowDateTime.h"

#include "config/ModuleWork.h"
#include "config/ModuleWorkWindows.h"
#include "datetime/ModuleDateTime.h"
#include "foundation/ClassControlList.h"
#include "foundation/ClassDebug.h"
#include "foundation/ControlNumberTextField.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"
#include "foundation/ModuleLog.h"
#include "foundation/ModuleNetwork.h"
#include "foundation/ModuleString.h"
#include "lan/ClassSendSCPI.h"
#include "transport/ClassSendSCPIWorker.h"
#include "usb/ClassUSBTMC.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// Shows a fixed-size dialog with six number fields and sends their date and time to one
// instrument. The constructor builds the client area, then the controls, and fills the fields from
// a clock. A press of the change button checks the fields, builds the command, marks the device as
// in use and hands the command to a USB or LAN worker; SendComplete later clears the mark and logs
// the outcome. pfChangeDevice blocks a second command and the closing of the window meanwhile, and
// a timer keeps the change button in step with the device's in-use mark.
const QString ksWindowClass = QStringLiteral("WindowDateTime");
constexpr qint32 kiTextPixelSize = 12;
// The timer's design period; Open sets the working one.
constexpr qint32 kiEnableButtonDesignPeriod = 1000;
// With neither the right nor the bottom lock set, ClassControlList::FollowResize leaves these
// controls where they are.
constexpr StructLocks kuLeftTop{true, true, false, false};

// The in-use key of a device record, as the registry holds it.
QString DeviceIsUsedID(const StructDevice& device) {
    // Checking, setting and releasing the mark must use the same key, so this window takes it from
    // here each time.
    return ModuleString::UTF(device.sDeviceIsUsedID().trimmed(), false);
}

} // namespace

WindowDateTime::WindowDateTime(const StructDevice& device, const QString& deviceTitle,
                               QWidget* parent, Clock clock)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      puSelectedDevice(device), psDeviceTitle(deviceTitle) {
    pcInstanceCounter++;
    // The maximum is only counted up, while the destructor lowers the other counter. An ID is
    // therefore not given again after a window closes; the first window gets 1.
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
    // Closing destroys the window, so it must be created with new and not be used after an
    // accepted close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The order is fixed: Layout creates the client widget that CreateControls places the controls
    // on, and Event_Open needs the fields and the timer to exist.
    Layout();
    CreateControls();
    Event_Open(clock);
}

WindowDateTime::~WindowDateTime() {
    pcInstanceCounter--;
}

void WindowDateTime::Layout() {
    QFont font = QApplication::font();
    font.setPixelSize(kiTextPixelSize);
    setFont(font);
    qint32 menuHeight = 0;
    if (QMenuBar* menuBar = ModuleWork::CreateMenuBar(this)) {
        // The bar's geometry below is relative to its parent, so it has to be a child of this
        // window.
        if (menuBar->parentWidget() != this) {
            menuBar->setParent(this);
        }
        // The size hint is used because the bar has not been laid out yet. Without a menu bar the
        // height stays 0 and the client area starts at the top edge.
        menuHeight = menuBar->sizeHint().height();
        menuBar->setGeometry(0, 0, ciClientWidth, menuHeight);
    }
    pwndClient = new QWidget(this);
    pwndClient->setObjectName(QStringLiteral("wndClient"));
    pwndClient->setGeometry(0, menuHeight, ciClientWidth, ciClientHeight);
    // The menu's height is added on top of the design's, so the client area keeps its 398 x 150
    // pixels; a bar 20 pixels high gives a window of 398 x 170.
    setFixedSize(ciClientWidth, menuHeight + ciClientHeight);
}

void WindowDateTime::CreateControls() {
    const auto label = [](const QString& text, Qt::Alignment alignment) {
        // Made without a parent; ClassControlList::Add later puts it on the client widget, which
        // then owns it.
        auto* control = new QLabel(text);
        control->setAlignment(alignment | Qt::AlignVCenter);
        return control;
    };
    const auto field = [] {
        auto* control = new ControlNumberTextField;
        control->setAlignment(Qt::AlignCenter);
        // The widest range is only a placeholder until Event_Open sets the real limits.
        control->NumberLow = std::numeric_limits<qint32>::min();
        control->NumberHigh = std::numeric_limits<qint32>::max();
        return control;
    };
    poBtnChange = new QPushButton(QStringLiteral("&Ändern"));
    poBtnChange->setAutoDefault(false);
    poBtnCancel = new QPushButton(QStringLiteral("Abbrechen"));
    poLblDate = label(QStringLiteral("&Datum:"), Qt::AlignRight);
    poTxtYear = field();
    poLblTime = label(QStringLiteral("&Uhrzeit:"), Qt::AlignRight);
    poTxtMonth = field();
    poTxtDay = field();
    poTxtHour = field();
    poTxtMinute = field();
    poTxtSecond = field();
    poLblDateSeparator1 = label(QStringLiteral("-"), Qt::AlignHCenter);
    poLblDateSeparator2 = label(QStringLiteral("-"), Qt::AlignHCenter);
    poLblTimeSeparator1 = label(QStringLiteral(":"), Qt::AlignHCenter);
    poLblTimeSeparator2 = label(QStringLiteral(":"), Qt::AlignHCenter);
    poTimEnableButton = new QTimer(this);
    poTimEnableButton->setInterval(kiEnableButtonDesignPeriod);

    // The list becomes a child of the client widget and is deleted with it. It takes the client's
    // present size as its base for resizes, so Layout must have set the geometry before.
    auto* controls = new ClassControlList(pwndClient);
    controls->Add(poBtnChange, QStringLiteral("btnChange"), {166, 108, 100, 22}, kuLeftTop);
    controls->Add(poBtnCancel, QStringLiteral("btnCancel"), {278, 108, 100, 22}, kuLeftTop);
    controls->Add(poLblDate, QStringLiteral("lblDate"), {20, 31, 70, 22}, kuLeftTop);
    controls->Add(poTxtYear, QStringLiteral("txtYear"), {102, 30, 60, 22}, kuLeftTop);
    controls->Add(poLblTime, QStringLiteral("lblTime"), {20, 65, 70, 22}, kuLeftTop);
    controls->Add(poTxtMonth, QStringLiteral("txtMonth"), {174, 30, 40, 22}, kuLeftTop);
    controls->Add(poTxtDay, QStringLiteral("txtDay"), {226, 30, 40, 22}, kuLeftTop);
    controls->Add(poTxtHour, QStringLiteral("txtHour"), {122, 64, 40, 22}, kuLeftTop);
    controls->Add(poTxtMinute, QStringLiteral("txtMinute"), {174, 64, 40, 22}, kuLeftTop);
    controls->Add(poTxtSecond, QStringLiteral("txtSecond"), {226, 64, 40, 22}, kuLeftTop);
    controls->Add(poLblDateSeparator1, QStringLiteral("lblDateSeparator1"), {164, 31, 10, 22},
                  kuLeftTop);
    controls->Add(poLblDateSeparator2, QStringLiteral("lblDateSeparator2"), {216, 31, 10, 22},
                  kuLeftTop);
    controls->Add(poLblTimeSeparator1, QStringLiteral("lblTimeSeparator1"), {164, 65, 10, 22},
                  kuLeftTop);
    controls->Add(poLblTimeSeparator2, QStringLiteral("lblTimeSeparator2"), {216, 65, 10, 22},
                  kuLeftTop);
    // The overload without geometry: the timer is listed by name but takes no part in resizing.
    controls->Add(poTimEnableButton, QStringLiteral("timEnableButton"));

    // The accelerator of a label moves the focus to the first field of its row.
    poLblDate->setBuddy(poTxtYear);
    poLblTime->setBuddy(poTxtHour);
    // Qt links two widgets in the tab order only within the same window, so this follows the Add
    // calls. It is needed because the buttons were added before the fields.
    QWidget::setTabOrder(poTxtYear, poTxtMonth);
    QWidget::setTabOrder(poTxtMonth, poTxtDay);
    QWidget::setTabOrder(poTxtDay, poTxtHour);
    QWidget::setTabOrder(poTxtHour, poTxtMinute);
    QWidget::setTabOrder(poTxtMinute, poTxtSecond);
    QWidget::setTabOrder(poTxtSecond, poBtnChange);
    QWidget::setTabOrder(poBtnChange, poBtnCancel);

    connect(poBtnChange, &QPushButton::clicked, this, &WindowDateTime::btnChange_Action);
    connect(poBtnCancel, &QPushButton::clicked, this, &WindowDateTime::btnCancel_Action);
    connect(poTimEnableButton, &QTimer::timeout, this, &WindowDateTime::timEnableButton_Action);
    // Only year and month decide the last day of the month; hour, minute and second keep the
    // limits that Event_Open sets.
    connect(poTxtYear, &ControlValidatedTextField::TextChange, this,
            &WindowDateTime::txtYear_TextChange);
    connect(poTxtMonth, &ControlValidatedTextField::TextChange, this,
            &WindowDateTime::txtMonth_TextChange);
}

// Sets the limits, the first texts, the language and the timer. The array must keep the order of
// EnumField, because one index serves the fields, cauRanges and the texts alike.
void WindowDateTime::Event_Open(const Clock& clock) {
    ControlNumberTextField* const fields[] = {poTxtYear, poTxtMonth,  poTxtDay,
                                              poTxtHour, poTxtMinute, poTxtSecond};
    // Ranges first, so that the first texts are judged against them.
    for (qint32 i = 0; i < ModuleDateTime::ciFieldCount; ++i) {
        fields[i]->NumberLow = ModuleDateTime::cauRanges[i].iLow;
        fields[i]->NumberHigh = ModuleDateTime::cauRanges[i].iHigh;
    }
    // A clock that delivers UTC is converted as well. 5 July 2024, 09:03:00 local time fills the
    // fields with "2024", "07", "05", "09", "03" and "00".
    const ModuleDateTime::FieldTexts texts =
        ModuleDateTime::Texts(ModuleDateTime::Values(clock().toLocalTime()));
    for (qint32 i = 0; i < ModuleDateTime::ciFieldCount; ++i) {
        fields[i]->setText(texts[i]);
    }
    SetLanguageSurface();
    poBtnChange->setFocus();
    // Replaces the design period of 1000 ms by 500 ms before the first start.
    poTimEnableButton->setInterval(ciEnableButtonPeriod);
    poTimEnableButton->start();
}

// Runs at opening and again from event() when the language has changed. It replaces captions only,
// so digits already typed stay.
void WindowDateTime::SetLanguageSurface() {
    // Kept for event(), which passes it to ModuleApp::LanguageChanged at the next activation.
    psLanguage = ModuleApp::psUserLanguage;
    QString title = Text(QStringLiteral("WindowTitle"), QStringLiteral("Datum/Uhrzeit"));
    if (!psDeviceTitle.isEmpty()) {
        // Appended without a separator, so the device title has to bring its own leading blank or
        // dash.
        title += psDeviceTitle;
    }
    setWindowTitle(title);
    poLblDate->setText(Text(QStringLiteral("lblDate"), QStringLiteral("&Datum:")));
    poLblDateSeparator1->setText(Text(QStringLiteral("lblDateSeparator1"), QStringLiteral("-")));
    poLblDateSeparator2->setText(Text(QStringLiteral("lblDateSeparator2"), QStringLiteral("-")));
    poLblTime->setText(Text(QStringLiteral("lblTime"), QStringLiteral("&Uhrzeit:")));
    poLblTimeSeparator1->setText(Text(QStringLiteral("lblTimeSeparator1"), QStringLiteral(":")));
    poLblTimeSeparator2->setText(Text(QStringLiteral("lblTimeSeparator2"), QStringLiteral(":")));
    poBtnChange->setText(Text(QStringLiteral("btnChange"), QStringLiteral("&Ändern")));
    poBtnCancel->setText(Text(QStringLiteral("btnCancel"), QStringLiteral("Abbrechen")));
}

QString WindowDateTime::Text(const QString& key, const QString& germanDefault) const {
    return ModuleLanguage::Text(ksWindowClass, key, germanDefault);
}

void WindowDateTime::btnChange_Action() {
    ChangeDeviceDateTime();
}

void WindowDateTime::btnCancel_Action() {
    // Goes through closeEvent, which refuses while a command is on its way.
    close();
}

// Called by the timer, and directly wherever the mark has just changed or blocked a command, so
// that the button does not lag by up to one period.
void WindowDateTime::timEnableButton_Action() {
    const bool used = ModuleWork::DeviceIsUsed(DeviceIsUsedID(puSelectedDevice));
    // Equal values mean the button is wrong: enabled while the device is in use, or disabled while
    // it is free. Otherwise it is left alone.
    if (poBtnChange->isEnabled() == used) {
        poBtnChange->setEnabled(!used);
    }
}

void WindowDateTime::txtYear_TextChange() {
    FollowDayRange();
}

void WindowDateTime::txtMonth_TextChange() {
    FollowDayRange();
}

// A year or month that is unreadable or out of range counts as missing, and DayHigh then picks the
// more generous limit. February gives 28 with 2023 but 29 with an empty year; an empty month gives
// 31.
void WindowDateTime::FollowDayRange() {
    const std::optional<qint32> year = ModuleDateTime::FieldValue(
        poTxtYear->text(), ModuleDateTime::cauRanges[ModuleDateTime::Year]);
    const std::optional<qint32> month = ModuleDateTime::FieldValue(
        poTxtMonth->text(), ModuleDateTime::cauRanges[ModuleDateTime::Month]);
    const qint32 high = ModuleDateTime::DayHigh(year, month);
    // Acts only on a real change of the limit. With day "31" in 2023, going from month 01 to 02
    // lowers it from 31 to 28, and the unchanged text has to be judged anew.
    if (poTxtDay->NumberHigh != high) {
        poTxtDay->NumberHigh = high;
        // The field judges its text on every text change; this one applies the new range.
        emit poTxtDay->textChanged(poTxtDay->text());
    }
}

// Checks everything before it changes any state: up to the log lines each return leaves the device
// unmarked and nothing sent.
void WindowDateTime::ChangeDeviceDateTime() {
    const QString deviceIsUsedID = DeviceIsUsedID(puSelectedDevice);
    // One command at a time, and never while another window talks to the device.
    if (pfChangeDevice || ModuleWork::DeviceIsUsed(deviceIsUsedID)) {
        // Shows the busy state on the button at once instead of at the next tick.
        timEnableButton_Action();
        return;
    }
    const ControlNumberTextField* const fields[] = {poTxtYear, poTxtMonth,  poTxtDay,
                                                    poTxtHour, poTxtMinute, poTxtSecond};
    ModuleDateTime::FieldTexts texts;
    for (qint32 i = 0; i < ModuleDateTime::ciFieldCount; ++i) {
        if (!fields[i]->Valid()) {
            return;
        }
        texts[i] = fields[i]->text();
    }
    // Judges the six values together, since a day can be within its own range and still not exist
    // in the given month.
    const std::optional<ModuleDateTime::FieldValues> values = ModuleDateTime::Values(texts);
    if (!values) {
        return;
    }
    // The resource INI may supply another template. The default one turns 5 July 2024 into
    // ":SYST:DATE 2024,07,05".
    const QString dateText = ModuleDateTime::DateText(
        ModuleLanguage::ResourceValue(ModuleDateTime::csTemplateSection, ModuleDateTime::csDateKey,
                                      ModuleDateTime::csDateDefault),
        *values);
    const QString timeText = ModuleDateTime::TimeText(
        ModuleLanguage::ResourceValue(ModuleDateTime::csTemplateSection, ModuleDateTime::csTimeKey,
                                      ModuleDateTime::csTimeDefault),
        *values);
    ModuleLog::Line();
    ModuleLog::Write(ModuleDateTime::DateLogText(dateText));
    ModuleLog::Write(ModuleDateTime::TimeLogText(timeText));

    // Both marks are set before Send, so that even a very early completion finds them in place and
    // clears them; set afterwards, they could stay on for good.
    pfChangeDevice = true;
    ModuleWork::DeviceIsUsed(deviceIsUsedID, true);
    timEnableButton_Action();
    std::shared_ptr<ClassSendSCPIWorker> transport;
    // Used only in the debug line of a failed change, to tell which transport reported it.
    QString handlerName;
    if (puSelectedDevice.fUSB) {
        auto usb = std::make_shared<ClassUSBTMC>();
        usb->SetDevice(puSelectedDevice, ModuleDateTime::ciTimeOutMilliseconds);
        transport = usb;
        handlerName = QStringLiteral("SendCompleteUSB");
    } else {
        auto lan = std::make_shared<ClassSendSCPI>();
        // The LAN worker also gets the network interface that belongs to the record's local IP
        // address.
        lan->SetDevice(ModuleNetwork::GetNetworkInterfaceFromIP(
                           ModuleString::UTF(puSelectedDevice.sLocalIP().trimmed(), false)),
                       ModuleString::UTF(puSelectedDevice.sIP().trimmed(), false),
                       puSelectedDevice.iPort, ModuleDateTime::ciTimeOutMilliseconds);
        transport = lan;
        handlerName = QStringLiteral("SendCompleteLAN");
    }
    // Unguarded binding: the in-use mark is released even when the dialog is gone by then.
    transport->BindSendComplete(nullptr, [window = QPointer<WindowDateTime>(this), deviceIsUsedID,
                                          deviceName = ModuleDateTime::DeviceName(puSelectedDevice),
                                          handlerName,
                                          instanceID = piInstanceID](InterfaceSendSCPI&, bool ok) {
        // Works on captured copies, not on members, because the dialog may be destroyed first; the
        // QPointer is then null.
        SendComplete(window, deviceIsUsedID, deviceName, handlerName, instanceID, ok);
    });
    transport->Send(ModuleDateTime::Command(dateText, timeText), std::make_shared<QByteArray>(),
                    false, false, false, 0);
}

// Static, so that it can run without a window. Releasing the mark and logging the outcome happen
// in either case; only the button and pfChangeDevice need the dialog.
void WindowDateTime::SendComplete(const QPointer<WindowDateTime>& window,
                                  const QString& deviceIsUsedID, const QString& deviceName,
                                  const QString& handlerName, qint32 instanceID, bool ok) {
    // Must come before the button's refresh below, which reads this mark and would otherwise leave
    // the button disabled until the next tick.
    ModuleWork::DeviceIsUsed(deviceIsUsedID, false);
    if (window) {
        window->pfChangeDevice = false;
        window->timEnableButton_Action();
    }
    if (ok) {
        ModuleLog::Write(ModuleDateTime::ChangedText(deviceName));
        return;
    }
    const QString text = ModuleDateTime::NotChangedText(deviceName);
    ModuleLog::Error(text);
    // Reads, for example, "WindowDateTime.SendCompleteLAN: " followed by the text, with the
    // instance ID put in front by DebugOut.
    ClassDebug::DebugOut(ksWindowClass + QLatin1Char('.') + handlerName + QStringLiteral(": ") +
                             text,
                         EnumDebug::Err, instanceID);
}

// Keeps the dialog open until SendComplete has cleared the flag. Destroying the parent does not
// pass through here, which is why SendComplete still tests its window pointer.
void WindowDateTime::closeEvent(QCloseEvent* event) {
    if (pfChangeDevice) {
        event->ignore();
        return;
    }
    poTimEnableButton->stop();
    event->accept();
}

bool WindowDateTime::event(QEvent* event) {
    // The event is only observed here and still reaches QWidget::event below.
    if (event->type() == QEvent::WindowActivate && ModuleApp::LanguageChanged(psLanguage)) {
        SetLanguageSurface();
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The cancel key presses the cancel button.
        poBtnCancel->click();
        // Ends the handling of the key here. While a command is on its way the click has no
        // effect, as closeEvent refuses.
        return true;
    }
    return QWidget::event(event);
}
