// Tests of the date and time dialog without an instrument: the fields at a fixed clock, the inputs
// that send nothing, the day's range, the control table, resize, texts in three languages, close.
#include "datetime/WindowDateTime.h"

#include "ClassLogCapture.h"
#include "ControlTable.h"
#include "TestSupport.h"
#include "config/ClassIniFile.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleWork.h"
#include "config/ModuleWorkWindows.h"
#include "foundation/ControlNumberTextField.h"
#include "foundation/ModuleApp.h"
#include "foundation/ModuleLanguage.h"

#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Opens the date and time dialog at a clock fixed by the test and checks what it shows, which
// inputs it refuses and how it closes. Open builds the dialog with a closure as its clock, and the
// tests then type through SetFields or the field accessors and press the button with Press.
// Nothing listens at the device address, so a command that got out would leave a log text; an
// empty poLog after Press is the evidence that nothing was sent. Language, resource lookup and the
// list of devices in use are static and outlive a test, so SetUp sets them and TearDown puts them
// back.
const QString csDeviceTitle = QStringLiteral(" - RTB2004 (LAN)");
// Holds capital letters on purpose of the in-use test, which marks the device under the lower-case
// form and expects the dialog to notice.
const QString csDeviceIsUsedID = QStringLiteral("ZELVO-1234567890");
// The base colour expected of a field that is not valid; it has to equal the colour the dialog
// paints.
const QColor cclrNotValid(0xFF, 0xD5, 0xD5);

QDateTime At(qint32 year, qint32 month, qint32 day, qint32 hour, qint32 minute, qint32 second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// GoogleTest builds a new fixture object for each test, so device, dialog pointer and log capture
// start fresh; only the static state needs resetting by hand.
class WindowDateTimeTest : public testing::Test {
protected:
    // With German as the language and an empty lookup, the dialog shows its built-in texts, which
    // most expected strings here rely on.
    void SetUp() override {
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ModuleLanguage::SetResourceLookup({});
        ModuleWork::pasDeviceIsUsed.clear();
        // Nothing listens there: a command that slipped through would fail and log.
        puDevice.sIP(QByteArray("127.0.0.1"));
        puDevice.iPort = 1;
        puDevice.sDeviceIsUsedID(csDeviceIsUsedID);
    }
    void TearDown() override {
        // The pointer is null when the dialog has already deleted itself, and deleting null does
        // nothing. The dialog goes first, while the device and the log capture still exist.
        delete pwndDialog.data();
        ModuleWork::pasDeviceIsUsed.clear();
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ModuleLanguage::SetResourceLookup({});
        // The language test loads the configuration files; dropping them here keeps their texts
        // out of the tests that follow.
        ModuleApp::poConfigResources.reset();
        ModuleApp::poConfigUser.reset();
    }

    // The new dialog has no parent, so the fixture owns it. A second call overwrites pwndDialog
    // without deleting the earlier dialog, so a test that opens twice must first delete it or let
    // it close.
    WindowDateTime* Open(const QDateTime& at = At(2024, 3, 5, 8, 7, 9),
                         const QString& title = csDeviceTitle) {
        // The closure copies the time, because the default argument is a temporary that is gone
        // once Open returns, while the dialog keeps running with its clock.
        pwndDialog = new WindowDateTime(puDevice, title, nullptr, [at] { return at; });
        return pwndDialog;
    }

    // The order is a contract: SetFields, the range list and the notValid column all index into
    // it, so 0 is the year, 2 the day and 3 the hour.
    QList<ControlNumberTextField*> Fields() const {
        return {pwndDialog->txtYear(), pwndDialog->txtMonth(),  pwndDialog->txtDay(),
                pwndDialog->txtHour(), pwndDialog->txtMinute(), pwndDialog->txtSecond()};
    }

    // Writes the texts in the order of Fields, one after the other, so the day's range may pass
    // through states in between. A shorter list leaves the remaining fields alone; more than six
    // texts would index past the end.
    void SetFields(const QStringList& texts) {
        for (qint32 i = 0; i < texts.size(); ++i) {
            Fields()[i]->setText(texts[i]);
        }
    }

    // Presses "Ändern" and lets a send, if any, run to its end.
    void Press() {
        // A click on a disabled button does nothing in Qt, so this takes the user's path; the
        // in-use test calls btnChange_Action directly to get past that.
        pwndDialog->btnChange()->click();
        // Runs the event loop, so that a command started by the click has time to fail and log
        // before the test looks.
        QTest::qWait(100);
    }

    StructDevice puDevice;
    // Turns null by itself when the dialog is destroyed, which is how the close test sees that the
    // deferred deletion took place.
    QPointer<WindowDateTime> pwndDialog;
    ClassLogCapture poLog;
};

// Month, day and time of the default clock are all single digits, so the expected texts also prove
// the padding: 5 March 08:07:09 gives "03", "05", "08", "07", "09".
TEST_F(WindowDateTimeTest, OpensWithTheClockInTheFieldsAndTheFocusOnChange) {
    Open();
    QStringList texts;
    for (ControlNumberTextField* field : Fields()) {
        texts << field->text();
        EXPECT_TRUE(field->Valid()) << field->objectName().toStdString();
    }
    EXPECT_EQ(texts, (QStringList{"2024", "03", "05", "08", "07", "09"}));
    EXPECT_EQ(pwndDialog->focusWidget(), pwndDialog->btnChange());
    EXPECT_EQ(pwndDialog->windowTitle(), QStringLiteral("Datum/Uhrzeit - RTB2004 (LAN)"));
    EXPECT_TRUE(pwndDialog->timEnableButton()->isActive());
    // The in-use test waits 700 ms for a change of the button, which is enough only as long as
    // this interval stays below it.
    EXPECT_EQ(pwndDialog->timEnableButton()->interval(), 500);
    EXPECT_FALSE(pwndDialog->timEnableButton()->isSingleShot());
    EXPECT_FALSE(pwndDialog->IsChanging());
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());

    // Lowest and highest value in the order of Fields. The day ends at 31 because the clock stands
    // in March; in another month it would be lower.
    const QList<std::pair<qint32, qint32>> ranges = {{2000, 2099}, {1, 12}, {1, 31},
                                                     {0, 23},      {0, 59}, {0, 59}};
    for (qint32 i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(Fields()[i]->NumberLow, ranges[i].first);
        EXPECT_EQ(Fields()[i]->NumberHigh, ranges[i].second);
    }

    // The first dialog must go before Open overwrites the pointer. Without a device title the
    // window title has no suffix.
    delete pwndDialog.data();
    Open(At(2024, 3, 5, 8, 7, 9), QString());
    EXPECT_EQ(pwndDialog->windowTitle(), QStringLiteral("Datum/Uhrzeit"));
}

