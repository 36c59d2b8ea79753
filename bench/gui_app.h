// The one application object of the benchmark process, offscreen; created on first use and
// never destroyed (tearing it down among the static destructors at exit crashes).
#pragma once

#include "app/application.h"

namespace korin::bench {

inline QApplication& guiApp() {
    static int argc = 1;
    static char name[] = "korin_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new KorinApplication(argc, argv);
    return *app;
}

} // namespace korin::bench
