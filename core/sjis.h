// Byte classes of the document encoding and the one rule that cuts a byte string into
// characters. Everything that walks text (wrapping, searching, replacing, printing) uses
// unitLength so that a match or a break never lands on the second byte of a character.
//
// Text is held as CP932 bytes exactly as read from the file, so invalid bytes survive
// untouched and a position is a byte offset (a full-width character takes two, a CR LF
// takes two). A character that CP932 cannot hold (pasted from elsewhere) is kept as a
// two-byte escape: 0x0D followed by any byte but 0x0A, the byte indexing the process-wide
// table in cp932.h. A document line never holds a bare CR, and in whole-text form a line
// break is always CR LF, so the escape cannot be confused with either.
#pragma once

#include <cstddef>
#include <string_view>

namespace korin {

constexpr unsigned char kForeignEscape = 0x0D;

constexpr bool isLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

constexpr bool isTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Length (1 or 2) of the character that starts at p; p < end. A lead byte whose next byte
// is no trail byte, or that ends the string, is a character of its own (an invalid byte).
constexpr int unitLength(const char* p, const char* end) {
    const auto b = static_cast<unsigned char>(*p);
    if (p + 1 < end) {
        const auto n = static_cast<unsigned char>(p[1]);
        if (isLeadByte(b) && isTrailByte(n))
            return 2;
        if (b == kForeignEscape && n != 0x0A)
            return 2;
    }
    return 1;
}

inline int unitLength(std::string_view s, std::size_t i) {
    return unitLength(s.data() + i, s.data() + s.size());
}

} // namespace korin
