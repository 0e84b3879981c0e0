// Tests of saving and restoring a window's edge locks and of the shell calls' fall-backs.
#include "config/ModuleWorkWindows.h"
#include "ControlTable.h"
#include "FakeDialog.h"
#include "foundation/ClassControlList.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives each test a window of 400 x 300 with three controls whose locks all differ, so that flags
// restored to the wrong control show up. The four flags stand for left, top, right and bottom:
// {false, false, true, true} reads as "RB".
class ControlsLockTest : public testing::Test {
protected:
    void SetUp() override {
        // Message boxes go to the fake, where the tests read them from pauCalls.
        ModuleDialog::SetDialog(&poDialog);
        pwndWindow.setWindowTitle(QStringLiteral("Fenster"));
        pwndWindow.resize(400, 300);
        poList = new ClassControlList(&pwndWindow);
        poList->Add(new QPushButton(), QStringLiteral("btnOk"), QRect(300, 260, 80, 20),
                    {false, false, true, true});
        poList->Add(new QLabel(), QStringLiteral("lblText"), QRect(20, 20, 360, 220),
                    {true, true, true, true});
        poList->Add(new QLabel(), QStringLiteral("lblNote"), QRect(20, 250, 100, 20),
                    {true, false, false, true});
    }
    // The fake dies with the fixture, so its address must be withdrawn first.
    void TearDown() override { ModuleDialog::SetDialog(nullptr); }

    // One text per control in list order; an empty text means that no edge is locked.
    QStringList LockTexts() const {
        QStringList texts;
        for (qint32 i = 0; i < poList->Count(); i++) {
            texts.append(TestSupport::LocksText(poList->Locks(i)));
        }
        return texts;
    }

    FakeDialog poDialog;
    QWidget pwndWindow;
    ClassControlList* poList = nullptr;
};

} // namespace

TEST_F(ControlsLockTest, SaveReleasesEveryLockAndRestorePutsThemBack) {
    QList<bool> locks;
    ModuleWork::GetControlsLockProperties(&pwndWindow, locks);
    // Four flags for each of the three controls, plus one further entry at the end: 13.
    EXPECT_EQ(locks.size(), 4 * 3 + 1);
    EXPECT_EQ(LockTexts(), QStringList({"", "", ""}));
    EXPECT_EQ(locks.mid(0, 12), QList<bool>({false, false, true, true, true, true, true, true, true,
                                             false, false, true}));
    pwndWindow.resize(500, 400); // released: nothing moves
    // btnOk is tied to the right and bottom edges, so a lock left on would concern it when the
    // window grows by 100 in both directions.
    EXPECT_EQ(poList->Find("btnOk")->property("geometry").toRect(), QRect(300, 260, 80, 20));
    ModuleWork::SetControlsLockProperties(&pwndWindow, locks);
    EXPECT_EQ(LockTexts(), QStringList({"RB", "LTRB", "LB"}));
    EXPECT_TRUE(poDialog.pauCalls.isEmpty());
}

// A timer is no widget and has no edges. Saving reports it in a box made of window title and
// control name, but still stores four entries, so that positions stay in step: the timer takes 12
// to 15 of 17.
TEST_F(ControlsLockTest, ATimerGetsOneBoxAndFalseEntries) {
    poList->Add(new QTimer(&pwndWindow), QStringLiteral("timEnable"));
    QList<bool> locks;
    ModuleWork::GetControlsLockProperties(&pwndWindow, locks);
    EXPECT_EQ(locks.size() - 1, 16);
    EXPECT_EQ(locks.mid(12, 4), QList<bool>({false, false, false, false}));
    ASSERT_EQ(poDialog.pauCalls.size(), 1);
    EXPECT_EQ(poDialog.pauCalls[0].psText, QStringLiteral("Fenster - timEnable"));
}

// Restoring goes by position, not by name. Thirteen saved entries are too few for four controls,
// so nothing is applied and the new label keeps "LT". For two controls they suffice, and the
// entries of the third go unused.
TEST_F(ControlsLockTest, RestoreIntoAGrownWindowChangesNothingAndIntoAShrunkOneByPosition) {
    QList<bool> locks;
    ModuleWork::GetControlsLockProperties(&pwndWindow, locks);
    poList->Add(new QLabel(), QStringLiteral("lblLate"), QRect(0, 0, 10, 10),
                {true, true, false, false});
    ModuleWork::SetControlsLockProperties(&pwndWindow, locks);
    EXPECT_EQ(LockTexts(), QStringList({"", "", "", "LT"}));
    // Removed from the back, so that index 2 still names lblNote in the second call.
    poList->Remove(3);
    poList->Remove(2);
    ModuleWork::SetControlsLockProperties(&pwndWindow, locks);
    EXPECT_EQ(LockTexts(), QStringList({"RB", "LTRB"}));
}

// Without a window the caller's list is not even cleared.
TEST(ControlsLockNoWindowTest, NoWindowKeepsTheList) {
    QList<bool> locks = {true, false, true};
    ModuleWork::GetControlsLockProperties(nullptr, locks);
    ModuleWork::SetControlsLockProperties(nullptr, locks);
    EXPECT_EQ(locks, QList<bool>({true, false, true}));
}

TEST(ShellCallsTest, UnregisteredCallsDoNothing) {
    // With no function registered the three wrappers fall back to no action, false and a null
    // pointer.
    ModuleWork::puShellCalls = {};
    ModuleWork::ShowDialogInfo(nullptr);
    EXPECT_FALSE(ModuleWork::CheckOpenWindowSelectDevice());
    EXPECT_EQ(ModuleWork::CreateMenuBar(nullptr), nullptr);
    bool called = false;
    // A registered function is called, and its result is passed on.
    ModuleWork::puShellCalls.pdelCheckOpenWindowSelectDevice = [&called] {
        called = true;
        return true;
    };
    EXPECT_TRUE(ModuleWork::CheckOpenWindowSelectDevice());
    EXPECT_TRUE(called);
    // The lambda holds a reference to a local variable and must not stay registered after the
    // test.
    ModuleWork::puShellCalls = {};
}
