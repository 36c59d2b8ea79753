// An up-down control: a pair of arrows beside a box that hold a position of their own.
// A position set by the program runs no handler; a step with the arrows moves it by one
// within the range (no wrap) and then runs onClick.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace korin {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    void setRange(int min, int max);
    int position() const { return position_; }
    // Clamped into the range; runs nothing.
    void setPosition(int p);
    // The arrows: +1 or -1, as a user step.
    void step(int delta);

    std::function<void(int delta)> onClick;

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    int min_ = 0, max_ = 100, position_ = 0;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

} // namespace korin
