// Tests of the console window: its controls against the design's table, resizing, fonts, texts in
// every language, title, accelerators, the cancel key and the instance counters.
#include "ConsoleFixture.h"

#include "ControlTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace {

using TestSupport::StructControlRow;

// Adds nothing to ConsoleTest; it gives these tests a suite name of their own.
class WindowSCPICommandTest : public ConsoleTest {};

TEST_F(WindowSCPICommandTest, ControlsFollowTheDesign) {
    WindowSCPICommand* window = Open();
    // A row holds the object name, the class, the rectangle at the design size and the sides the
    // control keeps its distance to; text and a further flag follow where they matter. Timers have
    // neither a rectangle nor sides. The resize test below moves these same rectangles, so a
    // changed position has to be changed there too.
    const QList<StructControlRow> rows = {
        {"lblReceived", "QLabel", {20, 243, 170, 22}, "LB", "E&mpfangen:"},
        {"txtReceived", "QPlainTextEdit", {20, 265, 600, 163}, "LRB", ""},
        {"prgSend", "QProgressBar", {314, 231, 16, 16}, "RB"},
        {"btnSave", "QPushButton", {407, 440, 100, 22}, "RB", "&Speichern", false},
        {"btnSendReceive", "QPushButton", {447, 231, 173, 22}, "RB", "Senden && &Empfangen"},
        {"btnSend", "QPushButton", {344, 231, 90, 22}, "RB", "Se&nden"},
        {"btnCancel", "QPushButton", {520, 440, 100, 22}, "RB", "Abbrechen"},
        {"timEnableButton", "QTimer", {}, ""},
        {"chkSaveOnlyInformativeData",
         "QCheckBox",
         {20, 440, 375, 20},
         "LRB",
         "Nur die Nutz&daten speichern."},
        {"lblReceivedBytes", "QLabel", {202, 236, 100, 20}, "RB", ""},
        {"timReceivedBytes", "QTimer", {}, ""},
        {"lstCommands", "QListWidget", {20, 34, 300, 139}, "LTB"},
        {"txtName", "QLineEdit", {338, 34, 282, 22}, "LTR", ""},
        {"txtCommand", "QPlainTextEdit", {338, 78, 282, 95}, "LTRB", ""},
        {"btnRemoveCommand", "QPushButton", {520, 185, 100, 22}, "RB", "Ent&fernen"},
        {"btnAddCommand", "QPushButton", {407, 185, 100, 22}, "RB", "&Hinzufügen"},
        {"lblCommands", "QLabel", {20, 12, 300, 22}, "LT", "Kommando&liste:"},
        {"lblName", "QLabel", {338, 12, 282, 22}, "LTR", "N&ame:"},
        {"lblCommand", "QLabel", {338, 56, 282, 22}, "LTR", "&Kommando:"},
        {"sepLine", "QFrame", {20, 219, 600, 4}, "LRB"},
        {"btnSaveCommands", "QPushButton", {20, 185, 200, 22}, "LB", "E&instellungen speichern"},
    };
    TestSupport::ExpectControls(window, rows);
    // The walk starts at the list and takes twelve steps, one for each control the user can reach
    // with Tab. Labels, the line and the progress bar must not turn up in it.
    EXPECT_EQ(TestSupport::TabOrder(window->lstCommands(), 12),
              QStringList({"lstCommands", "btnSaveCommands", "txtName", "txtCommand",
                           "btnAddCommand", "btnRemoveCommand", "btnSend", "btnSendReceive",
                           "txtReceived", "chkSaveOnlyInformativeData", "btnSave", "btnCancel"}));

    EXPECT_TRUE(window->inherits("WindowSCPICommand"));
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->Client()->size(), QSize(640, 482));
    // The design size is also the smallest size; the resize test relies on this when it asks for
    // less.
    EXPECT_EQ(window->layout()->minimumSize(), QSize(640, 482));
    EXPECT_EQ(window->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN)");
    // isVisibleTo asks whether the bar would show together with its window, so the check holds
    // even while the window itself is not on the screen.
    EXPECT_FALSE(window->prgSend()->isVisibleTo(window));
    EXPECT_TRUE(window->chkSaveOnlyInformativeData()->isChecked());
    // The window remembers its focus widget without being active, which is why this is asked here
    // and not of the application.
    EXPECT_EQ(window->focusWidget(), window->lstCommands());
    // This timer repeats every 400 ms from the moment the window opens, while the one for the
    // received bytes has its interval set but is not running yet.
    EXPECT_TRUE(window->timEnableButton()->isActive());
    EXPECT_EQ(window->timEnableButton()->interval(), 400);
    EXPECT_FALSE(window->timEnableButton()->isSingleShot());
    EXPECT_FALSE(window->timReceivedBytes()->isActive());
    EXPECT_EQ(window->timReceivedBytes()->interval(), 1000);
    EXPECT_EQ(window->lstCommands()->selectionMode(), QAbstractItemView::SingleSelection);
    // Without this, Tab would insert a tab character in the multi-line fields and the order
    // checked above would end there.
    EXPECT_TRUE(window->txtCommand()->tabChangesFocus());
    EXPECT_TRUE(window->txtReceived()->tabChangesFocus());
    EXPECT_FALSE(window->txtReceived()->isReadOnly());
    // The mask removes the vertical bits, so a change of the vertical alignment does not fail this
    // check.
    EXPECT_EQ(window->lblReceivedBytes()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and Return in a text
    // field would then press one of them.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault() || button->autoDefault())
            << button->objectName().toStdString();
    }

    // Fonts: the controls' texts at 12 px, the answer in the fixed-width system font.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family and the size are compared apart, because the size is fixed at 12 px whatever the
    // system font has.
    EXPECT_EQ(window->txtReceived()->font().family(), fixed.family());
    EXPECT_EQ(window->txtReceived()->font().pixelSize(), 12);
    EXPECT_EQ(window->btnSend()->font().pixelSize(), 12);
    EXPECT_EQ(window->lblCommands()->font().pixelSize(), 12);
    EXPECT_EQ(window->lstCommands()->font().pixelSize(), 12);
    EXPECT_EQ(window->lblReceivedBytes()->font(), QApplication::font());

    // Each label's accelerator leads to its control.
    EXPECT_EQ(window->lblCommands()->buddy(), window->lstCommands());
    EXPECT_EQ(window->lblName()->buddy(), window->txtName());
    EXPECT_EQ(window->lblCommand()->buddy(), window->txtCommand());
    EXPECT_EQ(window->lblReceived()->buddy(), window->txtReceived());
    EXPECT_EQ(window->lblReceivedBytes()->buddy(), nullptr);
}

