#include "core/cp932.h"

#include "core/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace korin::cp932 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// No CP932 byte sequence starts with 0xFF, so this marks "no code" in the encode table.
constexpr std::uint16_t kNoCode = 0xFFFF;
// No CP932 character decodes to U+0000 except the byte 0x00 itself, so 0 marks an
// unassigned pair; single bytes use a value outside Unicode.
constexpr char32_t kNoChar = 0xFFFFFFFF;

// The tables come from glibc's own CP932 converter, so what we read and write is exactly
// what iconv would, including its one-way choices (e.g. 0x8790 reads as U+2252 but
// U+2252 is written as 0x81E0, and U+00A5 is written as 0x5C).
struct Tables {
    std::array<char32_t, 256> single{};
    std::vector<char16_t> pair = std::vector<char16_t>(65536, 0); // index lead << 8 | trail
    // What decodeAt does not call Invalid, in a form small enough to stay in the
    // first-level cache while a whole file is checked: one bit per pair (index lead << 8 |
    // trail) and one per single byte (index the byte: no pair is led by 0x00).
    std::array<std::uint64_t, 1024> unitOk{};
    // What decodeAt gives for each byte taken as a unit of its own.
    std::array<Unit, 256> singleUnit{};
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert between CP932 and UTF-32");
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input; returns the number of output bytes, or -1 when iconv
    // rejects it or leaves part of it unconverted (an incomplete sequence).
    int convert(const char* in, std::size_t inLen, char* out, std::size_t outCap) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        auto* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        std::size_t inLeft = inLen;
        std::size_t outLeft = outCap;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        if (inLeft != 0)
            return -1;
        // Flush any shift state so that a pending character is not lost.
        if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        return static_cast<int>(outCap - outLeft);
    }

    // Converts from the start of in to UTF-32 at out (room for one character per two
    // bytes) until the end or the first sequence refused; returns the bytes taken, and
    // lastRunChars the characters written.
    std::size_t convertRun(const char* in, std::size_t inLen, char32_t* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        auto* inPtr = const_cast<char*>(in);
        auto* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = inLen;
        std::size_t outLeft = inLen / 2 * sizeof(char32_t);
        iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        chars_ = (inLen / 2 * sizeof(char32_t) - outLeft) / sizeof(char32_t);
        return inLen - inLeft;
    }
    std::size_t lastRunChars() const { return chars_; }

private:
    iconv_t cd_;
    std::size_t chars_ = 0;
};

char32_t readUtf32(const char* p) {
    char32_t c;
    std::memcpy(&c, p, sizeof c);
    return c;
}

