/*
 * Loads a TrueType font file, or one face of a collection, wholly into memory and parses it. It
 * checks the required tables and reads the metrics, a Unicode-to-glyph map and a PostScript name
 * from them. Reader reads big-endian integers at byte offsets and throws on any read past the end,
 * so a truncated or malformed file becomes a runtime_error, which the constructor rethrows with
 * the path. glyph(), advance() and glyphOffset() answer lookups from the parsed state. subset()
 * uses glyphOffset() to write a smaller font file that keeps the used glyphs and their composite
 * components, with a new directory and checksums.
 */
#include "pdf/truetype.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace korin::pdf {

namespace {

// Packs the first four chars big-endian, so "head" becomes 0x68656164. The argument must have four
// characters, which is why "cvt " carries a trailing space.
std::uint32_t tagOf(const char* t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// Reader holds a reference, so it must not outlive the string. Every wider read goes through the
// bounds check in u8.
struct Reader {
    const std::string& d;
    std::uint32_t u8(std::size_t o) const {
        if (o >= d.size())
            throw std::runtime_error("truncated");
        return std::uint8_t(d[o]);
    }
    std::uint32_t u16(std::size_t o) const { return (u8(o) << 8) | u8(o + 1); }
    // Reinterprets the 16 bits as signed, so 0xFFFF becomes -1.
    std::int32_t s16(std::size_t o) const { return std::int16_t(u16(o)); }
    std::uint32_t u32(std::size_t o) const { return (u16(o) << 16) | u16(o + 2); }
};

void put16(std::string& s, std::uint32_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

// Sums big-endian 32-bit words modulo 2^32, padding the last word with zeros. For example, "abcde"
// gives 0x61626364 + 0x65000000.
std::uint32_t checksum(const std::string& s) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < s.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 8) | (i + k < s.size() ? std::uint8_t(s[i + k]) : 0);
        sum += v;
    }
    return sum;
}

} // namespace

