#include "core/text_encoding.h"

#include "core/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace korin {

namespace {

// What a byte that is no character of the source becomes: no CP932 character either, and
// one byte wide, so the walk gives it one column and the editor's invalid-byte mark.
constexpr char kInvalidByte = '\x80';
// What a character CP932 cannot hold becomes: one half-width column, as on screen.
constexpr char kNotInCp932 = '?';

using Byte = unsigned char;

// One character of the source at p (p < end): its length in bytes and its code point, or
// a length of 1 and no code point for a byte that starts no character.
struct Step {
    int length;
    char32_t cp;
    bool valid;
};

Step utf8Step(const Byte* p, const Byte* end) {
    const Byte b = *p;
    if (b < 0x80)
        return {1, b, true};
    int extra = 0;
    char32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, extra = 3, min = 0x10000;
    } else {
        return {1, 0, false};
    }
    if (end - p <= extra)
        return {1, 0, false};
    for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return {1, 0, false};
        c = c << 6 | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no characters.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {1, 0, false};
    return {1 + extra, c, true};
}

// EUC-JP as glibc's converter reads it, in tables built once from that converter: ASCII,
// JIS X 0208 (two bytes A1..FE), half-width katakana (8E + one byte) and JIS X 0212
// (8F + two bytes). Index: first << 8 | second of the two bytes after any 8F.
struct EucTables {
    std::vector<char32_t> two = std::vector<char32_t>(65536, 0);
    std::vector<char32_t> three = std::vector<char32_t>(65536, 0);
};

char32_t iconvOne(iconv_t cd, const char* in, std::size_t len) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[8];
    auto* ip = const_cast<char*>(in);
    char* op = out;
    std::size_t il = len, ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0 ||
        ol != sizeof out - 4)
        return 0;
    char32_t c;
    std::memcpy(&c, out, sizeof c);
    return c;
}

const EucTables& eucTables() {
    static const EucTables t = [] {
        EucTables e;
        const iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot read EUC-JP");
        for (int a = 0x8E; a <= 0xFE; ++a) {
            if (a != 0x8E && a < 0xA1)
                continue;
            for (int b = 0xA1; b <= 0xFE; ++b) {
                const char two[2] = {char(a), char(b)};
                e.two[std::size_t(a << 8 | b)] = iconvOne(cd, two, 2);
                if (a >= 0xA1) {
                    const char three[3] = {'\x8F', char(a), char(b)};
                    e.three[std::size_t(a << 8 | b)] = iconvOne(cd, three, 3);
                }
            }
        }
        iconv_close(cd);
        return e;
    }();
    return t;
}

// The shape of EUC-JP without the tables: which bytes may start and continue a character.
int eucShape(const Byte* p, const Byte* end) {
    const Byte b = *p;
    if (b < 0x80)
        return 1;
    const auto high = [&](int k) { return p + k < end && p[k] >= 0xA1 && p[k] <= 0xFE; };
    if (b == 0x8E)
        return high(1) ? 2 : 0;
    if (b == 0x8F)
        return high(1) && high(2) ? 3 : 0;
    if (b >= 0xA1 && b <= 0xFE)
        return high(1) ? 2 : 0;
    return 0;
}

Step eucStep(const EucTables& t, const Byte* p, const Byte* end) {
    const int n = eucShape(p, end);
    if (n == 1)
        return {1, *p, true};
    char32_t c = 0;
    if (n == 2)
        c = t.two[std::size_t(p[0] << 8 | p[1])];
    else if (n == 3)
        c = t.three[std::size_t(p[1] << 8 | p[2])];
    if (c == 0)
        return {1, 0, false};
    return {n, c, true};
}

bool validUtf8(std::string_view s, bool& nonAscii) {
    const auto* p = reinterpret_cast<const Byte*>(s.data());
    const auto* const end = p + s.size();
    nonAscii = false;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Step st = utf8Step(p, end);
        if (!st.valid)
            return false;
        nonAscii = true;
        p += st.length;
    }
    return true;
}

