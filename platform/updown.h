// The stepping controls of the print window. An up-down control: a pair of arrows beside a
// box that hold a position of their own. A position set by the program runs no handler; a
// step with the arrows moves it by one within the range (no wrap) and then runs onClick.
// Both it and the scroll bars that hold a setting take the keyboard: reachable by Tab,
// and Up or Page Up, Down or Page Down (Right and Left too on a bar) make one step each,
// exactly as one click on an arrow does; so do those keys in the box that shows the value.
// Every one of them shows a ring around itself while it has the focus (Fusion draws none on
// a scroll bar or a memo, and the arrows would cover the pair's own), and assistive
// technology meets the pair as a spin button holding the value it steps, told of each step.
#pragma once

#include <QWidget>
#include <functional>

class QScrollBar;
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
    // The box that shows the value: its stepping keys step this control.
    void setBuddy(QWidget* box);
    // What one position is worth in the value assistive technology is given (the pitch in
    // millimetres for a position in hundredths); 1 unless set.
    void setValueUnit(double perPosition) { unit_ = perPosition; }
    double value() const { return position_ * unit_; }
    double minimumValue() const { return min_ * unit_; }
    double maximumValue() const { return max_ * unit_; }
    double valueUnit() const { return unit_; }

    std::function<void(int delta)> onClick;

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

protected:
    void keyPressEvent(QKeyEvent*) override;

private:
    int min_ = 0, max_ = 100, position_ = 0;
    double unit_ = 1;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

// A scroll bar that holds a setting rather than a view's position: it takes focus by Tab
// and by click, Up and Page Up raise it as Right does, and the box beside it, when given,
// passes its stepping keys on to it. Its accessible name is the setting's.
void makeSettingBar(QScrollBar* bar, QWidget* box, const QString& name);

// A box that shows a value the program computes: no typing, Tab moves on. While it has
// the focus, a change of its text is told to assistive technology as the new text.
void makeValueBox(QWidget* box, const QString& name);

// A ring drawn just outside w, on its parent, while w has the keyboard focus.
void showFocusRing(QWidget* w);

} // namespace korin
