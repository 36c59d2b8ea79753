#include "platform/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korin {

namespace {

// +1, -1, or 0 for a key that is no step.
int stepOfKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        return 1;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        return -1;
    default:
        return 0;
    }
}

// Passes the stepping keys of a box on to the control that holds its value.
class StepKeys : public QObject {
public:
    StepKeys(QObject* parent, std::function<bool(int key)> step)
        : QObject(parent), step_(std::move(step)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == QEvent::KeyPress && step_(static_cast<QKeyEvent*>(e)->key());
    }

private:
    std::function<bool(int key)> step_;
};

} // namespace

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto arrow = [this, layout](Qt::ArrowType type, int delta) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(b, &QToolButton::clicked, this, [this, delta] { step(delta); });
        layout->addWidget(b);
        return b;
    };
    up_ = arrow(Qt::UpArrow, 1);
    down_ = arrow(Qt::DownArrow, -1);
    setFixedWidth(16);
    setFocusPolicy(Qt::StrongFocus);
}

void UpDown::setRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void UpDown::setPosition(int p) {
    position_ = std::clamp(p, min_, max_);
}

void UpDown::step(int delta) {
    const int before = position_;
    position_ = std::clamp(position_ + delta, min_, max_);
    if (!onClick)
        return;
    try {
        onClick(delta);
    } catch (...) {
        // A failed step comes to rest: the arrow held down would repeat it (its release
        // goes to the error box), and the position goes back to before it.
        position_ = before;
        up_->setDown(false);
        down_->setDown(false);
        throw;
    }
}

void UpDown::setBuddy(QWidget* box) {
    box->installEventFilter(new StepKeys(box, [this](int key) {
        const int d = stepOfKey(key);
        if (d != 0)
            step(d);
        return d != 0;
    }));
}

void UpDown::keyPressEvent(QKeyEvent* e) {
    if (const int d = stepOfKey(e->key()); d != 0) {
        step(d);
        return;
    }
    QWidget::keyPressEvent(e);
}

void UpDown::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (!hasFocus())
        return;
    // The arrows take no focus of their own; the pair shows it around both.
    QStylePainter p(this);
    QStyleOptionFocusRect o;
    o.initFrom(this);
    p.drawPrimitive(QStyle::PE_FrameFocusRect, o);
}

void makeSettingBar(QScrollBar* bar, QWidget* box, const QString& name) {
    bar->setFocusPolicy(Qt::StrongFocus);
    // Up and Page Up raise the value, as they do on the up-down controls beside.
    bar->setInvertedControls(false);
    bar->setAccessibleName(name);
    if (!box)
        return;
    box->installEventFilter(new StepKeys(box, [bar](int key) {
        const int d = stepOfKey(key);
        if (d != 0)
            bar->triggerAction(d > 0 ? QAbstractSlider::SliderSingleStepAdd
                                     : QAbstractSlider::SliderSingleStepSub);
        return d != 0;
    }));
}

void makeValueBox(QWidget* box, const QString& name) {
    if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setReadOnly(true);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(box)) {
        memo->setReadOnly(true);
        memo->setTabChangesFocus(true);
    }
    box->setFocusPolicy(Qt::StrongFocus);
    box->setAccessibleName(name);
}

} // namespace korin
