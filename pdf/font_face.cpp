/*
 * Loads one font face through HarfBuzz, refuses faces without glyphs, a sane units-per-em,
 * glyf/loca or CFF outlines, or a cmap, and caches per-glyph advances, a BMP-to-glyph table, the
 * line cell, underline and strikeout lines and a PDF-ready PostScript name. init owns the face and
 * font made from the blob, and the destructor releases both. subset keeps the asked-for glyphs
 * plus glyph 0, records each old id's new one, rewrites a CID-keyed CFF charset so CIDs equal
 * glyph ids, then parses its own output back and refuses it if glyphs, metrics, outlines or CIDs
 * came out wrong. cidFont builds on subset: it maps each requested glyph to its subset id, passes
 * the CFF table to cidKeyedCff and checks the rebuilt charset. The small CFF readers bound every
 * read by the length they are given.
 */
#include "pdf/font_face.h"

#include "core/message_text.h"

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

// An absent table comes back from HarfBuzz as an empty blob, so a zero length is what counts as
// missing.
bool hasTable(hb_face_t* face, hb_tag_t tag) {
    hb_blob_t* b = hb_face_reference_table(face, tag);
    const bool has = hb_blob_get_length(b) > 0;
    hb_blob_destroy(b);
    return has;
}

// otherwise is returned when the font has no value for the tag.
int metric(hb_font_t* font, hb_ot_metrics_tag_t tag, int otherwise) {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(font, tag, &v) ? int(v) : otherwise;
}

// The character cell as Qt (and so the screen and the CUPS queues) takes it: the OS/2
// typographic ascent and descent when the font asks for them, else its Windows ones; hhea
// only where OS/2 has none. IPA fonts differ here: hhea gives 1 em, the Windows values
// 1.1 em. HarfBuzz's own ascender is typographic-or-hhea, so OS/2 is read here.
bool os2Cell(hb_face_t* face, int& ascender, int& descender) {
    // OS/2 field offsets per the OpenType layout: fsSelection at 62, sTypoAscender 68,
    // sTypoDescender 70, usWinAscent 74, usWinDescent 76.
    hb_blob_t* b = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
    unsigned len = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(hb_blob_get_data(b, &len));
    bool found = false;
    // 78 bytes reach the end of usWinDescent; a shorter or absent table leaves ascender and
    // descender untouched and returns false.
    if (d && len >= 78) {
        auto u16 = [&](unsigned o) { return unsigned(d[o]) << 8 | d[o + 1]; };
        auto s16 = [&](unsigned o) { return int(std::int16_t(u16(o))); };
        constexpr unsigned kUseTypoMetrics = 0x80;
        // With the typographic flag set but both typo values zero, nothing is taken, not even the
        // Windows values, and the caller falls back to HarfBuzz's metrics.
        if (u16(62) & kUseTypoMetrics) {
            if (s16(68) != 0 || s16(70) != 0) {
                ascender = s16(68);
                descender = s16(70);
                found = true;
            }
        } else if (u16(74) != 0 || u16(76) != 0) {
            ascender = int(u16(74));
            // usWinDescent counts down from the baseline as a positive number, so it is negated: a
            // winDescent of 220 gives a descender of -220.
            descender = -int(u16(76));
            found = true;
        }
    }
    hb_blob_destroy(b);
    return found;
}