Tables buildTables() {
    Tables t;
    Iconv dec("UTF-32LE", "CP932");
    char buf[16];

    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        t.single[b] = dec.convert(&in, 1, buf, sizeof buf) == 4 ? readUtf32(buf) : kNoChar;
    }
    // Every pair goes through iconv in one run, which stops only at a pair it refuses: a
    // call per pair cost as much as checking a 5 MB file. Each pair it takes gives one
    // character, so the output stays in step with the input; were it ever not, the pairs
    // are asked about one by one.
    std::vector<char> in;
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (isLeadByte(static_cast<unsigned char>(lead)) &&
                isTrailByte(static_cast<unsigned char>(trail))) {
                in.push_back(static_cast<char>(lead));
                in.push_back(static_cast<char>(trail));
            }
    const auto store = [&t](const char* pair, char32_t c) {
        if (c != 0 && c < 0x10000)
            t.pair[static_cast<unsigned char>(pair[0]) << 8 | static_cast<unsigned char>(pair[1])] =
                static_cast<char16_t>(c);
    };
    std::vector<char32_t> out(in.size() / 2);
    std::size_t at = 0;
    bool inStep = true;
    while (inStep && at < in.size()) {
        const std::size_t taken = dec.convertRun(in.data() + at, in.size() - at, out.data());
        inStep = taken % 2 == 0 && dec.lastRunChars() == taken / 2;
        if (!inStep)
            break;
        for (std::size_t k = 0; k < taken / 2; ++k)
            store(in.data() + at + 2 * k, out[k]);
        at += taken + 2; // past the pair refused, if any
    }
    for (std::size_t i = inStep ? in.size() : 0; i < in.size(); i += 2)
        if (dec.convert(in.data() + i, 2, buf, sizeof buf) == 4)
            store(in.data() + i, readUtf32(buf));
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char32_t>(b);
        t.singleUnit[b] = b < 0x20 || b == 0x7F    ? Unit{c, UnitKind::Control, 1}
                          : t.single[b] == kNoChar ? Unit{kReplacement, UnitKind::Invalid, 1}
                                                   : Unit{t.single[b], UnitKind::Char, 1};
    }
    for (int i = 0; i < 65536; ++i) {
        const bool ok = i < 256 ? i < 0x20 || i == 0x7F || t.single[i] != kNoChar
                                : t.pair[i] != 0 || i >> 8 == kForeignEscape;
        if (ok)
            t.unitOk[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    return t;
}

// The encode table asks iconv about every BMP character, six times the work of the decode
// tables: it is built when something is first written, not when a file is opened.
std::vector<std::uint16_t> buildEncodeTable() {
    std::vector<std::uint16_t> encode(65536, kNoCode);
    Iconv enc("CP932", "UTF-32LE");
    char buf[16];
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        char in[4];
        std::memcpy(in, &c, sizeof in);
        const int n = enc.convert(in, 4, buf, sizeof buf);
        if (n == 1)
            encode[c] = static_cast<unsigned char>(buf[0]);
        else if (n == 2)
            encode[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(buf[0]) << 8 |
                                                   static_cast<unsigned char>(buf[1]));
    }
    return encode;
}

const std::vector<std::uint16_t>& encodeTable() {
    static const std::vector<std::uint16_t> e = buildEncodeTable();
    return e;
}

const Tables& tables() {
    static const Tables t = buildTables();
    return t;
}

// The foreign table: slots 0..253 are handed out in order of first use; slot 254 (index
// byte 0xFF) stands for U+FFFD and takes every character once the others are gone.
// Index bytes skip 0x0A so that an escape can never be read as CR LF.
constexpr int kForeignSlots = 255;
constexpr int kLastSlot = kForeignSlots - 1;

struct ForeignTable {
    std::vector<char32_t> chars;
    std::unordered_map<char32_t, int> slots;
};

ForeignTable& foreignTable() {
    static ForeignTable t;
    return t;
}

constexpr unsigned char slotToByte(int slot) {
    return static_cast<unsigned char>(slot < 0x0A ? slot : slot + 1);
}
constexpr int byteToSlot(unsigned char b) {
    return b < 0x0A ? b : b - 1;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Appends the CP932 code from the encode table; false when there is none.
bool appendCode(const Tables&, char32_t cp, std::string& out) {
    if (cp >= 0x10000)
        return false;
    const std::uint16_t code = encodeTable()[cp];
    if (code == kNoCode)
        return false;
    if (code > 0xFF)
        out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
    return true;
}

} // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF)
        c = kReplacement; // a lone surrogate has no UTF-8 form
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

Unit decodeAt(std::string_view s, std::size_t i) {
    return UnitDecoder()(s.data() + i, unitLength(s, i));
}

UnitDecoder::UnitDecoder() : single_(tables().singleUnit.data()), pair_(tables().pair.data()) {}

std::string fromUtf16(std::u16string_view text) {
    const Tables& t = tables();
    std::string out;
    out.reserve(text.size() * 2);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80 && c != u'\r' && c != u'\n') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            out += "\r\n";
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!appendCode(t, c, out)) {
            out.push_back(static_cast<char>(kForeignEscape));
            out.push_back(static_cast<char>(foreignIndex(c)));
        }
    }
    return out;
}

