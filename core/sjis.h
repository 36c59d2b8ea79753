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

namespace sjis_detail {

// Per byte, as a first byte: 1 for a lead byte, 2 for the escape; as a second: 1 for a
// trail byte, 2 for anything that may follow the escape (all but LF). Two bytes make one
// unit when they share a bit. Looked up instead of compared: every walk over a whole file
// goes through unitLength once per character.
struct ByteClasses {
    unsigned char start[256];
    unsigned char follow[256];
};

constexpr ByteClasses makeByteClasses() {
    ByteClasses c{};
    for (int b = 0; b < 256; ++b) {
        const auto u = static_cast<unsigned char>(b);
        c.start[b] = isLeadByte(u) ? 1 : u == kForeignEscape ? 2 : 0;
        c.follow[b] = static_cast<unsigned char>((isTrailByte(u) ? 1 : 0) | (u != 0x0A ? 2 : 0));
    }
    return c;
}

inline constexpr ByteClasses kByteClasses = makeByteClasses();

} // namespace sjis_detail

// Length (1 or 2) of the character that starts at p, a byte following it (p + 1 < end).
constexpr int unitLengthBeforeMore(const char* p) {
    const auto& c = sjis_detail::kByteClasses;
    return 1 + ((c.start[static_cast<unsigned char>(p[0])] &
                 c.follow[static_cast<unsigned char>(p[1])]) != 0);
}

// Length (1 or 2) of the character that starts at p; p < end. A lead byte whose next byte
// is no trail byte, or that ends the string, is a character of its own (an invalid byte).
constexpr int unitLength(const char* p, const char* end) {
    return p + 1 < end ? unitLengthBeforeMore(p) : 1;
}

inline int unitLength(std::string_view s, std::size_t i) {
    return unitLength(s.data() + i, s.data() + s.size());
}

} // namespace korin
