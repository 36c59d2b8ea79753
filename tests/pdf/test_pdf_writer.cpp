// The PDF writer read back with poppler's pdftotext -bbox: characters land where they were
// placed, the text comes back, fonts are embedded, and a failed document leaves no file.
#include "pdf/pdf_writer.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using korin::pdf::PdfWriter;
using korin::test::run;
using korin::test::tempDir;
using korin::test::words;

TEST(PdfWriter, PlacesCharactersAtTheirCellsAndEmbedsTheFont) {
    const fs::path out = tempDir() / "grid.pdf";
    {
        PdfWriter w(out.string(), 360, 360);
        w.setFont("ＭＳ 明朝", 50, false, false, 0);
        // Two pages; on each, words separated by wide gaps so that pdftotext keeps them apart.
        for (int page = 0; page < 2; ++page) {
            w.beginPage(2976, 4209);
            const char32_t text[] = U"漢字A";
            for (int i = 0; i < 3; ++i)
                w.drawChar(360 + i * 50, 720 + page * 360, text[i]);
            if (page == 0)
                w.drawChar(1800, 720, U'∑'); // not in the IPA fonts: drawn from another face
            w.endPage();
        }
        w.finish();
    }
    const auto ws = words(out.string());
    ASSERT_EQ(ws.size(), 3u);
    EXPECT_EQ(ws[0].text, "漢字A");
    EXPECT_NEAR(ws[0].xMin, 72.0, 0.5); // 360 px at 360 dpi = 1 inch
    EXPECT_EQ(ws[1].text, "∑");
    EXPECT_NEAR(ws[1].xMin, 360.0, 0.5);
    EXPECT_NEAR(ws[2].yMin - ws[0].yMin, 72.0, 0.5);
    const std::string fonts = run("pdffonts '" + out.string() + "'");
    EXPECT_NE(fonts.find("IPAMincho"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "every font embedded:\n" << fonts;
    fs::remove_all(out.parent_path());
}

TEST(PdfWriter, AnAbortedOrFailedDocumentLeavesNothing) {
    const fs::path dir = tempDir();
    const fs::path out = dir / "gone.pdf";
    {
        PdfWriter w(out.string(), 300, 300);
        w.setFont("IPAGothic", 40, true, false, 0xFF0000);
        w.beginPage(2480, 3508);
        w.drawChar(0, 0, U'あ');
        w.endPage();
        // Destroyed without finish(), as when a job is interrupted by an error.
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_THROW(PdfWriter((dir / "no/such/folder.pdf").string(), 300, 300), std::runtime_error);
    fs::remove_all(dir);
}

TEST(PdfWriter, MeasuresTheFontAsItEmbedsIt) {
    const fs::path out = tempDir() / "m.pdf";
    PdfWriter w(out.string(), 360, 360);
    w.setFont("IPAMincho", 50, false, false, 0);
    EXPECT_DOUBLE_EQ(w.advance(U'漢'), 50.0);
    EXPECT_DOUBLE_EQ(w.advance(U'0'), 25.0);
    EXPECT_GE(w.cellHeight(), 50.0);
    // Measuring without a document agrees with the writer, fallback faces included.
    const auto e = korin::pdf::textExtent("ＭＳ 明朝", 50, false, false, U"漢∑");
    EXPECT_DOUBLE_EQ(e.width, w.advance(U'漢') + w.advance(U'∑'));
    EXPECT_DOUBLE_EQ(e.height, w.cellHeight());
    w.abort();
    fs::remove_all(out.parent_path());
}

namespace {

// The grey level (0 black, 255 white) of one pixel of the first page rendered at 72 dpi.
int greyAt(const fs::path& pdf, int x, int y) {
    const fs::path px = pdf.parent_path() / "px";
    run("pdftoppm -r 72 -gray -f 1 -l 1 -x " + std::to_string(x) + " -y " + std::to_string(y) +
        " -W 1 -H 1 '" + pdf.string() + "' '" + px.string() + "'");
    std::ifstream in(px.string() + "-1.pgm", std::ios::binary);
    const std::string pgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return pgm.empty() ? -1 : static_cast<unsigned char>(pgm.back());
}

} // namespace

TEST(PdfWriter, RectanglesAmongTheTextOutlineTheirCellsAndLeaveTheTextInPlace) {
    const fs::path out = tempDir() / "boxes.pdf";
    {
        PdfWriter w(out.string(), 72, 72); // a pixel a point: the rendering's pixels
        w.setFont("IPAGothic", 20, false, false, 0);
        w.beginPage(300, 300);
        w.drawChar(20, 20, U'漢');
        // Two rows of two boxes, drawn while a glyph run is open.
        const PdfWriter::Rect boxes[] = {
            {100, 100, 40, 30}, {140, 100, 40, 30}, {100, 150, 40, 30}, {140, 150, 40, 30}};
        w.strokeRects(boxes, 0x000000, 2);
        w.drawChar(200, 20, U'字');
        w.endPage();
        w.finish();
    }
    const auto ws = words(out.string());
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(ws[0].text, "漢");
    EXPECT_EQ(ws[1].text, "字");
    EXPECT_NEAR(ws[1].xMin, 200.0, 0.5);
    EXPECT_NEAR(ws[1].yMin, ws[0].yMin, 0.01);
    // Lines on the edges (a pixel either side of them is half covered), paper inside the
    // boxes and in the gap between the rows.
    const struct {
        int x, y;
        bool line;
    } probes[] = {{100, 115, true},  {140, 115, true}, {180, 165, true},  {120, 100, true},
                  {120, 130, true},  {120, 150, true}, {120, 115, false}, {160, 165, false},
                  {120, 140, false}, {190, 115, false}};
    for (const auto& p : probes) {
        const int darkest = std::min(greyAt(out, p.x - 1, p.y - 1), greyAt(out, p.x, p.y));
        if (p.line)
            EXPECT_LT(darkest, 128) << p.x << "," << p.y;
        else
            EXPECT_EQ(greyAt(out, p.x, p.y), 255) << p.x << "," << p.y;
    }
    fs::remove_all(out.parent_path());
}
