// The print job without the printer: the grid's numbers in printer pixels, and the driver
// that runs copies, pages, page numbers, fonts and progress into a sink. A Qt printer, a
// PDF writer or a recording fake is only the sink; nothing here knows which.
//
// The numbers follow one rule: each is computed in extended precision (long double) from
// its integer and 32-bit float operands and stored once as a 32-bit float; whole pixels
// are rounded to nearest, ties to even. The driver keeps the pen as 32-bit floats and
// rounds every addition to one, so that the positions are the same on every surface.
#pragma once

#include "core/print_metrics.h"
#include "core/print_walk.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korin {

// The job's grid, fixed at its start (printer pixels). Vertical printing (縦書き) turns
// it: ColumnAdvance runs down a column (CharPitch in MmPerPixelY), LineAdvance across
// (LinePitch in MmPerPixelX), StartY is the top of every column and StartX the left of a
// full-width character centred in the first column, the one at the text area's right
// edge; each further line stands LineAdvance to the left. StartY then also centres the
// character down its square (half of two columns' advance less the character).
struct JobArithmetic {
    float StartX = 0;
    float StartY = 0;
    float ColumnAdvance = 0; // per half-width column
    float LineAdvance = 0;
    int32_t SampleWidth = 0; // the measured full-width character, rounded
    float ExtScale = 1;      // ExtFontSize / PrintFontSize
};

// Margins in whole millimetres, pitches in hundredths of a millimetre, font sizes in
// points. Throws PrintError: kMsgPrintFontSize for a PrintFontSize below 1 (it divides
// ExtScale), kMsgOutOfRange for a value no 32-bit pixel can hold.
JobArithmetic computeJobArithmetic(const PrinterMetrics& printer, const GridMetrics& grid,
                                   int32_t marginLeft, int32_t marginTop, int16_t charPitch,
                                   int16_t linePitch, int32_t printFontSize, int32_t extFontSize,
                                   bool vertical = false, int32_t marginRight = 0);

// The text drawn as page n's number on paper ("- 1 -", "( 1 )", "  1  "); empty for None.
std::string pageNumberText(PageNumbers style, int32_t n);

// Everything the job reads, copied from the print window's settings and the printer.
struct PrintJobSettings {
    PrinterMetrics printer;
    GridMetrics grid;
    int16_t CharPitch = 0; // hundredths of a millimetre
    int16_t LinePitch = 0;
    int32_t MarginLeft = 0; // millimetres
    int32_t MarginTop = 0;
    int32_t PrintFontSize = 0; // points
    int32_t ExtFontSize = 0;
    int32_t PrintYmoji = 0; // lines per page
    int32_t TotalLines = 0;
    int32_t Copies = 1;
    PageNumbers pageNumbers = PageNumbers::None;
    bool ControlCodeEnabled = false;
    std::string ControlCode; // CP932 bytes
    // Manuscript-paper boxes under the text on every page: one per pair of half-width
    // columns of this many (the last one a single column when it is odd); 0 draws none.
    int32_t GridColumns = 0;
    uint32_t GridRgb = 0xC0C0C0;
    // 縦書き: every line a column, right to left (JobArithmetic); MarginRight places the
    // first column. The sink is told separately to draw vertical forms.
    bool Vertical = false;
    int32_t MarginRight = 0;
};

// The boxes of manuscript paper, on the cells the walk puts characters in: box k spans
// x[k] to x[k + 1], a line's boxes start at its y and are as tall as the measured
// full-width character (no taller than the line pitch), so rows of boxes keep the gap
// between the lines that the page has.
// Vertical printing turns them into squares: `vertical` set, x holds the left of each
// column's squares (right to left), y the square edges down the column (one more than the
// squares), and width how wide each square is (as tall as two columns' advance, no wider
// than the line pitch), centred in its column like the characters.
struct GridBoxes {
    std::vector<int32_t> x; // box edges, left to right: one more than the boxes
    std::vector<int32_t> y; // top of each line's boxes, down the page
    int32_t height = 0;
    uint32_t rgb = 0;
    bool vertical = false;
    int32_t width = 0;
};

// The boxes of a job's page, at the pixels the job rounds its pen to: the pen moves by two
// columns' advance per box, by the line advance per line, as 32-bit floats.
GridBoxes gridBoxes(const JobArithmetic& a, const PrintJobSettings& s);

// The boxes as the rectangles every surface outlines (left, top, width, height), line by
// line; and the width of their lines, a tenth of a millimetre: light enough to write over,
// visible on any printer.
struct GridRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const GridRect&) const = default;
};
std::vector<GridRect> gridRects(const GridBoxes& boxes);
inline constexpr double kGridLineMm = 0.1;

// The printer side of a job. The driver calls, in order: setFont(Print), progress(0),
// beginDoc, then pages (newPage between them, textOut for page numbers, setFont and
// drawCells for the text), progress whenever the percentage changes, and endDoc. An
// exception thrown by any call after beginDoc makes the driver call abortDoc and rethrow.
class PrintSink : public GridSurface {
public:
    virtual void beginDoc() = 0;
    virtual void endDoc() = 0;
    // Drops the document begun (no file left, no job queued). Must not throw.
    virtual void abortDoc() noexcept = 0;
    virtual void progress(int32_t percent) = 0;
    // Outlines the boxes of a fresh page before anything else is drawn on it. A sink that
    // cannot draw lines ignores them.
    virtual void drawGridBoxes(const GridBoxes& boxes) { (void)boxes; }
};

// Runs the job: Copies copies of TotalLines lines, each copy from a fresh sheet with the
// extended mode off, a page break after every PrintYmoji-th line of a copy (so a text
// that fills its last page ends with a page that carries only its number), page numbers
// at x = PhysicalWidthPx div 2 − SampleWidth, y = PageHeightPx − 140 in the current
// font (higher where the number's cell, KanjiHeightPx scaled to that font, would reach
// past the printable area's bottom), each page's grid boxes (when GridColumns is set)
// under everything else. Throws PrintError before anything reaches the sink for settings
// it cannot lay out (a PrintFontSize or PrintYmoji below 1); an error from the sink or
// the line source aborts the document and propagates.
void runPrintJob(const PrintJobSettings& settings, const LineSource& lines, PrintSink& sink);

} // namespace korin
