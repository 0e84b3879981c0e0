// Tests of the dialog interface: replacing it, the file filter and the scripted fake's answers.
#include "foundation/ModuleDialog.h"

#include "FakeDialog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
