// Reads a fuzzer's bytes as a stream of small numbers and byte strings; past the end
// every read gives zeros and empty strings, so any input is a complete program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A failed check names itself and ends the run, so the fuzzer keeps the input.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace korin::fuzz {

class Input {
public:
    Input(const uint8_t* data, std::size_t size)
        : p_(reinterpret_cast<const char*>(data)), end_(p_ + size) {}
    bool done() const { return p_ == end_; }
    uint8_t byte() { return p_ < end_ ? static_cast<uint8_t>(*p_++) : 0; }
    uint16_t u16() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | byte() << 8);
    }
    // A length byte, then that many bytes (fewer at the end of the input).
    std::string_view bytes() { return take(byte()); }
    std::string_view take(std::size_t n) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
        const std::string_view s(p_, n);
        p_ += n;
        return s;
    }
    std::string_view rest() { return take(static_cast<std::size_t>(end_ - p_)); }

private:
    const char* p_;
    const char* end_;
};

// Unit cutting written out again from the byte classes, so that checks do not lean on
// the code they check: a lead byte with a trail byte, or CR with anything but LF, is two
// bytes; every other byte is one.
inline int refUnitLength(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size())
        return 1;
    const auto b = static_cast<unsigned char>(s[i]);
    const auto n = static_cast<unsigned char>(s[i + 1]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const bool trail = (n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xFC);
    if (lead && trail)
        return 2;
    return b == 0x0D && n != 0x0A ? 2 : 1;
}

} // namespace korin::fuzz
