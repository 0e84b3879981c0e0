// A drawing surface whose paint goes to a handler of its window; it takes no keyboard focus.
#include "main/ControlCanvas.h"

#include <QPainter>

ControlCanvas::ControlCanvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ControlCanvas::paintEvent(QPaintEvent*) {
    if (pdelPaint) {
        QPainter painter(this);
        pdelPaint(painter, size());
    }
}