// A DICT's operands are skipped; only the operators that matter here are seen.
// Returns false on bytes that are no DICT.
template <typename Op> bool walkDict(const unsigned char* d, std::size_t n, Op op) {
    // A real operand resets it to 0, so an operator after a real sees 0; op gets whatever integer
    // came last.
    long last = 0; // the last integer operand
    for (std::size_t i = 0; i < n;) {
        const unsigned b = d[i];
        // Bytes 0–21 are operators; escape 12 makes a two-byte one, passed as 1200 plus the second
        // byte, so 12 30 arrives as 1230.
        if (b <= 21) {
            unsigned code = b;
            if (b == 12) {
                if (i + 1 >= n)
                    return false;
                code = 1200 + d[i + 1];
                ++i;
            }
            ++i;
            op(code, last);
        } else if (b == 28) {
            if (i + 3 > n)
                return false;
            // 28 introduces a signed 16-bit operand, 29 a signed 32-bit one.
            last = std::int16_t(d[i + 1] << 8 | d[i + 2]);
            i += 3;
        } else if (b == 29) {
            if (i + 5 > n)
                return false;
            last = std::int32_t(std::uint32_t(d[i + 1]) << 24 | std::uint32_t(d[i + 2]) << 16 |
                                std::uint32_t(d[i + 3]) << 8 | d[i + 4]);
            i += 5;
        } else if (b == 30) { // a real number: nibbles up to one of 0xF
            for (++i;; ++i) {
                if (i >= n)
                    return false;
                if ((d[i] & 0x0F) == 0x0F || (d[i] >> 4) == 0x0F)
                    break;
            }
            ++i;
            last = 0;
        } else if (b >= 32 && b <= 246) {
            // One-byte operands: 139 is 0, 32 is -107, 246 is 107.
            last = long(b) - 139;
            ++i;
        } else if (b >= 247 && b <= 254) {
            if (i + 2 > n)
                return false;
            // 247–250 give 108..1131 (250 255 → 3·256+255+108 = 1131); 251–254 give the same
            // magnitudes negated.
            last = b <= 250 ? long(b - 247) * 256 + d[i + 1] + 108
                            : -long(b - 251) * 256 - d[i + 1] - 108;
            i += 2;
        } else {
            // The remaining bytes (22–27, 31, 255) mark the data as no DICT.
            return false;
        }
    }
    return true;
}

// The span of an INDEX's first item, and where the INDEX ends; false when malformed.
bool readIndex(const unsigned char* d, std::size_t n, std::size_t& pos, std::size_t* first,
               std::size_t* firstEnd) {
    // The count is 16-bit; an empty INDEX is just those two bytes.
    if (pos + 2 > n)
        return false;
    const unsigned count = unsigned(d[pos]) << 8 | d[pos + 1];
    if (count == 0) {
        pos += 2;
        // An empty INDEX succeeds only when the caller wants no first item.
        return !first;
    }
    if (pos + 3 > n)
        return false;
    const unsigned offSize = d[pos + 2];
    if (offSize < 1 || offSize > 4)
        return false;
    // The offset array holds count+1 entries of offSize bytes each.
    const std::size_t offsets = pos + 3, table = std::size_t(count + 1) * offSize;
    if (offsets + table > n)
        return false;
    auto offset = [&](unsigned i) {
        std::size_t v = 0;
        for (unsigned k = 0; k < offSize; ++k)
            v = v << 8 | d[offsets + std::size_t(i) * offSize + k];
        return v;
    };
    // Example: count 1, offSize 1, offsets 1 and 5 put the data at pos+5, base at pos+4, the item
    // at pos+5..pos+9 and end there too.
    const std::size_t base = offsets + table - 1; // offsets count from 1
    const std::size_t end = base + offset(count);
    // Only the first and last offsets are checked, since only the first item and the INDEX's end
    // are read.
    if (offset(0) != 1 || end > n || offset(1) < 1 || base + offset(1) > end)
        return false;
    if (first) {
        *first = base + offset(0);
        *firstEnd = base + offset(1);
    }
    pos = end;
    return true;
}

} // namespace

