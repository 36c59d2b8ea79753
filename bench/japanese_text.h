// The benchmarks' Japanese text: generated the same way every run, so that figures compare.
#pragma once

#include <cstdint>
#include <string>

namespace korin::bench {

inline const std::string kBenchControlCode = "\x81\x49"; // ！

struct BenchRng {
    uint64_t s = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Japanese prose in CP932: mostly kana and kanji, some punctuation, digits, half-width
// kana and blanks, lines of 20 to 200 characters with now and then an empty one, and a
// control code now and then so that extended stretches come and go.
inline std::string japaneseText(std::size_t targetBytes) {
    BenchRng r;
    std::string text;
    text.reserve(targetBytes + 1000);
    while (text.size() < targetBytes) {
        const uint32_t chars = 20 + r.below(181);
        for (uint32_t i = 0; i < chars; ++i) {
            const uint32_t k = r.below(100);
            if (k < 45) {
                text += '\x82';
                text += static_cast<char>(0x9F + r.below(0x53));
            } else if (k < 82) {
                text += static_cast<char>(0x89 + r.below(14));
                const uint32_t t = r.below(188);
                text += static_cast<char>(t < 63 ? 0x40 + t : 0x80 + (t - 63));
            } else if (k < 88) {
                text += k & 1 ? "\x81\x41" : "\x81\x42";
            } else if (k < 92) {
                text += static_cast<char>('0' + r.below(10));
            } else if (k < 95) {
                text += static_cast<char>(0xB1 + r.below(40));
            } else if (k < 96) {
                text += kBenchControlCode;
            } else {
                text += ' ';
            }
        }
        text += "\r\n";
        if (r.below(12) == 0)
            text += "\r\n";
    }
    return text;
}

} // namespace korin::bench
