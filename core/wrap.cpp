/*
 * Thin entry points over wrap_detail::walkRows, each listening to one callback and passing no-ops
 * for the rest; none checks units, so walks stop once a line's remainder fits.
 */
#include "core/wrap.h"

namespace korin {

namespace {

constexpr auto kNoUnitCheck = [](const char*, int) {};
constexpr auto kNoHang = [] {};

} // namespace

int32_t countRows(std::string_view line, int columns, bool hang) {
    // Starts at 1 because the walk reports every row but the first: 10 single bytes at 4 columns
    // report offsets 4 and 8, giving 3.
    int32_t rows = 1;
    wrap_detail::walkRows<false>(
        line, columns, hang, [&rows](uint32_t) { ++rows; }, kNoUnitCheck, kNoHang);
    return rows;
}

void rowStarts(std::string_view line, int columns, std::vector<uint32_t>& out, bool hang) {
    out.clear();
    // Row 0 always starts at offset 0; the walk adds the rest.
    out.push_back(0);
    wrap_detail::walkRows<false>(
        line, columns, hang, [&out](uint32_t off) { out.push_back(off); }, kNoUnitCheck, kNoHang);
}

int32_t countHangingRows(std::string_view line, int columns) {
    int32_t hung = 0;
    wrap_detail::walkRows<false>(
        line, columns, true, [](uint32_t) {}, kNoUnitCheck, [&hung] { ++hung; });
    return hung;
}

} // namespace korin