// d[0] is the major version and d[2] the header size; the Name INDEX is skipped and the Top DICT
// read. ids[g] is glyph g's SID, or CID when cidKeyed, with ids[0] = 0 for .notdef.
std::optional<CffCharset> readCffCharset(const unsigned char* d, std::size_t n,
                                         unsigned glyphCount) {
    if (n < 4 || d[0] != 1 || glyphCount == 0)
        return std::nullopt;
    std::size_t pos = d[2], top = 0, topEnd = 0;
    if (!readIndex(d, n, pos, nullptr, nullptr) || !readIndex(d, n, pos, &top, &topEnd))
        return std::nullopt;
    CffCharset c;
    long charset = 0;
    // Operator 15 gives the charset offset; 12 30 (ROS) appears only in a CID-keyed font.
    if (!walkDict(d + top, topEnd - top, [&](unsigned op, long operand) {
            if (op == 15)
                charset = operand;
            else if (op == 1230)
                c.cidKeyed = true;
        }))
        return std::nullopt;
    c.ids.reserve(glyphCount);
    c.ids.push_back(0);
    // Without operator 15, charset stays 0 and falls into this case too.
    if (charset >= 0 && charset <= 2) { // a predefined charset: the ids run on from 0
        for (unsigned g = 1; g < glyphCount; ++g)
            c.ids.push_back(std::uint16_t(g));
        return c;
    }
    // A negative operand turns into a huge size_t here and is refused by the next check.
    std::size_t p = std::size_t(charset);
    if (p >= n)
        return std::nullopt;
    // offset marks the format byte, where makeCidsGlyphIds writes later.
    c.offset = p;
    const unsigned format = c.format = d[p++];
    auto u16 = [&](std::size_t at) { return unsigned(d[at]) << 8 | d[at + 1]; };
    // Glyphs 1..glyphCount-1 are listed; a range running past the last glyph is cut off there.
    // Format 1 range: first 5, left 2 → ids 5, 6, 7.
    while (c.ids.size() < glyphCount) {
        if (format == 0) {
            if (p + 2 > n)
                return std::nullopt;
            c.ids.push_back(std::uint16_t(u16(p)));
            p += 2;
        } else if (format == 1 || format == 2) {
            // Format 1 ranges hold an 8-bit nLeft, format 2 a 16-bit one.
            const std::size_t len = format == 1 ? 3 : 4;
            if (p + len > n)
                return std::nullopt;
            const unsigned first = u16(p), left = format == 1 ? d[p + 2] : u16(p + 2);
            p += len;
            for (unsigned k = 0; k <= left && c.ids.size() < glyphCount; ++k)
                c.ids.push_back(std::uint16_t(first + k));
        } else {
            return std::nullopt;
        }
    }
    return c;
}

namespace {

// Rewrites the charset of the CFF table in an OpenType font so that every glyph's CID is
// its id. poppler takes a CID as the glyph id while MuPDF and Ghostscript look it up in the
// charset; with the two equal, every reader draws the same glyph. The identity charset is
// never longer than the one it replaces (a format 0 one of the same length; at most as many
// ranges as before), so it is written over it and nothing else moves.
bool makeCidsGlyphIds(std::string& font, unsigned glyphCount) {
    // sfnt header: table count at 4, 16-byte records from 12 holding tag, checksum, offset at +8
    // and length at +12.
    auto u16 = [&](std::size_t at) {
        return unsigned(std::uint8_t(font[at])) << 8 | std::uint8_t(font[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return std::size_t(u16(at)) << 16 | u16(at + 2); };
    if (font.size() < 12)
        return false;
    const unsigned tables = u16(4);
    // The loop also stops where a record would run past the end.
    for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const std::size_t rec = 12 + 16 * std::size_t(i);
        if (font.compare(rec, 4, "CFF ") != 0)
            continue;
        const std::size_t at = u32(rec + 8), len = u32(rec + 12);
        // The table must lie wholly inside the font.
        if (at > font.size() || len > font.size() - at)
            return false;
        auto* d = reinterpret_cast<unsigned char*>(font.data() + at);
        const auto c = readCffCharset(d, len, glyphCount);
        // A name-keyed CFF needs no rewrite and returns true; an unreadable one returns false.
        if (!c || !c->cidKeyed)
            return bool(c);
        // No recorded offset means a predefined charset, read as the identity already; with only
        // .notdef there is nothing to write.
        if (!c->offset || glyphCount < 2)
            return true;
        unsigned char* p = d + c->offset;
        const unsigned last = glyphCount - 1;
        if (c->format == 0) {
            // Glyph g's slot sits at 2·(g-1) past the format byte.
            for (unsigned g = 1; g <= last; ++g) {
                p[1 + 2 * (g - 1)] = std::uint8_t(g >> 8);
                p[2 + 2 * (g - 1)] = std::uint8_t(g);
            }
        } else if (c->format == 1) {
            ++p;
            // Each range covers at most 256 ids: last 600 gives ranges 1+255, 257+255 and 513+87,
            // three of 3 bytes.
            for (unsigned first = 1; first <= last; first += 256, p += 3) {
                p[0] = std::uint8_t(first >> 8);
                p[1] = std::uint8_t(first);
                p[2] = std::uint8_t(std::min(255u, last - first));
            }
        } else {
            // Format 2 needs one range: first 1 and nLeft last-1, so last 600 stores 599.
            p[1] = 0;
            p[2] = 1;
            p[3] = std::uint8_t((last - 1) >> 8);
            p[4] = std::uint8_t(last - 1);
        }
        return true;
    }
    // Reached when no CFF table record was found.
    return false;
}

} // namespace

FontFace::FontFace(const std::string& path, int index) {
    // Null when the file cannot be read.
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob)
        throw std::runtime_error(formatMessage(messageText("cannot read font file %s"), {path}));
    init(blob, index, path);
}

