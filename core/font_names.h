// The Windows face names that documents and settings carry, and the installed faces that
// stand in for them. Screen and paper substitute through this one table.
#pragma once

#include <string_view>
#include <utility>

namespace korin {

inline constexpr std::pair<std::string_view, std::string_view> kFontSubstitutions[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
};

// The face to ask the system for: the stand-in of a substituted name, else the name itself.
constexpr std::string_view substituteFontName(std::string_view name) {
    for (const auto& [from, to] : kFontSubstitutions)
        if (from == name)
            return to;
    return name;
}

} // namespace korin
