// Program entry: the application object, the six windows, the message loop.
#include "app/application.h"
#include "app/forms.h"
#include "editor/tform1.h"

#include <QTimer>

int main(int argc, char** argv) {
    korin::KorinApplication app(argc, argv);
    korin::createForms(app.arguments().mid(1));
    korin::Form1()->show();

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
