// The program's own windows opened through the shell: a language switch re-translates every one
// of them at once, and no German text is left in English or French.
#include "../ShellGlobals.h"
#include "FakeDialog.h"
#include "TestSupport.h"
#include "app/ClassWindowList.h"
#include "app/ModuleApp.h"
#include "config/FileTypes.h"
#include "foundation/InterfaceLanguageWindow.h"
#include "foundation/WindowLog.h"
#include "transport/ModuleWorker.h"
#include "usb/LibUSB1.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The window classes the shell opens, each with its texts as "name: text", title first.
using WindowTexts = QMap<QString, QStringList>;

const QStringList kasWindowClasses = {"WindowStart",    "WindowSelectDevice", "WindowSCPICommand",
                                      "WindowDateTime", "WindowInfo",         "WindowLog"};

// True for an object of window itself: not of another window opened over it (a menu's popup
// belongs to the window of its menu bar).
bool OfWindow(const QObject* object, const QWidget* window) {
    for (const QObject* owner = object; owner != nullptr; owner = owner->parent()) {
        if (owner == window) {
            return true;
        }
        const auto* widget = qobject_cast<const QWidget*>(owner);
        if (widget != nullptr && widget->isWindow() &&
            qobject_cast<const QMenu*>(widget) == nullptr) {
            return false;
        }
    }
    return false;
}

// What the user reads in window: its title, the captions of its controls, tabs and list
// headings, and the texts of its menu bar.
QStringList VisibleTexts(const QWidget* window) {
    QStringList texts = {QStringLiteral("title: ") + window->windowTitle()};
    const auto add = [&texts, window](const QObject* from, const QString& text) {
        if (!text.isEmpty() && OfWindow(from, window)) {
            texts.append(from->objectName() + QStringLiteral(": ") + text);
        }
    };
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            add(widget, button->text());
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            add(widget, label->text());
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); i++) {
                add(widget, tabs->tabText(i));
            }
        } else if (const auto* tree = qobject_cast<const QTreeWidget*>(widget)) {
            for (int column = 0; column < tree->columnCount(); column++) {
                add(widget, tree->headerItem()->text(column));
            }
        }
    }
    for (const QAction* action : window->findChildren<QAction*>()) {
        if (!action->objectName().isEmpty()) {
            add(action, action->text());
        }
    }
    return texts;
}

class WindowsLanguageTest : public testing::Test {
protected:
    void SetUp() override {
        LibUSB1::SetLibraryFileForTests(QString::fromUtf8(ZELVO_USBDOUBLE));
        ModuleApp::ReadConfigFile();
        ModuleApp::RegisterShellCalls();
        ModuleApp::RegisterWindows();
    }

    void TearDown() override {
        CloseAll();
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(15000));
        // No language and no translator of Qt's left for the next test.
        ModuleApp::SetLanguage(QString());
        ShellGlobals::Reset();
        LibUSB1::SetLibraryFileForTests(QString::fromLatin1(LibUSB1::ksLibraryFileDefault));
    }

    // Every window the shell opens, opened as the user opens them, in the current language.
    static void OpenAll() {
        auto* log = new WindowLog();
        ModuleApp::pwndLog = log;
        log->show();
        ModuleApp::pdelCreateMainWindow()->show();
        ModuleApp::ShowDialogSelectDevice(nullptr);
        ModuleApp::ShowDialogSCPICommand(nullptr);
        ModuleApp::ShowDialogDateTime(nullptr);
        ModuleApp::ShowDialogInfo(nullptr);
        QCoreApplication::processEvents();
    }

    static void CloseAll() {
        ModuleApp::pwndLog = nullptr;
        ShellGlobals::DeleteWindows();
    }

    // The texts of each open window of the shell's classes.
    static WindowTexts Texts() {
        WindowTexts texts;
        for (const QString& className : kasWindowClasses) {
            const QWidget* window = ModuleApp::FindOpenWindow(className.toLatin1().constData());
            EXPECT_NE(window, nullptr) << className.toStdString() << " is not open";
            if (window != nullptr) {
                texts[className] = VisibleTexts(window);
            }
        }
        return texts;
    }

    // The texts of every window opened fresh in language; with retranslate, as each window's own
    // re-translation then leaves them.
    static WindowTexts FreshTexts(const QString& language, bool retranslate) {
        ModuleApp::SetLanguage(language);
        OpenAll();
        if (retranslate) {
            for (QWidget* window : ModuleApp::OpenWindows()) {
                if (auto* translatable = dynamic_cast<InterfaceLanguageWindow*>(window)) {
                    translatable->SetLanguageSurface();
                    translatable->SetLanguageMenu();
                }
            }
        }
        const WindowTexts texts = Texts();
        CloseAll();
        return texts;
    }

    ClassWindowList poWindows;
    FakeDialog poDialog;
};

