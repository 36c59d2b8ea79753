// Program entry: the application object, the six windows, the message loop.
#include "app/application.h"
#include "app/forms.h"
#include "editor/recovery.h"
#include "editor/tform1.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    korin::KorinApplication app(argc, argv);

    // Test hook: KORIN_TEST_EXIT_MS=<ms> runs the exit command after that delay, so the
    // end-to-end test can close the real program the way a user would, without a display.
    // It is armed before the windows are made: opening the file named on the command line
    // can already show a message box, and the timer then runs inside that box's own loop.
    // A box still open when it fires is closed as its close button would close it; the exit
    // command waits for start-up to finish.
    bool started = false;
    QTimer exitTimer;
    bool haveDelay = false;
    const int exitMs = qEnvironmentVariableIntValue("KORIN_TEST_EXIT_MS", &haveDelay);
    if (haveDelay) {
        exitTimer.setInterval(exitMs);
        QObject::connect(&exitTimer, &QTimer::timeout, &exitTimer, [&exitTimer, &started] {
            exitTimer.setInterval(20);
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
                return;
            }
            if (!started)
                return;
            exitTimer.stop();
            korin::Form1()->Exit1Click();
        });
        exitTimer.start();
    }

    // Test hook: KORIN_TEST_TYPE=<text> types that text at the caret as soon as events run
    // (inside a box the start-up shows, too), so that the crash-recovery test has unsaved
    // text in a real editor process to kill.
    if (qEnvironmentVariableIsSet("KORIN_TEST_TYPE"))
        QTimer::singleShot(0, [] {
            if (korin::TForm1* f = korin::Form1())
                f->RichEdit1->insertText(qEnvironmentVariable("KORIN_TEST_TYPE"));
        });

    // An editor started by another to restore one unsaved text takes that text and asks
    // nothing else; the editors it starts in turn do not inherit the request.
    const QString restoreCopy = qEnvironmentVariable(korin::DocumentRecovery::kRestoreVariable);
    qunsetenv(korin::DocumentRecovery::kRestoreVariable);

    korin::createForms(app.arguments().mid(1));
    korin::Form1()->show();
    // What a crash left behind is offered once the window is there to ask from; start-up
    // ends with that question.
    QTimer::singleShot(0, korin::Form1(), [&started, restoreCopy] {
        if (restoreCopy.isEmpty())
            korin::Form1()->OfferRecovery();
        else
            korin::Form1()->RestoreLeftover(restoreCopy);
        started = true;
    });

    const int rc = app.exec();
    korin::destroyForms();
    return rc;
}
