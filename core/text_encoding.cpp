#include "core/text_encoding.h"

#include "core/cp932.h"
#include "core/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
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

// What convert makes of the text: CP932 for printing ("?" for a character CP932 lacks,
// breaks untouched), or document bytes for the editor (a foreign escape for it, and every
// break as LF, so that a CR in the result only ever starts an escape).
enum class Target { Print, Document };

template <Target target = Target::Print, class StepFn>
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
        if constexpr (target == Target::Document) {
            while (p < end && *p < 0x80 && *p != '\r')
                ++p;
            out.bytes.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
            if (p < end && *p == '\r') {
                out.bytes.push_back('\n');
                p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
                continue;
            }
        } else {
            while (p < end && *p < 0x80)
                ++p;
            out.bytes.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        }
        if (p == end)
            break;
        const Step st = step(p, end);
        if (!st.valid) {
            if (!invalidAt)
                invalidAt = std::size_t(p - begin);
            out.bytes.push_back(kInvalidByte);
        } else if (cp932::encodeChar(st.cp, out.bytes)) {
        } else if constexpr (target == Target::Document) {
            const unsigned char index = cp932::foreignIndex(st.cp);
            out.bytes.push_back(static_cast<char>(kForeignEscape));
            out.bytes.push_back(static_cast<char>(index));
            // A character the full table cannot keep stands as U+FFFD: it is lost, and named.
            if (cp932::foreignChar(index) != st.cp && seen.insert(st.cp).second) {
                foreignAt.push_back(std::size_t(p - begin));
                out.notInCp932.push_back({st.cp, {}});
            }
        } else {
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
    // EUC-JP's shape turns most CP932 text away at its first kanji, so a large CP932 file
    // is not walked a second time for its invalid bytes.
    if (validEucJp(bytes) && cp932::hasInvalidBytes(bytes))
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

Cp932Text toDocumentBytes(std::string_view source, TextEncoding encoding) {
    if (encoding == TextEncoding::Auto)
        encoding = detectTextEncoding(source);
    switch (encoding) {
    case TextEncoding::Utf8:
        if (source.starts_with(kUtf8Bom))
            source.remove_prefix(kUtf8Bom.size());
        return convert<Target::Document>(source, encoding, utf8Step);
    case TextEncoding::EucJp: {
        const EucTables& t = eucTables();
        return convert<Target::Document>(
            source, encoding, [&t](const Byte* p, const Byte* end) { return eucStep(t, p, end); });
    }
    default: {
        Cp932Text out;
        out.encoding = TextEncoding::Cp932;
        out.bytes = source;
        return out;
    }
    }
}

namespace {

LineBreak firstBreak(std::string_view bytes) {
    const std::size_t i = bytes.find_first_of("\r\n");
    if (i == std::string_view::npos)
        return LineBreak::CrLf; // no break to go by: the program's own
    if (bytes[i] == '\n')
        return LineBreak::Lf;
    return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineBreak::CrLf : LineBreak::Cr;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | c >> 6));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | c >> 12));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | c >> 18));
        out.push_back(char(0x80 | (c >> 12 & 0x3F)));
        out.push_back(char(0x80 | (c >> 6 & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// EUC-JP bytes for a character, from the same tables the reading uses (inverted once).
bool appendEucJp(char32_t c, std::string& out) {
    static const std::unordered_map<char32_t, std::uint32_t> codes = [] {
        std::unordered_map<char32_t, std::uint32_t> m;
        const EucTables& t = eucTables();
        // JIS X 0208 and the half-width katakana first: where JIS X 0212 repeats a
        // character, its two-byte form is the one glibc writes.
        for (std::uint32_t i = 0; i < 65536; ++i)
            if (t.three[i] != 0)
                m[t.three[i]] = 0x8F0000 | i;
        for (std::uint32_t i = 0; i < 65536; ++i)
            if (t.two[i] != 0)
                m[t.two[i]] = i;
        return m;
    }();
    if (c < 0x80) {
        out.push_back(char(c));
        return true;
    }
    const auto it = codes.find(c);
    if (it == codes.end())
        return false;
    if (it->second > 0xFFFF)
        out.push_back('\x8F');
    out.push_back(char(it->second >> 8 & 0xFF));
    out.push_back(char(it->second & 0xFF));
    return true;
}

} // namespace

DocumentText toDocumentText(std::string_view fileBytes) {
    DocumentText out;
    out.format.lineBreak = firstBreak(fileBytes);
    const TextEncoding encoding = detectTextEncoding(fileBytes);
    if (encoding == TextEncoding::Cp932)
        return out;
    Cp932Text text = toDocumentBytes(fileBytes, encoding);
    if (text.firstInvalid) // only after a byte-order mark: read as before, byte for byte
        return out;
    out.format.byteOrderMark = encoding == TextEncoding::Utf8 && fileBytes.starts_with(kUtf8Bom);
    if (!text.notInCp932.empty())
        out.notKept = text.notInCp932.front();
    out.format.encoding = encoding;
    out.converted = true;
    out.bytes = std::move(text.bytes);
    return out;
}

EncodedFile fromDocumentText(std::string_view text, const FileFormat& format) {
    EncodedFile out;
    const std::string_view breakBytes = format.lineBreak == LineBreak::Lf   ? "\n"
                                        : format.lineBreak == LineBreak::Cr ? "\r"
                                                                            : "\r\n";
    out.bytes.reserve(text.size() + (format.byteOrderMark ? kUtf8Bom.size() : 0));
    if (format.encoding == TextEncoding::Utf8 && format.byteOrderMark)
        out.bytes += kUtf8Bom;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    const auto refuse = [&] {
        out.bytes.clear();
        out.refusedAt = p - begin;
        return out;
    };
    while (p < end) {
        // Runs of ASCII other than CR pass unchanged in every format.
        const char* run = p;
        while (p < end && static_cast<Byte>(*p) < 0x80 && *p != '\r')
            ++p;
        out.bytes.append(run, std::size_t(p - run));
        if (p == end)
            break;
        const int w = unitLength(p, end);
        if (w == 1 && *p == '\r' && p + 1 < end && p[1] == '\n') {
            out.bytes += breakBytes;
            p += 2;
            continue;
        }
        const cp932::Unit u = cp932::decodeAt(std::string_view(p, std::size_t(end - p)), 0);
        if (u.kind == cp932::UnitKind::Foreign &&
            (format.encoding != TextEncoding::Utf8 ||
             static_cast<Byte>(p[1]) == cp932::foreignIndex(U'\uFFFD')))
            return refuse();
        if (format.encoding == TextEncoding::Cp932) {
            out.bytes.append(p, std::size_t(w));
        } else if (u.kind == cp932::UnitKind::Invalid) {
            return refuse();
        } else if (format.encoding == TextEncoding::Utf8) {
            appendUtf8(out.bytes, u.cp);
        } else if (!appendEucJp(u.cp, out.bytes)) {
            return refuse();
        }
        p += w;
    }
    return out;
}

} // namespace korin
