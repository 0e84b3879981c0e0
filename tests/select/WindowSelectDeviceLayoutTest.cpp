// Tests of the dialog's controls: design table with pages, focus order, resizing, languages.
#include "SelectDeviceFixture.h"

#include "ControlTable.h"
#include "TestSupport.h"
#include "config/ModuleAppConfig.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

using namespace SelectDeviceTest;
using TestSupport::StructControlRow;

// Checks the dialog's controls against one table of names, classes, positions, edge locks and
// captions, then its state once opened, its resizing and its languages. DesignRows and kaiPages
// describe the controls in the order of the dialog's control list, so a control added or moved in
// one has to be added or moved in the others. The resize test computes its expectation from the
// same table, and the language test compares the shown texts position by position with the German
// ones.
constexpr qint32 kiWindow = -1;
// Both markers are negative because values from 0 up serve directly as page indexes of
// tabInterface.
constexpr qint32 kiTimer = -2;

// Page of each control in design order: the window, a timer, or tab page 0 (LAN) / 1 (USB).
const QList<qint32> kaiPages = {kiWindow, kiWindow, kiTimer, kiTimer, kiWindow, 0, 0, 0,
                                0,        1,        1,       1,       1,        1, 0, 0,
                                0,        0,        0,       0,       0,        0, 0, kiTimer};

// The design table; page controls in page coordinates (window coordinates less 12, 36).
QList<StructControlRow> DesignRows() {
    // A row holds name, class, geometry, locked edges, caption and enabled state. Timers have no
    // geometry, and the resize test recognises them by that. The letters name the edges a control
    // keeps its distance to, so "RB" follows the lower right corner. As an example of the offset,
    // btnLANSearch at 488, 122 on its page lies at 500, 158 in the window.
    return {
        {"btnSelect", "QPushButton", QRect(360, 308, 120, 22), "RB", "&Auswählen", false},
        {"btnCancel", "QPushButton", QRect(500, 308, 100, 22), "RB", "Abbrechen"},
        {"timEnableButtons", "QTimer", QRect(), ""},
        {"timSearchProgress", "QTimer", QRect(), ""},
        {"tabInterface", "QTabWidget", QRect(10, 10, 620, 280), "LTRB"},
        {"lblLANDevices", "QLabel", QRect(8, 9, 529, 20), "LTR", "Gefundene &Geräte: -"},
        {"lstLANDevices", "QTreeWidget", QRect(8, 32, 600, 80), "LTRB"},
        {"btnLANSearch", "QPushButton", QRect(488, 122, 100, 22), "RB", "&Suchen"},
        {"prgLANSearch", "QProgressBar", QRect(348, 123, 120, 20), "RB", "*", false},
        {"lblUSBDevices", "QLabel", QRect(8, 9, 529, 20), "LTR", "Gefundene &Geräte: -"},
        {"lstUSBDevices", "QTreeWidget", QRect(8, 32, 600, 169), "LTRB"},
        {"btnUSBSearch", "QPushButton", QRect(488, 216, 100, 22), "RB", "&Suchen"},
        {"prgUSBSearch", "QProgressBar", QRect(348, 217, 120, 20), "RB", "*", false},
        {"lblLibUsbVersion", "QLabel", QRect(8, 217, 328, 20), "LRB", "LibUsb-Version:"},
        {"btnLANAddDevice", "QPushButton", QRect(488, 216, 100, 22), "RB", "&Hinzufügen"},
        {"txtLANDevicePort", "ControlIPPortTextField", QRect(348, 216, 120, 22), "LB", ""},
        {"lblLANDevicePort", "QLabel", QRect(348, 195, 140, 20), "LB", "&RPC-Port Gerät:"},
        {"txtLANDeviceIP", "ControlIPAddressTextField", QRect(198, 216, 130, 22), "LB", ""},
        {"lblLANDeviceIP", "QLabel", QRect(198, 195, 140, 20), "LB", "&IP-Adresse Gerät:"},
        {"popLANLocalIP", "QComboBox", QRect(28, 216, 150, 22), "LB"},
        {"lblLANLocalIP", "QLabel", QRect(28, 195, 140, 20), "LB", "IP-Adresse &PC:"},
        {"sepLANDevice", "QFrame", QRect(8, 155, 600, 4), "LRB"},
        {"lblLANDevice", "QLabel", QRect(28, 171, 300, 20), "LB", "Gerät hinzufügen:"},
        {"timClose", "QTimer", QRect(), ""},
    };
}

class LayoutTest : public DialogFixture {};

