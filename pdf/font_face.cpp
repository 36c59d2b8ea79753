#include "pdf/font_face.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace korin::pdf {

namespace {

// The subset goes into a PDF, which lays out nothing itself: the layout and vertical
// tables would only make the file bigger.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
    HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('m', 'e', 'r', 'g'),
};

bool hasTable(hb_face_t* face, hb_tag_t tag) {
    hb_blob_t* b = hb_face_reference_table(face, tag);
    const bool has = hb_blob_get_length(b) > 0;
    hb_blob_destroy(b);
    return has;
}

int metric(hb_font_t* font, hb_ot_metrics_tag_t tag, int otherwise) {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(font, tag, &v) ? int(v) : otherwise;
}

// The character cell as Qt (and so the screen and the CUPS queues) takes it: the OS/2
// typographic ascent and descent when the font asks for them, else its Windows ones; hhea
// only where OS/2 has none. IPA fonts differ here: hhea gives 1 em, the Windows values
// 1.1 em. HarfBuzz's own ascender is typographic-or-hhea, so OS/2 is read here.
bool os2Cell(hb_face_t* face, int& ascender, int& descender) {
    hb_blob_t* b = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
    unsigned len = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(hb_blob_get_data(b, &len));
    bool found = false;
    if (d && len >= 78) {
        auto u16 = [&](unsigned o) { return unsigned(d[o]) << 8 | d[o + 1]; };
        auto s16 = [&](unsigned o) { return int(std::int16_t(u16(o))); };
        constexpr unsigned kUseTypoMetrics = 0x80;
        if (u16(62) & kUseTypoMetrics) {
            if (s16(68) != 0 || s16(70) != 0) {
                ascender = s16(68);
                descender = s16(70);
                found = true;
            }
        } else if (u16(74) != 0 || u16(76) != 0) {
            ascender = int(u16(74));
            descender = -int(u16(76));
            found = true;
        }
    }
    hb_blob_destroy(b);
    return found;
}

} // namespace

FontFace::FontFace(const std::string& path, int index) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob)
        throw std::runtime_error("cannot read font file " + path);
    init(blob, index, path);
}

FontFace::FontFace(const std::string& bytes, int index, const std::string& name) {
    hb_blob_t* blob = hb_blob_create_or_fail(bytes.data(), unsigned(bytes.size()),
                                             HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
    if (!blob)
        throw std::runtime_error("cannot read font " + name);
    init(blob, index, name);
}

void FontFace::init(hb_blob_t* blob, int index, const std::string& name) {
    const unsigned faces = hb_face_count(blob);
    if (index < 0 || (faces > 0 && unsigned(index) >= faces) || (faces == 0 && index > 0)) {
        hb_blob_destroy(blob);
        throw std::runtime_error("no face " + std::to_string(index) + " in font file " + name);
    }
    face_ = hb_face_create(blob, unsigned(index));
    hb_blob_destroy(blob);
    hb_face_make_immutable(face_);
    font_ = hb_font_create(face_);
    hb_font_make_immutable(font_);
    auto refuse = [&](const char* why) {
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        throw std::runtime_error("unusable font file " + name + ": " + why);
    };

    const unsigned count = hb_face_get_glyph_count(face_);
    unitsPerEm_ = int(hb_face_get_upem(face_));
    if (count == 0 || count > 0xFFFF)
        refuse("no glyphs");
    if (unitsPerEm_ < 16 || unitsPerEm_ > 16384)
        refuse("bad units per em");
    // A PDF font program must hold glyf or CFF outlines (CFF2 is variable, which PDF
    // cannot take).
    cff_ = hasTable(face_, HB_TAG('C', 'F', 'F', ' '));
    if (!cff_ && !(hasTable(face_, HB_TAG('g', 'l', 'y', 'f')) &&
                   hasTable(face_, HB_TAG('l', 'o', 'c', 'a'))))
        refuse("no TrueType or CFF outlines");
    if (!hasTable(face_, HB_TAG('c', 'm', 'a', 'p')))
        refuse("no character map");

    advances_.resize(count);
    std::vector<hb_codepoint_t> ids(count);
    std::vector<hb_position_t> adv(count);
    for (unsigned g = 0; g < count; ++g)
        ids[g] = g;
    hb_font_get_glyph_h_advances(font_, count, ids.data(), sizeof(hb_codepoint_t), adv.data(),
                                 sizeof(hb_position_t));
    for (unsigned g = 0; g < count; ++g)
        advances_[g] = std::uint16_t(std::clamp<hb_position_t>(adv[g], 0, 0xFFFF));

    // The whole BMP looked up once: the page streams ask for a glyph per character.
    bmp_.assign(0x10000, 0);
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face_, unicodes);
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp) && cp < 0x10000;) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(font_, cp, &g) && g < count)
            bmp_[cp] = std::uint16_t(g);
    }
    hb_set_destroy(unicodes);

    if (!os2Cell(face_, ascender_, descender_)) {
        ascender_ = metric(font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, unitsPerEm_ * 880 / 1000);
        descender_ =
            metric(font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -unitsPerEm_ * 120 / 1000);
    }
    if (ascender_ - descender_ <= 0) {
        ascender_ = unitsPerEm_ * 880 / 1000;
        descender_ = -unitsPerEm_ * 120 / 1000;
    }
    // The tables give a line's top; the writer draws from its middle, as FreeType does.
    const int thin = std::max(1, unitsPerEm_ / 20);
    auto line = [&](hb_ot_metrics_tag_t size, hb_ot_metrics_tag_t offset, int fallbackTop) {
        Line l;
        l.thickness = metric(font_, size, 0);
        if (l.thickness <= 0 || l.thickness > unitsPerEm_ / 2)
            l.thickness = thin;
        l.position = metric(font_, offset, fallbackTop);
        if (l.position == 0)
            l.position = fallbackTop;
        l.position -= l.thickness / 2;
        return l;
    };
    underline_ = line(HB_OT_METRICS_TAG_UNDERLINE_SIZE, HB_OT_METRICS_TAG_UNDERLINE_OFFSET,
                      -unitsPerEm_ / 10);
    strikeout_ = line(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET,
                      ascender_ * 3 / 8);

    // The PostScript name, for BaseFont: only the characters a PDF name may hold plainly.
    char buf[128];
    unsigned len = sizeof buf;
    if (hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, buf) >
        0)
        for (unsigned i = 0; i < len; ++i) {
            const char c = buf[i];
            if (c > 32 && c < 127 && std::string_view("[](){}<>/%#").find(c) == std::string::npos)
                psName_.push_back(c);
        }
    if (psName_.empty())
        psName_ = "Font";
}

