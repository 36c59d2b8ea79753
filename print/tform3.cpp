#include "print/tform3.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

namespace korin {

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    // Closing by the title bar only hides it; the job hides it when it ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("印刷処理中"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    // 197 × 108 outside, less the title bar the window system adds.
    setFixedSize(197, 108 - 27);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(16, 24, 161, 25);
    Form3Create();
}

void TForm3::Form3Create() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        move(size.width() / 2, size.height() / 5);
    }
}

} // namespace korin
