#include "core/replace.h"

#include "core/sjis.h"

#include <cstring>

namespace korin {

namespace {

// Upper case of one double-byte character given as lead and trail; returns the new trail
// byte. Every pair handled here keeps its lead byte, so the character's length and the
// byte classes of its neighbours never change.
unsigned char upperTrail(unsigned char lead, unsigned char trail) {
    if (lead == 0x82 && trail >= 0x81 && trail <= 0x9A) // full-width a-z
        return static_cast<unsigned char>(trail - 0x21);
    if (lead == 0x83 && trail >= 0xBF && trail <= 0xD6) // Greek
        return static_cast<unsigned char>(trail - 0x20);
    if (lead == 0x84) { // Cyrillic: the lower-case run skips 0x7F
        if (trail >= 0x70 && trail <= 0x7E)
            return static_cast<unsigned char>(trail - 0x30);
        if (trail >= 0x80 && trail <= 0x91)
            return static_cast<unsigned char>(trail - 0x31);
    }
    return trail;
}

} // namespace

std::string upperCaseKeepLength(std::string_view text) {
    std::string out(text);
    const char* const begin = out.data();
    const char* const end = begin + out.size();
    std::size_t i = 0;
    while (i < out.size()) {
        const int len = unitLength(begin + i, end);
        const auto b = static_cast<unsigned char>(out[i]);
        if (len == 1) {
            if (b >= 'a' && b <= 'z')
                out[i] = static_cast<char>(b - 0x20);
        } else if (isLeadByte(b)) {
            out[i + 1] = static_cast<char>(upperTrail(b, static_cast<unsigned char>(out[i + 1])));
        }
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string ReplaceInText(std::string_view text, std::string_view pattern,
                          std::string_view replacement, bool all, bool ignoreCase) {
    if (pattern.empty())
        return std::string(text);

    std::string upperText;
    std::string upperPattern;
    std::string_view look = text;
    std::string_view pat = pattern;
    if (ignoreCase) {
        upperText = upperCaseKeepLength(text);
        upperPattern = upperCaseKeepLength(pattern);
        look = upperText;
        pat = upperPattern;
    }

    std::string out;
    out.reserve(text.size());
    const char* const lookBegin = look.data();
    const char* const lookEnd = lookBegin + look.size();
    const auto first = pat.front();
    const std::size_t n = look.size();
    const std::size_t m = pat.size();

    // cut: where the text not yet copied starts. Character boundaries are counted afresh
    // from every cut, so the walk restarts there.
    std::size_t cut = 0;
    std::size_t pos = 0;
    while (pos + m <= n) {
        if (look[pos] == first && std::memcmp(lookBegin + pos, pat.data(), m) == 0) {
            out.append(text.substr(cut, pos - cut));
            out.append(replacement);
            cut = pos = pos + m;
            if (!all)
                break;
            continue;
        }
        pos += static_cast<std::size_t>(unitLength(lookBegin + pos, lookEnd));
    }
    out.append(text.substr(cut));
    return out;
}

} // namespace korin
