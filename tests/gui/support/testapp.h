// main() for a QtTest that runs under the program's own application object, so that
// exceptions reaching the event loop meet the general error handler as in the program.
#pragma once

#include "app/application.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#define KORIN_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char** argv) {                                                              \
        korin::KorinApplication app(argc, argv);                                                   \
        /* Journals and recovery files of the tests, and of programs they start, stay */           \
        /* out of the user's own state folder. */                                                  \
        QTemporaryDir stateHome;                                                                   \
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));                            \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
