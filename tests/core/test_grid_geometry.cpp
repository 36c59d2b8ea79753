/*
 * Pins, with worked numbers, the editor window's pixel layout and the line-number gutter's
 * arithmetic. layoutEditGrid turns a measured string width, a line height, the column and row
 * counts and a tool-strip width into ruler, grid and window sizes. gridHeightForWindow and
 * rowsInGrid work back from a resized window to the row count. The gutter functions place
 * right-aligned line numbers and the area wiped behind them, and the entry functions decide which
 * column and row entries are taken.
 */
#include "core/grid_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

using namespace korin;

TEST(LayoutEditGrid, PlacesRulerGridAndWindowFromTheMeasuredString) {
    // 80 columns of an 8 × 16 px cell, 25 rows, a narrow tool strip.
    const EditGridLayout l = layoutEditGrid(640, 16, 80, 25, 500);
    EXPECT_EQ(l.rulerTop, 40);
    EXPECT_EQ(l.rulerWidth, 658);
    EXPECT_EQ(l.rulerHeight, 20);
    EXPECT_EQ(l.gridLeft, 50);
    EXPECT_EQ(l.gridTop, 60);
    EXPECT_EQ(l.gridWidth, 668);
    EXPECT_EQ(l.gridHeight, 404);
    EXPECT_EQ(l.gridControlHeight, 404);
    EXPECT_EQ(l.windowWidth, 734);
    EXPECT_EQ(l.windowHeight, 554);
    EXPECT_EQ(l.charWidthPx, 8);
    EXPECT_EQ(l.visibleRows, 25);
}

TEST(LayoutEditGrid, CellWidthTruncatesAndToolStripWidensTheWindow) {
    // 10 columns of "0" measuring 65 px: 6 px per column, the fraction dropped.
    const EditGridLayout l = layoutEditGrid(65, 13, 10, 3, 700);
    EXPECT_EQ(l.charWidthPx, 6);
    EXPECT_EQ(l.windowWidth, 716);
    EXPECT_EQ(l.visibleRows, 3);
    // A strip exactly 16 px short of the computed width leaves it alone.
    EXPECT_EQ(windowWidthFor(65, 65 + 94 - 16), 159);
    EXPECT_EQ(windowWidthFor(65, 65 + 94 - 15), 160);
}

// The grid keeps its full height, 20000 × 16 + 4, while the window stops at the cap. The grid
// control then gets the cap less the 20 px ruler and a further 130.
TEST(LayoutEditGrid, WindowStopsAtTheTallestTheWindowSystemShows) {
    const EditGridLayout l = layoutEditGrid(640, 16, 80, 20000, 0);
    EXPECT_EQ(l.gridHeight, 320004); // the rows keep their height
    EXPECT_EQ(l.visibleRows, 20000);
    EXPECT_EQ(l.windowHeight, kMaxWindowHeightPx);
    EXPECT_EQ(l.gridControlHeight, kMaxWindowHeightPx - 20 - 130);
}

// Round trip: for each line height and row count, zero included, the window height from the layout
// gives back the grid height and the rows it was built from.
TEST(FormReSize, WindowHeightGivesBackTheRowsTheLayoutMadeRoomFor) {
    for (int lineHeight : {13, 16, 21}) {
        for (int rows : {0, 1, 11, 25, 60}) {
            const EditGridLayout l = layoutEditGrid(80 * 8, lineHeight, 80, rows, 0);
            const int grid = gridHeightForWindow(l.windowHeight, l.rulerHeight);
            EXPECT_EQ(grid, l.gridHeight);
            EXPECT_EQ(rowsInGrid(grid, lineHeight), rows) << lineHeight << " " << rows;
        }
    }
    // One pixel short of a row loses the row; a window lower than the chrome gives 0.
    const EditGridLayout l = layoutEditGrid(640, 16, 80, 25, 0);
    // Five pixels lower leaves a 399 px grid, and 399 / 16 truncates to 24 rows.
    EXPECT_EQ(rowsInGrid(gridHeightForWindow(l.windowHeight - 5, 20), 16), 24);
    EXPECT_EQ(gridHeightForWindow(100, 20), 0);
    EXPECT_EQ(rowsInGrid(gridHeightForWindow(100, 20), 16), 0);
    // A zero line height gives 0 rows instead of a division by zero.
    EXPECT_EQ(rowsInGrid(100, 0), 0);
}

