// The PDF writer read back with poppler's pdftotext -bbox: characters land where they were
// placed, the text comes back, fonts are embedded, and a failed document leaves no file.
#include "pdf/pdf_writer.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
