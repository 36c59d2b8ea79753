// The anchor the editor's start is measured against: a stock Qt 6 main window holding a
// plain text edit, shown and quit as the benchmark starts and quits korin (its test-exit
// hook at 0 ms: quit from the event loop once the window is up).
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QPlainTextEdit(&window));
    window.show();
    QTimer::singleShot(0, &window, &QMainWindow::close);
    return app.exec();
}
