/*
 * Keeps every print-side record in one static made on first use and hands out references to its
 * parts; resetting overwrites the whole with default values.
 */
#include "print/print_state.h"

namespace korin {

namespace {
struct Records {
    PrintState state;
    int requests = 0;
    int committed = 0;
    PrinterMetrics printer;
    GridMetrics grid;
};
Records& records() {
    static Records r;
    return r;
}
} // namespace

PrintState& printState() {
    return records().state;
}
int& PrintRequestCount() {
    return records().requests;
}
int& CommittedPrintYmoji() {
    return records().committed;
}
PrinterMetrics& printerMetrics() {
    return records().printer;
}
GridMetrics& gridMetrics() {
    return records().grid;
}

// References handed out earlier stay valid, because the assignment overwrites the same static
// object rather than making a new one.
void resetPrintRecords() {
    records() = Records{};
}

} // namespace korin
