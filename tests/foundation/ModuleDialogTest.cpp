// Tests of the dialog interface: replacing it, the file filter, the scripted fake's answers and
// the platform's boxes closed by the user.
#include "foundation/ModuleDialog.h"

#include "FakeDialog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Checks how dialogs are replaced and answered, and how the platform's own boxes end. Code under
// test asks ModuleDialog::Dialog() for the interface; a living FakeDialog takes that place,
// answers from its queues and records the calls. The last test runs without a fake: real boxes
// block in their own event loop, so ClassLeaveModal closes them from a timer that was started
// beforehand.
TEST(ModuleDialogTest, FakeReplacesDialogsWhileItLives) {
    ModuleDialog::InterfaceDialog* platform = &ModuleDialog::Dialog();
    {
        FakeDialog fake;
        EXPECT_EQ(&ModuleDialog::Dialog(), &fake);
    }
    EXPECT_EQ(&ModuleDialog::Dialog(), platform);
}

TEST(ModuleDialogTest, FileFilterNamesTypeAndExtension) {
    EXPECT_EQ(ModuleDialog::FileFilter({"Text", ".txt"}), "Text (*.txt)");
    EXPECT_EQ(ModuleDialog::FileFilter({"SCPI-Antwort", ".scpi"}), "SCPI-Antwort (*.scpi)");
}

TEST(ModuleDialogTest, FakeRecordsCallsAndAnswersFromQueues) {
    FakeDialog fake;
    fake.paiQuestionAnswers = {1};
    // One queue serves the path dialogs in the order of their calls: SaveFileName takes the first
    // entry, SelectFolder the second, and OpenFileName finds it empty and returns an empty path,
    // as if cancelled.
    fake.pasPathAnswers = {"/tmp/a.txt", "/tmp"};
    ModuleDialog::InterfaceDialog& dialog = ModuleDialog::Dialog();

    EXPECT_EQ(dialog.Question(nullptr, "", "Speichern?", {"Ja", "Nein"},
                              ModuleDialog::EnumMessageIcon::Question),
              1);
    EXPECT_EQ(dialog.Question(nullptr, "", "Nochmal?", {"Ja", "Nein"},
                              ModuleDialog::EnumMessageIcon::Question),
              -1); // queue empty: closed without a button
    EXPECT_EQ(dialog.SaveFileName(nullptr, "", "Log", {"Text", ".txt"}), "/tmp/a.txt");
    EXPECT_EQ(dialog.SelectFolder(nullptr, ""), "/tmp");
    EXPECT_EQ(dialog.OpenFileName(nullptr, "", {"Text", ".txt"}), QString());
    dialog.MessageBox(nullptr, "", "kaputt", ModuleDialog::EnumMessageIcon::Warning);
    dialog.SetClipboardText("abc");

    // Two questions, three path dialogs and one message make six; the clipboard text is kept
    // apart, with its own counter.
    ASSERT_EQ(fake.pauCalls.size(), 6);
    EXPECT_EQ(fake.pauCalls[0].pasButtons, QStringList({"Ja", "Nein"}));
    EXPECT_EQ(fake.pauCalls[2].psText, "Log");
    EXPECT_EQ(fake.pauCalls[2].puFileType.psExtension, ".txt");
    const auto boxes = fake.CallsOf(FakeDialog::EnumCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].psText, "kaputt");
    EXPECT_EQ(boxes[0].peIcon, ModuleDialog::EnumMessageIcon::Warning);
    EXPECT_EQ(fake.psClipboardText, "abc");
    EXPECT_EQ(fake.piClipboardWrites, 1);
}

// How the user leaves a box without choosing one of its buttons.
enum class EnumLeave { Escape, CloseBox };

