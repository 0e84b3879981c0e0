// Placing a dialog over the window it was opened from.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ModuleExtends {

// Top left of a child frame of childSize over parentFrame: centred horizontally, at 3/8 of the
// height left free, never above the parent's top. Divisions truncate towards zero.
QPoint CenteredTopLeft(const QRect& parentFrame, const QSize& childSize);

// Moves child over parent (outer frames), then shows it; activate also brings it to the front.
void WindowShowCenter(QWidget* child, QWidget* parent, bool activate);

// Moves child over parent as CenteredTopLeft gives; a missing window is a debug line.
void WindowMoveCenter(QWidget* child, QWidget* parent);

} // namespace ModuleExtends
