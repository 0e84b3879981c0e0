// The program's own windows driven by real key events: menu shortcuts on the states of the
// moment, underlined letters that do one thing in every window and language, the about box over
// the main window.
#include "../ShellGlobals.h"
#include "ClassVXI11Instrument.h"
#include "FakeDialog.h"
#include "LoopbackLanRecord.h"
#include "TestSupport.h"
#include "app/ClassWindowList.h"
#include "app/MenuStart.h"
#include "config/ModuleAppConfig.h"
#include "foundation/ClassKeyboardShortcuts.h"
#include "foundation/ControlIPAddressTextField.h"
#include "foundation/ControlIPPortTextField.h"
#include "foundation/ModuleNetwork.h"
#include "main/WindowStart.h"
#include "select/WindowSelectDevice.h"
#include "transport/ModuleWorker.h"
#include "usb/LibUSB1.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using Mnemonic = ClassKeyboardShortcuts::StructMnemonic;

const QStringList kasLanguages{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")};

// The clashes the design's German texts force, as the walk below reports them. Where a control
// and a menu share a letter the control wins; two items of one menu take turns, as Qt's menus do.
const QStringList kasGermanClashes{
    "WindowStart: Alt+A: &A | &Ansicht",
    "WindowStart: Alt+K: &Kopie | Bildschirm&kopie",
    "WindowStart: Alt+S: &Speichern | &Sprache",
    "mnuFile: Alt+E: &Einstellungen speichern | Be&enden",
    "mnuEdit: Alt+A: &Ausschneiden | &Alles auswählen",
    "mnuScreencopy: Alt+R: Auto Stop/&Run | &Remote-Sperre aufheben",
    "WindowSCPICommand: Alt+A: N&ame: | &Ansicht",
    "WindowSCPICommand: Alt+D: Nur die Nutz&daten speichern. | &Datei",
    "WindowSCPICommand: Alt+K: &Kommando: | Bildschirm&kopie",
    "WindowSCPICommand: Alt+S: &Speichern | &Sprache",
    "WindowDateTime: Alt+D: &Datum: | &Datei",
};

// The letter of a text as the reports name it.
QString KeyText(const QKeySequence& key) {
    return key.toString(QKeySequence::PortableText);
}

class ProgramKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        ShellGlobals::Reset();
        ModuleApp::ReadConfigFile();
        ModuleApp::psUserLanguage = QStringLiteral("de");
        ModuleApp::RegisterShellCalls();
        ModuleApp::RegisterWindows();
        LibUSB1::SetLibraryFileForTests(QStringLiteral(ZELVO_USBDOUBLE));
        ModuleNetwork::SetInterfaceListProvider([] {
            return QList<StructNetworkInterface>{{QStringLiteral("lo"),
                                                  QStringLiteral("127.0.0.1"),
                                                  {},
                                                  QStringLiteral("255.0.0.0")}};
        });
        ModuleApp::pwndLog = new WindowLog();
        ClassVXI11Instrument::StructConfig config;
        config.iPortmapPort = 0;
        QString reason;
        ASSERT_TRUE(poInstrument.Start(config, reason)) << reason.toStdString();
    }

    void TearDown() override {
        ModuleWork::pfScreencopyAuto = false;
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        ShellGlobals::DeleteWindows();
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        poInstrument.Stop();
        ModuleNetwork::SetInterfaceListProvider({});
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
        ShellGlobals::Reset();
    }

    WindowStart* OpenMain() {
        auto* main = new WindowStart();
        main->show();
        Activate(main);
        return main;
    }

    static void Activate(QWidget* window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
    }

    // One key pressed in window, where its focus is, and the events it leads to.
    static void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus != nullptr ? focus : window, key, modifiers);
        QTest::qWait(150); // a button pressed by its letter clicks after 100 ms
    }

    static void PressLetter(QWidget* window, const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        ASSERT_FALSE(key.isEmpty()) << text.toStdString();
        Press(window, key[0].key(), Qt::AltModifier);
    }

    // Every menu of the main window's bar shown once and closed: the states of this moment.
    static void ShowEveryMenu(WindowStart* main) {
        for (QMenu* menu :
             main->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
            menu->popup(main->mapToGlobal(QPoint(0, 0)));
            QCoreApplication::processEvents();
            menu->close();
        }
        Activate(main);
    }

    static WindowSelectDevice* SelectDialog() {
        return qobject_cast<WindowSelectDevice*>(ModuleApp::FindOpenWindow("WindowSelectDevice"));
    }

    // The test instrument added by hand and its row selected, so that btnSelect can hand it over.
    void AddInstrument(WindowSelectDevice* dialog) {
        dialog->txtLANDeviceIP()->setText(QStringLiteral("127.0.0.1"));
        dialog->txtLANDevicePort()->setText(QString::number(poInstrument.PortmapPort()));
        QTest::keyClick(dialog->txtLANDevicePort(), Qt::Key_Return);
        ASSERT_TRUE(TestSupport::ProcessEventsUntil(
            [dialog] { return dialog->lstLANDevices()->topLevelItemCount() == 1; }, 12000));
        ASSERT_TRUE(TestSupport::ProcessEventsUntil(
            [dialog] { return dialog->btnSelect()->isEnabled(); }, 3000));
    }

    StructDevice LanDevice() {
        return TestSupport::LoopbackLanRecord(poInstrument.CorePort(),
                                              QStringLiteral("ZELVO,DS1104Z,DS1ZA123,00.04.05"));
    }

    // Every window the program shows, opened over main in the current language.
    QList<QWidget*> OpenEveryWindow(WindowStart* main) {
        main->NewDeviceSelected(LanDevice(), false);
        ModuleApp::ShowDialogSCPICommand(main);
        ModuleApp::ShowDialogDateTime(main);
        ModuleApp::ShowDialogInfo(main);
        ModuleApp::pwndLog.load()->show();
        QList<QWidget*> windows{main};
        for (const char* name : {"WindowSCPICommand", "WindowDateTime", "WindowInfo"}) {
            windows.append(ModuleApp::FindOpenWindow(name));
        }
        windows.append(ModuleApp::pwndLog.load());
        return windows;
    }

    // The shared letters of one window (its controls and its bar's menus) and of each of its
    // menus, one line each.
    static QStringList Clashes(QWidget* window, const QList<Mnemonic>& mnemonics) {
        QStringList clashes;
        const auto report = [&clashes](const QString& place, const QList<Mnemonic>& group) {
            QMap<QString, QStringList> owners;
            for (const Mnemonic& mnemonic : group) {
                owners[KeyText(mnemonic.uKey)].append(mnemonic.psText);
            }
            for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
                if (it.value().size() > 1) {
                    clashes.append(place + ": " + it.key() + ": " + it.value().join(" | "));
                }
            }
        };
        report(QString::fromLatin1(window->metaObject()->className()), mnemonics);
        for (const Mnemonic& menu : mnemonics) {
            if (menu.IsControl()) {
                continue;
            }
            QList<Mnemonic> items;
            for (QAction* item : menu.poMenu->menu()->actions()) {
                const QKeySequence key = QKeySequence::mnemonic(item->text());
                if (!item->isSeparator() && !key.isEmpty()) {
                    items.append({key, item->text(), nullptr, -1, item});
                }
            }
            report(menu.poMenu->menu()->objectName(), items);
        }
        return clashes;
    }

    // A control as a failure names it: its class, and a button's caption.
    static std::string Describe(QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        return std::string(control->metaObject()->className()) +
               (button != nullptr ? " \"" + button->text().toStdString() + "\"" : std::string());
    }

    // The controls of window that Tab can reach: shown, enabled, taking the focus by Tab, not
    // passing it to a proxy.
    static QSet<QWidget*> TabStops(QWidget* window) {
        QSet<QWidget*> stops;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (control->window() == window && control->isVisible() && control->isEnabled() &&
                (control->focusPolicy() & Qt::TabFocus) != 0 && control->focusProxy() == nullptr) {
                stops.insert(control);
            }
        }
        return stops;
    }

    // The controls that the focus visits while Tab is pressed from start, one round further than
    // there are stops.
    static QSet<QWidget*> TabWalk(QWidget* window, QWidget* start, qsizetype stops) {
        QSet<QWidget*> visited;
        start->setFocus(Qt::OtherFocusReason);
        for (qsizetype i = 0; i <= stops; i++) {
            QWidget* focus = window->focusWidget();
            if (focus == nullptr) {
                break;
            }
            visited.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return visited;
    }

    // The shared letters of window with its controls enabled, on each of its tab pages.
    static QStringList AllClashes(QWidget* window) {
        QList<QWidget*> disabled;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!control->isEnabled()) {
                disabled.append(control);
                control->setEnabled(true);
            }
        }
        QStringList clashes;
        auto* tabs = window->findChild<QTabWidget*>();
        for (qint32 page = 0; page < (tabs != nullptr ? tabs->count() : 1); page++) {
            if (tabs != nullptr) {
                tabs->setCurrentIndex(page);
            }
            clashes += Clashes(window, ClassKeyboardShortcuts::Mnemonics(window));
        }
        if (tabs != nullptr) {
            tabs->setCurrentIndex(0);
        }
        for (QWidget* control : disabled) {
            control->setEnabled(false);
        }
        clashes.removeDuplicates();
        return clashes;
    }

    ClassWindowList poWindows;
    FakeDialog poDialog;
    ClassVXI11Instrument poInstrument;
};

