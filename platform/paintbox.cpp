/*
 * Drawing calls paint into a backing image the size of the box and ask for a repaint, and
 * paintEvent copies that image onto the widget.
 */
#include "platform/paintbox.h"

#include <QFontMetrics>
#include <QPainter>

namespace korin {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::setBoxSize(int width, int height) {
    // Sizes below 1 become 1, so the image is never null.
    width = std::max(1, width);
    height = std::max(1, height);
    // A new image in the window colour takes the old one at its top-left, so growing keeps the
    // drawing and shrinking crops it.
    if (image_.size() != QSize(width, height)) {
        QImage next(width, height, QImage::Format_RGB32);
        next.fill(palette().color(QPalette::Window));
        QPainter p(&next);
        p.drawImage(0, 0, image_);
        image_ = std::move(next);
    }
    resize(width, height);
    update();
}

void PaintBox::rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter p(&image_);
    p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), brushColor);
    p.setPen(QPen(penColor, 0));
    // A one-pixel pen covers one pixel past the rectangle's width, hence the -1: x1 0 and x2 10
    // put the outline on pixels 0 and 9.
    p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    update();
}

void PaintBox::frames(const QList<QRect>& rects) {
    QPainter p(&image_);
    p.setPen(QPen(penColor, 0));
    p.setBrush(Qt::NoBrush);
    for (const QRect& r : rects)
        p.drawRect(QRectF(r.x(), r.y(), r.width(), r.height()));
    update();
}

void PaintBox::textOut(int x, int y, const QString& text) {
    QPainter p(&image_);
    p.setFont(font);
    const QFontMetrics fm(font);
    p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), brushColor);
    p.setPen(fontColor);
    // drawText takes the baseline, hence y plus the ascent.
    p.drawText(QPoint(x, y + fm.ascent()), text);
    update();
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill covers any part of the widget the image does not reach.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.drawImage(0, 0, image_);
}

} // namespace korin
