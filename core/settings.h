// The persisted settings and the INI text they live in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korin {

// An INI text in document bytes (CP932). Section and key names match without regard to
// ASCII case; writing replaces a value in place and keeps every other line, unknown keys
// and sections and the file's own spelling of names included. Lines that are neither a
// section nor a key (comments, blank lines, anything else) are held as one run of text
// between entries, with each stretch of blank lines kept as a single one: reading costs
// time and memory by the entries, so a file padded with megabytes of blank lines starts
// the program as fast as a small one.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view bytes) { parse(bytes); }
    void parse(std::string_view bytes);
    std::string serialize() const; // CR LF line breaks

    // Decimal, or hexadecimal after "0x"/"0X" (more than two characters); anything that
    // is no 32-bit integer gives def.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;
    // The value up to 2047 bytes, or def when the key is missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    void writeInteger(std::string_view section, std::string_view key, int32_t value);
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    enum class LineKind { Section, Key, Other };
    struct Line {
        LineKind kind;
        std::string text; // for Other, one or more lines joined by CR LF
    };

private:
    std::vector<Line> lines_;
};

// Strings are UTF-8 here; the settings file holds them in CP932.
struct AppSettings {
    int32_t EditXmoji = 80;
    int32_t EditYmoji = 25;
    int32_t EditFontSize = 12;
    std::string EditFontName = "ＭＳ ゴシック";
    int32_t PrintXmoji = 80;
    int32_t PrintYmoji = 40;
    int32_t PrintFontSize = 12;
    std::string PrintFontName = "ＭＳ 明朝";
    // [Print] Vertical=0|1 and Burasage=0|1: vertical printing (縦書き) and hanging
    // punctuation (ぶら下げ), both off unless the file says 1.
    bool Vertical = false;
    bool Burasage = false;
    // [Print] GridLines=0|1: manuscript-paper squares under the text (枡目), off unless
    // the file says 1.
    bool GridLines = false;
    int32_t MarginLeft = 20;
    int32_t MarginTop = 20;
    int32_t MarginRight = 15;
    int32_t MarginBottom = 15;
    std::array<std::string, 5> RecentFiles;

    // Strings read from the file whose bytes their UTF-8 form would not give back (bytes
    // that are no Shift-JIS, shown as U+FFFD, or codes CP932 reads one way only), with
    // those bytes: a value the run leaves alone, wherever it moved in the recent list, is
    // written back as it was read.
    std::vector<std::pair<std::string, std::string>> UndecodedStrings;
    // An editor font size the file gave that the grid cannot show (below
    // kMinEditFontSize); EditFontSize kept its default instead.
    std::optional<int32_t> RefusedEditFontSize;
};

// The range each number is held to as the file is read: what the controls that show it
// accept (columns, lines per page, margins) or what a window and a font can be made of.
struct SettingRange {
    int32_t min, max;
};
inline constexpr SettingRange kEditXmojiRange{10, 150};
inline constexpr SettingRange kEditYmojiRange{1, 32767}; // never more rows than pixels
inline constexpr SettingRange kFontSizeRange{1, 999};    // points
inline constexpr SettingRange kPrintXmojiRange{10, 150};
inline constexpr SettingRange kPrintYmojiRange{10, 150};
inline constexpr SettingRange kMarginRange{1, 50}; // millimetres
// The smallest editor font the grid shows: below it the cells, the ruler and the gutter
// numbers (two points smaller) shrink to a few pixels and smear. The font dialog offers
// nothing smaller, and a smaller size in the file is refused as it is read.
inline constexpr int32_t kMinEditFontSize = 6;

// Reads every key in table order with its default; numbers outside their range are
// clamped into it, except an editor font size below kMinEditFontSize, which is refused
// (the default stays, RefusedEditFontSize tells what was refused).
AppSettings readSettings(const IniFile& ini);
// Writes every key in table order; Print/Xmoji takes EditXmoji. A string CP932 cannot
// hold is written as an empty value rather than in a damaged form, unless it was read
// so from the file (UndecodedStrings).
void writeSettings(IniFile& ini, const AppSettings& s);
// The recent-list rotation: compares with entry 0 only, without regard to case.
void rotateRecentFiles(AppSettings& s, const std::string& currentFileName);

} // namespace korin