TEST_F(WindowsLanguageTest, ASwitchReTranslatesEveryOpenWindowAtOnce) {
    const QStringList languages = {"en", "fr", "de"};
    QMap<QString, WindowTexts> fresh;
    for (const QString& language : languages) {
        fresh[language] = FreshTexts(language, true);
    }
    for (const QString& className : kasWindowClasses) {
        SCOPED_TRACE(className.toStdString());
        EXPECT_NE(fresh["en"][className], fresh["de"][className]);
        EXPECT_NE(fresh["fr"][className], fresh["de"][className]);
    }

    OpenAll();
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        ModuleApp::SetLanguage(language);
        const WindowTexts texts = Texts();
        for (const QString& className : kasWindowClasses) {
            SCOPED_TRACE(className.toStdString());
            EXPECT_EQ(texts[className], fresh[language][className]);
        }
    }
}

TEST_F(WindowsLanguageTest, EnglishAndFrenchLeaveNoGermanText) {
    // Texts that read the same in German and the language, accelerator marks left out.
    const QMap<QString, QStringList> shared = {
        {"en",
         {"Zelvo Bildschirmkopie",
          "Zelvo Bildschirmkopie - Log",
          "Log:",
          "A",
          "x 2",
          "x 3",
          "x 4",
          "Normal",
          "?",
          "Log...",
          "Single Sweep",
          "Auto Stop/Run",
          "IDN: -",
          "LAN",
          "USB",
          "IP",
          "Port",
          "IDN",
          "VID/PID",
          "Name",
          "Name:",
          "OK",
          "-",
          ":",
          "PNG",
          "Text"}},
        {"fr",
         {"Zelvo Bildschirmkopie", "A", "x 2", "x 3", "x 4", "Normal", "?", "LAN", "USB", "IP",
          "Port", "IDN", "VID/PID", "OK", "-", ":", "PNG"}},
    };
    const auto withFileTypes = [this](const QString& language) {
        WindowTexts texts = FreshTexts(language, false);
        // The types of the save dialogs: the console's answers, the screen copies, the log.
        texts["file types"] = {QStringLiteral("SCPIReply: ") + ftAny::SCPIReply().psName,
                               QStringLiteral("Png: ") + ftBitmap::Png().psName};
        OpenAll();
        ModuleApp::pwndLog.load()->btnSave()->click();
        const QList<FakeDialog::StructCall> saves =
            poDialog.CallsOf(FakeDialog::EnumCall::SaveFileName);
        EXPECT_FALSE(saves.isEmpty()) << "the log's save dialog did not open";
        if (!saves.isEmpty()) {
            texts["file types"].append(QStringLiteral("WindowLog: ") +
                                       saves.last().puFileType.psName);
        }
        CloseAll();
        return texts;
    };
    const WindowTexts german = withFileTypes("de");
    for (const QString language : {"en", "fr"}) {
        SCOPED_TRACE(language.toStdString());
        const WindowTexts texts = withFileTypes(language);
        QStringList left;
        for (auto window = texts.cbegin(); window != texts.cend(); ++window) {
            const QStringList& de = german[window.key()];
            ASSERT_EQ(window.value().size(), de.size()) << window.key().toStdString();
            for (qsizetype i = 0; i < de.size(); i++) {
                // The about box's value column holds names, numbers and the stage word, which
                // WindowInfoTest checks in each language.
                const QString text = QString(window.value()[i]).remove(QLatin1Char('&'));
                if (text == QString(de[i]).remove(QLatin1Char('&')) &&
                    !text.startsWith(QStringLiteral("lblData: ")) &&
                    !shared[language].contains(text.section(QStringLiteral(": "), 1))) {
                    left.append(window.key() + QLatin1Char(' ') + text);
                }
            }
        }
        left.removeDuplicates();
        EXPECT_EQ(left, QStringList());
    }
}

} // namespace