// Leaves the next modal dialog once it shows: Escape pressed on its focus widget, or its close
// box. A dialog still open a second later is closed by force and counted as left open.
class ClassLeaveModal {
public:
    explicit ClassLeaveModal(EnumLeave leave) {
        poTimer.setInterval(20);
        QObject::connect(&poTimer, &QTimer::timeout, [this, leave] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The dialog may not be up yet at this tick; the timer simply tries again 20 ms later.
            if (modal == nullptr || !modal->isVisible()) {
                return;
            }
            if (!pfLeft) {
                // Set before the key or the close is sent, so that a tick arriving while that is
                // handled does not leave the box twice.
                pfLeft = true;
                poSince.start();
                if (leave == EnumLeave::Escape) {
                    QWidget* focus = modal->focusWidget();
                    QTest::keyClick(focus != nullptr ? focus : modal, Qt::Key_Escape);
                } else {
                    modal->close();
                }
            } else if (poSince.elapsed() > 1000) {
                // Ending the dialog by force lets the blocked call return, so a box that ignores
                // the user fails the test instead of hanging it.
                pfLeftOpen = true;
                modal->done(QDialog::Rejected);
            }
        });
        poTimer.start();
    }

    bool pfLeft = false;
    bool pfLeftOpen = false;

private:
    // The timer's handler uses this object; as a member the timer ends with it, so no tick can
    // come later.
    QTimer poTimer;
    QElapsedTimer poSince;
};

TEST(ModuleDialogTest, EveryPlatformBoxClosesOnEscapeAndCloseBoxWithItsCancelResult) {
    using ModuleDialog::EnumMessageIcon;
    ModuleDialog::InterfaceDialog& dialog = ModuleDialog::Dialog();
    struct Case {
        const char* name;
        // The box's result as text: the button index of a question, the path of a file dialog.
        std::function<QString()> open;
        QString cancelled;
    };
    const auto message = [&dialog](EnumMessageIcon icon) {
        return [&dialog, icon] {
            dialog.MessageBox(nullptr, "Titel", "Meldung", icon);
            return QString();
        };
    };
    const auto question = [&dialog](const QStringList& buttons, EnumMessageIcon icon) {
        // buttons and icon are copied, because the returned function runs long after the arguments
        // of this call are gone. dialog may stay a reference, as it outlives the cases.
        return [&dialog, buttons, icon] {
            return QString::number(dialog.Question(nullptr, "", "Frage?", buttons, icon));
        };
    };
    const ModuleDialog::StructFileType text = {"Text", ".txt"};
    const QList<Case> cases = {
        {"message, no icon", message(EnumMessageIcon::None), ""},
        {"message, information", message(EnumMessageIcon::Information), ""},
        {"message, warning", message(EnumMessageIcon::Warning), ""},
        {"message, critical", message(EnumMessageIcon::Critical), ""},
        {"question, yes and no", question({"Ja", "Nein"}, EnumMessageIcon::Question), "-1"},
        {"question, one button", question({"OK"}, EnumMessageIcon::Warning), "-1"},
        {"question, three buttons", question({"Ja", "Nein", "Später"}, EnumMessageIcon::None),
         "-1"},
        {"save file", [&] { return dialog.SaveFileName(nullptr, "", "a.txt", text); }, ""},
        {"open file", [&] { return dialog.OpenFileName(nullptr, "", text); }, ""},
        {"folder", [&] { return dialog.SelectFolder(nullptr, ""); }, ""},
    };
    for (const EnumLeave leave : {EnumLeave::Escape, EnumLeave::CloseBox}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (leave == EnumLeave::Escape ? ", Escape" : ", close box"));
            // Must exist before open, which does not return until the box has closed. A new one
            // for each box also starts with both flags cleared.
            ClassLeaveModal user(leave);
            const QString result = c.open();
            // Proves that a modal box really appeared; a call that returned its cancel result at
            // once would otherwise pass.
            EXPECT_TRUE(user.pfLeft);
            EXPECT_FALSE(user.pfLeftOpen);
            EXPECT_EQ(result, c.cancelled);
        }
    }
}

} // namespace