TEST_F(WindowDateTimeTest, AClockOutsideTheCenturyOpensWithTheYearNotValid) {
    // The two clocks lie one second outside either end of the range 2000 to 2099.
    for (const QDateTime& at : {At(1999, 12, 31, 23, 59, 59), At(2100, 1, 1, 0, 0, 0)}) {
        Open(at);
        pwndDialog->show();
        EXPECT_FALSE(pwndDialog->txtYear()->Valid());
        EXPECT_EQ(pwndDialog->txtYear()->palette().color(QPalette::Base), cclrNotValid);
        Press();
        EXPECT_TRUE(poLog.TakeTexts().isEmpty());
        // A year inside the range repairs the field at once, without reopening the dialog.
        pwndDialog->txtYear()->setText(QStringLiteral("2042"));
        EXPECT_TRUE(pwndDialog->txtYear()->Valid());
        delete pwndDialog.data();
    }
}

// Each row fills all six fields, so no row depends on what the one before it left behind.
TEST_F(WindowDateTimeTest, FieldsThatAreNotValidOrADateThatDoesNotExistSendNothing) {
    const struct {
        const char* name;
        QStringList texts;
        qint32 notValid; // the field shown not valid; -1 for an empty one
    } cases[] = {
        {"year 1999", {"1999", "03", "05", "08", "07", "09"}, 0},
        {"year 2100", {"2100", "03", "05", "08", "07", "09"}, 0},
        {"empty year", {"", "03", "05", "08", "07", "09"}, -1},
        {"month 13", {"2024", "13", "05", "08", "07", "09"}, 1},
        {"month 0", {"2024", "0", "05", "08", "07", "09"}, 1},
        {"empty day", {"2024", "03", "", "08", "07", "09"}, -1},
        {"hour 24", {"2024", "03", "05", "24", "07", "09"}, 3},
        {"minute 60", {"2024", "03", "05", "08", "60", "09"}, 4},
        {"empty second", {"2024", "03", "05", "08", "07", ""}, -1},
        {"2023-02-31", {"2023", "02", "31", "08", "07", "09"}, 2},
        {"2023-02-29", {"2023", "02", "29", "08", "07", "09"}, 2},
        {"2100-02-29", {"2100", "02", "29", "08", "07", "09"}, 0},
        {"2024-04-31", {"2024", "04", "31", "08", "07", "09"}, 2},
    };
    Open();
    pwndDialog->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFields(c.texts);
        // An empty field has -1 here, so only the missing send is checked for it, not its validity
        // or colour. The row 2100-02-29 names field 0 because the year itself is out of range,
        // while 2023-02-29 names the day.
        if (c.notValid >= 0) {
            EXPECT_FALSE(Fields()[c.notValid]->Valid());
            EXPECT_EQ(Fields()[c.notValid]->palette().color(QPalette::Base), cclrNotValid);
        }
        Press();
        EXPECT_FALSE(pwndDialog->IsChanging());
        // With one argument the call asks whether the device is in use; with two, as in the in-use
        // test, it sets the state.
        EXPECT_FALSE(ModuleWork::DeviceIsUsed(csDeviceIsUsedID));
        EXPECT_TRUE(poLog.TakeTexts().isEmpty());
        // A refused input must leave the button usable, so that the user can correct the field and
        // press again.
        EXPECT_TRUE(pwndDialog->btnChange()->isEnabled());
    }
}