// At 8 px per character, x is 36 less one character per digit after the first: 36, 28, 20, 12.
// Five-digit numbers stay at 12. At 13 px a three-digit number sits at 36 − 2 × 13.
TEST(PaintLineNumbers, NumbersAreRightAlignedByDigitCount) {
    const struct {
        int64_t n;
        int x;
    } cases[] = {{1, 36},   {7, 36},   {9, 36},    {10, 28},   {42, 28},   {99, 28},
                 {100, 20}, {512, 20}, {1000, 12}, {9999, 12}, {10000, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(gutterNumberX(c.n, 8), c.x) << c.n;
    EXPECT_EQ(gutterNumberX(512, 13), 36 - 26);
}

// The caret's line is 0-based (56) and is shown 1-based (57) on the clicked row, so the top row
// shows 57 − row: 57 − 2 = 55. The top number never drops below 1, even when the row lies below a
// short text.
TEST(PaintLineNumbers, TopNumberComesFromTheCaretLineAndTheRowOfY) {
    // A click in the third row (row 2) of a 16 px grid leaving the caret on line 56.
    EXPECT_EQ(gutterRowOf(2 * 16 + 5, 16), 2);
    EXPECT_EQ(gutterTopNumber(56, gutterRowOf(37, 16)), 55);
    // Callers without a y pass 0: the top row shows the caret's line, 1-based.
    EXPECT_EQ(gutterTopNumber(56, gutterRowOf(0, 16)), 57);
    // Below the last line of a short text.
    EXPECT_EQ(gutterTopNumber(1, gutterRowOf(10 * 16, 16)), 1);
    EXPECT_EQ(gutterRowOf(100, 0), 0);

    // Arguments: top number 55, 4 rows, grid top 60, line height 16, character width 8. Row i
    // shows 55 + i at y 60 + 4 + 16i.
    const auto rows = gutterRows(55, 4, 60, 16, 8);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].number, 55);
    EXPECT_EQ(rows[2].number, 57); // the caret's row
    EXPECT_EQ(rows[0].y, 64);      // grid top + a quarter row
    EXPECT_EQ(rows[3].y, 64 + 3 * 16);
}

// Rows for numbers of 10000 and more are still made, so rows keep their places, but they are
// marked not shown. 9999 keeps the four-digit x of 12, and zero rows give an empty list.
TEST(PaintLineNumbers, NumbersFromTenThousandOnAreLeftOut) {
    const auto rows = gutterRows(9998, 5, 60, 16, 8);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].shown);
    EXPECT_TRUE(rows[1].shown);
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(rows[i].shown) << rows[i].number;
    EXPECT_EQ(rows[1].x, 12);
    EXPECT_TRUE(gutterRows(1, 0, 60, 16, 8).empty());
}

// The wiped area runs from x 0 to 50 and starts 2 px above the grid top of 60.
TEST(PaintLineNumbers, WipeCoversTheGutterAroundTheGrid) {
    const GutterRect r = gutterWipeRect(60, 404);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 58);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 514);
}

// From 12 to 14 the gutter is two points smaller than the edit font, 9 and 10 give 8, and sizes
// above 14 stop at 12. The smallest sizes give 1, and so does INT_MIN, without overflowing.
TEST(Font1Click, GutterSizeRule) {
    const struct {
        int edit, gutter;
    } cases[] = {{INT_MIN, 1}, {1, 1},   {2, 1},   {9, 8},  {10, 8},
                 {12, 10},     {13, 11}, {14, 12}, {20, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(gutterFontSize(c.edit), c.gutter) << c.edit;
}

// Columns stop at 150 and rows are not capped. An entry of 10 or less, zero and negatives
// included, is ignored for both.
TEST(AskEditColumnsAndRows, EntriesTakenOrIgnored) {
    const struct {
        int entry;
        std::optional<int> columns, rows;
    } cases[] = {
        {200, 150, 200},
        {151, 150, 151},
        {150, 150, 150},
        {60, 60, 60},
        {11, 11, 11},
        {10, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {-5, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editColumnsFromEntry(c.entry), c.columns) << c.entry;
        EXPECT_EQ(editRowsFromEntry(c.entry), c.rows) << c.entry;
    }
}

} // namespace

// With a 16 px line and a 20 px ruler, the largest row count accepted is 134217718, nine rows
// under INT_MAX / 16, because heights added to rows × line height must fit in an int too. Negative
// counts never fit.
TEST(AskEditRows, RowCountsWhoseHeightsAreNo32BitNumbersDoNotFit) {
    struct Case {
        int rows, lineHeight;
        bool fits;
    } cases[] = {
        {25, 16, true},        {0, 16, true},          {-1, 16, false},
        {134217718, 16, true}, {134217719, 16, false}, {2147483647, 16, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowsFitLayout(c.rows, c.lineHeight, 20), c.fits) << c.rows;
}
