// main() for a QtTest that runs under the program's own application object, so that
// exceptions reaching the event loop meet the general error handler as in the program.
#pragma once

#include "app/application.h"

#include <QTest>

#define KORIN_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char** argv) {                                                              \
        korin::KorinApplication app(argc, argv);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
