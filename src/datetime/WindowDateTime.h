// The date and time dialog: six number fields, sent to the selected instrument as one command.
#pragma once

#include "config/StructDevice.h"
#include "foundation/InterfaceLanguageWindow.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ControlNumberTextField;
class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;

class WindowDateTime : public QWidget, public InterfaceLanguageWindow {
    Q_OBJECT

public:
    // The clock whose local date and time the fields show at Open.
    using Clock = std::function<QDateTime()>;

    // The design's client area below the menu bar.
    static constexpr qint32 ciClientWidth = 398;
    static constexpr qint32 ciClientHeight = 150;
    // Period of the button's check of the device's in-use state.
    static constexpr qint32 ciEnableButtonPeriod = 500;

    WindowDateTime(const StructDevice& device, const QString& deviceTitle,
                   QWidget* parent = nullptr, Clock clock = &QDateTime::currentDateTime);
    ~WindowDateTime() override;
    WindowDateTime(const WindowDateTime&) = delete;
    WindowDateTime& operator=(const WindowDateTime&) = delete;

    void SetLanguageSurface() override;
    void SetLanguageMenu() override {}

    QPushButton* btnChange() const { return poBtnChange; }
    QPushButton* btnCancel() const { return poBtnCancel; }
    QLabel* lblDate() const { return poLblDate; }
    ControlNumberTextField* txtYear() const { return poTxtYear; }
    QLabel* lblTime() const { return poLblTime; }
    ControlNumberTextField* txtMonth() const { return poTxtMonth; }
    ControlNumberTextField* txtDay() const { return poTxtDay; }
    ControlNumberTextField* txtHour() const { return poTxtHour; }
    ControlNumberTextField* txtMinute() const { return poTxtMinute; }
    ControlNumberTextField* txtSecond() const { return poTxtSecond; }
    QLabel* lblDateSeparator1() const { return poLblDateSeparator1; }
    QLabel* lblDateSeparator2() const { return poLblDateSeparator2; }
    QLabel* lblTimeSeparator1() const { return poLblTimeSeparator1; }
    QLabel* lblTimeSeparator2() const { return poLblTimeSeparator2; }
    QTimer* timEnableButton() const { return poTimEnableButton; }
    // The widget of the design's client area, below the menu bar.
    QWidget* Client() const { return pwndClient; }

    void btnChange_Action();
    void btnCancel_Action();
    void timEnableButton_Action();
    // The day's range follows the month and year, so that a date that does not exist shows.
    void txtYear_TextChange();
    void txtMonth_TextChange();

    // True while a change command is on its way.
    bool IsChanging() const { return pfChangeDevice; }

    static qint32 InstanceCounter() { return pcInstanceCounter; }
    static qint32 InstanceCounterMax() { return pcInstanceCounterMax; }
    qint32 InstanceID() const { return piInstanceID; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void Event_Open(const Clock& clock);
    void ChangeDeviceDateTime();
    void FollowDayRange();
    // The end of a change command; window is empty when the dialog is gone meanwhile.
    static void SendComplete(const QPointer<WindowDateTime>& window, const QString& deviceIsUsedID,
                             const QString& deviceName, const QString& handlerName,
                             qint32 instanceID, bool ok);
    QString Text(const QString& key, const QString& germanDefault) const;
    void InstanceCounterDebugOut() {}

    static inline qint32 pcInstanceCounter = 0;
    static inline qint32 pcInstanceCounterMax = 0;
    qint32 piInstanceID = 0;
    const StructDevice puSelectedDevice;
    bool pfChangeDevice = false;
    QString psLanguage;
    const QString psDeviceTitle;

    QWidget* pwndClient = nullptr;
    QPushButton* poBtnChange = nullptr;
    QPushButton* poBtnCancel = nullptr;
    QLabel* poLblDate = nullptr;
    ControlNumberTextField* poTxtYear = nullptr;
    QLabel* poLblTime = nullptr;
    ControlNumberTextField* poTxtMonth = nullptr;
    ControlNumberTextField* poTxtDay = nullptr;
    ControlNumberTextField* poTxtHour = nullptr;
    ControlNumberTextField* poTxtMinute = nullptr;
    ControlNumberTextField* poTxtSecond = nullptr;
    QLabel* poLblDateSeparator1 = nullptr;
    QLabel* poLblDateSeparator2 = nullptr;
    QLabel* poLblTimeSeparator1 = nullptr;
    QLabel* poLblTimeSeparator2 = nullptr;
    QTimer* poTimEnableButton = nullptr;
};
