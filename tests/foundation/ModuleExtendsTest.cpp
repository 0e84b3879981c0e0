// Tests of the window placement: the arithmetic with its clamping, moving real windows, and the
// debug lines for missing windows.
#include "foundation/ModuleExtends.h"

#include "TestSupport.h"
#include "foundation/ClassDebug.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ModuleExtendsTest, CenteredTopLeftArithmetic) {
    struct Case {
        QRect parent;
        QSize child;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 50, 800, 600}, {400, 300}, {300, 161}},  // 300 / 8 = 37, 37 * 3 = 111
        {{100, 50, 800, 600}, {800, 600}, {100, 50}},   // same size: covers the parent
        {{100, 50, 800, 600}, {400, 800}, {300, 50}},   // 200 taller: -75 clamps to the top
        {{100, 50, 800, 600}, {1001, 300}, {0, 161}},   // 201 wider: -100.5 truncates to -100
        {{100, 50, 800, 600}, {400, 593}, {300, 50}},   // 7 / 8 = 0
        {{100, 50, 800, 600}, {400, 585}, {300, 53}},   // 15 / 8 = 1, times 3
        {{100, 50, 800, 600}, {400, 607}, {300, 50}},   // -7 / 8 truncates to 0: stays at the top
        {{-500, -40, 300, 200}, {100, 40}, {-400, 20}}, // negative screen coordinates
        {{0, 0, 300, 200}, {2000, 100}, {-850, 36}},    // the left is not limited
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleExtends::CenteredTopLeft(c.parent, c.child), c.expected)
            << c.parent.x() << "," << c.parent.y() << " " << c.child.width() << "x"
            << c.child.height();
    }
}

TEST(ModuleExtendsTest, CenteredGeometryAddsTheFrameMargins) {
    const QRect parent(100, 50, 800, 600);
    // Frame 400 x 300 at 300, 161; the client lies inside it.
    EXPECT_EQ(ModuleExtends::CenteredGeometry(parent, {390, 270}, {4, 26, 6, 4}),
              QRect(304, 187, 390, 270));
    EXPECT_EQ(ModuleExtends::CenteredGeometry(parent, {400, 300}, {}), QRect(300, 161, 400, 300));
}

// The child's frame, as the window system draws it once the child is shown, lands where the
// arithmetic puts a frame of that size over the parent's frame.
TEST(ModuleExtendsTest, ShowCenterPlacesTheDrawnFrame) {
    QWidget parent;
    parent.setGeometry(100, 50, 800, 600);
    parent.show();
    ASSERT_NE(parent.frameGeometry(), parent.geometry()) << "the platform draws no frame";
    for (const bool activate : {false, true}) {
        QWidget child;
        child.resize(400, 300);
        ModuleExtends::WindowShowCenter(&child, &parent, activate);
        ASSERT_TRUE(child.isVisible());
        EXPECT_EQ(child.size(), QSize(400, 300));
        const QRect frame = child.frameGeometry();
        EXPECT_EQ(frame.topLeft(),
                  ModuleExtends::CenteredTopLeft(parent.frameGeometry(), frame.size()));
        // Moving the shown child again measures its own frame and keeps it in place.
        ModuleExtends::WindowMoveCenter(&child, &parent);
        EXPECT_EQ(child.frameGeometry(), frame);
    }
}

TEST(ModuleExtendsTest, MoveCenterLeavesAHiddenChildHidden) {
    QWidget parent;
    parent.setGeometry(100, 50, 800, 600);
    QWidget child;
    child.resize(400, 300);
    ModuleExtends::WindowMoveCenter(&child, &parent); // neither shown: no frames yet
    EXPECT_FALSE(child.isVisible());
    EXPECT_EQ(child.geometry(), QRect(300, 161, 400, 300));
}

TEST(ModuleExtendsTest, MissingWindowsWriteDebugLinesParentFirst) {
    ClassDebug::DebugOn();
    QWidget window;
    window.move(10, 20);
    struct Case {
        QWidget* child;
        QWidget* parent;
        QStringList expected;
    };
    const QString parentLine =
        QStringLiteral("ModuleExtends.WindowMoveCenter: Das übergebene Parent-Fenster ist Nil.");
    const QString childLine =
        QStringLiteral("ModuleExtends.WindowMoveCenter: Das übergebene Child-Fenster ist Nil.");
    const Case cases[] = {
        {&window, nullptr, {parentLine}},
        {nullptr, &window, {childLine}},
        {nullptr, nullptr, {parentLine, childLine}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ModuleExtends::WindowMoveCenter(c.child, c.parent);
        QStringList lines = QString::fromStdString(testing::internal::GetCapturedStderr())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].endsWith(QStringLiteral("Err: ") + c.expected[i]))
                << lines[i].toStdString();
        }
    }
    EXPECT_EQ(window.pos(), QPoint(10, 20));

    testing::internal::CaptureStderr();
    ModuleExtends::WindowShowCenter(nullptr, &window, true); // nothing happens, no line
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    ClassDebug::DebugOff();
}

} // namespace