FontFace::FontFace(const std::string& bytes, int index, const std::string& name) {
    // DUPLICATE copies the bytes, so the caller's string need not outlive the face.
    hb_blob_t* blob = hb_blob_create_or_fail(bytes.data(), unsigned(bytes.size()),
                                             HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
    if (!blob)
        throw std::runtime_error(formatMessage(messageText("cannot read font %s"), {name}));
    init(blob, index, name);
}

// Takes the blob's reference and releases it on every path, error or not.
void FontFace::init(hb_blob_t* blob, int index, const std::string& name) {
    name_ = name;
    const unsigned faces = hb_face_count(blob);
    // Index 0 is let through when the count is 0; such a face has no glyphs and is refused below.
    if (index < 0 || (faces > 0 && unsigned(index) >= faces) || (faces == 0 && index > 0)) {
        hb_blob_destroy(blob);
        throw std::runtime_error(formatMessage(messageText("no face %s in font file %s"),
                                               {std::to_string(index), name}));
    }
    face_ = hb_face_create(blob, unsigned(index));
    // The face keeps its own reference to the blob, so this one can go.
    hb_blob_destroy(blob);
    hb_face_make_immutable(face_);
    font_ = hb_font_create(face_);
    hb_font_make_immutable(font_);
    // The destructor does not run for a throwing constructor, so face and font are released here.
    auto refuse = [&](const char* why) {
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        throw std::runtime_error(
            formatMessage(messageText("unusable font file %s: %s"), {name, why}));
    };

    const unsigned count = hb_face_get_glyph_count(face_);
    unitsPerEm_ = int(hb_face_get_upem(face_));
    // Glyph ids are stored as 16 bits in bmp_, so more than 0xFFFF glyphs cannot be held.
    if (count == 0 || count > 0xFFFF)
        refuse(messageText("no glyphs"));
    if (unitsPerEm_ < 16 || unitsPerEm_ > 16384)
        refuse(messageText("bad units per em"));
    // A PDF font program must hold glyf or CFF outlines (CFF2 is variable, which PDF
    // cannot take).
    cff_ = hasTable(face_, HB_TAG('C', 'F', 'F', ' '));
    // A CFF2-only face has neither table checked here and is refused unless it also has glyf and
    // loca.
    if (!cff_ && !(hasTable(face_, HB_TAG('g', 'l', 'y', 'f')) &&
                   hasTable(face_, HB_TAG('l', 'o', 'c', 'a'))))
        refuse(messageText("no TrueType or CFF outlines"));
    if (!hasTable(face_, HB_TAG('c', 'm', 'a', 'p')))
        refuse(messageText("no character map"));

    advances_.resize(count);
    std::vector<hb_codepoint_t> ids(count);
    std::vector<hb_position_t> adv(count);
    for (unsigned g = 0; g < count; ++g)
        ids[g] = g;
    hb_font_get_glyph_h_advances(font_, count, ids.data(), sizeof(hb_codepoint_t), adv.data(),
                                 sizeof(hb_position_t));
    // Advances are kept as 16 bits: a negative one becomes 0.
    for (unsigned g = 0; g < count; ++g)
        advances_[g] = std::uint16_t(std::clamp<hb_position_t>(adv[g], 0, 0xFFFF));

    // The whole BMP looked up once: the page streams ask for a glyph per character.
    bmp_.assign(0x10000, 0);
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face_, unicodes);
    // Starting from HB_SET_VALUE_INVALID yields the smallest member first; the set runs in
    // ascending order, so the first code point beyond the BMP ends the loop. An entry of 0 means
    // unmapped.
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp) && cp < 0x10000;) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(font_, cp, &g) && g < count)
            bmp_[cp] = std::uint16_t(g);
    }
    hb_set_destroy(unicodes);
    // An unmapped character has width 0.
    auto width = [&](char32_t cp) { return bmp_[cp] ? int(advances_[bmp_[cp]]) : 0; };
    const int digit = width(U'0');
    // Fixed pitch needs '0' to have a width and each of A W i m f 1 to match it; the terminating
    // null of the literal is skipped by !cp.
    fixedPitch_ = digit > 0;
    for (char32_t cp : U"AWimf1")
        fixedPitch_ = fixedPitch_ && (!cp || width(cp) == digit);

    if (!os2Cell(face_, ascender_, descender_)) {
        // Fallbacks of 0.88 and -0.12 em: 2048 units per em give 1802 and -245, truncated toward
        // zero.
        ascender_ = metric(font_, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, unitsPerEm_ * 880 / 1000);
        descender_ =
            metric(font_, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -unitsPerEm_ * 120 / 1000);
    }
    // A cell of zero or negative height (both values 0, say) gets the same fallback.
    if (ascender_ - descender_ <= 0) {
        ascender_ = unitsPerEm_ * 880 / 1000;
        descender_ = -unitsPerEm_ * 120 / 1000;
    }
    // The tables give a line's top; the writer draws from its middle, as FreeType does.
    const int thin = std::max(1, unitsPerEm_ / 20);
    // A thickness outside (0, em/2] becomes thin and a position of 0 counts as missing; then the
    // position moves down half a thickness, so offset -100 with thickness 50 gives -125.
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
    // Strikeout falls back to 3/8 of the ascender: 330 for an ascender of 880.
    strikeout_ = line(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET,
                      ascender_ * 3 / 8);

    // The PostScript name, for BaseFont: only the characters a PDF name may hold plainly.
    char buf[128];
    // len goes in as the buffer size and comes back as the length written, so a longer name is cut
    // to what fits.
    unsigned len = sizeof buf;
    if (hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, buf) >
        0)
        for (unsigned i = 0; i < len; ++i) {
            const char c = buf[i];
            // Printable ASCII only, space and the listed delimiters left out; char may be signed,
            // so bytes from 128 up are dropped too.
            if (c > 32 && c < 127 && std::string_view("[](){}<>/%#").find(c) == std::string::npos)
                psName_.push_back(c);
        }
    // Used when no usable name or character remains.
    if (psName_.empty())
        psName_ = "Font";
}