FontFace::~FontFace() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
}

std::uint32_t FontFace::glyphBeyondBmp(char32_t cp) const {
    hb_codepoint_t g = 0;
    if (cp > 0x10FFFF || !hb_font_get_nominal_glyph(font_, cp, &g) || g >= advances_.size())
        return 0;
    return g;
}

std::array<int, 4> FontFace::glyphBox(std::uint32_t gid) const {
    hb_glyph_extents_t e{};
    if (gid >= advances_.size() || !hb_font_get_glyph_extents(font_, gid, &e) || !e.width ||
        !e.height)
        return {1, 1, 0, 0};
    // HarfBuzz gives the top-left bearing, a width and a (negative) height, read from the
    // glyph's own header in a TrueType font, where a broken file may have them reversed.
    const int x0 = e.x_bearing, x1 = e.x_bearing + e.width;
    const int y0 = e.y_bearing + e.height, y1 = e.y_bearing;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

std::array<int, 4> FontFace::bbox(const std::vector<std::uint32_t>& glyphs) const {
    int box[4] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                  std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    for (std::uint32_t g : glyphs) {
        const auto b = glyphBox(g);
        if (b[0] > b[2])
            continue;
        for (int i = 0; i < 2; ++i) {
            box[i] = std::min(box[i], b[std::size_t(i)]);
            box[i + 2] = std::max(box[i + 2], b[std::size_t(i) + 2]);
        }
    }
    if (box[0] > box[2])
        return {0, descender_, unitsPerEm_, ascender_};
    return {box[0], box[1], box[2], box[3]};
}

std::string FontFace::subset(const std::vector<std::uint32_t>& glyphs) const {
    hb_subset_input_t* in = hb_subset_input_create_or_fail();
    if (!in)
        throw std::runtime_error("out of memory");
    hb_set_t* keep = hb_subset_input_glyph_set(in);
    hb_set_add(keep, 0);
    for (std::uint32_t g : glyphs)
        if (g < advances_.size())
            hb_set_add(keep, g);
    hb_subset_input_set_flags(in, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_set_t* drop = hb_subset_input_set(in, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t t : kDroppedTables)
        hb_set_add(drop, t);
    hb_face_t* sub = hb_subset_or_fail(face_, in);
    hb_subset_input_destroy(in);
    if (!sub)
        throw std::runtime_error("cannot subset the font " + psName_);
    hb_blob_t* blob = hb_face_reference_blob(sub);
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    std::string out(data ? data : "", data ? len : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(sub);
    if (out.empty())
        throw std::runtime_error("cannot subset the font " + psName_);
    return out;
}

std::uint32_t FontFace::verticalGlyph(char32_t cp) const {
    const std::uint32_t plain = glyph(cp);
    if (!plain)
        return 0;
    // Shaped alone, top to bottom, as Japanese: only the vertical substitutions apply.
    hb_buffer_t* buf = hb_buffer_create();
    const auto u = static_cast<std::uint32_t>(cp);
    hb_buffer_add_utf32(buf, &u, 1, 0, 1);
    hb_buffer_set_direction(buf, HB_DIRECTION_TTB);
    hb_buffer_set_script(buf, HB_SCRIPT_HIRAGANA);
    hb_buffer_set_language(buf, hb_language_from_string("ja", -1));
    static const hb_feature_t kFeatures[] = {
        {HB_TAG('v', 'e', 'r', 't'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('v', 'r', 't', '2'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_shape(font_, buf, kFeatures, 2);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const std::uint32_t g = n == 1 ? info[0].codepoint : plain;
    hb_buffer_destroy(buf);
    return g < glyphCount() ? g : plain;
}

bool FontFace::hasVerticalForms() const {
    for (const hb_tag_t tag : {HB_TAG('v', 'e', 'r', 't'), HB_TAG('v', 'r', 't', '2')}) {
        unsigned index = 0;
        if (hb_ot_layout_language_find_feature(face_, HB_OT_TAG_GSUB, 0,
                                               HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX, tag, &index))
            return true;
        // Any script: a face may list its features under kana or han only.
        const unsigned scripts =
            hb_ot_layout_table_get_script_tags(face_, HB_OT_TAG_GSUB, 0, nullptr, nullptr);
        for (unsigned sIdx = 0; sIdx < scripts; ++sIdx)
            if (hb_ot_layout_language_find_feature(
                    face_, HB_OT_TAG_GSUB, sIdx, HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX, tag, &index))
                return true;
    }
    return false;
}

} // namespace korin::pdf
