// The writer with the fonts Debian packages (IPA, IPAex, Noto CJK in its collections,
// VL Gothic, a Latin-only mono) through a private fontconfig set-up: what each face
// embeds and how small, what stands in for a face that is not there, a hostile font file,
// the styles as rendered, characters no font has, and documents that must stay apart.
#include "pdf/font_face.h"
#include "pdf/pdf_writer.h"
#include "pdf_test_support.h"
#include "tiny_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using korin::pdf::FontFace;
using korin::pdf::FontSubstitution;
using korin::pdf::PdfWriter;
using namespace korin::test;

namespace {

constexpr double kSize = 100; // pixels at 360 dpi: 20 pt

// One line of characters, one cell each (its own advance), from (360, 720).
void drawLine(PdfWriter& w, std::u32string_view s, double x = 360, double y = 720) {
    for (char32_t c : s) {
        w.drawChar(x, y, c);
        x += w.advance(c);
    }
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\f' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

TEST(PdfFonts, EachDebianFaceEmbedsItselfAndDrawsEveryCharacter) {
    struct Tried {
        const char* family;
        const char* embeds; // the PostScript name pdffonts shows after the subset tag
        const char* type;
    };
    const Tried tried[] = {
        {"IPAMincho", "+IPAMincho ", "CID TrueType"},
        {"IPAGothic", "+IPAGothic ", "CID TrueType"},
        {"IPAexMincho", "+IPAexMincho ", "CID TrueType"},
        {"IPAexGothic", "+IPAexGothic ", "CID TrueType"},
        {"Noto Serif CJK JP", "+NotoSerifCJKjp-Regular ", "CID Type 0C "},
        {"Noto Sans CJK JP", "+NotoSansCJKjp-Regular ", "CID Type 0C "},
        {"Noto Sans Mono CJK JP", "+NotoSansMonoCJKjp-Regular ", "CID Type 0C "},
        {"VL Gothic", "+VL-Gothic-Regular ", "CID TrueType"},
    };
    const std::u32string line = U"漢字かなカナ、。ＡＢ１ABC123";
    for (const Tried& t : tried) {
        SCOPED_TRACE(t.family);
        const fs::path out = tempDir() / "face.pdf";
        std::vector<FontSubstitution> subs;
        {
            PdfWriter w(out.string(), 360, 360);
            w.onSubstitution([&](const FontSubstitution& s) { subs.push_back(s); });
            w.beginPage(2976, 4209);
            w.setFont(t.family, kSize / 2, false, false, 0);
            drawLine(w, line);
            w.finish();
        }
        EXPECT_TRUE(subs.empty()) << "substituted by " << subs[0].used;
        EXPECT_EQ(trimmed(text(out.string())), utf8(line));
        const std::string f = fonts(out.string());
        EXPECT_NE(f.find(t.embeds), std::string::npos) << f;
        EXPECT_NE(f.find(t.type), std::string::npos) << f;
        // Only the glyphs drawn: a subset that keeps a CJK face's glyph ids in place (every
        // empty one costs a few bytes) makes this file over 100 KB.
        EXPECT_LT(fs::file_size(out), 40'000u);
        // Every character from a real glyph: no placeholder, and ink in every cell.
        EXPECT_EQ(inflatedStreams(out.string()).find("/ActualText"), std::string::npos);
        const Grey g = render(out.string(), 144); // a cell of 50 px at 360 dpi is 20 px
        ASSERT_GT(g.width, 0);
        PdfWriter m((tempDir() / "measure.pdf").string(), 360, 360);
        m.setFont(t.family, kSize / 2, false, false, 0);
        double x = 360;
        for (char32_t c : line) {
            if (c != U'、' && c != U'。') { // small marks in a corner of their cell
                EXPECT_GT(g.dark(int(x * 0.4), 288, int((x + m.advance(c)) * 0.4) + 1, 312), 0)
                    << "empty cell for U+" << std::hex << unsigned(c);
            }
            x += m.advance(c);
        }
        m.abort();
    }
}

TEST(PdfFonts, ALatinOnlyMonoBorrowsJapaneseFromAJapaneseFaceNotAProportionalLatinOne) {
    const fs::path out = tempDir() / "mono.pdf";
    {
        PdfWriter w(out.string(), 360, 360);
        w.beginPage(2976, 4209);
        w.setFont("DejaVu Sans Mono", kSize / 2, false, false, 0);
        drawLine(w, U"AB漢字かな∑");
        w.finish();
    }
    EXPECT_EQ(trimmed(text(out.string())), "AB漢字かな∑");
    const std::string f = fonts(out.string());
    EXPECT_NE(f.find("+DejaVuSansMono "), std::string::npos) << f;
    EXPECT_EQ(f.find("+DejaVuSans "), std::string::npos) << f;
    EXPECT_TRUE(f.find("Gothic") != std::string::npos || f.find("Sans") != std::string::npos) << f;
}

TEST(PdfFonts, AFaceThatIsNotInstalledFallsToAJapaneseFaceOfItsKindWithOneWarning) {
    struct Case {
        const char* asked;
        bool warned;
        std::vector<const char*> kinds; // one of these in the face's family name
    };
    const Case cases[] = {
        {"Korin No Such Mincho", true, {"Mincho", "Serif"}},
        {"Korin No Such Font", true, {"Gothic", "Sans"}},
        {"ＭＳ 明朝", false, {"IPAMincho"}}, // the program's own stand-in is no substitution
        {"IPAexGothic", false, {"IPAexGothic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const fs::path out = tempDir() / "sub.pdf";
        std::vector<FontSubstitution> subs;
        {
            PdfWriter w(out.string(), 360, 360);
            w.onSubstitution([&](const FontSubstitution& s) { subs.push_back(s); });
            w.beginPage(2976, 4209);
            for (int i = 0; i < 2; ++i) {
                w.setFont(c.asked, kSize / 2, false, false, 0);
                drawLine(w, U"漢A", 360, 720 + i * 100);
                w.setFont(c.asked, kSize / 2, true, false, 0);
                drawLine(w, U"字", 1000, 720 + i * 100);
            }
            w.finish();
        }
        ASSERT_EQ(subs.size(), c.warned ? 1u : 0u);
        const std::string f = fonts(out.string());
        bool kind = false;
        for (const char* k : c.kinds)
            kind = kind || f.find(k) != std::string::npos;
        EXPECT_TRUE(kind) << f;
        EXPECT_EQ(f.find("DejaVu"), std::string::npos) << "a Latin face stood in:\n" << f;
        if (c.warned) {
            EXPECT_EQ(subs[0].requested, c.asked);
            bool usedKind = false;
            for (const char* k : c.kinds)
                usedKind = usedKind || subs[0].used.find(k) != std::string::npos;
            EXPECT_TRUE(usedKind) << subs[0].used;
        }
    }
}

TEST(PdfFonts, AGlyphIdPastTheFontsGlyphCountIsNeverUsed) {
    // The file itself: 'A' maps past its three glyphs, 'B' to a glyph it has.
    const FontFace broken(tinyFont("Korin Broken Test", 3, {{U'A', 60000}, {U'B', 1}}), 0,
                          "broken");
    EXPECT_EQ(broken.glyphCount(), 3u);
    EXPECT_EQ(broken.glyph(U'A'), 0u);
    EXPECT_EQ(broken.glyph(U'B'), 1u);
    EXPECT_EQ(broken.advance(60000), 0);
    // Installed and chosen by name: 'A' comes from a face that has it.
    const fs::path out = tempDir() / "broken.pdf";
    std::vector<FontSubstitution> subs;
    {
        PdfWriter w(out.string(), 360, 360);
        w.onSubstitution([&](const FontSubstitution& s) { subs.push_back(s); });
        w.beginPage(2976, 4209);
        w.setFont("Korin Broken Test", kSize / 2, false, false, 0);
        drawLine(w, U"A");
        w.finish();
    }
    ASSERT_TRUE(subs.empty()) << "the test font is not installed: " << testFontDir();
    EXPECT_EQ(trimmed(text(out.string())), "A");
    EXPECT_EQ(fonts(out.string()).find("KorinBrokenTest"), std::string::npos);
}

TEST(PdfFonts, StylesShowAsTheUserChoseThem) {
    // Rendered at 360 dpi, one pixel per device pixel. Cells of 100 px, a line 200 px apart.
    const fs::path out = tempDir() / "styles.pdf";
    struct Line {
        bool bold, italic, underline, strikeout;
        char32_t c;
    };
    const Line lines[] = {
        {false, false, false, false, U'I'}, {true, false, false, false, U'I'},
        {false, true, false, false, U'I'},  {false, false, true, false, U'ロ'},
        {false, false, false, true, U'ロ'}, {false, false, false, false, U'ロ'},
    };
    double advance[std::size(lines)];
    double cell = 0;
    {
        PdfWriter w(out.string(), 360, 360);
        w.beginPage(2976, 4209);
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            const Line& l = lines[i];
            w.setFont("IPAGothic", kSize, l.bold, l.italic, 0, l.underline, l.strikeout);
            w.drawChar(360, 360 + 200 * double(i), l.c);
            advance[i] = w.advance(l.c);
            cell = w.cellHeight();
        }
        // Two cells that overlap: the second's white cell hides the first's right side.
        w.setFont("IPAGothic", kSize, false, false, 0);
        w.drawChar(1500, 360, U'ロ');
        w.drawChar(1500 + w.advance(U'ロ') / 2, 360, U'ロ');
        w.finish();
    }
    const Grey g = render(out.string(), 360);
    ASSERT_GT(g.width, 0);
    auto top = [](std::size_t i) { return 360 + 200 * int(i); };
    auto ink = [&](std::size_t i) { return g.dark(300, top(i), 600, top(i) + int(cell)); };
    // Bold: heavier.
    EXPECT_GT(ink(1), ink(0) * 6 / 5) << ink(1) << " against " << ink(0);
    // Italic: the top of the stem stands right of its foot.
    auto centre = [&](int y0, int y1) {
        double sum = 0, n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 300; x < 600; ++x)
                if (g.at(x, y) < 128) {
                    sum += x;
                    ++n;
                }
        return n ? sum / n : 0.0;
    };
    const int t = int(cell * 0.25), b = int(cell * 0.65);
    const double upright =
        centre(top(0) + t, top(0) + t + 10) - centre(top(0) + b, top(0) + b + 10);
    const double slanted =
        centre(top(2) + t, top(2) + t + 10) - centre(top(2) + b, top(2) + b + 10);
    EXPECT_LT(std::fabs(upright), 1.0);
    EXPECT_GT(slanted, 5.0);
    // Underline and strikeout: a row dark across the whole cell, below the baseline and
    // through the middle; the plain 'ロ' has none.
    auto fullRows = [&](std::size_t i, int y0, int y1) {
        int rows = 0;
        for (int y = top(i) + y0; y < top(i) + y1; ++y)
            rows += g.dark(360, y, 360 + int(advance[i]), y + 1) >= int(advance[i]) - 2;
        return rows;
    };
    const int base = int(cell * 0.88);
    EXPECT_GT(fullRows(3, base, int(cell * 1.3)), 0) << "underline";
    EXPECT_EQ(fullRows(5, base, int(cell * 1.3)), 0);
    EXPECT_GT(fullRows(4, int(cell * 0.3), base - 5), 0) << "strikeout";
    EXPECT_EQ(fullRows(5, int(cell * 0.3), base - 5), 0);
    // The first 'ロ's right stroke (from 0.76 to 0.84 of its cell) lies under the
    // second's cell, in its empty middle (the second's left stroke ends at 0.76).
    const int a = int(advance[5]);
    EXPECT_EQ(g.dark(1500 + a * 78 / 100, 360 + int(cell * 0.4), 1500 + a * 90 / 100,
                     360 + int(cell * 0.6)),
              0);
    EXPECT_GT(g.dark(1500, 360 + int(cell * 0.4), 1500 + a / 4, 360 + int(cell * 0.6)), 0);
}

TEST(PdfFonts, ACharacterNoFontHasShowsAPlaceholderAndExtractsAsItself) {
    const fs::path out = tempDir() / "pua.pdf";
    const std::u32string line = U"\uE000\uE001\uE000A\U000F0000";
    {
        PdfWriter w(out.string(), 360, 360);
        w.beginPage(2976, 4209);
        w.setFont("IPAMincho", kSize / 2, false, false, 0);
        drawLine(w, line);
        w.finish();
    }
    EXPECT_EQ(trimmed(text(out.string())), "\xEE\x80\x80\xEE\x80\x81\xEE\x80\x80"
                                           "A\xF3\xB0\x80\x80");
    const Grey g = render(out.string(), 72);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(g.dark(72 + 10 * i, 144, 82 + 10 * i, 156), 3) << "cell " << i << " is empty";
}

TEST(PdfFonts, SubsetNamesFollowTheGlyphsAndUnusedFontsStayOut) {
    auto make = [](const char* name, std::u32string_view s, bool other,
                   const char* family = "IPAMincho") {
        const fs::path out = tempDir() / name;
        PdfWriter w(out.string(), 360, 360);
        w.beginPage(2976, 4209);
        if (other)
            w.setFont("IPAGothic", kSize / 2, false, false, 0); // chosen, never drawn with
        w.setFont(family, kSize / 2, false, false, 0);
        drawLine(w, s);
        w.finish();
        return out.string();
    };
    auto tag = [](const std::string& pdf, const char* font = "+IPAMincho") {
        const std::string f = fonts(pdf);
        const std::size_t plus = f.find(font);
        return plus == std::string::npos || plus < 6 ? std::string() : f.substr(plus - 6, 6);
    };
    const std::string a = make("a.pdf", U"漢", true), b = make("b.pdf", U"字", false),
                      a2 = make("a2.pdf", U"漢", false), empty = make("empty.pdf", U"", true);
    EXPECT_FALSE(tag(a).empty());
    EXPECT_NE(tag(a), tag(b));
    EXPECT_EQ(tag(a), tag(a2));
    EXPECT_EQ(fonts(a).find("IPAGothic"), std::string::npos) << fonts(a);
    EXPECT_EQ(fonts(empty).find("CID"), std::string::npos) << fonts(empty);
    // A CFF program holds a glyph once for each character it stands for: 〓 alone and 〓
    // standing for a user-defined character too are two programs of one glyph.
    const std::string c = make("c.pdf", U"〓", false, "Noto Sans CJK JP"),
                      d = make("d.pdf", U"〓\uE000", false, "Noto Sans CJK JP");
    EXPECT_FALSE(tag(c, "+NotoSansCJK").empty()) << fonts(c);
    EXPECT_NE(tag(c, "+NotoSansCJK"), tag(d, "+NotoSansCJK"));
    // The document names itself and carries an identifier.
    EXPECT_NE(run("pdfinfo '" + a + "'").find("Title:           a.pdf"), std::string::npos);
    EXPECT_NE(run("grep -c '/ID\\[<' '" + a + "'"), "0\n");
}

TEST(PdfFonts, WritersAliveAtOnceKeepTheirDocumentsApart) {
    auto draw = [](PdfWriter& w, char32_t c, int page) {
        w.beginPage(2976, 4209);
        w.setFont(c == U'甲' ? "IPAMincho" : "Noto Sans CJK JP", kSize / 2, false, false, 0);
        for (int i = 0; i < 40; ++i)
            drawLine(w, std::u32string(20, c) + char32_t(U'0' + page), 360, 360 + 90 * i);
        w.endPage();
    };
    // Interleaved on one thread, then each on a thread of its own.
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threads" : "interleaved");
        const fs::path dir = tempDir();
        const std::string p1 = (dir / "1.pdf").string(), p2 = (dir / "2.pdf").string();
        {
            PdfWriter w1(p1, 360, 360), w2(p2, 360, 360);
            if (threads) {
                std::thread t1([&] {
                    for (int p = 0; p < 5; ++p)
                        draw(w1, U'甲', p);
                    w1.finish();
                });
                std::thread t2([&] {
                    for (int p = 0; p < 5; ++p)
                        draw(w2, U'乙', p);
                    w2.finish();
                });
                t1.join();
                t2.join();
            } else {
                for (int p = 0; p < 5; ++p) {
                    draw(w1, U'甲', p);
                    draw(w2, U'乙', p);
                }
                w1.finish();
                w2.finish();
            }
        }
        for (const auto& [pdf, c] : {std::pair{p1, "甲"}, std::pair{p2, "乙"}}) {
            const std::string t = text(pdf);
            EXPECT_EQ(run("pdfinfo '" + pdf + "' 2>&1 | awk '/^Pages:/ {print $2}'"), "5\n");
            std::string want;
            for (int i = 0; i < 20; ++i)
                want += c;
            EXPECT_NE(t.find(want + "4"), std::string::npos) << pdf;
            EXPECT_EQ(t.find(std::string(c) == "甲" ? "乙" : "甲"), std::string::npos) << pdf;
        }
    }
}

TEST(PdfFonts, ADocumentPastTheCrossReferenceLimitFailsAndLeavesNothing) {
    const fs::path dir = tempDir();
    PdfWriter w((dir / "big.pdf").string(), 360, 360);
    w.setMaxOffsetForTesting(20000);
    w.setFont("IPAMincho", kSize / 2, false, false, 0);
    try {
        for (int p = 0; p < 200; ++p) {
            w.beginPage(2976, 4209);
            drawLine(w, U"漢字かなカナ");
            w.endPage();
        }
        w.finish();
        ADD_FAILURE() << "a document past the limit was written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cross-reference"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dir));
}