// The client area grows by 100 in width and 50 in height. A control tied to both opposite sides
// grows, as the list does from 139 to 189 in height; one tied to the right or the bottom alone
// moves, as btnCancel does from 520, 440 to 620, 490. The answer field has no tie to the top, so
// it moves down and keeps its height of 163.
TEST_F(WindowSCPICommandTest, ResizeGrowsTheListsAndMovesTheLowerPart) {
    WindowSCPICommand* window = Open();
    window->show();
    window->resize(740, 532);
    // The new geometry is read after pending events have run, so that the layout has been applied.
    QCoreApplication::processEvents();
    // The rectangles below are worked out from this client size, so the test stops here if it is
    // not reached.
    ASSERT_EQ(window->Client()->size(), QSize(740, 532));
    EXPECT_EQ(window->lstCommands()->geometry(), QRect(20, 34, 300, 189));
    EXPECT_EQ(window->txtCommand()->geometry(), QRect(338, 78, 382, 145));
    EXPECT_EQ(window->txtName()->geometry(), QRect(338, 34, 382, 22));
    EXPECT_EQ(window->btnSaveCommands()->geometry(), QRect(20, 235, 200, 22));
    EXPECT_EQ(window->btnAddCommand()->geometry(), QRect(507, 235, 100, 22));
    EXPECT_EQ(window->sepLine()->geometry(), QRect(20, 269, 700, 4));
    EXPECT_EQ(window->lblReceived()->geometry(), QRect(20, 293, 170, 22));
    EXPECT_EQ(window->prgSend()->geometry(), QRect(414, 281, 16, 16));
    EXPECT_EQ(window->txtReceived()->geometry(), QRect(20, 315, 700, 163));
    EXPECT_EQ(window->chkSaveOnlyInformativeData()->geometry(), QRect(20, 490, 475, 20));
    EXPECT_EQ(window->btnCancel()->geometry(), QRect(620, 490, 100, 22));

    // A request below the minimum ends at the design size, and the button is back at its first
    // position: shrinking undoes the growth without drift.
    window->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Client()->size(), QSize(640, 482));
    EXPECT_EQ(window->btnCancel()->geometry(), QRect(520, 440, 100, 22));
}

TEST_F(WindowSCPICommandTest, TitleCarriesTheDeviceAndTheChangedMark) {
    // An empty device leaves out the " - device" part of the title.
    WindowSCPICommand* window = Open(StructDevice(), QString());
    EXPECT_EQ(window->windowTitle(), "SCPI-Kommando");
    window->txtCommand()->setPlainText("*RST");
    // Adding a command changes the list, and the title shows this with " *" at its end.
    window->btnAddCommand()->click();
    EXPECT_EQ(window->windowTitle(), "SCPI-Kommando *");
}

