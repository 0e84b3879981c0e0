// A drawing surface whose paint goes to a handler of its window; it takes no keyboard focus.
#pragma once

#include <QWidget>

#include <functional>

class QPainter;

class ControlCanvas : public QWidget {
    Q_OBJECT
public:
    // Draws the whole canvas of the given size.
    using PaintHandler = std::function<void(QPainter& painter, const QSize& size)>;

    explicit ControlCanvas(QWidget* parent);

    void SetPaintHandler(PaintHandler handler) { pdelPaint = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaintHandler pdelPaint;
};