// Follows one day through changes of the other fields: 29 February is valid in 2024, not in 2023,
// and again in 2028. The 29th also fits April, the 31st does not, and in May it is valid once
// more.
TEST_F(WindowDateTimeTest, TheDayFollowsMonthAndYearWhileTyping) {
    Open(At(2024, 2, 29, 12, 0, 0));
    pwndDialog->show();
    ControlNumberTextField* day = pwndDialog->txtDay();
    // Taken while the day is valid, to prove later that the colour returns to the original and not
    // merely to some other one.
    const QColor normal = day->palette().color(QPalette::Base);
    EXPECT_TRUE(day->Valid());
    pwndDialog->txtYear()->setText(QStringLiteral("2023"));
    EXPECT_FALSE(day->Valid());
    EXPECT_EQ(day->palette().color(QPalette::Base), cclrNotValid);
    pwndDialog->txtYear()->setText(QStringLiteral("2028"));
    EXPECT_TRUE(day->Valid());
    EXPECT_EQ(day->palette().color(QPalette::Base), normal);
    pwndDialog->txtMonth()->setText(QStringLiteral("04"));
    EXPECT_TRUE(day->Valid());
    day->setText(QStringLiteral("31"));
    EXPECT_FALSE(day->Valid());
    pwndDialog->txtMonth()->setText(QStringLiteral("05"));
    EXPECT_TRUE(day->Valid());
    // Without a month every day up to 31 counts; the month itself shows the fault.
    pwndDialog->txtMonth()->setText(QString());
    EXPECT_TRUE(day->Valid());
    // Changing month or year judges the day anew but must not rewrite what the user typed.
    EXPECT_EQ(day->text(), QStringLiteral("31"));
}