TEST_F(LayoutTest, ControlsMatchTheDesignTableWithPagesTimersAndFocusOrder) {
    // Built without calling Constructor, so this is the bare design state: lists empty, timers
    // stopped, tabs named "Tab 0" and "Tab 1". The next test covers what opening changes, such as
    // the filled port field and the running enabling timer.
    WindowSelectDevice dialog;
    EXPECT_EQ(dialog.size(), QSize(640, 350));
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 350));
    EXPECT_EQ(dialog.maximumSize(), QSize(32000, 32000));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Gerät auswählen"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    const QList<StructControlRow> rows = DesignRows();
    TestSupport::ExpectControls(&dialog, rows);

    ClassControlList* controls = ClassControlList::Of(&dialog);
    // Fatal because the loop uses the same index for kaiPages, so a differing count would read
    // past its end or compare the wrong pages.
    ASSERT_EQ(controls->Count(), kaiPages.size());
    for (qint32 i = 0; i < controls->Count(); i++) {
        SCOPED_TRACE(controls->Name(i).toStdString());
        QObject* control = controls->Control(i);
        if (kaiPages[i] == kiTimer) {
            auto* timer = qobject_cast<QTimer*>(control);
            ASSERT_NE(timer, nullptr);
            EXPECT_FALSE(timer->isActive());
        } else if (kaiPages[i] == kiWindow) {
            EXPECT_EQ(qobject_cast<QWidget*>(control)->parentWidget(), &dialog);
        } else {
            EXPECT_EQ(qobject_cast<QWidget*>(control)->parentWidget(),
                      dialog.tabInterface()->widget(kaiPages[i]));
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            // Inside a Qt dialog an auto-default button can take Return from the focused field.
            // Here Return adds a device from the LAN fields and hands over the row from the list,
            // so no button may claim it.
            EXPECT_FALSE(button->autoDefault());
            EXPECT_FALSE(button->isDefault());
        }
        // && binds tighter than ||, so this selects widgets other than progress bars and frames,
        // or else labels. QLabel derives from QFrame and would drop out with the frames, hence the
        // extra term; the tree lists, also frames, stay out. For a timer both sides are false, so
        // widget is not null in the body.
        if (auto* widget = qobject_cast<QWidget*>(control);
            widget && !qobject_cast<QProgressBar*>(control) && !qobject_cast<QFrame*>(control) ||
            qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(widget->font().pixelSize(), 12);
        }
    }
    EXPECT_EQ(dialog.timEnableButtons()->interval(), 100);
    EXPECT_EQ(dialog.timSearchProgress()->interval(), 200);
    EXPECT_EQ(dialog.timClose()->interval(), 1000);
    EXPECT_EQ(dialog.tabInterface()->count(), 2);
    EXPECT_EQ(dialog.tabInterface()->tabText(0), QStringLiteral("Tab 0"));
    EXPECT_EQ(dialog.tabInterface()->tabText(1), QStringLiteral("Tab 1"));
    EXPECT_EQ(dialog.tabInterface()->currentIndex(), 0);
    EXPECT_TRUE(dialog.prgUSBSearch()->isHidden());
    EXPECT_EQ(dialog.prgLANSearch()->maximum(), 100);
    EXPECT_EQ(dialog.txtLANDevicePort()->PortMin, 1);
    EXPECT_EQ(dialog.txtLANDevicePort()->PortMax, 65535);
    for (QTreeWidget* list : {dialog.lstLANDevices(), dialog.lstUSBDevices()}) {
        EXPECT_EQ(list->columnCount(), 4);
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_FALSE(list->rootIsDecorated());
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_FALSE(list->isHeaderHidden());
    }
    // Labels name the control their accelerator focuses.
    EXPECT_EQ(dialog.lblLANDevices()->buddy(), dialog.lstLANDevices());
    EXPECT_EQ(dialog.lblUSBDevices()->buddy(), dialog.lstUSBDevices());
    EXPECT_EQ(dialog.lblLibUsbVersion()->buddy(), dialog.lstUSBDevices());
    EXPECT_EQ(dialog.lblLANDevicePort()->buddy(), dialog.txtLANDevicePort());
    EXPECT_EQ(dialog.lblLANDeviceIP()->buddy(), dialog.txtLANDeviceIP());
    EXPECT_EQ(dialog.lblLANLocalIP()->buddy(), dialog.popLANLocalIP());

    QStringList order = TestSupport::TabOrder(dialog.btnSelect(), 30);
    // The walk can also meet widgets outside the control list, whose names Find does not know.
    // Dropping them leaves the order of the design's own controls, with the LAN page before the
    // USB page.
    order.removeIf([controls](const QString& name) { return controls->Find(name) == nullptr; });
    EXPECT_EQ(order,
              (QStringList{"btnSelect", "btnCancel", "tabInterface", "lstLANDevices",
                           "btnLANSearch", "btnLANAddDevice", "txtLANDevicePort", "txtLANDeviceIP",
                           "popLANLocalIP", "lstUSBDevices", "btnUSBSearch"}));
}

