// Finding font faces by name through fontconfig, for the PDF writer: the face the settings
// name (after the program's substitutions), a face that has a character the named one
// lacks, and what fontconfig says to do for a style the file lacks (a heavier stroke for
// bold, a slant for italic).
//
// A name that no installed face carries is never printed in whatever fontconfig ranks
// first (often a proportional Latin face): it falls to a Japanese face of the same pitch
// and kind, Mincho for a serif name and Gothic for any other, and the caller is told.
// A character the face lacks comes from a Japanese face before a Chinese one, of the
// line's pitch; a user-defined (private-use) character only ever from the face itself.
// A face whose file cannot be embedded is dropped for the process, and the caller told.
//
// Everything here may be called from several threads at once.
#pragma once

#include "pdf/font_face.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korin::pdf {

struct FaceFile {
    std::string path;
    int index = 0;
    bool embolden = false; // bold asked for, but the file has no bold: draw it thicker
    // The shape's transformation (fontconfig's matrix: x' = xx·x + xy·y, y' = yx·x + yy·y);
    // a slant stands in for a missing italic.
    double xx = 1, xy = 0, yx = 0, yy = 1;
    bool operator<(const FaceFile& o) const {
        return std::tie(path, index, embolden, xx, xy, yx, yy) <
               std::tie(o.path, o.index, o.embolden, o.xx, o.xy, o.yx, o.yy);
    }
    bool operator==(const FaceFile& o) const = default;
};

// The face chosen for a family, and whether it is the one asked for.
struct FaceChoice {
    FaceFile face;
    std::string family; // the chosen face's family name
    bool substituted = false;
};

// The face printed for the family (never fails while any usable font is installed).
FaceChoice chooseFace(const std::string& family, bool bold, bool italic);
FaceFile findFace(const std::string& family, bool bold, bool italic);
// The best face for the family that holds cp, of the given pitch if it can; nullopt when
// no installed font has it.
std::optional<FaceFile> findFaceWith(const std::string& family, bool bold, bool italic, char32_t cp,
                                     bool wantFixed);

// A face that was dropped because a subset of it does not read back (a damaged file).
struct DroppedFace {
    std::string path;
    std::string why;
};
// The faces dropped since the last call (each is told once in the process).
std::vector<DroppedFace> takeDroppedFaces();
// Whether any face made for Japanese is installed (a Chinese face that covers the
// characters is not one).
bool japaneseFaceInstalled();

// The characters of text that the family would print as a placeholder, each once, in
// their order (the writer's own choice of faces; for a warning before a job).
std::vector<char32_t> missingCharacters(const std::string& family, bool bold, bool italic,
                                        std::u32string_view text);

// The Unicode private-use areas, where CP932's user-defined characters land.
constexpr bool privateUse(char32_t cp) {
    return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0x10FFFD);
}

// The font file read once per process; throws std::runtime_error when it is unusable.
std::shared_ptr<const FontFace> loadFont(const FaceFile& face);

// Drawn, with the character's own text behind it, where no installed face has the
// character: the geta mark (the typesetter's sign for a missing character), else a box.
inline constexpr char32_t kPlaceholders[] = {U'〓', U'□'};

// Where a character is drawn from in a line set in `primary` (the face chosen for the
// family): that face, another installed face that has it, or a placeholder.
struct GlyphSource {
    FaceFile face;
    std::uint32_t gid = 0;
    bool placeholder = false;
};
GlyphSource glyphSource(const FaceFile& primary, const std::string& family, bool bold, bool italic,
                        char32_t cp);

// Width of a text and the full cell height (ascent + descent) of the face that draws it,
// in pixels at the given pixel size, as the PDF writer draws it: a character the face
// lacks is measured in the face that will stand in for it.
struct TextExtent {
    double width = 0;
    double height = 0;
};
TextExtent textExtent(const std::string& family, double sizePx, bool bold, bool italic,
                      std::u32string_view text);

} // namespace korin::pdf
