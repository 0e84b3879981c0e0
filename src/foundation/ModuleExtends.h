// Placing a dialog over the window it was opened from.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ModuleExtends {

// Top left of a child frame of childSize over parentFrame: centred horizontally, at 3/8 of the
// height left free, never above the parent's top. Divisions truncate towards zero.
QPoint CenteredTopLeft(const QRect& parentFrame, const QSize& childSize);

// Client geometry of a child of childSize (without frame) whose frame, childFrameMargins around
// it, lies at CenteredTopLeft over parentFrame.
QRect CenteredGeometry(const QRect& parentFrame, const QSize& childSize,
                       const QMargins& childFrameMargins);

// Frame margins of a shown window as the window system draws them; none for a hidden one.
QMargins FrameMargins(const QWidget* window);

// Moves child over parent (outer frames), then shows it; activate also brings it to the front.
void WindowShowCenter(QWidget* child, QWidget* parent, bool activate);

// Moves child's frame over parent's frame as CenteredTopLeft gives. A child not yet shown has no
// frame yet: it is measured with the frame margins of the shown parent, which the window system
// draws alike. A missing window is a debug line.
void WindowMoveCenter(QWidget* child, QWidget* parent);

} // namespace ModuleExtends