TEST_F(ProgramKeyboardTest, ThreadedShortcutsActOnTheStatesOfTheMomentTheyArePressed) {
    WindowStart* main = OpenMain();
    // No device: "Automatisch" is disabled, so the automatic mode does not start.
    Press(main, Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
    EXPECT_TRUE(main->btnSelect()->isEnabled());

    // The menus shown without a device leave "Kopie" disabled; a selection through "Auswählen..."
    // and the dialog, no menu shown since, enables it for the next Ctrl+K.
    ShowEveryMenu(main);
    Press(main, Qt::Key_E, Qt::ControlModifier);
    WindowSelectDevice* dialog = SelectDialog();
    ASSERT_NE(dialog, nullptr);
    Activate(dialog);
    AddInstrument(dialog);
    dialog->btnSelect()->click();
    ASSERT_TRUE(ModuleWork::pfSelectedDevice);
    Activate(main);
    Press(main, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(
        TestSupport::ProcessEventsUntil([main] { return main->ScreencopyReceived(); }, 10000));

    // The menus shown with a copy leave "Speichern" enabled; in automatic mode it is disabled.
    ASSERT_TRUE(TestSupport::ProcessEventsUntil([main] { return !main->DeviceHeld(); }, 5000));
    ShowEveryMenu(main);
    main->_mniScreencopyTime60_Action();
    main->btnAuto()->click();
    ASSERT_TRUE(ModuleWork::pfScreencopyAuto);
    Press(main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(poDialog.CallsOf(FakeDialog::EnumCall::SaveFileName).isEmpty());
    main->btnAuto()->click();
    EXPECT_TRUE(TestSupport::ProcessEventsUntil([main] { return !main->DeviceHeld(); }, 5000));
}

TEST_F(ProgramKeyboardTest, ThreadedTheMainWindowsButtonLettersWinOverItsMenusInEveryLanguage) {
    for (const QString& language : kasLanguages) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::psUserLanguage = language;
        WindowStart* main = OpenMain();
        main->NewDeviceSelected(LanDevice(), false);
        const QDateTime before = main->PictureTime();
        PressLetter(main, main->btnScreencopy()->text());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(TestSupport::ProcessEventsUntil(
            [main, before] { return main->ScreencopyReceived() && main->PictureTime() != before; },
            10000));
        ASSERT_TRUE(TestSupport::ProcessEventsUntil([main] { return !main->DeviceHeld(); }, 5000));
        main->_mniScreencopyTime60_Action();
        PressLetter(main, main->btnAuto()->text());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(ModuleWork::pfScreencopyAuto);
        PressLetter(main, main->btnAuto()->text());
        EXPECT_FALSE(ModuleWork::pfScreencopyAuto);
        EXPECT_TRUE(TestSupport::ProcessEventsUntil([main] { return !main->DeviceHeld(); }, 5000));
        delete main;
        ModuleWork::pfSelectedDevice = false;
    }
}

TEST_F(ProgramKeyboardTest, ThreadedTheSelectionDialogsLettersBeatTheMainWindowBehindIt) {
    for (const QString& language : kasLanguages) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::psUserLanguage = language;
        WindowStart* main = OpenMain();
        ModuleApp::ShowDialogSelectDevice(main);
        WindowSelectDevice* dialog = SelectDialog();
        ASSERT_NE(dialog, nullptr);
        Activate(dialog);
        // The menu bar stays in force: the main window's Ctrl shortcuts work from the dialog.
        const bool group = main->DeviceGroup();
        Press(dialog, Qt::Key_I, Qt::ControlModifier);
        EXPECT_NE(main->DeviceGroup(), group);
        // The tab letters and the labels' letters reach the dialog's own controls.
        PressLetter(dialog, dialog->tabInterface()->tabText(1));
        EXPECT_EQ(dialog->tabInterface()->currentIndex(), 1);
        PressLetter(dialog, dialog->tabInterface()->tabText(0));
        EXPECT_EQ(dialog->tabInterface()->currentIndex(), 0);
        PressLetter(dialog, dialog->lblLANDeviceIP()->text());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(dialog->txtLANDeviceIP()));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        AddInstrument(dialog);
        PressLetter(dialog, dialog->btnSelect()->text());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(ModuleWork::pfSelectedDevice);
        EXPECT_TRUE(
            TestSupport::ProcessEventsUntil([] { return SelectDialog() == nullptr; }, 3000));
        delete main;
        ModuleWork::pfSelectedDevice = false;
        ModuleWork::puSelectedDevice = StructDevice();
    }
}

