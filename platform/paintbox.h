// A paint box that keeps what was drawn on it: drawing goes into an image the size of the
// box, which the box shows on every repaint, so a page drawn once survives the window
// being covered. The canvas keeps a pen, a brush and a font between calls, as the drawing
// code expects.
#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

namespace korin {

class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent = nullptr);

    QColor penColor = Qt::black;
    QColor brushColor = Qt::white;
    QFont font;
    QColor fontColor = Qt::black;

    // Resizes the box and its image (the image keeps what fits).
    void setBoxSize(int width, int height);
    // Outline in the pen colour, one pixel wide, interior in the brush colour; the right
    // and bottom coordinates are exclusive.
    void rectangle(int x1, int y1, int x2, int y2);
    // Outlines only, in the pen colour, one pixel wide: each rectangle's lines run along its
    // left and top and one pixel past its right and bottom edges (x + width, y + height),
    // so boxes that touch share a line, as on paper.
    void frames(const QList<QRect>& rects);
    // Text with its top-left at (x, y), in the font and font colour, on the brush colour.
    void textOut(int x, int y, const QString& text);

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
};

} // namespace korin
