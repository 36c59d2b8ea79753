/*
 * Holds INI text as a list of entries, each a section header, a key line or a run of other text,
 * and maps it to AppSettings. parse builds that list, the read and write methods find the first
 * matching section and key in it, and serialize joins it back. readSettings and writeSettings go
 * through those methods one key at a time, converting strings between UTF-8 and CP932 and keeping,
 * in the AppSettings they work on, the bytes of any string the conversion would not give back.
 */
#include "core/settings.h"

#include "core/cp932.h"
#include "core/replace.h"
#include "core/sjis.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>

namespace korin {

namespace {

// The longest value readString returns, in bytes; a longer one is cut before the first character
// that would cross it.
constexpr std::size_t kMaxStringBytes = 2047;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    // A blank is below the trail-byte range, so trimming never cuts a character in two.
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// Name comparison that folds ASCII letters only, and only where they stand as characters
// of their own: the second byte of a double-byte character is compared exactly.
bool sameName(std::string_view a, std::string_view b) {
    // Names of different byte lengths never match, which also lets the loop index b by a's
    // positions.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size();) {
        // The step is a's character length at i; for a double-byte character both bytes must be
        // equal and b must read them as one character too.
        const int len = unitLength(a, i);
        if (len == 1) {
            if (asciiLower(a[i]) != asciiLower(b[i]))
                return false;
        } else if (a.substr(i, 2) != b.substr(i, 2) || unitLength(b, i) != 2) {
            return false;
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// The name of a section header line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    // Any line whose first non-blank byte is '[' is a header, even without a closing ']', whose
    // name then runs to the end; text after ']' is ignored, so "[ Edit ] x" gives "Edit".
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    std::size_t i = 1;
    // ']' lies in the trail-byte range, so look for it character by character.
    while (i < line.size() && line[i] != ']')
        i += static_cast<std::size_t>(unitLength(line, i));
    return trim(line.substr(1, i - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
    // Comment lines (';') and header lines are not keys, and only the first '=' splits, so "a =
    // b=c" gives key "a" and value "b=c".
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    const auto eq = t.find('='); // '=' lies below the trail-byte range
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::optional<int32_t> parseInteger(std::string_view v) {
    // from_chars into an unsigned 32-bit value refuses a sign and anything above 0xFFFFFFFF, and
    // every byte after the prefix must be a digit; a bare "0x" falls to the decimal path and is
    // refused at 'x'.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        std::uint32_t u = 0;
        const char* const end = v.data() + v.size();
        const auto [ptr, ec] = std::from_chars(v.data() + 2, end, u, 16);
        if (ec != std::errc() || ptr != end)
            return std::nullopt;
        return static_cast<int32_t>(u); // 0xFFFFFFFF is -1, as a 32-bit register holds it
    }
    std::string_view digits = v;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // One sign at most: "+-5" is refused, as is a sign alone.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-')
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // The cap of 2147483648 lets -2147483648 parse and keeps a long run of digits from
        // overflowing the 64-bit sum.
        if (magnitude > std::int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // A positive 2147483648 passes the loop's cap and is refused here.
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Cuts s to at most max bytes without splitting a character.
std::string_view cutAtCharacter(std::string_view s, std::size_t max) {
    // Example: with max 2047 and a double-byte character starting at byte 2046, the loop stops
    // with i at 2046, and 2046 bytes are kept.
    if (s.size() <= max)
        return s;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto len = static_cast<std::size_t>(unitLength(s, i));
        if (i + len > max)
            break;
        i += len;
    }
    return s.substr(0, i);
}

using Line = IniFile::Line;
using LineKind = IniFile::LineKind;

struct SectionSpan {
    std::size_t header;
    std::size_t end; // the next header, or the end of the file
};

// Only the first header with a matching name counts, so a later section of the same name is never
// searched; sectionName always has a value here, as parse chose the Section kind from it.
std::optional<SectionSpan> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !sameName(*sectionName(lines[i].text), section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != LineKind::Section)
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, SectionSpan span,
                                   std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i)
        if (lines[i].kind == LineKind::Key && sameName(keyLine(lines[i].text)->key, key))
            return i;
    return std::nullopt;
}

} // namespace

void IniFile::parse(std::string_view bytes) {
    // Example of the run rule: after a key line, the lines "", "  " and ";c" become one Other
    // entry "\r\n;c": the second blank line is dropped, bytes and all.
    lines_.clear();
    bool blankLast = false; // the run of other lines so far ends with a blank line
    const auto add = [&](std::string_view line) {
        // Header is tried before key, so "[a]=b" is a Section.
        const LineKind kind = sectionName(line) ? LineKind::Section
                              : keyLine(line)   ? LineKind::Key
                                                : LineKind::Other;
        const bool blank = trim(line).empty();
        // Headers and keys always get an entry of their own; an Other line starts one only after a
        // header or key, else it joins the Other entry before it.
        if (kind != LineKind::Other || lines_.empty() || lines_.back().kind != LineKind::Other) {
            lines_.push_back(Line{kind, std::string(line)});
        } else if (!(blank && blankLast)) {
            lines_.back().text.append("\r\n").append(line);
        }
        blankLast = blank;
    };
    std::size_t start = 0;
    while (start < bytes.size()) {
        // CR LF, a lone CR and a lone LF each end one line; a break at the very end adds no empty
        // line.
        const auto brk = bytes.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            add(bytes.substr(start));
            break;
        }
        add(bytes.substr(start, brk - start));
        start = brk + 1;
        if (bytes[brk] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
}

std::string IniFile::serialize() const {
    std::string out;
    for (const auto& line : lines_) {
        // Every entry, the last included, is followed by CR LF, so each break read comes back as
        // CR LF and the text always ends with one.
        out += line.text;
        out += "\r\n";
    }
    return out;
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t def) const {
    const auto span = findSection(lines_, section);
    if (!span)
        return def;
    const auto at = findKey(lines_, *span, key);
    if (!at)
        return def;
    return parseInteger(keyLine(lines_[*at].text)->value).value_or(def);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const auto span = findSection(lines_, section);
    const auto at = span ? findKey(lines_, *span, key) : std::nullopt;
    // def is cut to the same 2047 bytes as a value from the file.
    const std::string_view value = at ? keyLine(lines_[*at].text)->value : def;
    return std::string(cutAtCharacter(value, kMaxStringBytes));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value) {
    // Written in decimal, so a value read as "0xFF" is written back as "255".
    writeString(section, key, std::to_string(value));
}

// Built by appending: GCC 12 at -O3 reports a false -Wrestrict for chained operator+.
static std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto p : parts)
        out.append(p);
    return out;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break inside a value would turn its tail into a line of its own.
    value = value.substr(0, value.find_first_of("\r\n"));
    const auto span = findSection(lines_, section);
    if (!span) {
        // A missing section is added at the end, spelled as the caller gave it.
        lines_.push_back(Line{LineKind::Section, concat({"[", section, "]"})});
        lines_.push_back(Line{LineKind::Key, concat({key, "=", value})});
        return;
    }
    if (const auto at = findKey(lines_, *span, key)) {
        // The file's spelling of the key is kept, but the line is rebuilt as key=value, so blanks
        // around '=' are not.
        const std::string spelled(keyLine(lines_[*at].text)->key);
        lines_[*at].text = concat({spelled, "=", value});
        return;
    }
    // After the section's last key, so blank lines and comments that close it stay last.
    std::size_t insertAt = span->header + 1;
    // Example: header, key, blank, key, comment puts the new key after the second key, before the
    // comment; a section with no key gets it right after the header.
    for (std::size_t i = span->header + 1; i < span->end; ++i)
        if (lines_[i].kind == LineKind::Key)
            insertAt = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Line{LineKind::Key, concat({key, "=", value})});
}

namespace {

std::string readText(const IniFile& ini, std::string_view section, std::string_view key,
                     const std::string& def, AppSettings& s) {
    // The default goes through CP932 so it is read the same way as a file value; one CP932 cannot
    // hold reads as empty.
    const std::string bytes = ini.readString(section, key, cp932::utf8ToCp932(def).value_or(""));
    std::string text = cp932::cp932ToUtf8(bytes);
    // Recorded when converting the text back fails or gives other bytes than the file held; the
    // list lives in s and grows across one readSettings call.
    if (cp932::utf8ToCp932(text) != bytes)
        s.UndecodedStrings.emplace_back(text, bytes);
    return text;
}

void writeText(IniFile& ini, std::string_view section, std::string_view key,
               const std::string& value, const AppSettings& s) {
    // Matched by UTF-8 text rather than by key, so an entry that moved to another recent slot
    // still writes its original bytes; the first matching pair wins.
    for (const auto& [text, read] : s.UndecodedStrings)
        if (text == value)
            return ini.writeString(section, key, read);
    ini.writeString(section, key, cp932::utf8ToCp932(value).value_or(""));
}

int32_t readNumber(const IniFile& ini, std::string_view section, std::string_view key, int32_t def,
                   SettingRange range) {
    // Example: Xmoji=5 in [Edit] gives 10, the range's minimum; Xmoji=abc gives the default 80.
    return std::clamp(ini.readInteger(section, key, def), range.min, range.max);
}

// A switch is 0 or 1; any other value is refused to the default, as a number out of its
// range is held to it.
bool readFlag(const IniFile& ini, std::string_view section, std::string_view key, bool def) {
    // Example: Vertical=2 gives def, as a missing key or a non-number does.
    const int32_t v = ini.readInteger(section, key, def ? 1 : 0);
    return v == 0 || v == 1 ? v == 1 : def;
}

const char* const kRecentKeys[] = {"File0", "File1", "File2", "File3", "File4"};

} // namespace

AppSettings readSettings(const IniFile& ini) {
    const AppSettings d;
    AppSettings s;
    s.EditXmoji = readNumber(ini, "Edit", "Xmoji", d.EditXmoji, kEditXmojiRange);
    s.EditYmoji = readNumber(ini, "Edit", "Ymoji", d.EditYmoji, kEditYmojiRange);
    s.EditFontSize = readNumber(ini, "Edit", "Size", d.EditFontSize, kFontSizeRange);
    // Only 1 to 5 reach this, since the clamp already raised lower sizes to 1; the raw value is
    // read again for the record. Example: Size=0 clamps to 1, is refused and records 0; Size=abc
    // gives 12 and refuses nothing.
    if (s.EditFontSize < kMinEditFontSize) {
        s.RefusedEditFontSize = ini.readInteger("Edit", "Size", d.EditFontSize);
        s.EditFontSize = d.EditFontSize;
    }
    s.EditFontName = readText(ini, "Edit", "Name", d.EditFontName, s);
    s.PrintXmoji = readNumber(ini, "Print", "Xmoji", d.PrintXmoji, kPrintXmojiRange);
    s.PrintYmoji = readNumber(ini, "Print", "Ymoji", d.PrintYmoji, kPrintYmojiRange);
    s.PrintFontSize = readNumber(ini, "Print", "Size", d.PrintFontSize, kFontSizeRange);
    s.PrintFontName = readText(ini, "Print", "Name", d.PrintFontName, s);
    s.Vertical = readFlag(ini, "Print", "Vertical", d.Vertical);
    s.Burasage = readFlag(ini, "Print", "Burasage", d.Burasage);
    s.GridLines = readFlag(ini, "Print", "GridLines", d.GridLines);
    s.MarginLeft = readNumber(ini, "Margin", "Left", d.MarginLeft, kMarginRange);
    s.MarginTop = readNumber(ini, "Margin", "Top", d.MarginTop, kMarginRange);
    s.MarginRight = readNumber(ini, "Margin", "Right", d.MarginRight, kMarginRange);
    s.MarginBottom = readNumber(ini, "Margin", "Bottom", d.MarginBottom, kMarginRange);
    for (std::size_t i = 0; i < s.RecentFiles.size(); ++i)
        s.RecentFiles[i] = readText(ini, "EDfile", kRecentKeys[i], "", s);
    return s;
}

void writeSettings(IniFile& ini, const AppSettings& s) {
    // Each key is replaced in place or added after its section's last key, so a file without these
    // keys gets them in this order.
    ini.writeInteger("Edit", "Xmoji", s.EditXmoji);
    ini.writeInteger("Edit", "Ymoji", s.EditYmoji);
    ini.writeInteger("Edit", "Size", s.EditFontSize);
    writeText(ini, "Edit", "Name", s.EditFontName, s);
    // The print width follows the editor: a printed line is a displayed line.
    ini.writeInteger("Print", "Xmoji", s.EditXmoji);
    ini.writeInteger("Print", "Ymoji", s.PrintYmoji);
    ini.writeInteger("Print", "Size", s.PrintFontSize);
    writeText(ini, "Print", "Name", s.PrintFontName, s);
    ini.writeInteger("Print", "Vertical", s.Vertical ? 1 : 0);
    ini.writeInteger("Print", "Burasage", s.Burasage ? 1 : 0);
    ini.writeInteger("Print", "GridLines", s.GridLines ? 1 : 0);
    ini.writeInteger("Margin", "Left", s.MarginLeft);
    ini.writeInteger("Margin", "Top", s.MarginTop);
    ini.writeInteger("Margin", "Right", s.MarginRight);
    ini.writeInteger("Margin", "Bottom", s.MarginBottom);
    for (std::size_t i = 0; i < s.RecentFiles.size(); ++i)
        writeText(ini, "EDfile", kRecentKeys[i], s.RecentFiles[i], s);
}

void rotateRecentFiles(AppSettings& s, const std::string& currentFileName) {
    if (currentFileName.empty())
        return;
    // A name the settings file cannot hold stays out of the list rather than entering it
    // damaged: one CP932 has no code for, or one with a line break, which would end the
    // value early and leave the entry pointing at another path.
    if (currentFileName.find_first_of("\r\n") != std::string::npos)
        return;
    // Names are compared in CP932 after upperCaseKeepLength; an entry 0 that CP932 cannot hold
    // never matches, so the new name is still added.
    const auto current = cp932::utf8ToCp932(currentFileName);
    if (!current)
        return;
    const auto newest = cp932::utf8ToCp932(s.RecentFiles[0]);
    if (newest && upperCaseKeepLength(*newest) == upperCaseKeepLength(*current))
        return;
    // Example: [a, b, c, d, e] and name "x" become [x, a, b, c, d]; the last entry drops out.
    for (std::size_t i = s.RecentFiles.size() - 1; i > 0; --i)
        s.RecentFiles[i] = std::move(s.RecentFiles[i - 1]);
    s.RecentFiles[0] = currentFileName;
}

} // namespace korin
