// The editor window's grid arithmetic: where the ruler, the edit control and the window go
// for a column count, a row count and a measured font, the row count a window height
// holds, the line-number gutter's rows, and what the column and row boxes accept. Pixels
// are screen pixels; every division truncates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace korin {

inline constexpr int kMinEditColumns = 10;
inline constexpr int kMaxEditColumns = 150;

// The ruler stands at y 40 in the client area; the grid starts right under it.
inline constexpr int kRulerTopPx = 40;
// Window height beyond ruler and grid: caption, menu, tool strip, status bar, borders.
inline constexpr int kWindowExtraHeightPx = 130;
// Window width beyond the ruler string: gutter, the control's borders and scroll bar.
inline constexpr int kWindowExtraWidthPx = 94;
inline constexpr int kGridLeftPx = 50;
inline constexpr int kGutterWidthPx = 50;
// The tallest window the window system can show.
inline constexpr int kMaxWindowHeightPx = 32767;

// The ruler's left edge is not here: it is wherever the ruler's first digit stands over
// the grid's column 0, which depends on the ruler control's own text margin.
struct EditGridLayout {
    int rulerTop = 0, rulerWidth = 0, rulerHeight = 0;
    int gridLeft = 0, gridTop = 0, gridWidth = 0, gridHeight = 0;
    // The window stops at the tallest one the window system can show, and the edit
    // control at what that window holds; gridHeight keeps the rows' own height.
    int windowWidth = 0, windowHeight = 0, gridControlHeight = 0;
    int charWidthPx = 0;
    int visibleRows = 0;
};

// The grid height that holds rows rows, with the control's 4 px of borders.
int gridHeightForRows(int rows, int lineHeightPx);
// The top of the grid under a ruler that reports rulerHeight.
int gridTopForRuler(int rulerHeight);
// The window height that holds the ruler and the grid.
int windowHeightFor(int rulerHeight, int gridHeight);
// The window width for a ruler string; never narrower than the tool strip needs.
int windowWidthFor(int rulerWidthPx, int controlBarWidth);
// Rows of lineHeightPx that fit in gridHeight (0 for a non-positive line height).
int rowsInGrid(int gridHeight, int lineHeightPx);
// Whether rows rows of lineHeightPx, with a ruler of rulerHeight, make a grid and a window
// whose heights are 32-bit numbers (no negative row count either).
bool rowsFitLayout(int rows, int lineHeightPx, int rulerHeight);
// The inverse of windowHeightFor: the grid height a window of windowHeight leaves; never
// negative, as a control cannot be made lower than 0.
int gridHeightForWindow(int windowHeight, int rulerHeight);

// Every number of a layout of columns × rows cells measured from a ruler string of columns
// "0"s (rulerWidthPx wide, lineHeightPx high), assuming the ruler reports the height it
// is given.
EditGridLayout layoutEditGrid(int rulerWidthPx, int lineHeightPx, int columns, int rows,
                              int controlBarWidth);

// ---- the line-number gutter ----------------------------------------------------------------

// The gutter's row that a y in the edit control's client pixels falls in.
int gutterRowOf(int y, int lineHeightPx);
// The number shown in the top row: the caret's 0-based line less the row it is on, + 1,
// never below 1.
int64_t gutterTopNumber(int64_t caretLine, int row);
// Right-aligns numbers of up to four digits on a column grid ending at x 36 + one column.
int gutterNumberX(int64_t number, int charWidthPx);
// Numbers of five digits do not fit the gutter and are left out.
bool gutterNumberShown(int64_t number);

struct GutterRow {
    int64_t number = 0;
    int x = 0;
    int y = 0;
    bool shown = false;
};
// One entry per visible row, top to bottom; y is the top of the number's text box.
std::vector<GutterRow> gutterRows(int64_t topNumber, int visibleRows, int gridTopPx,
                                  int lineHeightPx, int charWidthPx);

struct GutterRect {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};
// The band wiped before the numbers are drawn.
GutterRect gutterWipeRect(int gridTopPx, int gridHeightPx);

// The gutter's point size for an editor font size: a little smaller than the editor's,
// at least 1 and at most 12.
int gutterFontSize(int editFontSize);

// ---- the column and row boxes --------------------------------------------------------------

// The column count an entry gives, or nullopt when it is ignored (10 and less: the
// smallest count is reached with the scroll bar only).
std::optional<int> editColumnsFromEntry(int entry);
// The row count an entry gives, or nullopt when it is ignored; there is no upper limit.
std::optional<int> editRowsFromEntry(int entry);

} // namespace korin
