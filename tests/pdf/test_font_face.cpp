// The font layer's subsets of CFF fonts: a CID-keyed font whose CIDs are not its glyph ids
// (as pyftsubset leaves Noto CJK) comes out with CIDs equal to the ids, each glyph's
// outline under the id the subset says; the bare CID-keyed program the writer embeds holds
// each glyph's outline under the CID asked for (twice for a glyph asked for twice), made
// from a CID-keyed or a name-keyed font, as fontTools reads it; and the charset reader and
// the rebuilder survive any truncation or damage of the table they read.
#include "pdf/font_face.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using korin::pdf::CidGlyph;
using korin::pdf::cidKeyedCff;
using korin::pdf::FontFace;
using korin::pdf::readCffCharset;
using namespace korin::test;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The CFF table of an OpenType font in memory.
std::string cffTable(const std::string& font) {
    hb_blob_t* blob = hb_blob_create(font.data(), unsigned(font.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_t* t = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
    unsigned len = 0;
    const char* d = hb_blob_get_data(t, &len);
    std::string out(d ? d : "", d ? len : 0);
    hb_blob_destroy(t);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

// A CID-keyed CFF font whose glyph 1 is CID 17 and so on, cut from Noto Sans CJK JP.
const std::string& cidKeyedFont() {
    static const std::string font = [] {
        const fs::path out = tempDir() / "noto-sub.otf";
        run("/usr/bin/python3 -m fontTools.subset "
            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc --font-number=0 "
            "--text='漢字かなABC012吾輩は猫である。' --output-file='" +
            out.string() + "' 2>/dev/null");
        return slurp(out);
    }();
    return font;
}

// A name-keyed CFF font, cut from URW's Nimbus Mono PS.
const std::string& nameKeyedFont() {
    static const std::string font = [] {
        const fs::path out = tempDir() / "nimbus-sub.otf";
        run("/usr/bin/python3 -m fontTools.subset "
            "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf "
            "--text='ABCabc0123' --output-file='" +
            out.string() + "' 2>/dev/null");
        return slurp(out);
    }();
    return font;
}

// Each glyph of a bare CFF font as fontTools reads it: "CID xMin yMin xMax yMax" (its
// control points' box), a line each, in glyph order; empty when fontTools cannot read it.
std::string cffGlyphBoxes(const std::string& cff) {
    const fs::path file = tempDir() / "rebuilt.cff";
    std::ofstream(file, std::ios::binary) << cff;
    return run("timeout 60 /usr/bin/python3 -c '\n"
               "import sys\n"
               "from fontTools.cffLib import CFFFontSet\n"
               "from fontTools.pens.boundsPen import ControlBoundsPen\n"
               "s = CFFFontSet()\n"
               "s.decompile(open(sys.argv[1], \"rb\"), None)\n"
               "f = s[s.fontNames[0]]\n"
               "assert hasattr(f, \"ROS\")\n"
               "for name in f.charset:\n"
               "    p = ControlBoundsPen(f.CharStrings)\n"
               "    f.CharStrings[name].draw(p)\n"
               "    b = p.bounds or (1, 1, 0, 0)\n"
               "    cid = 0 if name == \".notdef\" else int(name[3:])\n"
               "    print(cid, *(round(v) for v in b))\n"
               "' '" +
               file.string() + "' 2>&1");
}

} // namespace

TEST(FontFace, ABareCidKeyedProgramHoldsEachGlyphUnderTheCidAskedFor) {
    for (const std::string* bytes : {&cidKeyedFont(), &nameKeyedFont()}) {
        ASSERT_FALSE(bytes->empty()) << "pyftsubset (python3-fonttools) made no font";
        const FontFace face(*bytes, 0, "fixture");
        ASSERT_TRUE(face.cff());
        SCOPED_TRACE(face.postScriptName());
        // CIDs far from the ids, one glyph under two of them, the last glyph too.
        const std::uint32_t a = face.glyph(U'A'), b = face.glyph(U'0'),
                            last = face.glyphCount() - 1;
        ASSERT_TRUE(a && b && a != b);
        const std::vector<CidGlyph> cids = {{3, b}, {17, a}, {18, b}, {40000, last}, {65535, a}};
        const std::string out = face.cidFont(cids);
        std::string wanted = "0 ";
        for (int v : face.glyphBox(0))
            wanted += std::to_string(v) + ' ';
        wanted.back() = '\n';
        for (const CidGlyph& c : cids) {
            wanted += std::to_string(c.cid);
            for (int v : face.glyphBox(c.glyph))
                wanted += ' ' + std::to_string(v);
            wanted += '\n';
        }
        EXPECT_EQ(cffGlyphBoxes(out), wanted);
    }
}

TEST(FontFace, ABareCidKeyedProgramIsRefusedForCidsOutOfOrderOrGlyphsPastTheEnd) {
    const FontFace face(cidKeyedFont(), 0, "noto-sub.otf");
    const std::string table = cffTable(cidKeyedFont());
    const std::uint32_t past = face.glyphCount();
    const std::vector<std::vector<CidGlyph>> bad = {
        {{0, 1}}, {{5, 1}, {5, 2}}, {{6, 1}, {5, 2}}, {{1, past}}};
    for (const auto& cids : bad)
        EXPECT_FALSE(cidKeyedCff(table, cids));
    EXPECT_TRUE(cidKeyedCff(table, std::vector<CidGlyph>{}));
}

TEST(FontFace, ACidKeyedCffSubsetHasEveryGlyphUnderItsIdAsItsCid) {
    const std::string& bytes = cidKeyedFont();
    ASSERT_FALSE(bytes.empty()) << "pyftsubset (python3-fonttools) made no font";
    const FontFace face(bytes, 0, "noto-sub.otf");
    ASSERT_TRUE(face.cff());
    const std::string table = cffTable(bytes);
    const auto before = readCffCharset(reinterpret_cast<const unsigned char*>(table.data()),
                                       table.size(), face.glyphCount());
    ASSERT_TRUE(before && before->cidKeyed);
    ASSERT_NE(before->ids[1], 1) << "the fixture's CIDs are its glyph ids: it shows nothing";

    // A few glyphs from the middle and the end, not glyph 1.
    const std::vector<std::uint32_t> glyphs = {face.glyph(U'猫'), face.glyph(U'A'),
                                               face.glyph(U'。'), face.glyphCount() - 1};
    const FontFace::Subset sub = face.subset(glyphs);
    const std::string subTable = cffTable(sub.bytes);
    const FontFace out(sub.bytes, 0, "subset");
    const auto after = readCffCharset(reinterpret_cast<const unsigned char*>(subTable.data()),
                                      subTable.size(), out.glyphCount());
    ASSERT_TRUE(after && after->cidKeyed);
    for (std::uint32_t i = 0; i < out.glyphCount(); ++i)
        EXPECT_EQ(after->ids[i], i) << "CID of glyph " << i;
    for (std::uint32_t g : glyphs) {
        SCOPED_TRACE(g);
        ASSERT_LT(sub.address[g], out.glyphCount());
        EXPECT_EQ(out.glyphBox(sub.address[g]), face.glyphBox(g)); // the same outline
        EXPECT_EQ(out.advance(sub.address[g]), face.advance(g));
    }
}

TEST(FontFace, TheCharsetReaderAndTheRebuilderSurviveEveryTruncationAndDamage) {
    const std::string& bytes = cidKeyedFont();
    ASSERT_FALSE(bytes.empty());
    const std::string table = cffTable(bytes);
    ASSERT_GT(table.size(), 100u);
    const unsigned glyphs = FontFace(bytes, 0, "noto-sub.otf").glyphCount();
    auto read = [&](const std::string& t, unsigned count) {
        // Read from a buffer of exactly the table's length, so that a read past it shows
        // under AddressSanitizer.
        std::vector<unsigned char> exact(t.begin(), t.end());
        return readCffCharset(exact.data(), exact.size(), count);
    };
    // The rebuilder reads the whole table: the charstrings' INDEX, the font DICTs, the
    // FDSelect and the private DICTs and subroutines.
    const std::vector<CidGlyph> cids = {{1, 1}, {2, 1}, {9, glyphs - 1}};
    auto rebuild = [&](const std::string& t) {
        std::vector<char> exact(t.begin(), t.end());
        return cidKeyedCff(std::string_view(exact.data(), exact.size()), cids);
    };
    for (std::size_t len = 0; len < table.size(); ++len) {
        read(table.substr(0, len), glyphs);
        EXPECT_FALSE(rebuild(table.substr(0, len)));
    }
    EXPECT_TRUE(rebuild(table));
    EXPECT_TRUE(read(table, glyphs));
    EXPECT_FALSE(read(table.substr(0, 3), glyphs));
    // More glyphs than the charset names: refused, never read past the table.
    EXPECT_FALSE(read(table, 60000));
    std::mt19937 random(22);
    for (int i = 0; i < 3000; ++i) {
        std::string t = table;
        for (int k = 0; k < 4; ++k)
            t[random() % std::min<std::size_t>(t.size(), 300)] = char(random());
        if (const auto c = read(t, glyphs)) {
            EXPECT_EQ(c->ids.size(), glyphs);
        }
        if (const auto r = rebuild(t)) { // what it makes of damage reads back
            const auto c = read(*r, 4);
            ASSERT_TRUE(c && c->cidKeyed);
            EXPECT_EQ(c->ids, (std::vector<std::uint16_t>{0, 1, 2, 9}));
        }
    }
}
