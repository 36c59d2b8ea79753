// A TrueType font file as a PDF needs it: the character map, the advances, the vertical
// metrics, and a subset of the outlines that keeps every glyph index where it was (so the
// PDF can address glyphs by their index). Only fonts with TrueType outlines (a glyf table)
// are handled; a CFF font is refused, and the caller falls back to another face.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace korin::pdf {

class TrueTypeFont {
public:
    // Reads the face `index` of the file at path (a .ttc holds several). Throws
    // std::runtime_error naming the file when it cannot be read or is no TrueType font.
    TrueTypeFont(const std::string& path, int index);

    // Glyph index of a character; 0 when the font lacks it.
    std::uint16_t glyph(char32_t cp) const;
    // Advance of a glyph in font units.
    int advance(std::uint16_t gid) const;
    int unitsPerEm() const { return unitsPerEm_; }
    int ascender() const { return ascender_; }
    int descender() const { return descender_; } // negative below the baseline
    std::uint16_t glyphCount() const { return numGlyphs_; }
    const std::string& postScriptName() const { return psName_; }
    // xMin, yMin, xMax, yMax of all glyphs, font units.
    const int* bbox() const { return bbox_; }

    // A complete TrueType file holding only the outlines of the given glyphs (and of the
    // components of composite ones, and glyph 0); other glyphs are empty but keep their
    // index.
    std::string subset(const std::vector<bool>& used) const;

private:
    struct Table {
        std::uint32_t offset = 0, length = 0;
    };
    const Table* table(const char* tag) const;
    std::uint32_t glyphOffset(std::uint16_t gid) const;

    std::string data_;
    std::unordered_map<std::uint32_t, Table> tables_;
    std::vector<std::uint16_t> bmp_;    // cmap for U+0000..U+FFFF
    std::vector<std::uint32_t> groups_; // format 12 groups beyond the BMP: start, end, gid
    int unitsPerEm_ = 1000;
    int ascender_ = 0, descender_ = 0;
    int numberOfHMetrics_ = 0;
    int indexToLocFormat_ = 0;
    std::uint16_t numGlyphs_ = 0;
    std::string psName_;
    int bbox_[4] = {0, 0, 0, 0};
};

} // namespace korin::pdf
