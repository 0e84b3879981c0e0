// Tests of the control list: edge locks keep their distances when the client area is resized.
#include "foundation/ClassControlList.h"
#include "ControlTable.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A 400 × 300 client area with a button locked right and bottom and a label on all edges.
class ClassControlListTest : public testing::Test {
protected:
    // Locks are given in the order left, top, right, bottom, so the button's {false, false, true,
    // true} reads "RB" in the table test. The order of the Add calls sets the indexes that the
    // last test uses: 0 is the button and 2 the timer.
    void SetUp() override {
        pwndClient.resize(400, 300);
        poList = new ClassControlList(&pwndClient);
        poList->Add(new QPushButton(QStringLiteral("&OK")), QStringLiteral("btnOk"),
                    QRect(300, 260, 80, 20), {false, false, true, true});
        poList->Add(new QLabel(QStringLiteral("Text")), QStringLiteral("lblText"),
                    QRect(20, 20, 360, 220), {true, true, true, true});
        poList->Add(new QTimer(&pwndClient), QStringLiteral("timEnable"));
        poList->Add(new QLabel(QStringLiteral("Free")), QStringLiteral("lblFree"),
                    QRect(10, 250, 50, 20), {});
        pwndClient.show(); // resize events reach shown widgets
    }

    QWidget pwndClient;
    ClassControlList* poList = nullptr;
};

} // namespace

// At 500 by 360 the client area has grown by 100 and 60: the button, locked right and bottom,
// moves from 300, 260 to 400, 320, and the label, locked on all edges, grows from 360 by 220 to
// 460 by 280.
TEST_F(ClassControlListTest, LockedEdgesKeepTheirDistancesOnGrowAndShrink) {
    const struct {
        QSize pszClient;
        QRect prButton;
        QRect prLabel;
    } cases[] = {
        {{500, 360}, {400, 320, 80, 20}, {20, 20, 460, 280}},
        {{450, 310}, {350, 270, 80, 20}, {20, 20, 410, 230}},
        {{400, 300}, {300, 260, 80, 20}, {20, 20, 360, 220}},
        {{380, 290}, {280, 250, 80, 20}, {20, 20, 340, 210}},
    };
    // The sizes follow one another on the same widget, so the return to 400 by 300 also shows that
    // no rounding or drift adds up.
    for (const auto& c : cases) {
        pwndClient.resize(c.pszClient);
        EXPECT_EQ(poList->Find(QStringLiteral("btnOk"))->property("geometry").toRect(), c.prButton);
        EXPECT_EQ(poList->Find(QStringLiteral("lblText"))->property("geometry").toRect(),
                  c.prLabel);
        // Without locks a control stays where it was added.
        EXPECT_EQ(poList->Find(QStringLiteral("lblFree"))->property("geometry").toRect(),
                  QRect(10, 250, 50, 20));
    }
}

TEST_F(ClassControlListTest, TableNamesKindsGeometryAndLocks) {
    TestSupport::ExpectControls(&pwndClient,
                                {{"btnOk", "QPushButton", {300, 260, 80, 20}, "RB", "&OK"},
                                 {"lblText", "QLabel", {20, 20, 360, 220}, "LTRB", "Text"},
                                 {"timEnable", "QTimer", {}, ""},
                                 {"lblFree", "QLabel", {10, 250, 50, 20}, ""}});
}

TEST_F(ClassControlListTest, ReleasedLocksLeaveControlsWhereTheyAre) {
    // Index 0 is the button; without its locks it no longer follows the right and bottom edges.
    poList->SetLocks(0, {});
    pwndClient.resize(500, 400);
    EXPECT_EQ(poList->Find(QStringLiteral("btnOk"))->property("geometry").toRect(),
              QRect(300, 260, 80, 20));
    // A timer has no geometry, so the list must refuse locks for it and go on reporting none.
    EXPECT_FALSE(poList->IsRectangular(2));
    poList->SetLocks(2, {true, true, true, true}); // a timer has no locks
    EXPECT_EQ(poList->Locks(2), StructLocks{});
}
