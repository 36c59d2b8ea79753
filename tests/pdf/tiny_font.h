// A TrueType font built byte by byte for the tests: a few empty glyphs, a family name, and
// a format 12 character map that may point anywhere, a glyph count the map disagrees
// with included (as a broken or hostile font file does).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korin::test {

// Builds a whole TrueType file in memory. Each table body is first written into a map keyed by its
// four-letter tag. A directory and the padded bodies are then appended in the map's sorted tag
// order. The big-endian writers u16 and u32 write every field, and all table checksums are left
// zero. Each format 12 group maps one code point to the glyph id exactly as given, with no check
// against the glyph count.
inline std::string tinyFont(const std::string& family, std::uint16_t glyphs,
                            const std::vector<std::pair<char32_t, std::uint32_t>>& cmap) {
    // Keeps only the low 16 bits of v and writes the high byte first.
    auto u16 = [](std::string& s, unsigned v) {
        s.push_back(char(v >> 8));
        s.push_back(char(v));
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v >> 16);
        u16(s, v & 0xFFFF);
    };
    std::map<std::string, std::string> t;
    std::string& head = t["head"];
    u32(head, 0x00010000);
    u32(head, 0x00010000);
    u32(head, 0); // checksum adjustment
    u32(head, 0x5F0F3CF5);
    u16(head, 0);
    u16(head, 1000); // units per em
    for (int i = 0; i < 4; ++i)
        u32(head, 0);                             // created, modified
    for (unsigned v : {0u, 0xFF38u, 1000u, 880u}) // bbox: 0 -200 1000 880
        u16(head, v);
    u16(head, 0);
    u16(head, 8);
    u16(head, 2);
    u16(head, 1); // long loca
    u16(head, 0);
    std::string& hhea = t["hhea"];
    u32(hhea, 0x00010000);
    u16(hhea, 880);
    u16(hhea, 0xFF38);
    u16(hhea, 0);
    u16(hhea, 1000);
    for (int i = 0; i < 11; ++i)
        u16(hhea, i == 3 ? 1 : 0); // caretSlopeRise 1
    u16(hhea, glyphs);
    std::string& maxp = t["maxp"];
    u32(maxp, 0x00005000);
    u16(maxp, glyphs);
    std::string& hmtx = t["hmtx"];
    for (unsigned g = 0; g < glyphs; ++g) {
        u16(hmtx, 500);
        u16(hmtx, 0);
    }
    std::string& loca = t["loca"];
    // There is one zero offset per glyph plus the closing entry, so every glyph has zero length
    // inside the 4-byte glyf.
    for (unsigned g = 0; g <= glyphs; ++g)
        u32(loca, 0);
    t["glyf"] = std::string(4, '\0');
    std::string& cm = t["cmap"];
    u16(cm, 0);
    u16(cm, 1);
    u16(cm, 3);
    u16(cm, 10);
    // The single record (platform 3, encoding 10) points past the 4-byte header and its own 8
    // bytes, which gives 12.
    u32(cm, 12);
    u16(cm, 12);
    u16(cm, 0);
    // The subtable length is a 16-byte header plus 12 bytes per group, so two entries give 40.
    u32(cm, std::uint32_t(16 + 12 * cmap.size()));
    u32(cm, 0);
    u32(cm, std::uint32_t(cmap.size()));
    for (const auto& [cp, gid] : cmap) {
        u32(cm, cp);
        u32(cm, cp);
        u32(cm, gid);
    }
    std::string& name = t["name"];
    std::string utf16;
    for (char c : family)
        u16(utf16, std::uint8_t(c));
    const unsigned ids[] = {1, 2, 4, 6};
    const std::string sub = "Regular";
    std::string subUtf16;
    for (char c : sub)
        u16(subUtf16, std::uint8_t(c));
    u16(name, 0);
    u16(name, 4);
    // Strings start after the 6-byte header and the four 12-byte records, at offset 54, and the
    // record offsets below count from there.
    u16(name, 6 + 12 * 4);
    std::string strings;
    for (unsigned id : ids) {
        const std::string& s = id == 2 ? subUtf16 : utf16;
        u16(name, 3);
        u16(name, 1);
        u16(name, 0x409);
        u16(name, id);
        u16(name, unsigned(s.size()));
        u16(name, unsigned(strings.size()));
        strings += s;
    }
    name += strings;
    std::string& post = t["post"];
    u32(post, 0x00030000);
    for (int i = 0; i < 7; ++i)
        u32(post, 0);

    std::string file;
    const unsigned n = unsigned(t.size());
    u32(file, 0x00010000);
    u16(file, n);
    // The search fields assume 8 to 15 tables; the nine written here give a rangeShift of 9*16-128
    // = 16.
    u16(file, 128);
    u16(file, 3);
    u16(file, n * 16 - 128);
    std::uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, body] : t) {
        file += tag;
        u32(file, 0);
        u32(file, offset);
        u32(file, std::uint32_t(body.size()));
        // Advances by the body length rounded up to a multiple of 4, matching the padding added in
        // the next loop.
        offset += std::uint32_t((body.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, body] : t) {
        file += body;
        file.resize((file.size() + 3) / 4 * 4, '\0');
    }
    return file;
}

} // namespace korin::test
