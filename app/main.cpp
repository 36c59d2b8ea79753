// Program entry: the application object, the six windows, the message loop.
#include "app/application.h"
#include "app/forms.h"
#include "editor/tform1.h"

#include <QTimer>

int main(int argc, char** argv) {
    korin::KorinApplication app(argc, argv);
    // Test hook: KORIN_TEST_TYPE=<text> types that text at the caret as soon as events run
    // (inside a box the start-up shows, too), so that the crash-recovery test has unsaved
    // text in a real editor process to kill.
    if (qEnvironmentVariableIsSet("KORIN_TEST_TYPE"))
        QTimer::singleShot(0, [] {
            if (korin::TForm1* f = korin::Form1())
                f->RichEdit1->insertText(qEnvironmentVariable("KORIN_TEST_TYPE"));
        });
    korin::createForms(app.arguments().mid(1));
    korin::Form1()->show();
    // What a crash left behind is offered once the window is there to ask from.
    QTimer::singleShot(0, korin::Form1(), [] { korin::Form1()->OfferRecovery(); });

    // Test hook: KORIN_TEST_EXIT_MS=<ms> runs the exit command after that delay, so the
    // end-to-end test can close the real program the way a user would, without a display.
    bool haveDelay = false;
    const int exitMs = qEnvironmentVariableIntValue("KORIN_TEST_EXIT_MS", &haveDelay);
    if (haveDelay)
        QTimer::singleShot(exitMs, korin::Form1(), [] { korin::Form1()->Exit1Click(); });

    const int rc = app.exec();
    korin::destroyForms();
    return rc;
}
