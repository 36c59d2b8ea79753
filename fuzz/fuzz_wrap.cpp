// The wrap rule on any line and width: no character split, no row too wide (but for a
// two-column character alone at width 1), every row as full as the next character
// allows, the rows joined give the line back, and the counting and checking walks agree.
#include "core/cp932.h"
#include "core/wrap.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <string>
#include <vector>

using korin::fuzz::Input;
using korin::fuzz::refUnitLength;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int columns = 1 + in.byte() % 160;
    std::string line(in.rest());
    // A text line never holds LF: those bytes become something else here.
    for (char& c : line)
        if (c == '\n')
            c = 'n';

    std::vector<bool> boundary(line.size() + 1, false);
    std::vector<int> widthAt(line.size() + 1, 0);
    for (std::size_t i = 0; i < line.size();) {
        boundary[i] = true;
        widthAt[i] = refUnitLength(line, i);
        i += static_cast<std::size_t>(widthAt[i]);
    }
    boundary[line.size()] = true;

    std::vector<uint32_t> starts;
    korin::rowStarts(line, columns, starts);
    CHECK(!starts.empty() && starts[0] == 0);
    CHECK(static_cast<int32_t>(starts.size()) == korin::countRows(line, columns));
    std::string joined;
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::size_t from = starts[r];
        const std::size_t to = r + 1 < starts.size() ? starts[r + 1] : line.size();
        CHECK(from < to || (from == 0 && line.empty()));
        CHECK(boundary[from] && boundary[to]);
        const auto width = static_cast<int>(to - from);
        const bool loneWide = width == 2 && widthAt[from] == 2;
        CHECK(width <= columns || loneWide);
        // Greedy: the character that begins the next row would not have fitted.
        if (to < line.size())
            CHECK(width + widthAt[to] > columns);
        joined.append(line, from, to - from);
    }
    CHECK(joined == line);

    bool allOk = true;
    const korin::cp932::UnitValidity ok;
    CHECK(korin::countRowsChecking(line, columns, ok, allOk) ==
          static_cast<int32_t>(starts.size()));
    bool anyInvalid = false;
    for (std::size_t i = 0; i < line.size(); i += static_cast<std::size_t>(widthAt[i]))
        anyInvalid |= korin::cp932::decodeAt(line, i).kind == korin::cp932::UnitKind::Invalid;
    CHECK(allOk == !anyInvalid);
    CHECK(korin::cp932::hasInvalidBytes(line) == anyInvalid);
    return 0;
}