TEST_F(LayoutTest, OpenedDialogShowsColumnWidthsPortAndCurrentLANDeviceSelected) {
    StructDevice current;
    current.sIP(QStringLiteral("127.0.0.9"));
    current.iPort = 1024;
    current.sLocalIP(QStringLiteral("127.0.0.1"));
    current.sIDN(QStringLiteral("ZELVO,RTB2004,123,1.0"));
    WindowSelectDevice* dialog = Open(current);
    QTreeWidget* lan = dialog->lstLANDevices();
    EXPECT_EQ(lan->columnWidth(0), 130);
    EXPECT_EQ(lan->columnWidth(1), 60);
    EXPECT_TRUE(lan->isColumnHidden(3));
    EXPECT_EQ(dialog->lstUSBDevices()->columnWidth(0), 100);
    EXPECT_EQ(dialog->lstUSBDevices()->columnWidth(2), 200);
    ASSERT_EQ(lan->topLevelItemCount(), 1);
    EXPECT_EQ(lan->currentItem(), lan->topLevelItem(0));
    EXPECT_EQ(lan->topLevelItem(0)->text(2), QStringLiteral("ZELVO - RTB2004 - 123 - 1.0"));
    // The texts come after the listing, so the label shows the bare caption.
    EXPECT_EQ(dialog->lblLANDevices()->text(), QStringLiteral("Gefundene &Geräte:"));
    // 111 is the standard port of the RPC portmapper. The field starts with it and not with the
    // current device's 1024, since an add asks the portmapper for the instrument's port.
    EXPECT_EQ(dialog->txtLANDevicePort()->text(), QStringLiteral("111"));
    EXPECT_EQ(dialog->popLANLocalIP()->count(), 1);
    EXPECT_EQ(dialog->txtLANDeviceIP()->text(), QStringLiteral("127.0.0."));
    EXPECT_EQ(dialog->tabInterface()->currentIndex(), 0);
    EXPECT_TRUE(dialog->timEnableButtons()->isActive());
    // The test does not run the event loop, so the active timer cannot fire by itself and the
    // button changes below come from the Tick before each check.
    EXPECT_FALSE(dialog->btnSelect()->isEnabled());
    Tick();
    EXPECT_TRUE(dialog->btnSelect()->isEnabled());
    EXPECT_FALSE(dialog->btnLANAddDevice()->isEnabled()); // "127.0.0." is no valid address
    dialog->txtLANDeviceIP()->setText(QStringLiteral("127.0.0.9"));
    Tick();
    EXPECT_TRUE(dialog->btnLANAddDevice()->isEnabled());
    dialog->txtLANDevicePort()->clear();
    Tick();
    EXPECT_FALSE(dialog->btnLANAddDevice()->isEnabled());
    // The USB tab without a USB row: select is off, back on LAN it is on again.
    dialog->tabInterface()->setCurrentIndex(1);
    Tick();
    EXPECT_FALSE(dialog->btnSelect()->isEnabled());
    dialog->tabInterface()->setCurrentIndex(0);
    Tick();
    EXPECT_TRUE(dialog->btnSelect()->isEnabled());
}

TEST_F(LayoutTest, USBDeviceOpensTheUSBTabAndNoAddressDisablesTheAddFields) {
    ModuleNetwork::SetInterfaceListProvider([] { return QList<StructNetworkInterface>{}; });
    StructDevice current;
    // The flag alone is enough to open the USB page; no key or identity is set. Without a local
    // interface the add fields are off, yet the port is filled in all the same.
    current.fUSB = true;
    WindowSelectDevice* dialog = Open(current);
    EXPECT_EQ(dialog->tabInterface()->currentIndex(), 1);
    EXPECT_FALSE(dialog->popLANLocalIP()->isEnabled());
    EXPECT_FALSE(dialog->txtLANDeviceIP()->isEnabled());
    EXPECT_FALSE(dialog->txtLANDevicePort()->isEnabled());
    EXPECT_EQ(dialog->txtLANDevicePort()->text(), QStringLiteral("111"));
}