TEST_F(WindowDateTimeTest, ControlTableAndTabOrder) {
    Open();
    // Each row gives name, class, rectangle, locked edges and text. The timer has no rectangle and
    // no locks, so those stay empty.
    TestSupport::ExpectControls(
        pwndDialog->Client(),
        {{"btnChange", "QPushButton", {166, 108, 100, 22}, "LT", "&Ändern"},
         {"btnCancel", "QPushButton", {278, 108, 100, 22}, "LT", "Abbrechen"},
         {"lblDate", "QLabel", {20, 31, 70, 22}, "LT", "&Datum:"},
         {"txtYear", "ControlNumberTextField", {102, 30, 60, 22}, "LT", "2024"},
         {"lblTime", "QLabel", {20, 65, 70, 22}, "LT", "&Uhrzeit:"},
         {"txtMonth", "ControlNumberTextField", {174, 30, 40, 22}, "LT", "03"},
         {"txtDay", "ControlNumberTextField", {226, 30, 40, 22}, "LT", "05"},
         {"txtHour", "ControlNumberTextField", {122, 64, 40, 22}, "LT", "08"},
         {"txtMinute", "ControlNumberTextField", {174, 64, 40, 22}, "LT", "07"},
         {"txtSecond", "ControlNumberTextField", {226, 64, 40, 22}, "LT", "09"},
         {"lblDateSeparator1", "QLabel", {164, 31, 10, 22}, "LT", "-"},
         {"lblDateSeparator2", "QLabel", {216, 31, 10, 22}, "LT", "-"},
         {"lblTimeSeparator1", "QLabel", {164, 65, 10, 22}, "LT", ":"},
         {"lblTimeSeparator2", "QLabel", {216, 65, 10, 22}, "LT", ":"},
         {"timEnableButton", "QTimer", {}, ""}});
    EXPECT_EQ(TestSupport::TabOrder(pwndDialog->txtYear(), 8),
              (QStringList{"txtYear", "txtMonth", "txtDay", "txtHour", "txtMinute", "txtSecond",
                           "btnChange", "btnCancel"}));
    // A buddy makes the label's mnemonic put the focus into the first field of its row.
    EXPECT_EQ(pwndDialog->lblDate()->buddy(), pwndDialog->txtYear());
    EXPECT_EQ(pwndDialog->lblTime()->buddy(), pwndDialog->txtHour());
    EXPECT_EQ(pwndDialog->lblDate()->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(pwndDialog->lblDateSeparator1()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(pwndDialog->txtYear()->alignment(), Qt::AlignCenter);
    // With neither flag set, Return typed in a field does not trigger the button as a dialog's
    // default button.
    EXPECT_FALSE(pwndDialog->btnChange()->isDefault());
    EXPECT_FALSE(pwndDialog->btnChange()->autoDefault());
    EXPECT_EQ(pwndDialog->btnChange()->font().pixelSize(), 12);
    // The size leaves a margin of 20 beside and below the buttons: 278 + 100 + 20 = 398 and 108 +
    // 22 + 20 = 150.
    EXPECT_EQ(pwndDialog->Client()->size(), QSize(398, 150));
    EXPECT_TRUE(pwndDialog->isWindow());
    EXPECT_FALSE(pwndDialog->isModal());
    const Qt::WindowFlags flags = pwndDialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The check goes by the meta-object's class name, so it holds only while the class has its own
    // Q_OBJECT.
    EXPECT_TRUE(pwndDialog->inherits("WindowDateTime"));
}

TEST_F(WindowDateTimeTest, TheSizeIsFixedAndEveryControlKeepsItsPlace) {
    Open();
    pwndDialog->show();
    const QSize size = pwndDialog->size();
    // Equal minimum and maximum sizes are what fixes the window; the resize below is clamped to
    // them.
    EXPECT_EQ(pwndDialog->minimumSize(), size);
    EXPECT_EQ(pwndDialog->maximumSize(), size);
    pwndDialog->resize(size + QSize(120, 80));
    QCoreApplication::processEvents();
    EXPECT_EQ(pwndDialog->size(), size);
    // Every control is locked left and top: a larger client area moves none of them.
    const QRect change = pwndDialog->btnChange()->geometry();
    const QRect day = pwndDialog->txtDay()->geometry();
    // The window refuses to grow, so the client area is resized directly to show that the locks
    // hold the controls.
    pwndDialog->Client()->resize(500, 260);
    EXPECT_EQ(pwndDialog->btnChange()->geometry(), change);
    EXPECT_EQ(pwndDialog->txtDay()->geometry(), day);
}

TEST_F(WindowDateTimeTest, TheApplicationMenuBarSitsAboveTheClientArea) {
    // The hook must be in place before Open, because the dialog fetches its menu bar while it is
    // built. It is a static, so it is emptied right after Open and later tests get a dialog
    // without a bar.
    ModuleWork::puShellCalls.pdelCreateMenuBar = [](QWidget* window) {
        auto* bar = new QMenuBar(window);
        bar->setObjectName(QStringLiteral("MenuStart"));
        bar->addMenu(QStringLiteral("&Datei"));
        return bar;
    };
    Open();
    ModuleWork::puShellCalls.pdelCreateMenuBar = {};
    auto* bar = pwndDialog->findChild<QMenuBar*>(QStringLiteral("MenuStart"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), pwndDialog.data());
    // The bar's height depends on style and font, so the checks below are computed from it; a
    // height of 0 would make them prove nothing. With a bar of 22 the window would be 398 by 172.
    EXPECT_GT(bar->height(), 0);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 398, bar->height()));
    EXPECT_EQ(pwndDialog->Client()->geometry(), QRect(0, bar->height(), 398, 150));
    EXPECT_EQ(pwndDialog->size(), QSize(398, bar->height() + 150));
    EXPECT_EQ(pwndDialog->minimumSize(), pwndDialog->maximumSize());
}