TrueTypeFont::TrueTypeFont(const std::string& path, int index) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read font file " + path);
    in.seekg(0, std::ios::end);
    // tellg() returns -1 on failure, and the max keeps the size from wrapping.
    data_.resize(std::size_t(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(data_.data(), std::streamsize(data_.size()));
    if (!in)
        throw std::runtime_error("cannot read font file " + path);
    try {
        Reader r{data_};
        std::size_t base = 0;
        // In a collection, the face count is at byte 8 and the face offsets are at 12 + 4·index. A
        // single font ignores index and starts at 0.
        if (r.u32(0) == tagOf("ttcf")) {
            if (index < 0 || std::uint32_t(index) >= r.u32(8))
                throw std::runtime_error("no such face");
            base = r.u32(12 + 4 * std::size_t(index));
        }
        const std::uint32_t version = r.u32(base);
        // Only these two version tags are accepted, so any other outline format is rejected.
        if (version != 0x00010000 && version != tagOf("true"))
            throw std::runtime_error("no TrueType outlines");
        const std::uint32_t count = r.u16(base + 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Directory entries are 16 bytes (tag, checksum, offset, length) after a 12-byte
            // header. The stored checksum is not read. The bound is summed in size_t, and a
            // repeated tag keeps its last entry.
            const std::size_t e = base + 12 + 16 * i;
            Table t{r.u32(e + 8), r.u32(e + 12)};
            if (std::size_t(t.offset) + t.length > data_.size())
                throw std::runtime_error("table out of the file");
            tables_[r.u32(e)] = t;
        }
        for (const char* need : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cmap"})
            if (!table(need))
                throw std::runtime_error(std::string("no ") + need + " table");

        const auto head = table("head")->offset;
        // unitsPerEm is at head+18, indexToLocFormat at +50 (nonzero means 32-bit loca), and the
        // bounding box xMin, yMin, xMax, yMax at +36 to +42.
        unitsPerEm_ = int(r.u16(head + 18));
        if (unitsPerEm_ <= 0)
            throw std::runtime_error("bad unitsPerEm");
        indexToLocFormat_ = r.s16(head + 50);
        for (int k = 0; k < 4; ++k)
            bbox_[k] = r.s16(head + 36 + 2 * std::size_t(k));
        const auto hhea = table("hhea")->offset;
        ascender_ = r.s16(hhea + 4);
        descender_ = r.s16(hhea + 6);
        // The character cell as Qt (and so the screen and the CUPS queues) takes it: the
        // OS/2 typographic ascent and descent when the font asks for them, else its Windows
        // ones; hhea only where OS/2 has none. IPA fonts differ here: hhea gives 1 em, the
        // Windows values 1.1 em.
        if (const Table* os2 = table("OS/2"); os2 && os2->length >= 78) {
            // Length 78 covers usWinDescent at bytes 76–77. Bit 7 of fsSelection is at +62, the
            // typo ascender and descender are at +68 and +70, and the unsigned Windows values are
            // at +74 and +76. An all-zero pair leaves the previous values in place.
            constexpr std::uint32_t kUseTypoMetrics = 0x80;
            const std::size_t o = os2->offset;
            if (r.u16(o + 62) & kUseTypoMetrics) {
                if (r.s16(o + 68) != 0 || r.s16(o + 70) != 0) {
                    ascender_ = r.s16(o + 68);
                    descender_ = r.s16(o + 70);
                }
            } else if (r.u16(o + 74) != 0 || r.u16(o + 76) != 0) {
                ascender_ = std::int32_t(r.u16(o + 74));
                // usWinDescent is positive downward, so it is negated to match hhea's sign: 300
                // becomes -300.
                descender_ = -std::int32_t(r.u16(o + 76));
            }
        }
        numberOfHMetrics_ = int(r.u16(hhea + 34));
        numGlyphs_ = std::uint16_t(r.u16(table("maxp")->offset + 4));
        // At least one metric is required, because advance() clamps to index numberOfHMetrics_ -
        // 1.
        if (numberOfHMetrics_ < 1 || numberOfHMetrics_ > numGlyphs_)
            throw std::runtime_error("bad hmtx");

        // The character map: the best Unicode subtable, format 12 before format 4.
        const auto cmap = table("cmap")->offset;
        // 0 means not found: a subtable lies after the table directory, so its file offset is
        // never 0. Platform 0 with any encoding counts as Unicode, as does platform 3 with
        // encoding 1 or 10. The first subtable of each format wins.
        std::size_t best12 = 0, best4 = 0;
        for (std::uint32_t i = 0, n = r.u16(cmap + 2); i < n; ++i) {
            const std::uint32_t pid = r.u16(cmap + 4 + 8 * i), eid = r.u16(cmap + 6 + 8 * i);
            const std::size_t sub = cmap + r.u32(cmap + 8 + 8 * i);
            const std::uint32_t format = r.u16(sub);
            const bool unicode = pid == 0 || (pid == 3 && (eid == 1 || eid == 10));
            if (!unicode)
                continue;
            if (format == 12 && !best12)
                best12 = sub;
            if (format == 4 && !best4)
                best4 = sub;
        }
        // 65536 entries, where 0 (glyph .notdef) marks an unmapped code point.
        bmp_.assign(0x10000, 0);
        if (best12) {
            // Format 12 stores the group count at +12 and 12-byte groups (start, end, first glyph)
            // from +16. A group crossing 0xFFFF is split. For example, 0xFFF0–0x10005 at glyph 100
            // maps 0xFFF0–0xFFFF to glyphs 100–115 and stores (0x10000, 0x10005, 116) in groups_.
            for (std::uint32_t g = 0, n = r.u32(best12 + 12); g < n; ++g) {
                const std::size_t e = best12 + 16 + 12 * std::size_t(g);
                const std::uint32_t start = r.u32(e), end = r.u32(e + 4), gid = r.u32(e + 8);
                for (std::uint32_t c = start; c <= end && c < 0x10000; ++c)
                    bmp_[c] = std::uint16_t(gid + (c - start));
                if (end >= 0x10000) {
                    groups_.push_back(std::max<std::uint32_t>(start, 0x10000));
                    groups_.push_back(end);
                    groups_.push_back(gid + (std::max<std::uint32_t>(start, 0x10000) - start));
                }
            }
        } else if (best4) {
            // Format 4 layout: segCountX2 at +6, endCode from +14, a 2-byte pad, then startCode,
            // idDelta and idRangeOffset arrays, each segCountX2 bytes.
            const std::uint32_t segX2 = r.u16(best4 + 6);
            const std::size_t ends = best4 + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                              ranges = deltas + segX2;
            for (std::uint32_t s = 0; s < segX2 / 2; ++s) {
                const std::uint32_t end = r.u16(ends + 2 * s), start = r.u16(starts + 2 * s);
                const std::uint32_t delta = r.u16(deltas + 2 * s);
                const std::uint32_t ro = r.u16(ranges + 2 * s);
                // Code point 0xFFFF itself is never mapped. The delta is added modulo 65536, so
                // delta 0xFFFD maps 0x41 to 0x3E.
                for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                    std::uint32_t g;
                    if (ro == 0) {
                        g = (c + delta) & 0xFFFF;
                    } else {
                        // idRangeOffset counts from its own position in the array, so the glyph
                        // word lies ro + 2·(c − start) bytes past it.
                        g = r.u16(ranges + 2 * s + ro + 2 * (c - start));
                        if (g)
                            g = (g + delta) & 0xFFFF;
                    }
                    bmp_[c] = g < numGlyphs_ ? std::uint16_t(g) : 0;
                }
            }
        } else {
            throw std::runtime_error("no Unicode character map");
        }

        // PostScript name from the name table, for BaseFont; a stand-in when there is none.
        if (const Table* name = table("name")) {
            // The name table stores the record count at +2, the string offset at +4, and 12-byte
            // records from +6. Name ID 6 is at +6, the length at +8 and the offset at +10.
            // Platform 1 strings are read as single bytes, all others as 16-bit units.
            const std::size_t n0 = name->offset;
            const std::size_t strings = n0 + r.u16(n0 + 4);
            for (std::uint32_t i = 0, n = r.u16(n0 + 2); i < n && psName_.empty(); ++i) {
                const std::size_t e = n0 + 6 + 12 * std::size_t(i);
                if (r.u16(e + 6) != 6)
                    continue;
                const std::uint32_t pid = r.u16(e), len = r.u16(e + 8), off = r.u16(e + 10);
                for (std::uint32_t k = 0; k < len; k += (pid == 1 ? 1 : 2)) {
                    const std::uint32_t ch =
                        pid == 1 ? r.u8(strings + off + k) : r.u16(strings + off + k);
                    // Only printable ASCII outside the PDF delimiters is kept, so the name can be
                    // written as a PDF name. A record that yields nothing lets the next one be
                    // tried.
                    if (ch > 32 && ch < 127 && !std::strchr("[](){}<>/%", int(ch)))
                        psName_.push_back(char(ch));
                }
            }
        }
        if (psName_.empty())
            psName_ = "Font";
    } catch (const std::runtime_error& e) {
        // Reader's "truncated" and every check above come out here with the path attached. Other
        // exception types pass through unchanged.
        throw std::runtime_error("unusable font file " + path + ": " + e.what());
    }
}

const TrueTypeFont::Table* TrueTypeFont::table(const char* tag) const {
    auto it = tables_.find(tagOf(tag));
    return it == tables_.end() ? nullptr : &it->second;
}

std::uint16_t TrueTypeFont::glyph(char32_t cp) const {
    if (cp < 0x10000)
        return bmp_[cp];
    // Beyond the BMP, the (start, end, first glyph) triples are scanned in order. With (0x10000,
    // 0x10005, 116), 0x10002 gives 118, and a miss gives 0.
    for (std::size_t i = 0; i + 2 < groups_.size(); i += 3)
        if (cp >= groups_[i] && cp <= groups_[i + 1])
            return std::uint16_t(groups_[i + 2] + (cp - groups_[i]));
    return 0;
}

int TrueTypeFont::advance(std::uint16_t gid) const {
    Reader r{data_};
    const auto hmtx = table("hmtx")->offset;
    // hmtx entries are 4 bytes (advance, left side bearing), and glyphs past the last entry share
    // its advance. With numberOfHMetrics_ 3, glyph 10 reads index 2 at hmtx+8.
    const int i = std::min<int>(gid, numberOfHMetrics_ - 1);
    return int(r.u16(hmtx + 4 * std::size_t(i)));
}

std::uint32_t TrueTypeFont::glyphOffset(std::uint16_t gid) const {
    Reader r{data_};
    const auto loca = table("loca")->offset;
    // The short format stores offset/2. A glyph ends where glyph gid+1 begins, so loca has
    // numGlyphs_+1 entries.
    return indexToLocFormat_ ? r.u32(loca + 4 * std::size_t(gid))
                             : 2 * r.u16(loca + 2 * std::size_t(gid));
}

std::string TrueTypeFont::subset(const std::vector<bool>& usedIn) const {
    Reader r{data_};
    std::vector<bool> used(numGlyphs_, false);
    for (std::size_t g = 0; g < usedIn.size() && g < used.size(); ++g)
        used[g] = usedIn[g];
    // Entries of usedIn past numGlyphs_ are ignored, and glyph 0 is always kept.
    used[0] = true;
    const auto glyf = table("glyf");
    // Composite glyphs draw their components: keep those too, to any depth.
    std::vector<std::uint16_t> work;
    for (std::uint16_t g = 0; g < numGlyphs_; ++g)
        if (used[g])
            work.push_back(g);
    while (!work.empty()) {
        const std::uint16_t g = work.back();
        work.pop_back();
        const std::uint32_t a = glyphOffset(g), b = glyphOffset(std::uint16_t(g + 1));
        // A negative contour count marks a composite glyph. Empty glyphs and glyphs reaching past
        // glyf are skipped. A component is marked before it is pushed, so each glyph is visited
        // once even if composites refer to each other.
        if (b <= a || b > glyf->length || r.s16(glyf->offset + a) >= 0)
            continue;
        std::size_t p = glyf->offset + a + 10;
        for (;;) {
            const std::uint32_t flags = r.u16(p), comp = r.u16(p + 2);
            if (comp < numGlyphs_ && !used[comp]) {
                used[comp] = true;
                work.push_back(std::uint16_t(comp));
            }
            // Each component holds flags, a glyph index, two arguments (words if bit 0 is set,
            // else bytes), then one, two or four scale words for bits 3, 6 and 7. Bit 5 means more
            // components follow.
            p += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            if (!(flags & 0x20))
                break;
        }
    }

    std::string newGlyf, newLoca;
    // Every glyph keeps its loca entry, so glyph ids are unchanged. An unused glyph gets zero
    // length, and each kept glyph is padded to 4 bytes.
    for (std::uint16_t g = 0; g < numGlyphs_; ++g) {
        put32(newLoca, std::uint32_t(newGlyf.size()));
        const std::uint32_t a = glyphOffset(g), b = glyphOffset(std::uint16_t(g + 1));
        if (used[g] && b > a && b <= glyf->length) {
            newGlyf.append(data_, glyf->offset + a, b - a);
            while (newGlyf.size() % 4)
                newGlyf.push_back('\0');
        }
    }
    put32(newLoca, std::uint32_t(newGlyf.size()));

    // std::map orders tables by tag number, the ascending order the directory needs. cmap, name
    // and OS/2 are not written.
    std::map<std::uint32_t, std::string> out;
    auto copy = [&](const char* tag) {
        if (const Table* t = table(tag))
            out[tagOf(tag)] = data_.substr(t->offset, t->length);
    };
    for (const char* tag : {"head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"})
        copy(tag);
    std::string& head = out[tagOf("head")];
    // head and the whole file are summed with this field zero, as the checksum adjustment
    // requires. The offsets were written as 32-bit, hence format 1 at +50.
    std::memset(head.data() + 8, 0, 4); // checkSumAdjustment, set below
    head[50] = 0;
    head[51] = 1; // long loca offsets
    out[tagOf("loca")] = std::move(newLoca);
    out[tagOf("glyf")] = std::move(newGlyf);

    std::string file;
    const std::uint32_t n = std::uint32_t(out.size());
    // pow is the largest power of two not above n. With the nine tables, pow is 8 and log is 3,
    // giving searchRange 128 and rangeShift 16.
    std::uint32_t pow = 1, log = 0;
    while (pow * 2 <= n) {
        pow *= 2;
        ++log;
    }
    put32(file, 0x00010000);
    put16(file, n);
    put16(file, pow * 16);
    put16(file, log);
    put16(file, n * 16 - pow * 16);
    // Bodies follow the 12-byte header and 16 bytes per entry. Each offset advances by the padded
    // length, matching the padding in the second loop, which appends the bodies in the same map
    // order.
    std::uint32_t offset = 12 + 16 * n;
    std::size_t headAt = 0;
    for (const auto& [tag, body] : out) {
        put32(file, tag);
        put32(file, checksum(body));
        put32(file, offset);
        put32(file, std::uint32_t(body.size()));
        if (tag == tagOf("head"))
            headAt = offset;
        offset += std::uint32_t((body.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, body] : out) {
        file += body;
        while (file.size() % 4)
            file.push_back('\0');
    }
    // checkSumAdjustment makes the whole file sum to 0xB1B0AFBA. It is written big-endian into
    // head at +8.
    const std::uint32_t adjust = 0xB1B0AFBA - checksum(file);
    for (int k = 0; k < 4; ++k)
        file[headAt + 8 + std::size_t(k)] = char(adjust >> (24 - 8 * k));
    return file;
}

} // namespace korin::pdf