TEST_F(LayoutTest, ResizeMovesAndStretchesByTheEdgeLocks) {
    WindowSelectDevice* dialog = Open();
    dialog->resize(400, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->size(), QSize(640, 350)); // not below the minimum
    dialog->resize(640 + 100, 350 + 40);
    QCoreApplication::processEvents();
    QList<StructControlRow> rows = DesignRows();
    for (StructControlRow& row : rows) {
        if (row.prGeometry.isNull()) {
            continue;
        }
        QRect& g = row.prGeometry;
        // Worked with 100 more in width and 40 more in height: btnSelect, "RB", moves from 360,
        // 308 to 460, 348; lstLANDevices, "LTRB", stays put and grows from 600 x 80 to 700 x 120;
        // txtLANDeviceIP, "LB", only moves down from 216 to 256. moveLeft and moveTop keep the
        // size, where setLeft and setTop would change it.
        if (row.psLocks.contains('R')) {
            row.psLocks.contains('L') ? g.setWidth(g.width() + 100) : g.moveLeft(g.left() + 100);
        }
        if (row.psLocks.contains('B')) {
            row.psLocks.contains('T') ? g.setHeight(g.height() + 40) : g.moveTop(g.top() + 40);
        }
        // Opening replaces captions of the table, such as "Gefundene &Geräte: -", so the star
        // takes the text out of the comparison and leaves geometry and enabled state to be
        // checked.
        row.psText = QStringLiteral("*");
        row.fEnabled = row.psName != QStringLiteral("prgLANSearch") &&
                       row.psName != QStringLiteral("prgUSBSearch") &&
                       row.psName != QStringLiteral("btnSelect");
    }
    TestSupport::ExpectControls(dialog, rows);
    // The pages grew with the tab panel, so the page controls stay inside them.
    EXPECT_EQ(dialog->tabInterface()->widget(0)->size(), QSize(616 + 100, 252 + 40));
}

// Every text the dialog shows, with the key it comes from.
QStringList ShownTexts(WindowSelectDevice* dialog) {
    // The order matters as well as the content: the caller pairs two of these lists by index and
    // expects the title first. 15 captions and 4 headers from each of the two lists make 23
    // entries, the header of the hidden LAN column included.
    QStringList texts = {dialog->windowTitle(),
                         dialog->tabInterface()->tabText(0),
                         dialog->tabInterface()->tabText(1),
                         dialog->btnSelect()->text(),
                         dialog->btnCancel()->text(),
                         dialog->lblLANDevices()->text(),
                         dialog->btnLANSearch()->text(),
                         dialog->lblLANDevice()->text(),
                         dialog->lblLANLocalIP()->text(),
                         dialog->lblLANDeviceIP()->text(),
                         dialog->lblLANDevicePort()->text(),
                         dialog->btnLANAddDevice()->text(),
                         dialog->lblUSBDevices()->text(),
                         dialog->btnUSBSearch()->text(),
                         dialog->lblLibUsbVersion()->text()};
    for (QTreeWidget* list : {dialog->lstLANDevices(), dialog->lstUSBDevices()}) {
        for (qint32 i = 0; i < 4; i++) {
            texts << list->headerItem()->text(i);
        }
    }
    return texts;
}

TEST_F(LayoutTest, EnglishAndFrenchLeaveNoGermanText) {
    ModuleApp::ReadConfigFile();
    ASSERT_TRUE(ModuleApp::poConfigResources);
    WindowSelectDevice* dialog = Open();
    dialog->SetLanguageSurface(); // the bare captions, as a re-translation leaves them
    const QStringList german = ShownTexts(dialog);
    EXPECT_EQ(german[0], QStringLiteral("Zelvo Bildschirmkopie - Gerät auswählen"));
    // Words that are the same in every language.
    const QStringList shared = {"LA&N", "&USB", "IP", "Port", "IDN", "VID/PID", "Name"};
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        ModuleApp::psUserLanguage = QString::fromLatin1(language);
        dialog->SetLanguageSurface();
        const QStringList texts = ShownTexts(dialog);
        ASSERT_EQ(texts.size(), german.size());
        for (qint32 i = 0; i < texts.size(); i++) {
            EXPECT_FALSE(texts[i].isEmpty()) << i;
            // The exemption looks at the German text at the same position, so a word such as
            // "Port" may stay equal while the remaining entries have to differ.
            if (!shared.contains(german[i])) {
                EXPECT_NE(texts[i], german[i]) << german[i].toStdString();
            }
        }
        if (qEnvironmentVariableIsSet("ZELVO_GRAB")) {
            dialog->grab().save(QStringLiteral("/tmp/WindowSelectDevice-%1.png").arg(language));
        }
    }
    // Activation applies the language only when it changed.
    ModuleApp::psUserLanguage = QStringLiteral("de");
    // sendEvent delivers at once, so the texts can be compared right after it. SetLanguageSurface
    // is not called by the test this time; the activation alone has to bring the German texts
    // back.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(dialog, &activate);
    EXPECT_EQ(ShownTexts(dialog), german);
    if (qEnvironmentVariableIsSet("ZELVO_GRAB")) {
        dialog->grab().save(QStringLiteral("/tmp/WindowSelectDevice-de.png"));
    }
    // Both objects are static and the base TearDown leaves them alone, so without the reset they
    // would still be loaded in later tests.
    ModuleApp::poConfigResources.reset();
    ModuleApp::poConfigUser.reset();
}

} // namespace
