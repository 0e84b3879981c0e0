// Placing a dialog over the window it was opened from.
#include "foundation/ModuleExtends.h"

#include "foundation/ClassDebug.h"

#include <QWidget>

namespace ModuleExtends {

QPoint CenteredTopLeft(const QRect& parentFrame, const QSize& childSize) {
    // A parent at left 100 and 800 wide with a child 300 wide gives 100 + 250 = 350. A wider child
    // gets a negative offset and sticks out on both sides; unlike the top, the left is not
    // limited.
    const qint32 left = parentFrame.left() + (parentFrame.width() - childSize.width()) / 2;
    // The division comes first, so the offset is a multiple of 3: 400 free gives 50 * 3 = 150, and
    // 7 free gives 0.
    const qint32 top = parentFrame.top() + ((parentFrame.height() - childSize.height()) / 8) * 3;
    // A child taller than its parent would start above it, for example 200 too tall gives -75; the
    // limit keeps its title bar level with the parent's top.
    return {left, top < parentFrame.top() ? parentFrame.top() : top};
}

QRect CenteredGeometry(const QRect& parentFrame, const QSize& childSize,
                       const QMargins& childFrameMargins) {
    const QSize frameSize = childSize.grownBy(childFrameMargins);
    const QPoint frameTopLeft = CenteredTopLeft(parentFrame, frameSize);
    // The centred point belongs to the outer frame, but setGeometry expects the area inside it.
    // With margins of 1 left and 30 top, a frame at (350, 150) gives a client area at (351, 180).
    return {frameTopLeft + QPoint(childFrameMargins.left(), childFrameMargins.top()), childSize};
}

QMargins FrameMargins(const QWidget* window) {
    if (window == nullptr || !window->isVisible()) {
        return {};
    }
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // QRect's right() and bottom() lie one pixel inside the true edge, but on both rectangles
    // alike, so the differences are exact.
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void WindowShowCenter(QWidget* child, QWidget* parent, bool activate) {
    if (child == nullptr) {
        return;
    }
    // Moving before show() keeps the child from appearing elsewhere first. Without a parent the
    // move just logs, and the child is still shown where it is.
    WindowMoveCenter(child, parent);
    child->show();
    if (activate) {
        child->raise();
        child->activateWindow();
    }
}

void WindowMoveCenter(QWidget* child, QWidget* parent) {
    if (parent == nullptr) {
        ClassDebug::DebugOut(
            QStringLiteral(
                "ModuleExtends.WindowMoveCenter: Das übergebene Parent-Fenster ist Nil."),
            EnumDebug::Err, 0);
    }
    if (child == nullptr) {
        ClassDebug::DebugOut(
            QStringLiteral("ModuleExtends.WindowMoveCenter: Das übergebene Child-Fenster ist Nil."),
            EnumDebug::Err, 0);
    }
    // Returns only after both checks, so that two missing windows give two debug lines.
    if (parent == nullptr || child == nullptr) {
        return;
    }
    child->setGeometry(CenteredGeometry(parent->frameGeometry(), child->size(),
                                        FrameMargins(child->isVisible() ? child : parent)));
}

} // namespace ModuleExtends
