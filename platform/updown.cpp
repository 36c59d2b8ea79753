#include "platform/updown.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korin {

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

} // namespace korin
