// The character walk: how one displayed line of the document lands on the print grid, for
// the printer and for the preview sheet alike. It keeps two rules. A character takes as many
// columns as the editor gives it (unitLength: one per byte, so a full-width character, an
// escaped foreign character and a two-byte invalid sequence take two), so the page shows
// the grid the editor showed. And every position is a 32-bit float pen moved by 32-bit
// float additions, rounded to a whole pixel (nearest, ties to even) only where a character
// is drawn, so the job, the preview and the tests all land on the same pixels.
//
// Vertical printing (縦書き) is the same walk with its axes exchanged: the pen moves down
// a column (pen.y) by the same column advances, and each line of the document is one
// column at pen.x. A full-width character stands at the pen; two half-width characters in a
// row share one square side by side (縦中横, "12"), and a lone one stands in the middle of
// the column, centred on its own half of a square.
//
// Also here: the surface the walk's output is drawn on, shared by the printer sink and the
// preview, the pixel rounding with its range check, and the error every print-side
// computation raises for settings it cannot lay out.
#pragma once

#include "core/cp932.h"

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korin {

// A setting the print side cannot lay out (a font size of 0, no lines per page, a position
// past the pixel range). The text is UTF-8, ready for the general error handler.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kMsgPrintFontSize =
    "印刷フォントのサイズが 0 以下です。印刷フォントを選び直してください。";
inline constexpr const char* kMsgLinesPerPage =
    "1ページ行数が 0 以下です。1ページ行数を設定し直してください。";
inline constexpr const char* kMsgColumns =
    "1行の文字数が 0 以下です。文字数を設定し直してください。";
inline constexpr const char* kMsgOutOfRange =
    "印刷位置が範囲を超えています。マージンと文字間隔を確かめてください。";

// Nearest whole pixel, ties to even (2.5 -> 2, 3.5 -> 4). Throws PrintError (kMsgOutOfRange)
// for a value that is no 32-bit integer after rounding, or not finite.
int32_t roundPixel(long double v);
// The same range check for integer arithmetic done in 64 bits.
int32_t checkedPixel(int64_t v);

// The pen's rounding, once per drawn character, so without the extended-precision call:
// adding and taking away 2^23 leaves a float whole, rounded the way the FPU rounds
// (nearest, ties to even); from 2^23 on every float is whole already. A place on a page
// is neither negative nor that far out, and takes two comparisons; the rest is a call.
[[gnu::noinline]] int32_t roundFarPixel(float v);
inline int32_t roundPixel(float v) {
    constexpr float kWhole = 8388608.0f;
    if (v >= 0 && v < kWhole) [[likely]]
        return static_cast<int32_t>((v + kWhole) - kWhole);
    return roundFarPixel(v);
}

// Which of the two fonts a character is drawn in.
enum class FontKind : uint8_t { Print, Extended };

// The page-number styles of the print window.
enum class PageNumbers : uint8_t { None, Dashes, Parentheses, Plain };

// One character placed by the walk. bytes points into the line it came from and is valid
// until that line's buffer changes.
struct WalkCell {
    int32_t x = 0; // rounded pen position: top-left of the character cell
    int32_t y = 0;
    std::string_view bytes; // the character's bytes in the text (1 or 2)
    char32_t cp = 0;        // the character as the editor shows it (U+FFFD for invalid bytes)
    cp932::UnitKind unit = cp932::UnitKind::Char;
    FontKind font = FontKind::Print; // meaningful only while the control code is enabled
};

// What paper shows in a cell: the character; "?" for bytes that are no CP932, as the
// editor marks them; nothing (0) for blanks and control characters, which only take their
// columns.
constexpr char32_t printedChar(const WalkCell& c) {
    switch (c.unit) {
    case cp932::UnitKind::Invalid:
        return U'?';
    case cp932::UnitKind::Control:
        return 0;
    default:
        return c.cp == U' ' || c.cp == 0x3000 ? 0 : c.cp;
    }
}

// What the walk needs to know, fixed for one line.
struct WalkRules {
    float columnAdvance = 0; // pixels per half-width column
    // Extended characters advance by columnAdvance × extScale per column. The preview
    // passes 1, which makes every advance the plain one.
    float extScale = 1;
    bool controlCodeEnabled = false;
    std::string_view controlCode; // CP932 bytes of the one-character control code
    // Vertical: the pen moves down; pen.x is the left of a full-width character in its
    // column, and halfEm the width of a half-width one (half the measured "漢").
    bool vertical = false;
    float halfEm = 0;
};

// The pen. ExtMode survives the line: the caller keeps the pen's mode across lines and
// pages and resets it where a copy or a walk-through starts.
struct WalkPen {
    float x = 0;
    float y = 0;
    bool ExtMode = false;
};

// Lays out one line from the pen's position, appending a cell for every character drawn
// and moving pen.x past it. An empty line appends nothing. With the control code enabled,
// the control code flips pen.ExtMode, is not drawn and takes no column; an extended
// character advances by the scaled column, a print-font character by the plain one.
void walkLine(std::string_view line, const WalkRules& rules, WalkPen& pen,
              std::vector<WalkCell>& out);

// Displayed line i (0-based), valid until the next call; an index past the end of the text
// gives an empty line. A source that holds its lines hands out a view of them, sparing a
// copy and an allocation per line; one that makes a line makes it in scratch and returns
// that.
using LineSource = std::function<std::string_view(int32_t index, std::string& scratch)>;

// Something the grid is drawn on: a printer page or the preview sheet.
class GridSurface {
public:
    virtual ~GridSurface() = default;
    // A fresh page: the printer's next sheet, or the preview's empty page.
    virtual void newPage() = 0;
    // The font for what follows; it stays until set again, across new pages too.
    virtual void setFont(FontKind font) = 0;
    // Text in the current font with the top-left of its cell at (x, y); bytes are CP932.
    virtual void textOut(int32_t x, int32_t y, std::string_view bytes) = 0;
    // Characters of one line, all in the current font, at the positions the walk gave.
    // A surface that can draw a run at once overrides this; by default, one textOut each.
    virtual void drawCells(std::span<const WalkCell> cells);
};

// Hands a walked line to a surface, switching fonts only while the control code is
// enabled and only when a character's font differs from the current one (tracked in
// current).
void drawWalkedLine(std::span<const WalkCell> cells, bool controlCodeEnabled, FontKind& current,
                    GridSurface& surface);

} // namespace korin
