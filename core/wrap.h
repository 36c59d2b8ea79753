// The one wrap rule. A text line is cut into display rows of at most `columns` columns;
// a unit takes as many columns as it has bytes (see sjis.h) and is never split, so a
// two-column character that finds one column left begins the next row. Spaces take their
// columns like any character. An empty line is one row.
//
// Hanging punctuation (ぶら下げ, `hang`): a row that would begin with 、 or 。 ends the row
// before it instead, the mark standing just past that row's last column (in the margin on
// paper, past the grid in the editor). One mark hangs at most per row; a second begins the
// next row as usual. Everything that breaks rows (the editor's grid, the page count, the
// print walk) passes the same flag, so screen and paper agree row for row.
#pragma once

#include "core/sjis.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korin {

// 、 and 。 in CP932: the marks that may hang.
constexpr bool isHangingMark(const char* p, std::ptrdiff_t width) {
    return width == 2 && static_cast<unsigned char>(p[0]) == 0x81 &&
           (static_cast<unsigned char>(p[1]) == 0x41 || static_cast<unsigned char>(p[1]) == 0x42);
}

// Number of display rows of one text line (no line break inside).
int32_t countRows(std::string_view line, int columns, bool hang = false);

// Byte offsets at which each row of the line starts; out[0] is always 0.
void rowStarts(std::string_view line, int columns, std::vector<uint32_t>& out, bool hang = false);

// Rows of the line that end with a hanging mark (0 without hang): the rows ぶら下げ changed.
int32_t countHangingRows(std::string_view line, int columns);

namespace wrap_detail {

// Walks the units of a line and calls onRowStart(offset) at every row but the first. A
// unit that does not fit in what is left of the row starts the next one; a unit wider than
// the whole row (two columns at width 1) still takes a row of its own rather than leaving
// an empty one behind. With walkAll, onUnit(p, width) sees every unit of the line;
// without, the walk may stop once the rest of the line is sure to fit (hanging only ever
// lets a row hold more, so that stays true with hang). onHang() hears every mark hung.
template <bool walkAll, typename OnRowStart, typename OnUnit, typename OnHang>
void walkRows(std::string_view line, int columns, bool hang, OnRowStart&& onRowStart,
              OnUnit&& onUnit, OnHang&& onHang) {
    if (columns < 1)
        columns = 1;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* p = begin;
    const char* rowStart = begin; // a unit's column is its distance from here
    const auto cols = static_cast<std::ptrdiff_t>(columns);
    while (p < end) {
        // Every unit takes as many columns as it has bytes, so once the rest of the line is
        // no longer in bytes than the row's columns, it fits: most lines end here at once.
        if (!walkAll && end - rowStart <= cols)
            return;
        // A unit that starts two columns or more before the row's end fits whatever its
        // width: only the last one or two of a row (and of the line) need the rule below.
        const char* const roomy = rowStart + std::min(cols - 1, end - 1 - rowStart);
        while (p < roomy) {
            const std::ptrdiff_t w = unitLengthBeforeMore(p);
            onUnit(p, static_cast<int>(w));
            p += w;
        }
        if (p >= end)
            return;
        const std::ptrdiff_t w = unitLength(p, end);
        onUnit(p, static_cast<int>(w));
        const std::ptrdiff_t col = p - rowStart;
        if (col + w > cols && col > 0) {
            if (hang && col <= cols && isHangingMark(p, w)) {
                onHang();
            } else {
                onRowStart(static_cast<uint32_t>(p - begin));
                rowStart = p;
            }
        }
        p += w;
    }
}

} // namespace wrap_detail

// countRows, and unitOk(p, width) asked of every unit of the line on the same walk: a
// file's lines are wrapped and checked as they come in. allOk turns false at the first
// unit refused, and is never set back to true.
template <typename UnitOk>
int32_t countRowsChecking(std::string_view line, int columns, UnitOk&& unitOk, bool& allOk,
                          bool hang = false) {
    int32_t rows = 1;
    bool ok = true;
    wrap_detail::walkRows<true>(
        line, columns, hang, [&rows](uint32_t) { ++rows; },
        [&ok, &unitOk](const char* p, int w) { ok &= unitOk(p, w); }, [] {});
    allOk = allOk && ok;
    return rows;
}

} // namespace korin
