#include "app/tform5.h"

#include "platform/updown.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace korin {

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, QRect geometry, QColor color, int pixels,
                  bool bold) {
    auto* label = new QLabel(text, parent);
    // Times New Roman is rarely installed here; Nimbus Roman has its metrics, so the texts
    // fit the boxes they were sized for.
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Nimbus Roman"),
                      QStringLiteral("Liberation Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    // A wider fallback face must not cut the text off.
    geometry.setWidth(std::max(geometry.width(), label->sizeHint().width()));
    label->setGeometry(geometry);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// The picture beside the name: a sheet with a grid of cells, the program's subject.
QPixmap gridSheet() {
    QPixmap pm(41, 41);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(6, 2, 29, 37);
    p.setPen(QColor(0, 128, 128));
    for (int x = 10; x <= 32; x += 5)
        p.drawLine(x, 6, x, 35);
    for (int y = 6; y <= 36; y += 5)
        p.drawLine(10, y, 30, y);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(12, 9, 18, 9);
    p.drawLine(15, 9, 15, 16);
    return pm;
}

} // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_QuitOnClose, false);
    // No title bar shows it, but assistive technology names the box by its caption.
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFixedSize(259, 214);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(pal);
    setAutoFillBackground(true);

    Label1 = makeLabel(this, QStringLiteral("KORIN.EXE"), {56, 24, 145, 25}, Qt::red, 23, true);
    Label2 = makeLabel(this, QStringLiteral("Version %1").arg(QStringLiteral("1.0.0")),
                       {104, 56, 132, 20}, Qt::yellow, 18, false);
    Label3 = makeLabel(this, QStringLiteral("Shift-JIS"), {96, 88, 99, 19}, Qt::white, 17, false);
    Label4 = makeLabel(this, QStringLiteral("升目印刷エディタ"), {48, 120, 162, 19}, Qt::white, 17,
                       false);
    Image1 = new QLabel(this);
    Image1->setGeometry(32, 64, 41, 41);
    Image1->setPixmap(gridSheet());

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setGeometry(88, 152, 81, 33);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);

    // The texts are reached by Tab after the button, each read as it gets the focus.
    QWidget* previous = BitBtn1;
    for (QLabel* l : {Label1, Label2, Label3, Label4}) {
        l->setFocusPolicy(Qt::TabFocus);
        showFocusRing(l);
        setTabOrder(previous, l);
        previous = l;
    }

    AboutCreate();
}

// The window is the ellipse inscribed in its rectangle; clicks outside reach whatever
// lies beneath.
void TForm5::AboutCreate() {
    setMask(QRegion(QRect(0, 0, width(), height()), QRegion::Ellipse));
}

// Hides the box; shown modally, this also ends the modal wait with the OK result.
void TForm5::BitBtn1Click() {
    done(QDialog::Accepted);
}

void TForm5::showEvent(QShowEvent* e) {
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    QDialog::showEvent(e);
    BitBtn1->setFocus();
}

} // namespace korin