TEST_F(WindowDateTimeTest, EnglishAndFrenchLeaveNoGermanText) {
    ModuleApp::ReadConfigFile();
    ASSERT_TRUE(ModuleApp::poConfigResources);
    const QStringList german = {"Datum/Uhrzeit", "&Datum:", "&Uhrzeit:", "&Ändern", "Abbrechen"};
    Open();
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("fr")}) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::psUserLanguage = language;
        pwndDialog->SetLanguageSurface();
        // The device title begins with " - ", so the first section is the dialog's own part of the
        // title, which can be compared with the German list.
        QStringList shown = {pwndDialog->windowTitle().section(" - ", 0, 0)};
        for (QObject* control : pwndDialog->Client()->children()) {
            // Number fields and the timer carry no translated text and are passed over.
            if (qobject_cast<QLabel*>(control) || qobject_cast<QPushButton*>(control)) {
                shown << TestSupport::ControlText(control);
            }
        }
        for (const QString& text : shown) {
            EXPECT_FALSE(german.contains(text)) << text.toStdString();
        }
        EXPECT_TRUE(pwndDialog->windowTitle().endsWith(csDeviceTitle));
    }
    // The loop ends with French, so these two exact texts belong to that language.
    EXPECT_EQ(pwndDialog->btnChange()->text(), QStringLiteral("&Modifier"));
    EXPECT_EQ(pwndDialog->btnCancel()->text(), QStringLiteral("Annuler"));
}

TEST_F(WindowDateTimeTest, ActivateReappliesTheTextsAfterALanguageChange) {
    // Answers only for the English section and hands back the default for any other, so the dialog
    // opens in German although a lookup is set.
    ModuleLanguage::SetResourceLookup(
        [](const QString& section, const QString& key, const QString& defaultValue) {
            return section == QStringLiteral("en_WindowDateTime") ? QStringLiteral("en ") + key
                                                                  : defaultValue;
        });
    Open();
    EXPECT_EQ(pwndDialog->btnCancel()->text(), QStringLiteral("Abbrechen"));
    ModuleApp::psUserLanguage = QStringLiteral("en");
    // Sent straight to the dialog, so the test needs no window system to activate the window.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(pwndDialog, &activate);
    EXPECT_EQ(pwndDialog->btnCancel()->text(), QStringLiteral("en btnCancel"));
    EXPECT_EQ(pwndDialog->lblDate()->text(), QStringLiteral("en lblDate"));
    EXPECT_EQ(pwndDialog->windowTitle(), QStringLiteral("en WindowTitle") + csDeviceTitle);
    // The fields keep their contents.
    EXPECT_EQ(pwndDialog->txtYear()->text(), QStringLiteral("2024"));
}

TEST_F(WindowDateTimeTest, IdleDialogClosesByButtonAndCancelKeyAndCountsItsInstances) {
    // The counters are static and run on across tests, so the checks compare with the value found
    // here instead of fixed numbers.
    const qint32 alive = WindowDateTime::InstanceCounter();
    Open();
    const qint32 firstID = pwndDialog->InstanceID();
    EXPECT_EQ(firstID, WindowDateTime::InstanceCounterMax());
    EXPECT_EQ(WindowDateTime::InstanceCounter(), alive + 1);
    pwndDialog->show();
    pwndDialog->btnCancel()->click();
    // Closing hides the dialog and stops the timer at once, but the object lives on until its
    // deferred deletion is delivered.
    EXPECT_FALSE(pwndDialog->isVisible());
    EXPECT_FALSE(pwndDialog->timEnableButton()->isActive());
    // No event loop runs here that would deliver the deletion, so it is forced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pwndDialog.isNull());
    EXPECT_EQ(WindowDateTime::InstanceCounter(), alive);

    Open();
    // The number of living instances has dropped back, yet the ID goes on: IDs are not reused.
    EXPECT_EQ(pwndDialog->InstanceID(), firstID + 1);
    pwndDialog->show();
    // The key goes to a field and not to the dialog, to show that Escape closes it wherever the
    // focus is among the inputs.
    QTest::keyClick(pwndDialog->txtMinute(), Qt::Key_Escape);
    EXPECT_FALSE(pwndDialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pwndDialog.isNull());
}

TEST_F(WindowDateTimeTest, ChangeFollowsTheDevicesInUseStateOfOtherWindows) {
    Open();
    EXPECT_TRUE(pwndDialog->btnChange()->isEnabled());
    ModuleWork::DeviceIsUsed(csDeviceIsUsedID.toLower(), true);
    // The dialog learns of the change from its 500 ms timer, so 700 ms leaves room for one tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pwndDialog->btnChange()->isEnabled(); }, 700));
    // A press that reaches the dialog meanwhile sends nothing.
    pwndDialog->btnChange_Action();
    QTest::qWait(100);
    EXPECT_FALSE(pwndDialog->IsChanging());
    EXPECT_TRUE(poLog.TakeTexts().isEmpty());
    ModuleWork::DeviceIsUsed(csDeviceIsUsedID.toLower(), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pwndDialog->btnChange()->isEnabled(); }, 700));
}

} // namespace