std::u16string toUtf16(std::string_view bytes) {
    const Tables& t = tables();
    std::u16string out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80 && b != kForeignEscape) {
            out.push_back(static_cast<char16_t>(b));
            ++p;
            continue;
        }
        const int len = unitLength(p, end);
        if (len == 2) {
            const auto n = static_cast<unsigned char>(p[1]);
            if (b == kForeignEscape) {
                appendUtf16(out, foreignChar(n));
            } else {
                const char16_t c = t.pair[b << 8 | n];
                out.push_back(c == 0 ? char16_t{0xFFFD} : c);
            }
        } else {
            const char32_t c = t.single[b];
            out.push_back(c == kNoChar ? char16_t{0xFFFD} : static_cast<char16_t>(c));
        }
        p += len;
    }
    return out;
}

bool encodeChar(char32_t cp, std::string& out) {
    return appendCode(tables(), cp, out);
}

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
    // Names and settings are a few characters, read at start: each goes through iconv
    // itself, as the encode table's entries were made, so that the table waits for the
    // first text written.
    Iconv enc("CP932", "UTF-32LE");
    char buf[16];
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        char32_t c = *p;
        int extra = 0;
        char32_t min = 0;
        if (c < 0x80) {
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, extra = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, extra = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, extra = 3, min = 0x10000;
        } else {
            return std::nullopt;
        }
        if (end - p <= extra)
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return std::nullopt;
            c = c << 6 | (p[k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c < 0x80) { // CP932 is ASCII there
            out.push_back(static_cast<char>(c));
        } else {
            char in[4];
            std::memcpy(in, &c, sizeof in);
            const int n = c < 0x10000 ? enc.convert(in, 4, buf, sizeof buf) : -1;
            if (n != 1 && n != 2)
                return std::nullopt;
            out.append(buf, static_cast<std::size_t>(n));
        }
        p += 1 + extra;
    }
    return out;
}

std::string cp932ToUtf8(std::string_view bytes) {
    // A name or a setting is short, and the start reads a few of them: one pass of the
    // converter the tables are made from gives the same characters without building the
    // tables. Only what it refuses (invalid bytes, to be marked) takes the table walk.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(bytes);
    if (bytes.size() <= 4096) {
        std::string out(bytes.size() * 3, '\0');
        Iconv toUtf8("UTF-8", "CP932");
        const int n = toUtf8.convert(bytes.data(), bytes.size(), out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
    }
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        // Names and settings come from outside the editor and hold no foreign escapes: a
        // CR there is a character of its own, whatever follows it.
        if (bytes[i] == '\r') {
            out.push_back('\r');
            ++i;
            continue;
        }
        const Unit u = decodeAt(bytes, i);
        appendUtf8(out, u.cp);
        i += static_cast<std::size_t>(u.length);
    }
    return out;
}

UnitValidity::UnitValidity() : ok_(tables().unitOk.data()) {}

bool hasInvalidBytes(std::string_view bytes) {
    const UnitValidity ok;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const int w = unitLength(p, end);
        if (!ok(p, w))
            return true;
        p += w;
    }
    return false;
}

unsigned char foreignIndex(char32_t cp) {
    ForeignTable& t = foreignTable();
    if (cp == kReplacement)
        return slotToByte(kLastSlot);
    if (const auto it = t.slots.find(cp); it != t.slots.end())
        return slotToByte(it->second);
    if (static_cast<int>(t.chars.size()) >= kLastSlot)
        return slotToByte(kLastSlot);
    const int slot = static_cast<int>(t.chars.size());
    t.chars.push_back(cp);
    t.slots.emplace(cp, slot);
    return slotToByte(slot);
}

char32_t foreignChar(unsigned char index) {
    const ForeignTable& t = foreignTable();
    if (index == 0x0A)
        return kReplacement;
    const int slot = byteToSlot(index);
    if (slot < static_cast<int>(t.chars.size()))
        return t.chars[static_cast<std::size_t>(slot)];
    return kReplacement;
}

} // namespace korin::cp932