TEST_F(ProgramKeyboardTest, ThreadedEveryLetterHasOneOwnerButTheClashesTheGermanDesignForces) {
    for (const QString& language : kasLanguages) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::psUserLanguage = language;
        WindowStart* main = OpenMain();
        QList<QWidget*> windows = OpenEveryWindow(main);
        QStringList clashes;
        for (QWidget* window : windows) {
            ASSERT_NE(window, nullptr);
            clashes += AllClashes(window);
        }
        // The dialog of its own: it cannot be open beside the console.
        ShellGlobals::DeleteWindows();
        main = OpenMain();
        ModuleApp::ShowDialogSelectDevice(main);
        WindowSelectDevice* dialog = SelectDialog();
        ASSERT_NE(dialog, nullptr);
        clashes += AllClashes(dialog);
        clashes.removeDuplicates();
        EXPECT_EQ(clashes, language == QStringLiteral("de") ? kasGermanClashes : QStringList())
            << clashes.join('\n').toStdString();
        // Where a control and a menu share a letter, the control wins.
        for (const Mnemonic& mnemonic : ClassKeyboardShortcuts::Mnemonics(main)) {
            if (!mnemonic.IsControl()) {
                continue;
            }
            const std::optional<Mnemonic> owner =
                ClassKeyboardShortcuts::Arbitrate(main, mnemonic.uKey);
            if (owner) {
                EXPECT_TRUE(owner->IsControl()) << owner->psText.toStdString();
            }
        }
        ShellGlobals::DeleteWindows();
        ModuleApp::pwndLog = new WindowLog();
        ModuleWork::pfSelectedDevice = false;
        ModuleWork::puSelectedDevice = StructDevice();
    }
}

