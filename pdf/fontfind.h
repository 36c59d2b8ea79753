// Finding font files by face name through fontconfig, for the PDF writer: the face the
// settings name (after the program's substitutions), and a face that has a character the
// named one lacks.
#pragma once

#include "pdf/truetype.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace korin::pdf {

struct FaceFile {
    std::string path;
    int index = 0;
    bool embolden = false; // bold asked for, but the file has no bold: draw it thicker
    bool oblique = false;  // italic asked for, but the file is upright: slant it
    bool operator<(const FaceFile& o) const {
        return std::tie(path, index, embolden, oblique) <
               std::tie(o.path, o.index, o.embolden, o.oblique);
    }
};

// The file fontconfig picks for the family (never fails while any font is installed).
FaceFile findFace(const std::string& family, bool bold, bool italic);
// The best file for the family that holds cp; nullopt when no installed font has it.
std::optional<FaceFile> findFaceWith(const std::string& family, bool bold, bool italic,
                                     char32_t cp);

// The parsed font file, read once per process.
std::shared_ptr<const TrueTypeFont> loadFont(const FaceFile& face);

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
