/*
 * Works out where the editor window's ruler, edit control and window stand and how big they are,
 * from a measured ruler string, a line height, a column count and a row count; layoutEditGrid
 * composes the small helpers, so a change to one of them moves the whole layout. The gutter
 * functions place the line numbers row by row from the number of the top row, and the two entry
 * functions decide which typed column and row counts are taken.
 */
#include "core/grid_geometry.h"

#include <algorithm>

namespace korin {

int gridHeightForRows(int rows, int lineHeightPx) {
    return rows * lineHeightPx + 4;
}

bool rowsFitLayout(int rows, int lineHeightPx, int rulerHeight) {
    // The sums are made in 64 bits so that a huge count is caught rather than wrapped: 60,000,000
    // rows of 40 px make a grid of 2,400,000,004, past INT32_MAX, so the answer is false.
    const int64_t grid = int64_t{rows} * lineHeightPx + 4;
    const int64_t window = int64_t{rulerHeight} + grid + kWindowExtraHeightPx;
    return rows >= 0 && grid <= INT32_MAX && window <= INT32_MAX;
}

int gridTopForRuler(int rulerHeight) {
    return rulerHeight + kRulerTopPx;
}

int windowHeightFor(int rulerHeight, int gridHeight) {
    return rulerHeight + gridHeight + kWindowExtraHeightPx;
}

int windowWidthFor(int rulerWidthPx, int controlBarWidth) {
    const int width = rulerWidthPx + kWindowExtraWidthPx;
    // The tool strip wins when wider: a ruler of 600 px gives 694, but a bar of 800 gives 816.
    return controlBarWidth + 16 > width ? controlBarWidth + 16 : width;
}

int rowsInGrid(int gridHeight, int lineHeightPx) {
    return lineHeightPx > 0 ? gridHeight / lineHeightPx : 0;
}

int gridHeightForWindow(int windowHeight, int rulerHeight) {
    return std::max(0, windowHeight - rulerHeight - kWindowExtraHeightPx);
}

EditGridLayout layoutEditGrid(int rulerWidthPx, int lineHeightPx, int columns, int rows,
                              int controlBarWidth) {
    EditGridLayout l;
    l.gridHeight = gridHeightForRows(rows, lineHeightPx);
    l.rulerWidth = rulerWidthPx + 18;
    l.rulerHeight = lineHeightPx + 4;
    l.rulerTop = kRulerTopPx;
    l.gridTop = gridTopForRuler(l.rulerHeight);
    l.gridLeft = kGridLeftPx;
    l.gridWidth = rulerWidthPx + 28;
    l.windowWidth = windowWidthFor(rulerWidthPx, controlBarWidth);
    // With 1000 rows of 40 px the grid is 40004 and the window would be 44 + 40004 + 130, so it
    // stops at 32767 and the control gets 32767 − 44 − 130 = 32593.
    l.windowHeight = std::min(windowHeightFor(l.rulerHeight, l.gridHeight), kMaxWindowHeightPx);
    l.gridControlHeight =
        std::min(l.gridHeight, gridHeightForWindow(l.windowHeight, l.rulerHeight));
    // A truncated mean width of a column; 0 when there are no columns.
    l.charWidthPx = columns > 0 ? rulerWidthPx / columns : 0;
    l.visibleRows = rowsInGrid(l.gridHeight, lineHeightPx);
    return l;
}

int gutterRowOf(int y, int lineHeightPx) {
    return lineHeightPx > 0 ? y / lineHeightPx : 0;
}

int64_t gutterTopNumber(int64_t caretLine, int row) {
    return std::max<int64_t>(1, caretLine - row + 1);
}

int gutterNumberX(int64_t number, int charWidthPx) {
    int digits = 1;
    // The count stops at four digits: 1234 with 10 px columns stands at x 6; five-digit numbers
    // are hidden anyway.
    for (int64_t n = number; n >= 10 && digits < 4; n /= 10)
        ++digits;
    return 36 - (digits - 1) * charWidthPx;
}

bool gutterNumberShown(int64_t number) {
    return number < 10000;
}

std::vector<GutterRow> gutterRows(int64_t topNumber, int visibleRows, int gridTopPx,
                                  int lineHeightPx, int charWidthPx) {
    std::vector<GutterRow> rows;
    rows.reserve(static_cast<size_t>(std::max(0, visibleRows)));
    int y = gridTopPx + lineHeightPx / 4;
    int64_t n = topNumber;
    for (int i = 0; i < visibleRows; ++i, ++n, y += lineHeightPx)
        rows.push_back({n, gutterNumberX(n, charWidthPx), y, gutterNumberShown(n)});
    return rows;
}

GutterRect gutterWipeRect(int gridTopPx, int gridHeightPx) {
    return {0, gridTopPx - 2, kGutterWidthPx, gridTopPx + gridHeightPx + 50};
}

int gutterFontSize(int editFontSize) {
    // Below 10 a size loses one point (9 gives 8, 1 stays 1); 10 to 13 lose two, so 9 and 10 both
    // give 8.
    if (editFontSize < 10)
        return std::max(editFontSize, 2) - 1; // a font is at least one point
    if (editFontSize <= 13)
        return editFontSize - 2;
    return 12;
}

std::optional<int> editColumnsFromEntry(int entry) {
    // Above 150 the count is cut to 150.
    if (entry <= kMinEditColumns)
        return std::nullopt;
    return std::min(entry, kMaxEditColumns);
}

std::optional<int> editRowsFromEntry(int entry) {
    if (entry > 10)
        return entry;
    return std::nullopt;
}

} // namespace korin
