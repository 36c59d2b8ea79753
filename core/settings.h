// The persisted settings and the INI text they live in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korin {

// An INI text in document bytes (CP932). Section and key names match without regard to
// ASCII case; writing replaces a value in place and keeps every other line, unknown keys
// and sections and the file's own spelling of names included.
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

private:
    std::vector<std::string> lines_;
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
    int32_t MarginLeft = 20;
    int32_t MarginTop = 20;
    int32_t MarginRight = 15;
    int32_t MarginBottom = 15;
    std::array<std::string, 5> RecentFiles;
};

// Reads every key in table order with its default.
AppSettings readSettings(const IniFile& ini);
// Writes every key in table order; Print/Xmoji takes EditXmoji. A string CP932 cannot
// hold is written as an empty value rather than in a damaged form.
void writeSettings(IniFile& ini, const AppSettings& s);
// The recent-list rotation: compares with entry 0 only, without regard to case.
void rotateRecentFiles(AppSettings& s, const std::string& currentFileName);

} // namespace korin
