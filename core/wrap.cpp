#include "core/wrap.h"

#include "core/sjis.h"

namespace korin {

namespace {

// Byte classes for the walk: 1 = lead byte, 2 = the escape byte; trail bytes apart.
struct ByteTables {
    unsigned char start[256]{};
    bool trail[256]{};
    constexpr ByteTables() {
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            start[b] = isLeadByte(c) ? 1 : (c == kForeignEscape ? 2 : 0);
            trail[b] = isTrailByte(c);
        }
    }
};
constexpr ByteTables kBytes;

// Walks the units of a line (unitLength's rule, table-driven because every byte of a file
// passes here on open) and calls onRowStart(offset) at every row but the first. A unit
// that does not fit in what is left of the row starts the next one; a unit wider than the
// whole row (two columns at width 1) still takes a row of its own rather than leaving an
// empty one behind.
template <typename OnRowStart>
void walkRows(std::string_view line, int columns, OnRowStart&& onRowStart) {
    if (columns < 1)
        columns = 1;
    const auto* const begin = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = begin + line.size();
    const auto* p = begin;
    const auto cols = static_cast<std::ptrdiff_t>(columns);
    std::ptrdiff_t col = 0;
    // Every unit takes as many columns as it has bytes, so once the rest of the line is
    // no longer in bytes than the columns left, it fits: most lines end here at once.
    while (p < end && end - p > cols - col) {
        const unsigned char b = *p;
        std::ptrdiff_t w = 1;
        if (const unsigned char k = kBytes.start[b]; k != 0 && p + 1 < end) {
            const unsigned char n = p[1];
            if (k == 1 ? kBytes.trail[n] : n != 0x0A)
                w = 2;
        }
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
