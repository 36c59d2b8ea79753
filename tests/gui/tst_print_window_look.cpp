// The print window as the eye meets it, checked on its pixels (the window grabbed as the
// screen would show it): the selected radio button's dot, the up-down arrows, every control
// in view, and a mark of the keyboard focus at every Tab stop.
#include "support/printfixture.h"
#include "support/testapp.h"

#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

using namespace korin;
using namespace korin::test;

namespace {

int luma(QRgb c) {
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Pixels of the same size images whose brightness differs by more than `by`.
int differing(const QImage& a, const QImage& b, int by) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (std::abs(luma(a.pixel(x, y)) - luma(b.pixel(x, y))) > by)
                ++n;
    return n;
}

QImage shot(QWidget* w, const QRect& r = {}) {
    return w->grab(r.isNull() ? w->rect() : r).toImage().convertToFormat(QImage::Format_RGB32);
}

// The indicator of a radio button, as the style places it.
QImage indicatorOf(QRadioButton* r) {
    QStyleOptionButton o;
    o.initFrom(r);
    return shot(r, r->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &o, r));
}

// The Tab-focusable controls of a window in the order Tab visits them.
QList<QWidget*> tabChain(QWidget* window) {
    QList<QWidget*> out;
    QWidget* w = window;
    while ((w = w->nextInFocusChain()) != window)
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            out.append(w);
    return out;
}

} // namespace

class TestPrintWindowLook : public QObject {
    Q_OBJECT

private slots:
    // The dot of the selected button stands out of its circle in both groups, whatever
    // colour the group's captions take (white while なし is selected, yellow or aqua else).
    void theSelectedRadioButtonShowsItsDot() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        const struct {
            QRadioButton *watched, *other;
        } groups[] = {{f.RadioButton1, f.RadioButton2},
                      {f.RadioButton10, f.RadioButton11},
                      {f.RadioButton2, f.RadioButton3},
                      {f.RadioButton11, f.RadioButton10}};
        for (const auto& g : groups) {
            g.watched->setChecked(true);
            const QImage on = indicatorOf(g.watched);
            g.other->setChecked(true);
            const QImage off = indicatorOf(g.watched);
            QVERIFY2(differing(on, off, 80) >= 8, qPrintable(g.watched->text()));
        }
    }

    // The arrows of the pitch fine-adjust stand out of their buttons.
    void theUpDownArrowsAreDark() {
        PrintFixture fx;
        TForm2& f = fx.print();
        f.show();
        for (UpDown* u : {f.UpDown1, f.UpDown2})
            for (QToolButton* b : {u->upButton(), u->downButton()}) {
                // Inside the button's border, which the style draws dark of its own.
                const QImage img = shot(b, b->rect().adjusted(2, 2, -2, -2));
                int dark = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        dark += luma(img.pixel(x, y)) < 128;
                QVERIFY2(dark >= 4, qPrintable(u->accessibleName()));
            }
    }

    // Every control stands wholly inside the group that holds it and inside the window, on
    // A4 and on B5, upright and turned: one cut at an edge hides its caption or its frame.
    void everyControlIsWhollyInView() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        for (QRadioButton* paper : {f.RadioButton5, f.RadioButton6})
            for (QRadioButton* turn : {f.RadioButton7, f.RadioButton8}) {
                paper->click();
                turn->click();
                QStringList cut;
                for (QWidget* w : f.findChildren<QWidget*>()) {
                    if (!w->isVisibleTo(&f) || w->isWindow() || !w->parentWidget())
                        continue;
                    const QRect in = QRect(w->mapTo(&f, QPoint(0, 0)), w->size());
                    const QWidget* parent = w->parentWidget();
                    const QRect room = QRect(parent->mapTo(&f, QPoint(0, 0)), parent->size());
                    if (!f.rect().contains(in) || !room.contains(in))
                        cut << (w->accessibleName().isEmpty()
                                    ? QLatin1String(w->metaObject()->className())
                                    : w->accessibleName());
                }
                QVERIFY2(cut.isEmpty(),
                         qPrintable(paper->text() + turn->text() + QLatin1String(": ") +
                                    cut.join(QStringLiteral(", "))));
            }
    }

    // Every Tab stop looks different with the focus than without it, around itself, by as
    // much as a ring cut short by the edge of its group (a button's own frame changes 186).
    void everyTabStopShowsTheFocus() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        QApplication::setActiveWindow(&f);
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QList<QWidget*> chain = tabChain(&f);
        QVERIFY(chain.size() >= 40);
        QStringList unseen;
        for (QWidget* w : chain) {
            const QRect around =
                QRect(w->mapTo(&f, QPoint(0, 0)), w->size()).adjusted(-4, -4, 4, 4);
            f.setFocus();
            const QImage without = shot(&f, around);
            w->setFocus(Qt::TabFocusReason);
            // As after Tab: styles draw a button's focus only once the keyboard moved it.
            f.setAttribute(Qt::WA_KeyboardFocusChange);
            QVERIFY(w->hasFocus());
            const QImage with = shot(&f, around);
            const int changed = differing(without, with, 40);
            if (changed < 50) // a ring clipped by its group still changes 70 or more
                unseen << QStringLiteral("%1 %2 (%3)")
                              .arg(QLatin1String(w->metaObject()->className()),
                                   w->accessibleName().isEmpty() ? w->toolTip()
                                                                 : w->accessibleName())
                              .arg(changed);
        }
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral(", "))));
    }
};

KORIN_TEST_MAIN(TestPrintWindowLook)
#include "tst_print_window_look.moc"
