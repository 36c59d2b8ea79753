#include "pdf/fontfind.h"

#include "core/font_names.h"

#include <fontconfig/fontconfig.h>
#include <map>
#include <stdexcept>

namespace korin::pdf {

namespace {

FcPattern* request(const std::string& family, bool bold, bool italic) {
    FcPattern* p = FcPatternCreate();
    const std::string face(substituteFontName(family));
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline fonts with TrueType outlines can be embedded by the writer.
    FcPatternAddString(p, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

std::optional<FaceFile> faceOf(FcPattern* font, bool bold, bool italic) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(format)) != "TrueType")
        return std::nullopt;
    FaceFile f;
    f.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    f.embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
    f.oblique = italic && slant == FC_SLANT_ROMAN;
    return f;
}

} // namespace

FaceFile findFace(const std::string& family, bool bold, bool italic) {
    static std::map<std::tuple<std::string, bool, bool>, FaceFile> cache;
    const auto key = std::make_tuple(family, bold, italic);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    FcInit();
    FcPattern* p = request(family, bold, italic);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, p, &result);
    FcPatternDestroy(p);
    std::optional<FaceFile> f;
    if (match) {
        f = faceOf(match, bold, italic);
        FcPatternDestroy(match);
    }
    if (!f) {
        // The match may be a CFF face; take the first TrueType one in the sorted list.
        if (auto any = findFaceWith(family, bold, italic, U'A'))
            return *any;
        throw std::runtime_error("no TrueType font is installed for " + family);
    }
    cache.emplace(key, *f);
    return *f;
}

std::optional<FaceFile> findFaceWith(const std::string& family, bool bold, bool italic,
                                     char32_t cp) {
    static std::map<std::tuple<std::string, bool, bool, char32_t>, std::optional<FaceFile>> cache;
    const auto key = std::make_tuple(family, bold, italic, cp);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    FcInit();
    FcPattern* p = request(family, bold, italic);
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
    FcPatternDestroy(p);
    std::optional<FaceFile> found;
    for (int i = 0; set && i < set->nfont && !found; ++i) {
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch ||
            !FcCharSetHasChar(cs, FcChar32(cp)))
            continue;
        found = faceOf(set->fonts[i], bold, italic);
    }
    if (set)
        FcFontSetDestroy(set);
    cache.emplace(key, found);
    return found;
}

std::shared_ptr<const TrueTypeFont> loadFont(const FaceFile& face) {
    static std::map<std::pair<std::string, int>, std::shared_ptr<const TrueTypeFont>> cache;
    auto& slot = cache[{face.path, face.index}];
    if (!slot)
        slot = std::make_shared<const TrueTypeFont>(face.path, face.index);
    return slot;
}

TextExtent textExtent(const std::string& family, double sizePx, bool bold, bool italic,
                      std::u32string_view text) {
    const auto primary = loadFont(findFace(family, bold, italic));
    const double scale = sizePx / primary->unitsPerEm();
    TextExtent e;
    e.height = double(primary->ascender() - primary->descender()) * scale;
    for (char32_t cp : text) {
        std::shared_ptr<const TrueTypeFont> font = primary;
        std::uint16_t gid = primary->glyph(cp);
        if (!gid && cp >= 0x20) {
            if (auto face = findFaceWith(family, bold, italic, cp)) {
                font = loadFont(*face);
                gid = font->glyph(cp);
            }
        }
        e.width += font->advance(gid) * sizePx / font->unitsPerEm();
    }
    return e;
}

} // namespace korin::pdf
