/*
 * Builds a CID-keyed CFF font that holds .notdef and the asked-for glyphs, each under its CID,
 * from the bytes of a CFF table. The header, Name, Top DICT, String and Global Subr INDEXes are
 * read in order, then the CharStrings. Each source glyph is given a font DICT: from FDArray and
 * FDSelect when the source is CID-keyed, or a single one built from its Private DICT when not. The
 * charset and FDSelect are written in their shortest forms, and every offset is a five-byte
 * integer, so the layout is measured before the bytes are written. Input that fails a check gives
 * nullopt.
 */
#include "pdf/cff_cid.h"

#include <algorithm>
#include <vector>

namespace korin::pdf {

namespace {

unsigned byte(std::string_view d, std::size_t at) {
    return static_cast<unsigned char>(d[at]);
}

// items view the bytes of d, which must outlive them; begin and end also span the count, the
// offset size and the offsets.
struct Index {
    std::vector<std::string_view> items;
    std::size_t begin = 0, end = 0; // its bytes in the table
};

// An INDEX is a two-byte count and, for a nonzero count, a one-byte offset size, count + 1 offsets
// and the data; a zero count makes the whole INDEX two bytes.
std::optional<Index> readIndex(std::string_view d, std::size_t pos) {
    Index x;
    x.begin = pos;
    if (pos > d.size() || d.size() - pos < 2)
        return std::nullopt;
    const unsigned count = byte(d, pos) << 8 | byte(d, pos + 1);
    if (count == 0) {
        x.end = pos + 2;
        return x;
    }
    if (d.size() - pos < 3)
        return std::nullopt;
    const unsigned offSize = byte(d, pos + 2);
    if (offSize < 1 || offSize > 4)
        return std::nullopt;
    const std::size_t offsets = pos + 3, table = std::size_t(count + 1) * offSize;
    if (table > d.size() - offsets)
        return std::nullopt;
    auto offset = [&](unsigned i) {
        std::size_t v = 0;
        for (unsigned k = 0; k < offSize; ++k)
            v = v << 8 | byte(d, offsets + std::size_t(i) * offSize + k);
        return v;
    };
    // For count 2 and offset size 1 at pos 0, the offsets start at 3, the table is 3 bytes and
    // base is 5, so the first item, at offset 1, starts at byte 6.
    const std::size_t base = offsets + table - 1; // offsets count from 1
    std::size_t prev = offset(0);
    if (prev != 1)
        return std::nullopt;
    x.items.reserve(count);
    for (unsigned i = 1; i <= count; ++i) {
        const std::size_t o = offset(i);
        // Offsets must not fall back, and base + o must stay within d; base itself lies inside d
        // because the offsets table fits.
        if (o < prev || o > d.size() - base)
            return std::nullopt;
        x.items.push_back(d.substr(base + prev, o - prev));
        prev = o;
    }
    x.end = base + prev;
    return x;
}

void put16(std::string& out, unsigned v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The offset size is the smallest that holds the last offset, 1 + the data length: items of 3 and
// 4 bytes give 00 02 01 01 04 08 and then the 7 data bytes.
void writeIndex(std::string& out, const std::vector<std::string_view>& items) {
    put16(out, unsigned(items.size()));
    if (items.empty())
        return;
    std::size_t total = 1;
    for (const auto& i : items)
        total += i.size();
    const unsigned offSize = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    out.push_back(char(offSize));
    std::size_t o = 1;
    auto offset = [&] {
        for (unsigned k = offSize; k-- > 0;)
            out.push_back(char(o >> (8 * k)));
    };
    offset();
    for (const auto& i : items) {
        o += i.size();
        offset();
    }
    for (const auto& i : items)
        out.append(i);
}

// Must give exactly what writeIndex writes, since the layout places every later part by it: for
// the 3- and 4-byte items above, 3 + 3 * 1 + 7 = 13 bytes.
std::size_t indexSize(const std::vector<std::string_view>& items) {
    std::size_t total = 0;
    for (const auto& i : items)
        total += i.size();
    if (items.empty())
        return 2;
    const std::size_t t = total + 1;
    const unsigned offSize = t <= 0xFF ? 1 : t <= 0xFFFF ? 2 : t <= 0xFFFFFF ? 3 : 4;
    return 3 + (items.size() + 1) * offSize + total;
}

// One operator of a DICT with its operands: the bytes of both, and the operands that are
// integers (a real one reads as 0).
struct Entry {
    unsigned op = 0; // 12 x is 1200 + x
    // bytes covers the operands and their operator as found, so an entry can be copied into a new
    // DICT unchanged.
    std::string_view bytes;
    std::vector<long> operands;
};

// Bytes 22 to 27, 31 and 255, and any operand cut short by the end, reject the whole DICT.
std::optional<std::vector<Entry>> readDict(std::string_view d) {
    std::vector<Entry> out;
    std::vector<long> operands;
    std::size_t start = 0;
    const std::size_t n = d.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned b = byte(d, i);
        if (b <= 21) {
            unsigned code = b;
            if (b == 12) {
                if (i + 1 >= n)
                    return std::nullopt;
                code = 1200 + byte(d, i + 1);
                ++i;
            }
            ++i;
            out.push_back({code, d.substr(start, i - start), std::move(operands)});
            operands.clear();
            start = i;
        } else if (b == 28) {
            if (i + 3 > n)
                return std::nullopt;
            operands.push_back(std::int16_t(byte(d, i + 1) << 8 | byte(d, i + 2)));
            i += 3;
        } else if (b == 29) {
            if (i + 5 > n)
                return std::nullopt;
            operands.push_back(std::int32_t(std::uint32_t(byte(d, i + 1)) << 24 |
                                            std::uint32_t(byte(d, i + 2)) << 16 |
                                            std::uint32_t(byte(d, i + 3)) << 8 | byte(d, i + 4)));
            i += 5;
        } else if (b == 30) { // a real number: nibbles up to one of 0xF
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt;
                // A real ends at its first byte with 0xF in either nibble; its value is not
                // decoded.
                if ((byte(d, i) & 0x0F) == 0x0F || (byte(d, i) >> 4) == 0x0F)
                    break;
            }
            ++i;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            operands.push_back(long(b) - 139);
            ++i;
        } else if (b >= 247 && b <= 254) {
            if (i + 2 > n)
                return std::nullopt;
            // 247 00 gives 108 and 250 FF gives 1131; 251 00 gives -108 and 254 FF gives -1131.
            operands.push_back(b <= 250 ? long(b - 247) * 256 + byte(d, i + 1) + 108
                                        : -long(b - 251) * 256 - long(byte(d, i + 1)) - 108);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (start != n) // operands with no operator
        return std::nullopt;
    return out;
}

// Only the first entry with that operator counts: when its operand count differs from the one
// asked for, the result is null even if a later entry would fit.
const Entry* find(const std::vector<Entry>& dict, unsigned op, std::size_t operands) {
    for (const Entry& e : dict)
        if (e.op == op)
            return e.operands.size() == operands ? &e : nullptr;
    return nullptr;
}

// Offsets are written in five bytes whatever their value, so that a DICT's length is
// known before the offsets it holds.
void putInt(std::string& out, long v) {
    out.push_back(char(29));
    for (int k = 3; k >= 0; --k)
        out.push_back(char(std::uint32_t(v) >> (8 * k)));
}

void putOp(std::string& out, unsigned op) {
    if (op >= 1200) {
        out.push_back(char(12));
        out.push_back(char(op - 1200));
    } else {
        out.push_back(char(op));
    }
}

struct FontDict {
    std::string dict;       // without its Private operator
    std::string_view priv;  // the private DICT as it is
    std::string_view subrs; // its local subroutines' INDEX, empty for none
    std::vector<Entry> privEntries;
};

// The private DICT at (size, offset) of a font DICT and its local subroutines.
bool readPrivate(std::string_view d, const Entry& e, FontDict& fd) {
    // e comes from find with two operands, so both exist: the size first, then the offset from the
    // start of d.
    const long size = e.operands[0], offset = e.operands[1];
    if (size < 0 || offset < 0 || std::size_t(offset) > d.size() ||
        std::size_t(size) > d.size() - std::size_t(offset))
        return false;
    fd.priv = d.substr(std::size_t(offset), std::size_t(size));
    auto entries = readDict(fd.priv);
    if (!entries)
        return false;
    fd.privEntries = std::move(*entries);
    // The Subrs offset counts from the start of the private DICT; a first Subrs entry without
    // exactly one operand counts as none.
    if (const Entry* s = find(fd.privEntries, 19, 1)) {
        if (s->operands[0] < 0)
            return false;
        const auto subrs = readIndex(d, std::size_t(offset) + std::size_t(s->operands[0]));
        if (!subrs)
            return false;
        fd.subrs = d.substr(subrs->begin, subrs->end - subrs->begin);
    }
    return true;
}

} // namespace

std::optional<std::string> cidKeyedCff(std::string_view d, std::span<const CidGlyph> glyphs) {
    // Needs major version 1 and a header size of at least 4; the Name INDEX starts right after the
    // header, at that size.
    if (d.size() < 4 || byte(d, 0) != 1 || byte(d, 2) < 4)
        return std::nullopt;
    // The four INDEXes follow one another, and each is read only when the one before it was, so
    // gsubrs being set implies all three others are.
    const auto names = readIndex(d, byte(d, 2));
    const auto tops = names ? readIndex(d, names->end) : std::nullopt;
    const auto strings = tops ? readIndex(d, tops->end) : std::nullopt;
    const auto gsubrs = strings ? readIndex(d, strings->end) : std::nullopt;
    if (!gsubrs || names->items.empty() || tops->items.empty())
        return std::nullopt;
    const auto top = readDict(tops->items[0]);
    if (!top)
        return std::nullopt;
    const Entry* charStringsAt = find(*top, 17, 1);
    if (!charStringsAt || charStringsAt->operands[0] < 0)
        return std::nullopt;
    const auto charStrings = readIndex(d, std::size_t(charStringsAt->operands[0]));
    if (!charStrings || charStrings->items.empty())
        return std::nullopt;
    const std::size_t count = charStrings->items.size();
    unsigned lastCid = 0;
    // The new CharStrings INDEX holds one more item than glyphs, and its count is two bytes, so at
    // most 65534 glyphs fit.
    if (glyphs.size() >= 0xFFFF) // with .notdef, past what an INDEX can count
        return std::nullopt;
    for (const CidGlyph& g : glyphs) {
        // Each glyph must exist in the source, and the CIDs must rise strictly from above 0, CID 0
        // being .notdef's; lastCid ends as the largest.
        if (g.glyph >= count || g.cid <= lastCid)
            return std::nullopt;
        lastCid = g.cid;
    }

    // The font DICTs and which one each glyph takes.
    const bool cidKeyed =
        std::any_of(top->begin(), top->end(), [](const Entry& e) { return e.op == 1230; });
    std::vector<FontDict> fds;
    std::vector<std::uint8_t> fdOf(count, 0);
    if (cidKeyed) {
        const Entry* fdArrayAt = find(*top, 1236, 1);
        const Entry* fdSelectAt = find(*top, 1237, 1);
        if (!fdArrayAt || !fdSelectAt || fdArrayAt->operands[0] < 0 || fdSelectAt->operands[0] < 0)
            return std::nullopt;
        const auto fdArray = readIndex(d, std::size_t(fdArrayAt->operands[0]));
        // At most 256 font DICTs, as each glyph's choice is stored in one byte.
        if (!fdArray || fdArray->items.empty() || fdArray->items.size() > 256)
            return std::nullopt;
        for (const std::string_view item : fdArray->items) {
            const auto dict = readDict(item);
            const Entry* p = dict ? find(*dict, 18, 2) : nullptr;
            FontDict fd;
            if (!p || !readPrivate(d, *p, fd))
                return std::nullopt;
            // Every entry but Private is kept; the Private offset changes, so it is appended
            // afresh when the font DICTs are laid out.
            for (const Entry& e : *dict)
                if (e.op != 18)
                    fd.dict.append(e.bytes);
            fds.push_back(std::move(fd));
        }
        std::size_t p = std::size_t(fdSelectAt->operands[0]);
        if (p >= d.size())
            return std::nullopt;
        const unsigned format = byte(d, p++);
        if (format == 0) {
            if (d.size() - p < count)
                return std::nullopt;
            for (std::size_t g = 0; g < count; ++g)
                fdOf[g] = std::uint8_t(byte(d, p + g));
        } else if (format == 3) {
            if (d.size() - p < 2)
                return std::nullopt;
            const unsigned ranges = byte(d, p) << 8 | byte(d, p + 1);
            p += 2;
            // Each range is a two-byte first glyph and a one-byte font DICT, and a two-byte
            // sentinel follows the last.
            if (ranges == 0 || d.size() - p < std::size_t(ranges) * 3 + 2) // and the sentinel
                return std::nullopt;
            for (unsigned r = 0; r < ranges; ++r, p += 3) {
                const unsigned first = byte(d, p) << 8 | byte(d, p + 1);
                const unsigned next = byte(d, p + 3) << 8 | byte(d, p + 4);
                if ((r == 0 && first != 0) || next < first)
                    return std::nullopt;
                // Ranges (0, fd 0) and (5, fd 1) with sentinel 10 give glyphs 0 to 4 font DICT 0
                // and glyphs 5 to 9 font DICT 1; glyphs past count are passed over.
                for (unsigned g = first; g < next && g < count; ++g)
                    fdOf[g] = std::uint8_t(byte(d, p + 2));
            }
            if ((byte(d, p) << 8 | byte(d, p + 1)) < count)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        for (const std::uint8_t fd : fdOf)
            if (fd >= fds.size())
                return std::nullopt;
    } else {
        // A name-keyed font's private DICT becomes that of its one font DICT, with the
        // font matrix, which a CID-keyed font's readers look for there.
        const Entry* p = find(*top, 18, 2);
        FontDict fd;
        if (!p || !readPrivate(d, *p, fd))
            return std::nullopt;
        for (const Entry& e : *top)
            if (e.op == 1207)
                fd.dict.append(e.bytes);
        fds.push_back(std::move(fd));
    }

    // The new glyphs: .notdef, then each asked for.
    std::vector<std::string_view> outStrings = strings->items;
    // .notdef stays glyph 0, and glyphs[k] becomes new glyph k + 1, with the font DICT its source
    // glyph took.
    std::vector<std::string_view> outCharStrings{charStrings->items[0]};
    std::vector<std::uint8_t> outFd{fdOf[0]};
    for (const CidGlyph& g : glyphs) {
        outCharStrings.push_back(charStrings->items[g.glyph]);
        outFd.push_back(fdOf[g.glyph]);
    }

    // The charset, as the shortest of its three forms.
    std::string charset(1, '\0');
    for (const CidGlyph& g : glyphs)
        put16(charset, g.cid);
    // Formats 1 and 2 store runs as a first CID and the count of CIDs that follow it, in one byte
    // for format 1 and two bytes for format 2.
    for (const unsigned format : {1u, 2u}) {
        std::string ranged(1, char(format));
        const unsigned most = format == 1 ? 255 : 0xFFFF;
        for (std::size_t i = 0; i < glyphs.size();) {
            std::size_t j = i;
            // For CIDs 5, 6, 7 and 10, format 0 takes 9 bytes and format 1 takes 7 (00 05 02, then
            // 00 0A 00, after the format byte); format 2 also takes 9 and is not chosen, as a tie
            // keeps the earlier form.
            while (j + 1 < glyphs.size() && glyphs[j + 1].cid == glyphs[j].cid + 1 &&
                   j + 1 - i <= most - 1)
                ++j;
            put16(ranged, glyphs[i].cid);
            if (format == 1)
                ranged.push_back(char(j - i));
            else
                put16(ranged, unsigned(j - i));
            i = j + 1;
        }
        if (ranged.size() < charset.size())
            charset = std::move(ranged);
    }
    // The FDSelect, likewise.
    std::string fdSelect(1, '\0');
    fdSelect.append(outFd.begin(), outFd.end());
    {
        std::string ranged(1, char(3));
        std::string body;
        unsigned ranges = 0;
        // Format 3 opens a range wherever the font DICT changes and ends with the glyph count as
        // sentinel: for 0, 0, 0, 1 that is 11 bytes, against 5 for format 0.
        for (std::size_t g = 0; g < outFd.size(); ++g)
            if (g == 0 || outFd[g] != outFd[g - 1]) {
                put16(body, unsigned(g));
                body.push_back(char(outFd[g]));
                ++ranges;
            }
        put16(ranged, ranges);
        ranged += body;
        put16(ranged, unsigned(outFd.size()));
        if (ranged.size() < fdSelect.size())
            fdSelect = std::move(ranged);
    }

    // The top DICT: the registry first, the source's own operators, then the offsets.
    std::string topHead;
    // A name-keyed source gains a registry, ordering and supplement: custom strings are numbered
    // from 391, so the two strings pushed below get 391 + n and 392 + n, and the supplement is 0.
    if (!cidKeyed) {
        putInt(topHead, long(391 + outStrings.size()));
        putInt(topHead, long(392 + outStrings.size()));
        putInt(topHead, 0);
        putOp(topHead, 1230);
        outStrings.push_back("Adobe");
        outStrings.push_back("Identity");
    }
    // Operators rewritten here are dropped from the source's top DICT: charset, Encoding,
    // CharStrings, Private, CIDCount, FDArray and FDSelect, and, for a name-keyed source, the font
    // matrix, which is now in its font DICT.
    for (const Entry& e : *top)
        if (e.op != 15 && e.op != 16 && e.op != 17 && e.op != 18 && e.op != 1234 && e.op != 1236 &&
            e.op != 1237 && (cidKeyed || e.op != 1207))
            topHead.append(e.bytes);
    putInt(topHead, long(lastCid) + 1);
    putOp(topHead, 1234);

    // Where everything after the global subroutines goes: every offset is written in five
    // bytes, so the DICTs are as long with any offsets as with none.
    struct Layout {
        std::size_t charset = 0, fdSelect = 0, charStrings = 0, fdArray = 0, privates = 0;
    } at;
    auto topDict = [&] {
        std::string t = topHead;
        putInt(t, long(at.charset));
        putOp(t, 15);
        putInt(t, long(at.fdSelect));
        putOp(t, 1237);
        putInt(t, long(at.charStrings));
        putOp(t, 17);
        putInt(t, long(at.fdArray));
        putOp(t, 1236);
        return t;
    };
    std::vector<std::string> privates;
    for (const FontDict& fd : fds) {
        std::string priv;
        for (const Entry& e : fd.privEntries)
            if (e.op != 19)
                priv.append(e.bytes);
        // The five-byte integer and the one-byte operator add 6 to the DICT, so an offset of
        // priv.size() + 6 lands just past its end.
        if (!fd.subrs.empty()) { // right after the DICT, which is how far it points
            putInt(priv, long(priv.size() + 6));
            putOp(priv, 19);
        }
        privates.push_back(std::move(priv));
    }
    // p walks the private DICTs and their local INDEXes in the order they are appended at the end,
    // starting at at.privates.
    auto fontDicts = [&] {
        std::vector<std::string> out;
        std::size_t p = at.privates;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            std::string dict = fds[i].dict;
            putInt(dict, long(privates[i].size()));
            putInt(dict, long(p));
            putOp(dict, 18);
            p += privates[i].size() + fds[i].subrs.size();
            out.push_back(std::move(dict));
        }
        return out;
    };
    auto views = [](const std::vector<std::string>& v) {
        return std::vector<std::string_view>(v.begin(), v.end());
    };
    // The 4-byte header, the Name, top DICT and String INDEXes, and the global subroutines copied
    // unchanged come before the charset; the top DICT measured here still holds zero offsets.
    at.charset = 4 + indexSize({names->items[0]}) + indexSize({topDict()}) + indexSize(outStrings) +
                 (gsubrs->end - gsubrs->begin);
    at.fdSelect = at.charset + charset.size();
    at.charStrings = at.fdSelect + fdSelect.size();
    at.fdArray = at.charStrings + indexSize(outCharStrings);
    at.privates = at.fdArray + indexSize(views(fontDicts()));

    std::string out = {char(1), char(0), char(4), char(4)};
    writeIndex(out, {names->items[0]});
    writeIndex(out, {topDict()});
    writeIndex(out, outStrings);
    out.append(d.substr(gsubrs->begin, gsubrs->end - gsubrs->begin));
    out += charset;
    out += fdSelect;
    writeIndex(out, outCharStrings);
    writeIndex(out, views(fontDicts()));
    // Writing must end exactly where the layout put the private DICTs, or the result is refused.
    if (out.size() != at.privates)
        return std::nullopt;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        out += privates[i];
        out.append(fds[i].subrs);
    }
    return out;
}

} // namespace korin::pdf
