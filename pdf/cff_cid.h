// A bare CID-keyed CFF font program (PDF's FontFile3 /CIDFontType0C) rebuilt from a CFF
// table, holding the glyphs the writer asks for under the CIDs it asks for: the one way a
// CFF font's glyphs can be addressed by the writer's own codes in every reader. poppler
// (through FreeType), MuPDF, Ghostscript and pdf.js all find a bare CID-keyed font's glyph
// by its CID through the charset; an OpenType-wrapped one poppler addresses by glyph id.
//
// The charstrings, subroutines and private dictionaries are copied as they are; only the
// glyph order, the charset, the FDSelect and the offsets are written anew. A glyph asked
// for under two CIDs is held twice (a copy costs its charstring), so a shared glyph can
// carry each character it stands for in the text map. A name-keyed font is made CID-keyed
// (Adobe-Identity-0, one font dictionary holding its private one).
//
// Pure bytes in, bytes out: the input may be anything, and is never read past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korin::pdf {

struct CidGlyph {
    std::uint16_t cid;   // the CID it is found under in the new font
    std::uint32_t glyph; // its glyph id in the table given
    bool operator==(const CidGlyph&) const = default;
};

// The font holding .notdef (the table's glyph 0) as CID 0 and then the glyphs in the
// order given, which must be by increasing CID, each above 0. nullopt when the table is
// malformed, a glyph id is past its glyphs or the CIDs are not increasing.
std::optional<std::string> cidKeyedCff(std::string_view table, std::span<const CidGlyph> glyphs);

} // namespace korin::pdf
