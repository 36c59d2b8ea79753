#include "print/tform3.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

namespace korin {

namespace {
// The window's size with its frame and title bar.
constexpr int kOuterWidth = 197, kOuterHeight = 108;
} // namespace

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
    // Until the window system tells the frame's size, the window is all client area.
    setFixedSize(kOuterWidth, kOuterHeight);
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

// The frame is the window manager's and known only once the window is on screen (none
// at all without a window manager); the client area takes what the frame leaves.
void TForm3::fitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client(kOuterWidth - frame.width(), kOuterHeight - frame.height());
    if (client != size() && client.width() > 0 && client.height() > 0)
        setFixedSize(client);
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOuterSize();
}

void TForm3::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager moves the window when it puts the frame around it.
    fitOuterSize();
}

void TForm3::drawNow() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    sinceDrawn_.start();
}

void TForm3::startJob() {
    ProgressBar1->setValue(0);
    show();
    drawNow();
}

void TForm3::advance(int percent) {
    ProgressBar1->setValue(percent);
    if (!sinceDrawn_.isValid() || sinceDrawn_.elapsed() >= kDrawEveryMs)
        drawNow();
}

} // namespace korin