TEST_F(ProgramKeyboardTest, ThreadedTabReachesEveryControlOfEveryWindow) {
    WindowStart* main = OpenMain();
    QList<QWidget*> windows = OpenEveryWindow(main);
    const auto walk = [](QWidget* window) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->metaObject()->className());
        Activate(window);
        const QSet<QWidget*> stops = TabStops(window);
        EXPECT_FALSE(stops.isEmpty());
        for (QWidget* start : stops) {
            for (QWidget* missed : stops - TabWalk(window, start, stops.size())) {
                ADD_FAILURE() << "Tab from " << Describe(start) << " never reaches "
                              << Describe(missed);
            }
        }
    };
    for (QWidget* window : windows) {
        walk(window);
    }
    // The dialog of its own: it cannot be open beside the console.
    ShellGlobals::DeleteWindows();
    ModuleApp::pwndLog = new WindowLog();
    main = OpenMain();
    ModuleApp::ShowDialogSelectDevice(main);
    walk(SelectDialog());
}

TEST_F(ProgramKeyboardTest, TheAboutBoxFromAnApplicationBarFloatsOverTheMainWindowAtItsOwnPlace) {
    WindowStart* main = OpenMain();
    main->move(40, 30);
    ModuleApp::ShowDialogDateTime(main);
    QWidget* dateTime = ModuleApp::FindOpenWindow("WindowDateTime");
    ASSERT_NE(dateTime, nullptr);
    auto* bar = dateTime->findChild<MenuStart*>();
    ASSERT_NE(bar, nullptr);
    bar->FindItem(QStringLiteral("mnuHelp"), QStringLiteral("mniHelpInfo"))->trigger();
    QWidget* info = ModuleApp::FindOpenWindow("WindowInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parentWidget(), main);
    EXPECT_TRUE(info->isWindow());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Not centred over the main window: the box keeps its own place in the screen's middle.
    EXPECT_LE(std::abs(info->frameGeometry().center().x() - screen.center().x()), 8);
    EXPECT_LE(std::abs(info->frameGeometry().center().y() - screen.center().y()), 8);
}

} // namespace