bool validEucJp(std::string_view s) {
    const auto* p = reinterpret_cast<const Byte*>(s.data());
    const auto* const end = p + s.size();
    // The shape alone turns CP932 text away at its first kanji or hiragana (lead bytes
    // 81..9F), before any table is built.
    for (const Byte* q = p; q < end;) {
        const int n = eucShape(q, end);
        if (n == 0)
            return false;
        q += n;
    }
    const EucTables& t = eucTables();
    while (p < end) {
        const Step st = eucStep(t, p, end);
        if (!st.valid)
            return false;
        p += st.length;
    }
    return true;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Places of ascending offsets into source, walked with the same steps as the conversion.
template <class StepFn>
std::vector<TextPlace> placesOf(std::string_view source, const std::vector<std::size_t>& offsets,
                                StepFn step) {
    std::vector<TextPlace> places;
    const auto* const begin = reinterpret_cast<const Byte*>(source.data());
    const auto* const end = begin + source.size();
    const Byte* p = begin;
    TextPlace at;
    for (const std::size_t off : offsets) {
        const Byte* const target = begin + off;
        while (p < target) {
            if (*p == '\n' || *p == '\r') {
                p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
                ++at.line;
                at.column = 1;
                continue;
            }
            p += step(p, end).length;
            ++at.column;
        }
        places.push_back(at);
    }
    return places;
}

template <class StepFn>
Cp932Text convert(std::string_view source, TextEncoding encoding, StepFn step) {
    Cp932Text out;
    out.encoding = encoding;
    out.bytes.reserve(source.size());
    std::unordered_set<char32_t> seen;
    std::vector<std::size_t> foreignAt;
    std::optional<std::size_t> invalidAt;
    const auto* const begin = reinterpret_cast<const Byte*>(source.data());
    const auto* const end = begin + source.size();
    const Byte* p = begin;
    while (p < end) {
        const Byte* run = p;
        while (p < end && *p < 0x80)
            ++p;
        out.bytes.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        if (p == end)
            break;
        const Step st = step(p, end);
        if (!st.valid) {
            if (!invalidAt)
                invalidAt = std::size_t(p - begin);
            out.bytes.push_back(kInvalidByte);
        } else if (!cp932::encodeChar(st.cp, out.bytes)) {
            out.bytes.push_back(kNotInCp932);
            if (seen.insert(st.cp).second) {
                foreignAt.push_back(std::size_t(p - begin));
                out.notInCp932.push_back({st.cp, {}});
            }
        }
        p += st.length;
    }
    if (!foreignAt.empty()) {
        const std::vector<TextPlace> places = placesOf(source, foreignAt, step);
        for (std::size_t i = 0; i < places.size(); ++i)
            out.notInCp932[i].first = places[i];
    }
    if (invalidAt)
        out.firstInvalid = placesOf(source, {*invalidAt}, step).front();
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::optional<TextEncoding> parseTextEncoding(std::string_view name) {
    const auto is = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view n : names)
            if (equalsIgnoringCase(name, n))
                return true;
        return false;
    };
    if (is({"auto"}))
        return TextEncoding::Auto;
    if (is({"cp932", "shift_jis", "shift-jis", "sjis"}))
        return TextEncoding::Cp932;
    if (is({"utf-8", "utf8"}))
        return TextEncoding::Utf8;
    if (is({"euc-jp", "eucjp"}))
        return TextEncoding::EucJp;
    return std::nullopt;
}

const char* textEncodingName(TextEncoding e) {
    switch (e) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::EucJp:
        return "EUC-JP";
    default:
        return "CP932";
    }
}

TextEncoding detectTextEncoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom))
        return TextEncoding::Utf8;
    bool nonAscii = false;
    if (validUtf8(bytes, nonAscii)) {
        if (nonAscii)
            return TextEncoding::Utf8;
        return TextEncoding::Cp932; // plain ASCII reads the same either way
    }
    if (cp932::hasInvalidBytes(bytes) && validEucJp(bytes))
        return TextEncoding::EucJp;
    return TextEncoding::Cp932;
}

Cp932Text toCp932Text(std::string source, TextEncoding encoding) {
    if (encoding == TextEncoding::Auto)
        encoding = detectTextEncoding(source);
    switch (encoding) {
    case TextEncoding::Utf8: {
        std::string_view s = source;
        if (s.starts_with(kUtf8Bom))
            s.remove_prefix(kUtf8Bom.size());
        return convert(s, encoding, utf8Step);
    }
    case TextEncoding::EucJp: {
        const EucTables& t = eucTables();
        return convert(source, encoding,
                       [&t](const Byte* p, const Byte* end) { return eucStep(t, p, end); });
    }
    default: {
        Cp932Text out;
        out.encoding = TextEncoding::Cp932;
        out.bytes = std::move(source);
        return out;
    }
    }
}

} // namespace korin
