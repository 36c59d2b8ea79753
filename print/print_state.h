// The print window's working records, one each for the run: PrintState, the hand-off
// counters, and the printer and grid numbers everything on the print side reads. The
// editor window writes the counters and two fields at start-up; the print window the rest.
#pragma once

#include "core/print_metrics.h"
#include "platform/printer.h"

#include <QColor>
#include <QString>
#include <cstdint>

namespace korin {

enum class PageNumbering { None, Dashes, Parentheses, Plain };

struct PrintState {
    FontStyle PrintFontStyle;
    QString PreviewFontName;
    int PreviewFontSize = 0;
    QString ExtFontName;
    int ExtFontSize = 0;
    FontStyle ExtFontStyle;
    QColor ExtFontColor = Qt::black;
    PageNumbering PageNumberStyle = PageNumbering::None;
    int EffectiveBottomMargin = 0; // mm: the bottom margin, plus 7 with page numbers
    int TotalLines = 0;
    int Copies = 0;
    bool ControlCodeEnabled = false;
    QString ControlCode;
    bool PageConfirmed = false;
    bool LayoutCancelled = false;
};

PrintState& printState();
// Every print command adds one and writes it into the print window's trigger field.
int& PrintRequestCount();
// The lines per page the next print command starts from; only Back commits a new one.
int& CommittedPrintYmoji();
PrinterMetrics& printerMetrics();
GridMetrics& gridMetrics();

// All of the above as at program start (tests).
void resetPrintRecords();

} // namespace korin