FontFace::~FontFace() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
}

// 0 for a code point past Unicode, an unmapped one, or one whose glyph lies past the face's glyph
// count.
std::uint32_t FontFace::glyphBeyondBmp(char32_t cp) const {
    hb_codepoint_t g = 0;
    if (cp > 0x10FFFF || !hb_font_get_nominal_glyph(font_, cp, &g) || g >= advances_.size())
        return 0;
    return g;
}

std::array<int, 4> FontFace::glyphBox(std::uint32_t gid) const {
    hb_glyph_extents_t e{};
    // The inverted box {1,1,0,0} signals no ink; bbox and subset spot it by min x above max x.
    if (gid >= advances_.size() || !hb_font_get_glyph_extents(font_, gid, &e) || !e.width ||
        !e.height)
        return {1, 1, 0, 0};
    // HarfBuzz gives the top-left bearing, a width and a (negative) height, read from the
    // glyph's own header in a TrueType font, where a broken file may have them reversed.
    const int x0 = e.x_bearing, x1 = e.x_bearing + e.width;
    // y_bearing is the top and height negative: bearing 700 and height -720 give y0 -20 and y1
    // 700.
    const int y0 = e.y_bearing + e.height, y1 = e.y_bearing;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The union starts inverted; when no glyph has ink, the line cell from 0 to one em wide is
// returned instead.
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

// Taken by value to be sorted and deduplicated; glyph 0 is always kept and ids past the glyph
// count are ignored.
FontFace::Subset FontFace::subset(std::vector<std::uint32_t> glyphs) const {
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    auto refuse = [&](const std::string& why) -> Subset {
        throw std::runtime_error(
            formatMessage(messageText("cannot embed the font file %s: %s"), {name_, why}));
    };
    hb_subset_input_t* in = hb_subset_input_create_or_fail();
    if (!in)
        throw std::runtime_error("out of memory");
    hb_set_t* keep = hb_subset_input_glyph_set(in);
    hb_set_add(keep, 0);
    for (std::uint32_t g : glyphs)
        if (g < advances_.size())
            hb_set_add(keep, g);
    hb_set_t* drop = hb_subset_input_set(in, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t t : kDroppedTables)
        hb_set_add(drop, t);
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face_, in);
    hb_subset_input_destroy(in);
    hb_face_t* sub = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
    if (!sub) {
        hb_subset_plan_destroy(plan);
        return refuse(messageText("the subsetter failed"));
    }
    Subset out;
    // address is indexed by old id up to the largest one asked for; unrequested ids stay 0 and a
    // requested one the plan dropped gets 0xFFFFFFFF.
    out.address.assign(glyphs.empty() ? 0 : *std::max_element(glyphs.begin(), glyphs.end()) + 1, 0);
    const hb_map_t* newId = hb_subset_plan_old_to_new_glyph_mapping(plan);
    // kept counts every mapped glyph, .notdef included, and is the glyph count the subset must
    // have.
    const unsigned kept = hb_map_get_population(newId);
    for (std::uint32_t g : glyphs)
        if (g < advances_.size()) {
            const hb_codepoint_t n = hb_map_get(newId, g);
            out.address[g] = n == HB_MAP_VALUE_INVALID ? 0xFFFFFFFF : n;
        }
    // The mapping belongs to the plan, so it is read before the plan goes.
    hb_subset_plan_destroy(plan);
    hb_blob_t* blob = hb_face_reference_blob(sub);
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    // Copied out before the subset face that owns the data is released.
    out.bytes.assign(data ? data : "", data ? len : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(sub);
    if (cff_ && !makeCidsGlyphIds(out.bytes, kept))
        return refuse(messageText("no readable CFF outlines"));

    // Read back as a reader would: a damaged file can make a subset with no outlines or
    // metrics, which every reader draws as nothing.
    hb_blob_t* back = hb_blob_create(out.bytes.data(), unsigned(out.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(back, 0);
    hb_blob_destroy(back);
    hb_font_t* font = hb_font_create(face);
    std::string why;
    const unsigned count = hb_face_get_glyph_count(face);
    std::optional<CffCharset> charset;
    // Checks run in order; once why is set, the glyph loop skips everything left.
    if (out.bytes.empty() || count != kept)
        why = formatMessage(messageText("the subset holds %s glyphs, not %s"),
                            {std::to_string(count), std::to_string(kept)});
    else if (!hasTable(face, HB_TAG('h', 'h', 'e', 'a')) ||
             !hasTable(face, HB_TAG('h', 'm', 't', 'x')))
        why = messageText("no horizontal metrics");
    else if (cff_) {
        hb_blob_t* t = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
        unsigned tlen = 0;
        const char* td = hb_blob_get_data(t, &tlen);
        if (td && tlen)
            charset = readCffCharset(reinterpret_cast<const unsigned char*>(td), tlen, count);
        hb_blob_destroy(t);
        if (!charset)
            why = messageText("no readable CFF outlines");
    } else if (!hasTable(face, HB_TAG('g', 'l', 'y', 'f')) ||
               !hasTable(face, HB_TAG('l', 'o', 'c', 'a'))) {
        why = messageText("no TrueType outlines");
    }
    for (std::uint32_t g : glyphs) {
        if (!why.empty() || g >= advances_.size())
            continue;
        std::uint32_t& a = out.address[g];
        // Also catches the 0xFFFFFFFF of a dropped glyph.
        if (a >= count) {
            why = formatMessage(messageText("glyph %s is missing from the subset"),
                                {std::to_string(g)});
            continue;
        }
        // An outline costs a run of its charstring: the face's own is read only for a
        // glyph that draws nothing in the subset.
        hb_glyph_extents_t e{};
        // A blank glyph such as a space passes: only one with ink in the original face is an
        // error.
        if ((!hb_font_get_glyph_extents(font, a, &e) || !e.width || !e.height) &&
            glyphBox(g)[0] <= glyphBox(g)[2])
            why = formatMessage(messageText("glyph %s lost its outline"), {std::to_string(g)});
        // After makeCidsGlyphIds each kept glyph's CID must equal its new id.
        if (charset && charset->cidKeyed && charset->ids[a] != a)
            why = formatMessage(messageText("glyph %s has CID %s, not its id"),
                                {std::to_string(g), std::to_string(charset->ids[a])});
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    if (!why.empty())
        return refuse(why);
    return out;
}

// Duplicate glyphs are allowed here; subset drops the repeats, while cidKeyedCff gets every entry.
std::string FontFace::cidFont(std::span<const CidGlyph> glyphs) const {
    auto refuse = [&](const std::string& why) -> std::string {
        throw std::runtime_error(
            formatMessage(messageText("cannot embed the font file %s: %s"), {name_, why}));
    };
    if (!cff_)
        return refuse(messageText("no CFF outlines"));
    std::vector<std::uint32_t> ids;
    ids.reserve(glyphs.size());
    for (const CidGlyph& g : glyphs)
        ids.push_back(g.glyph);
    const Subset sub = subset(ids);

    // The blob views sub.bytes, which lives until the function returns.
    hb_blob_t* blob = hb_blob_create(sub.bytes.data(), unsigned(sub.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_blob_t* t = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
    unsigned len = 0;
    const char* data = hb_blob_get_data(t, &len);
    const std::string_view table(data ? data : "", data ? len : 0);
    std::vector<CidGlyph> renumbered(glyphs.begin(), glyphs.end());
    for (CidGlyph& g : renumbered)
        g.glyph = g.glyph < sub.address.size() ? sub.address[g.glyph] : 0xFFFFFFFF;
    std::optional<std::string> out = cidKeyedCff(table, renumbered);
    // Released only after cidKeyedCff, since table views this blob's data.
    hb_blob_destroy(t);
    hb_face_destroy(face);
    if (!out)
        return refuse(messageText("its CFF outlines cannot be rebuilt"));

    // Read back: CID-keyed, and each glyph under the CID asked for.
    const auto charset = readCffCharset(reinterpret_cast<const unsigned char*>(out->data()),
                                        out->size(), unsigned(glyphs.size() + 1));
    if (!charset || !charset->cidKeyed)
        return refuse(messageText("the rebuilt CFF font has no readable charset"));
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (charset->ids[i + 1] != glyphs[i].cid)
            return refuse(
                formatMessage(messageText("glyph %s is not under CID %s"),
                              {std::to_string(glyphs[i].glyph), std::to_string(glyphs[i].cid)}));
    return std::move(*out);
}

// glyph(cp) returning 0 ends early.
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
    // Anything but a single output glyph falls back to the plain one, as does an id past the glyph
    // count.
    const std::uint32_t g = n == 1 ? info[0].codepoint : plain;
    hb_buffer_destroy(buf);
    return g < glyphCount() ? g : plain;
}

bool FontFace::hasVerticalForms() const {
    // The default language system of the first script is tried first, then every script's.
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

// Glyph 0, every glyph the cmap reaches, and whatever those reach through vert and vrt2
// substitutions, capped at the glyph count.
std::uint32_t FontFace::drawableGlyphCount() const {
    hb_set_t* glyphs = hb_set_create();
    hb_set_add(glyphs, 0);
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face_, unicodes);
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp);)
        if (const std::uint32_t g = glyph(char32_t(cp)))
            hb_set_add(glyphs, g);
    hb_set_destroy(unicodes);
    const hb_tag_t features[] = {HB_TAG('v', 'e', 'r', 't'), HB_TAG('v', 'r', 't', '2'),
                                 HB_TAG_NONE};
    hb_set_t* lookups = hb_set_create();
    // Null script and language lists take all of them; the feature list ends with HB_TAG_NONE.
    hb_ot_layout_collect_lookups(face_, HB_OT_TAG_GSUB, nullptr, nullptr, features, lookups);
    hb_ot_layout_lookups_substitute_closure(face_, lookups, glyphs);
    hb_set_destroy(lookups);
    const std::uint32_t n = std::min(hb_set_get_population(glyphs), glyphCount());
    hb_set_destroy(glyphs);
    return n;
}

} // namespace korin::pdf
