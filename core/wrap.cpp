#include "core/wrap.h"

#include "core/sjis.h"

namespace korin {

namespace {

// Walks the units of a line and calls onRowStart(offset) at every row but the first. A
// unit that does not fit in what is left of the row starts the next one; a unit wider than
// the whole row (two columns at width 1) still takes a row of its own rather than leaving
// an empty one behind.
template <typename OnRowStart>
void walkRows(std::string_view line, int columns, OnRowStart&& onRowStart) {
    if (columns < 1)
        columns = 1;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* p = begin;
    const auto cols = static_cast<std::ptrdiff_t>(columns);
    std::ptrdiff_t col = 0;
    // Every unit takes as many columns as it has bytes, so once the rest of the line is
    // no longer in bytes than the columns left, it fits: most lines end here at once.
    while (p < end && end - p > cols - col) {
        const std::ptrdiff_t w = unitLength(p, end);
        if (col + w > cols && col > 0) {
            onRowStart(static_cast<uint32_t>(p - begin));
            col = 0;
        }
        col += w;
        p += w;
    }
}

} // namespace

int32_t countRows(std::string_view line, int columns) {
    int32_t rows = 1;
    walkRows(line, columns, [&rows](uint32_t) { ++rows; });
    return rows;
}

void rowStarts(std::string_view line, int columns, std::vector<uint32_t>& out) {
    out.clear();
    out.push_back(0);
    walkRows(line, columns, [&out](uint32_t off) { out.push_back(off); });
}

} // namespace korin
