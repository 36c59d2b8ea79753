#include "core/wrap.h"

namespace korin {

namespace {

constexpr auto kNoUnitCheck = [](const char*, int) {};

} // namespace

int32_t countRows(std::string_view line, int columns) {
    int32_t rows = 1;
    wrap_detail::walkRows<false>(
        line, columns, [&rows](uint32_t) { ++rows; }, kNoUnitCheck);
    return rows;
}

void rowStarts(std::string_view line, int columns, std::vector<uint32_t>& out) {
    out.clear();
    out.push_back(0);
    wrap_detail::walkRows<false>(
        line, columns, [&out](uint32_t off) { out.push_back(off); }, kNoUnitCheck);
}

} // namespace korin
