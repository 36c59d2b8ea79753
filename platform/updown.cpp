#include "platform/updown.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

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

// The ring's colour and its width; it stands kRingGap pixels off the control so that the
// control's own border stays as it is. Amber reads on the print window's navy, on the
// teal of the About box and on every box colour, which all lie inside the ring.
const QColor kRingColour(255, 200, 0);
constexpr int kRingWidth = 2;
constexpr int kRingGap = 1;

// Drawn on the control's parent, above its siblings, around the control while it has the
// focus; it takes no input and no focus. A QFocusFrame, which is what assistive
// technology leaves out of a window's contents.
class FocusRing : public QFocusFrame {
public:
    explicit FocusRing(QWidget* target) : QFocusFrame(target->parentWidget()), target_(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(kRingColour, kRingWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const qreal half = kRingWidth / 2.0;
        p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }

private:
    void follow() {
        if (!target_)
            return;
        const bool on = target_->hasFocus() && target_->isVisible();
        if (on) {
            const int out = kRingWidth + kRingGap;
            setGeometry(target_->geometry().adjusted(-out, -out, out, out));
            raise();
        }
        setVisible(on);
    }

    QPointer<QWidget> target_;
};

// The pair as a spin button: the value it steps, in the unit its window gives it.
class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UpDownAccessible(UpDown* w) : QAccessibleWidget(w, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        // The hint repeats the name: said twice, it would only delay the value.
        if (t == QAccessible::Description &&
            QAccessibleWidget::text(t) == QAccessibleWidget::text(QAccessible::Name))
            return {};
        if (t == QAccessible::Value)
            return QString::number(upDown()->value(), 'f', decimals());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return upDown()->value(); }
    void setCurrentValue(const QVariant& v) override {
        // Reached one step at a time, so that each runs the window's handler as a click.
        UpDown* u = upDown();
        const int target = static_cast<int>(std::lround(v.toDouble() / u->valueUnit()));
        for (int guard = 0; u->position() != target && guard < 100000; ++guard) {
            const int before = u->position();
            u->step(target > before ? 1 : -1);
            if (u->position() == before)
                break;
        }
    }
    QVariant maximumValue() const override { return upDown()->maximumValue(); }
    QVariant minimumValue() const override { return upDown()->minimumValue(); }
    QVariant minimumStepSize() const override { return upDown()->valueUnit(); }

private:
    UpDown* upDown() const { return static_cast<UpDown*>(widget()); }
    int decimals() const {
        int d = 0;
        for (double u = upDown()->valueUnit(); d < 6 && std::abs(u - std::round(u)) > 1e-9; u *= 10)
            ++d;
        return d;
    }
};

QAccessibleInterface* upDownFactory(const QString&, QObject* object) {
    if (auto* u = qobject_cast<UpDown*>(object))
        return new UpDownAccessible(u);
    return nullptr;
}

} // namespace

void showFocusRing(QWidget* w) {
    if (w->parentWidget())
        new FocusRing(w);
}

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    static const bool registered = [] {
        QAccessible::installFactory(upDownFactory);
        return true;
    }();
    (void)registered;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto arrow = [this, layout](Qt::ArrowType type, int delta) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The arrows take the text colour, which a window may have made as light as the
        // button itself.
        QPalette pal = b->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::ButtonText, Qt::black);
        b->setPalette(pal);
        connect(b, &QToolButton::clicked, this, [this, delta] { step(delta); });
        layout->addWidget(b);
        return b;
    };
    up_ = arrow(Qt::UpArrow, 1);
    down_ = arrow(Qt::DownArrow, -1);
    up_->setAccessibleName(QStringLiteral("増やす"));
    down_->setAccessibleName(QStringLiteral("減らす"));
    setFixedWidth(16);
    setFocusPolicy(Qt::StrongFocus);
    showFocusRing(this);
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
    try {
        if (onClick)
            onClick(delta);
    } catch (...) {
        // A failed step comes to rest: the arrow held down would repeat it (its release
        // goes to the error box), and the position goes back to before it.
        position_ = before;
        up_->setDown(false);
        down_->setDown(false);
        throw;
    }
    // Told after the handler, so that the box beside shows the value a reader hears.
    if (position_ != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent told(this, value());
        QAccessible::updateAccessibility(&told);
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

void makeSettingBar(QScrollBar* bar, QWidget* box, const QString& name) {
    bar->setFocusPolicy(Qt::StrongFocus);
    // Up and Page Up raise the value, as they do on the up-down controls beside.
    bar->setInvertedControls(false);
    bar->setAccessibleName(name);
    showFocusRing(bar);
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
    showFocusRing(box);
}

} // namespace korin
