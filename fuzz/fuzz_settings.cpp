// Any settings file: reading never fails; what is read, written and read again is what
// was read; writing twice gives the same file; and for plain ASCII files every number is
// what a parser written out here from the file format finds, clamped to its range.
#include "core/settings.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using korin::AppSettings;
using korin::IniFile;

// Field-by-field equality over the thirteen settings this test round-trips, the two font names and
// the recent-file list among them, and only these.
bool sameFields(const AppSettings& a, const AppSettings& b) {
    return a.EditXmoji == b.EditXmoji && a.EditYmoji == b.EditYmoji &&
           a.EditFontSize == b.EditFontSize && a.EditFontName == b.EditFontName &&
           a.PrintXmoji == b.PrintXmoji && a.PrintYmoji == b.PrintYmoji &&
           a.PrintFontSize == b.PrintFontSize && a.PrintFontName == b.PrintFontName &&
           a.MarginLeft == b.MarginLeft && a.MarginTop == b.MarginTop &&
           a.MarginRight == b.MarginRight && a.MarginBottom == b.MarginBottom &&
           a.RecentFiles == b.RecentFiles;
}

// Lowercases ASCII letters only, by adding 32 ('A' is 65, 'a' is 97); every other byte, non-ASCII
// ones included, is kept as it is.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Strips spaces and tabs from both ends only: for "  a b\t", from is 2 and the last kept index is
// 4, giving "a b"; an all-blank string gives an empty one.
std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(" \t");
    if (from == std::string::npos)
        return {};
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// The value of the first key of that name in the first section of that name.
std::optional<std::string> refValue(const std::string& file, const std::string& section,
                                    const std::string& key) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' || file[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
            // A CR directly followed by LF is one break, not two, so no extra empty line is made
            // between them.
            if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
                ++i;
        } else {
            cur += file[i];
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    bool inSection = false;
    bool seenSection = false;
    for (const auto& raw : lines) {
        const std::string t = trimmed(raw);
        if (!t.empty() && t[0] == '[') {
            // Reaching any header while inside the first matching section ends the search with no
            // value, so a key in a later section of the same name is never read.
            if (seenSection && inSection)
                return std::nullopt;
            // The name is what lies between '[' and the first ']', or the rest of the line when
            // there is none, trimmed: for "[ Edit ]x", close is 7 and substr(1, 6) gives " Edit ",
            // so the name is "Edit" and the "x" is ignored.
            const auto close = t.find(']');
            const std::string name =
                trimmed(t.substr(1, close == std::string::npos ? close : close - 1));
            inSection = lower(name) == lower(section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection || t.empty() || t[0] == ';')
            continue;
        const auto eq = t.find('=');
        // The key, the text before the first '=', matches regardless of ASCII case; the first
        // match returns its trimmed value, which may be empty.
        if (eq != std::string::npos && lower(trimmed(t.substr(0, eq))) == lower(key))
            return trimmed(t.substr(eq + 1));
    }
    return std::nullopt;
}

// Reads "0x" or "0X" hexadecimal or signed decimal; absent or unreadable text keeps the default,
// and the result, default included, is clamped to r.
int32_t refNumber(const std::optional<std::string>& v, int32_t def, korin::SettingRange r) {
    int64_t n = def;
    if (v && v->size() > 2 && (*v)[0] == '0' && ((*v)[1] == 'x' || (*v)[1] == 'X')) {
        uint64_t u = 0;
        bool ok = true;
        for (std::size_t i = 2; i < v->size() && ok; ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*v)[i])));
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            // The check runs after every digit, so u never exceeds 0xFFFFFFFF before the next
            // multiply and cannot overflow; a non-hex digit or a larger value leaves ok false.
            ok = d >= 0 && (u = u * 16 + static_cast<uint64_t>(d)) <= 0xFFFFFFFFu;
        }
        if (ok)
            n = static_cast<int32_t>(static_cast<uint32_t>(u));
    } else if (v) {
        std::string d = *v;
        const bool neg = !d.empty() && d[0] == '-';
        if (!d.empty() && (d[0] == '-' || d[0] == '+'))
            d.erase(0, 1);
        bool ok = !d.empty();
        int64_t m = 0;
        for (const char c : d) {
            ok = ok && c >= '0' && c <= '9';
            if (ok)
                m = m * 10 + (c - '0');
            // Magnitudes up to 2^31 pass so that "-2147483648" is read; once ok is false, m stops
            // growing and stays far from int64 overflow.
            ok = ok && m <= int64_t{1} << 31;
        }
        // "+2147483648" reaches here with m equal to 2^31 and is refused, keeping the default.
        if (ok && (neg ? -m : m) <= INT32_MAX)
            n = neg ? -m : m;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(n, r.min, r.max));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    const IniFile ini(file);
    const AppSettings s = korin::readSettings(ini);

    // Writes onto a copy parsed from the original file rather than an empty one, so the round trip
    // runs with whatever else the file holds.
    IniFile written(file);
    korin::writeSettings(written, s);
    const std::string once = written.serialize();
    const AppSettings back = korin::readSettings(IniFile(once));
    // Print/Xmoji is written from the editor's width, so it comes back as that.
    AppSettings want = s;
    want.PrintXmoji = s.EditXmoji;
    CHECK(sameFields(back, want));
    IniFile again(once);
    korin::writeSettings(again, back);
    CHECK(again.serialize() == once);

    // Accepts bytes 1 to 126 only: char may be signed, so bytes from 0x80 up are negative and fail
    // c > 0, as does NUL, and DEL fails c < 0x7F.
    const bool ascii =
        std::all_of(file.begin(), file.end(), [](char c) { return c > 0 && c < 0x7F; });
    if (ascii) {
        // Default-constructed settings give each key's fallback when its value is missing or
        // unreadable.
        const AppSettings d;
        using namespace korin;
        CHECK(s.EditXmoji ==
              refNumber(refValue(file, "Edit", "Xmoji"), d.EditXmoji, kEditXmojiRange));
        CHECK(s.EditYmoji ==
              refNumber(refValue(file, "Edit", "Ymoji"), d.EditYmoji, kEditYmojiRange));
        // A grid font too small to show is refused for the default, not clamped.
        const int32_t editSize =
            refNumber(refValue(file, "Edit", "Size"), d.EditFontSize, kFontSizeRange);
        CHECK(s.EditFontSize == (editSize < kMinEditFontSize ? d.EditFontSize : editSize));
        CHECK(s.PrintXmoji ==
              refNumber(refValue(file, "Print", "Xmoji"), d.PrintXmoji, kPrintXmojiRange));
        CHECK(s.PrintYmoji ==
              refNumber(refValue(file, "Print", "Ymoji"), d.PrintYmoji, kPrintYmojiRange));
        CHECK(s.PrintFontSize ==
              refNumber(refValue(file, "Print", "Size"), d.PrintFontSize, kFontSizeRange));
        CHECK(s.MarginLeft ==
              refNumber(refValue(file, "Margin", "Left"), d.MarginLeft, kMarginRange));
        CHECK(s.MarginTop == refNumber(refValue(file, "Margin", "Top"), d.MarginTop, kMarginRange));
        CHECK(s.MarginRight ==
              refNumber(refValue(file, "Margin", "Right"), d.MarginRight, kMarginRange));
        CHECK(s.MarginBottom ==
              refNumber(refValue(file, "Margin", "Bottom"), d.MarginBottom, kMarginRange));
    }
    return 0;
}
