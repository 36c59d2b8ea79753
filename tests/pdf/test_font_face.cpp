// The font layer's subsets of CFF fonts: a CID-keyed font whose CIDs are not its glyph ids
// (as pyftsubset leaves Noto CJK) comes out with CIDs equal to the ids, each glyph's
// outline under the id the subset says; and the charset reader survives any truncation or
// damage of the table it reads.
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

} // namespace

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

TEST(FontFace, TheCharsetReaderSurvivesEveryTruncationAndDamage) {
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
    for (std::size_t len = 0; len < table.size(); ++len)
        read(table.substr(0, len), glyphs);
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
    }
}
