// One face of a font file as the PDF writer needs it, read through HarfBuzz: the glyph of
// a character, the advances, the vertical metrics and line positions, and a subset of the
// outlines, read back before it is trusted. TrueType and CFF outlines both work; the writer
// embeds each in its own PDF font type.
//
// A subset is renumbered (glyphs in the order of their old ids) and says where each glyph
// went; a CID-keyed CFF one has its charset made the identity. The writer embeds a CFF
// face as a bare CID-keyed font program of its own making (cff_cid.h), whose CIDs are the
// writer's codes: MuPDF and Ghostscript find a glyph by its CID through the charset, and
// poppler does so in a bare CFF font, though it takes the CID as the glyph id in an
// OpenType one.
//
// A face never hands out a glyph id at or past its glyph count, whatever its character map
// says, and it is immutable once built, so two threads may share one.
#pragma once

#include "pdf/cff_cid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace korin::pdf {

class FontFace {
public:
    // Reads face `index` of the file at path (a collection holds several). Throws
    // std::runtime_error naming the file when it cannot be read or holds no outlines the
    // writer can embed.
    FontFace(const std::string& path, int index);
    // The same from bytes in memory (the fuzz target's way in); name is for messages.
    FontFace(const std::string& bytes, int index, const std::string& name);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Glyph of a character; 0 when the face lacks it.
    std::uint32_t glyph(char32_t cp) const { return cp < 0x10000 ? bmp_[cp] : glyphBeyondBmp(cp); }
    // Advance of a glyph in font units (0 for an id the face does not have).
    int advance(std::uint32_t gid) const { return gid < advances_.size() ? advances_[gid] : 0; }
    std::uint32_t glyphCount() const { return std::uint32_t(advances_.size()); }
    int unitsPerEm() const { return unitsPerEm_; }
    int ascender() const { return ascender_; }
    int descender() const { return descender_; } // negative below the baseline
    // A decoration line: its middle's height above the baseline and its thickness.
    struct Line {
        int position = 0, thickness = 0;
    };
    Line underline() const { return underline_; }
    Line strikeout() const { return strikeout_; }
    bool cff() const { return cff_; } // CFF outlines (else TrueType)
    const std::string& postScriptName() const { return psName_; }
    const std::string& fileName() const { return name_; }
    // Letters and digits all as wide as one another (a fixed-pitch or dual-width face);
    // fontconfig's spacing says nothing for many CJK faces, so the advances decide.
    bool fixedPitch() const { return fixedPitch_; }

    // The glyph of a character in vertical text: what the face's `vert` and `vrt2`
    // features make of it (、。 at the top right, brackets and long marks turned, small
    // kana raised), or glyph(cp) when the face has no vertical form of it.
    std::uint32_t verticalGlyph(char32_t cp) const;
    // Whether the face has vertical forms at all (a `vert` or `vrt2` feature).
    bool hasVerticalForms() const;
    // How many glyphs a character can be drawn with: glyph 0, those of the character map and
    // their vertical forms. A few thousand less than glyphCount() in a CJK face of 65,535.
    std::uint32_t drawableGlyphCount() const;

    // xMin, yMin, xMax, yMax over the given glyphs, font units.
    std::array<int, 4> bbox(const std::vector<std::uint32_t>& glyphs) const;
    // xMin, yMin, xMax, yMax of one glyph's outline, font units; xMin > xMax when it draws
    // nothing.
    std::array<int, 4> glyphBox(std::uint32_t gid) const;
    // A complete font file holding only the outlines of the given glyphs (and glyph 0,
    // and what composite glyphs are built from), and where each went: address[g] for
    // every glyph g asked for (0 for one past the glyph count). Read back
    // before it is returned: the glyph count, every outline that draws in the face drawing
    // in the subset, the charset. Throws std::runtime_error naming the file when the
    // subsetter fails or its result does not read back.
    struct Subset {
        std::string bytes;
        // By glyph id of this face: its id in the subset, which is also its CID there.
        std::vector<std::uint32_t> address;
    };
    Subset subset(std::vector<std::uint32_t> glyphs) const;
    // A bare CID-keyed CFF font program (cff_cid.h) of this CFF face: .notdef as CID 0 and
    // each glyph asked for under its CID (increasing, above 0), a glyph asked for under
    // two CIDs held twice. Made from subset(), whose outlines are read back, and read back
    // itself. Throws std::runtime_error naming the file as subset() does.
    std::string cidFont(std::span<const CidGlyph> glyphs) const;

private:
    void init(hb_blob_t* blob, int index, const std::string& name);
    std::uint32_t glyphBeyondBmp(char32_t cp) const;

    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    std::vector<std::uint32_t> bmp_;      // glyph by character, U+0000..U+FFFF
    std::vector<std::uint16_t> advances_; // by glyph
    int unitsPerEm_ = 1000;
    int ascender_ = 0, descender_ = 0;
    Line underline_, strikeout_;
    bool cff_ = false;
    bool fixedPitch_ = false;
    std::string psName_;
    std::string name_; // the file, for messages
};

// A CFF table's charset: whether the font is CID-keyed, and for each glyph id below
// glyphCount its CID (CID-keyed) or string id. nullopt when the table is malformed.
struct CffCharset {
    bool cidKeyed = false;
    std::vector<std::uint16_t> ids;
    std::size_t offset = 0; // where the charset is in the table; 0 for a predefined one
    unsigned format = 0;
};
std::optional<CffCharset> readCffCharset(const unsigned char* data, std::size_t size,
                                         unsigned glyphCount);

} // namespace korin::pdf