// Every key the console reads from its text section, with its German default.
const QList<QPair<QString, QString>> kTexts = {
    {"WindowTitle", "SCPI-Kommando"},
    {"lblCommands", "Kommando&liste:"},
    {"lblName", "N&ame:"},
    {"lblCommand", "&Kommando:"},
    {"btnAddCommand", "&Hinzufügen"},
    {"btnRemoveCommand", "Ent&fernen"},
    {"btnSaveCommands", "E&instellungen speichern"},
    {"btnSend", "Se&nden"},
    {"btnSendReceive", "Senden && &Empfangen"},
    {"btnSave", "&Speichern"},
    {"lblReceived", "E&mpfangen:"},
    {"chkSaveOnlyInformativeData", "Nur die Nutz&daten speichern."},
    {"btnCancel", "Abbrechen"},
    {"msgSendOk", "Das SCPI-Kommando wurde gesendet."},
    {"msgSendError", "Das SCPI-Kommando konnte nicht gesendet werden."},
    {"msgReceivedBytes", "Länge der Daten: %1% Bytes"},
    {"msgReceivedFirstBytes", "Die ersten %1% Bytes:"},
    {"msgReceivedLastBytes", "Die letzten %1% Bytes:"},
    {"lblReceivedBytes_Byte", "Byte"},
    {"lblReceivedBytes_kByte", "kByte"},
    {"lblReceivedBytes_MByte", "MByte"},
    {"lblReceivedBytes_Format", "#,##0.0"},
    {"msgNameBracket", "Der Name darf kein \"]\" enthalten."},
    {"msgCommandBracket", "Ein Kommando, das mit \"[...]\" beginnt, braucht einen eigenen Namen."},
    {"msgNoDataBlock", "Die Antwort enthält keinen gültigen Datenblock. Soll die ganze Antwort "
                       "gespeichert werden?"},
    {"btnSaveWhole", "Ganze Antwort speichern"},
    {"btnSaveNothing", "Nicht speichern"},
    {"msgFileNotCreated", "Die Datei '%1%' konnte nicht erstellt werden."},
};

// Texts that read the same in every language.
const QStringList kNeutral = {"lblReceivedBytes_Byte", "lblReceivedBytes_kByte",
                              "lblReceivedBytes_MByte", "lblReceivedBytes_Format"};

// The table of German defaults serves twice: to check every key of the language section, and to
// find German text still standing on a control after the switch.
TEST_F(WindowSCPICommandTest, EnglishAndFrenchLeaveNoGermanText) {
    ReadConfig();
    WindowSCPICommand* window = Open();
    QStringList german;
    for (const auto& [key, text] : kTexts) {
        german << text;
    }
    for (const QString language : {"en", "fr"}) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::psUserLanguage = language;
        for (const auto& [key, text] : kTexts) {
            // The empty default makes a missing key visible; with the German text as default, a
            // gap would look like an untranslated entry.
            const QString translated = ModuleLanguage::Text("WindowSCPICommand", key, QString());
            EXPECT_FALSE(translated.isEmpty()) << key.toStdString();
            if (!kNeutral.contains(key)) {
                EXPECT_NE(translated, text) << key.toStdString();
            }
            // A translation that loses "%1%" would have no place for the number or the file name,
            // and an extra one would stay in the text.
            EXPECT_EQ(translated.count("%1%"), text.count("%1%")) << key.toStdString();
        }
        // The language switch reaches the window when it is activated.
        QEvent activate(QEvent::WindowActivate);
        // sendEvent delivers the event before it returns, so the new texts can be checked at once.
        QCoreApplication::sendEvent(window, &activate);
        EXPECT_EQ(window->psLanguageApplied(), language);
        for (QObject* control : window->Client()->children()) {
            const QString shown = TestSupport::ControlText(control);
            // Controls without text are passed over. The comparison is exact, so a control fails
            // only if it shows one of the German defaults unchanged.
            EXPECT_FALSE(!shown.isEmpty() && german.contains(shown))
                << control->objectName().toStdString();
        }
        // The device follows the title text, hence the comparison of the beginning only.
        EXPECT_FALSE(window->windowTitle().startsWith("SCPI-Kommando"));
    }
    ModuleApp::psUserLanguage = "en";
    // Called directly, the method applies the language without an activation, and the title keeps
    // its device part.
    window->SetLanguageSurface();
    EXPECT_EQ(window->btnSendReceive()->text(), "Send && &Receive");
    EXPECT_EQ(window->windowTitle(), "SCPI Command - ZDS2102X (LAN)");
}

// There is no language "xx", so each lookup ends at the default that the window passes along.
TEST_F(WindowSCPICommandTest, MissingSectionGivesGermanDefaults) {
    ModuleApp::psUserLanguage = "xx";
    WindowSCPICommand* window = Open();
    EXPECT_EQ(window->lblName()->text(), "N&ame:");
    EXPECT_EQ(window->windowTitle(), "SCPI-Kommando - ZDS2102X (LAN)");
}

TEST_F(WindowSCPICommandTest, CancelKeyClosesAndCountersCount) {
    WindowSCPICommand* window = Open();
    // The number depends on the windows opened earlier in this process, so it is kept for the
    // comparison at the end instead of being checked against a constant.
    const qint32 first = window->InstanceID();
    EXPECT_EQ(WindowSCPICommand::InstanceCount(), 1);
    window->show();
    // Return must leave the window open, since it has no default button; Escape closes it.
    QTest::keyClick(window->txtName(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window->txtName(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Closing only schedules the deletion. Asking for the deferred deletions by type carries it
    // out here, and the pointer and the counter below depend on that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pwndConsole.isNull());
    EXPECT_EQ(WindowSCPICommand::InstanceCount(), 0);
    // The instance count falls when a window goes, but its number is not used again.
    EXPECT_EQ(Open()->InstanceID(), first + 1);
}

} // namespace
