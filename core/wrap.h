// The one wrap rule. A text line is cut into display rows of at most `columns` columns;
// a unit takes as many columns as it has bytes (see sjis.h) and is never split, so a
// two-column character that finds one column left begins the next row. Spaces take their
// columns like any character. An empty line is one row.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korin {

// Number of display rows of one text line (no line break inside).
int32_t countRows(std::string_view line, int columns);

// Byte offsets at which each row of the line starts; out[0] is always 0.
void rowStarts(std::string_view line, int columns, std::vector<uint32_t>& out);

} // namespace korin
