// The PDF writer read back with poppler's pdftotext -bbox: characters land where they were
// placed, the text comes back, fonts are embedded, and a failed document leaves no file.
#include "core/cp932.h"
#include "core/print_walk.h"
#include "pdf/font_face.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"
#include "pdf/stream_packer.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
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

namespace {

// Lines walked as the print job walks them, at a pitch of columnAdvance pixels a column;
// the cells point into the lines.
struct Walked {
    std::vector<std::vector<korin::WalkCell>> lines;
};
Walked walk(const std::vector<std::string>& cp932Lines, float columnAdvance) {
    Walked w;
    float y = 720;
    for (const std::string& line : cp932Lines) {
        korin::WalkPen pen{360, y, false};
        w.lines.emplace_back();
        korin::walkLine(line, korin::WalkRules{columnAdvance, 1, false, {}}, pen, w.lines.back());
        y += 90;
    }
    return w;
}

void printThroughSink(const fs::path& out, const Walked& text, bool vertical = false) {
    PdfWriter w(out.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
    w.setVertical(vertical);
    korin::pdf::PdfPrintSink sink(w, korin::pdf::pdfSheetMetrics(korin::Paper::A4, false),
                                  {"IPAMincho", 12}, {"IPAGothic", 12});
    sink.setFont(korin::FontKind::Print);
    sink.beginDoc();
    for (const auto& line : text.lines)
        sink.drawCells(line);
    sink.endDoc();
}

// The same cells, each glyph on its own (drawn from the right, no cell follows another in a
// glyph run): where every reader is sure to put them.
void printOneByOne(const fs::path& out, const Walked& text) {
    PdfWriter w(out.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
    w.setFont("IPAMincho", 12.0 * korin::pdf::kPdfDpi / 72, false, false, 0);
    const auto sheet = korin::pdf::pdfSheetMetrics(korin::Paper::A4, false);
    w.beginPage(sheet.PhysicalWidthPx, sheet.PhysicalHeightPx);
    for (const auto& line : text.lines)
        for (auto c = line.rbegin(); c != line.rend(); ++c)
            if (const char32_t cp = korin::printedChar(*c))
                w.drawChar(c->x, c->y, cp);
    w.finish();
}

struct Placed {
    char32_t cp;
    double x, y; // points from the top-left
};
// Every character's origin as MuPDF reads them.
std::vector<Placed> mupdfChars(const fs::path& pdf) {
    std::vector<Placed> out;
    const std::string xml = run("mutool draw -q -F stext -o - '" + pdf.string() + "' 2>/dev/null");
    for (std::size_t at = xml.find("<char "); at != std::string::npos;
         at = xml.find("<char ", at + 1)) {
        double x = 0, y = 0;
        unsigned c = 0;
        const std::size_t px = xml.find(" x=\"", at), pc = xml.find(" c=\"", at) + 4;
        std::sscanf(xml.c_str() + px, " x=\"%lf\" y=\"%lf\"", &x, &y);
        // ASCII as itself, the rest as a character reference
        if (std::sscanf(xml.c_str() + pc, "&#x%x;", &c) != 1)
            c = static_cast<unsigned char>(xml[pc]);
        if (c != ' ') // a gap read as a blank
            out.push_back({char32_t(c), x, y});
    }
    return out;
}
// Ghostscript's text device gives whole points only: its left edges tell a glyph a cell out
// of place, not a hundredth.
std::vector<Placed> ghostscriptChars(const fs::path& pdf) {
    std::vector<Placed> out;
    const std::string xml = run("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -dTextFormat=0 -o - '" +
                                pdf.string() + "' 2>/dev/null");
    for (std::size_t at = xml.find("<char bbox=\""); at != std::string::npos;
         at = xml.find("<char bbox=\"", at + 1)) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        unsigned c = 0;
        std::sscanf(xml.c_str() + at, "<char bbox=\"%lf %lf %lf %lf\" c=\"&#x%x;", &x0, &y0, &x1,
                    &y1, &c);
        if (c != ' ')
            out.push_back({char32_t(c), x0, y1});
    }
    return out;
}

// The first glyph run of the page streams: its array's glyph codes (two bytes each, in
// literal or hexadecimal strings) and positioning numbers, and its text.
struct GlyphRun {
    std::vector<unsigned> codes;
    std::vector<double> numbers;
    std::string text;
};
GlyphRun firstGlyphRun(const std::string& streams) {
    GlyphRun r;
    std::size_t at = streams.find("Tm[");
    if (at == std::string::npos)
        return r;
    at += 3;
    std::string bytes;
    while (at < streams.size() && streams[at] != ']') {
        const char c = streams[at];
        if (c == '(') {
            for (++at; streams[at] != ')'; ++at) {
                if (streams[at] != '\\') {
                    bytes += streams[at];
                    continue;
                }
                const char e = streams[++at];
                bytes += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
            }
            ++at;
        } else if (c == '<') {
            const std::size_t end = streams.find('>', at);
            for (std::size_t i = at + 1; i + 1 < end; i += 2)
                bytes += char(std::stoi(streams.substr(i, 2), nullptr, 16));
            at = end + 1;
        } else {
            std::size_t used = 0;
            r.numbers.push_back(std::stod(streams.substr(at, 24), &used));
            at += used;
        }
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        r.codes.push_back(unsigned(std::uint8_t(bytes[i])) << 8 | std::uint8_t(bytes[i + 1]));
    r.text = streams.substr(streams.find("Tm[") + 3, at - streams.find("Tm[") - 3);
    return r;
}

// Every glyph's origin (device pixels) as MuPDF traces it, in the order drawn.
struct Traced {
    std::string text;
    double x, y;
};
std::vector<Traced> mupdfGlyphs(const fs::path& pdf) {
    std::vector<Traced> out;
    const std::string xml = run("mutool trace '" + pdf.string() + "' 2>/dev/null");
    for (std::size_t at = xml.find("<g unicode=\""); at != std::string::npos;
         at = xml.find("<g unicode=\"", at + 1)) {
        const std::size_t t = at + 12, px = xml.find(" x=\"", at);
        Traced g{xml.substr(t, xml.find('"', t) - t), 0, 0};
        std::sscanf(xml.c_str() + px, " x=\"%lf\" y=\"%lf\"", &g.x, &g.y);
        out.push_back(g);
    }
    return out;
}

std::string cp932(const std::u32string& s) {
    std::string out;
    for (char32_t c : s)
        if (!korin::cp932::encodeChar(c, out))
            out += '?';
    return out;
}

} // namespace

// Cells at the grid's pitch, 12.2 points for a 12-point font, go out as bare glyphs: the
// font's widths are the cells'. Every reader still puts each character at its cell, the
// words come back as they were, and the page renders as the same cells drawn one by one.
TEST(PdfWriter, GridCellsGoOutAsBareGlyphsWhereEveryReaderPutsThem) {
    const fs::path dir = tempDir();
    // The first line at a whole-pixel pitch (61 pixels a full-width cell), the others at
    // 60.667, where the walk's rounding makes neighbours a pixel apart; half-width
    // characters, blanks and a full-width blank among them.
    const std::u32string first = U"漢字仮名交じり文の行です。全角の升目が続きます。";
    const std::u32string mixed = U"あいう12abｱｲｳ漢字 かな　カナ、9時の鐘。";
    const std::vector<std::string> lines = {cp932(first), cp932(mixed)};
    Walked text = walk(lines, 30.5f);
    const std::vector<std::string> oddLines = {cp932(mixed), cp932(mixed + mixed)};
    const Walked odd = walk(oddLines, 30.333334f);
    for (std::size_t i = 0; i < odd.lines.size(); ++i) {
        text.lines.push_back(odd.lines[i]);
        for (auto& c : text.lines.back())
            c.y += 360;
    }
    const fs::path a = dir / "sink.pdf", b = dir / "one.pdf";
    printThroughSink(a, text);
    printOneByOne(b, text);

    const std::string streams = korin::test::inflatedStreams(a.string());
    const GlyphRun firstRun = firstGlyphRun(streams);
    ASSERT_FALSE(firstRun.codes.empty());
    EXPECT_TRUE(firstRun.numbers.empty())
        << "positioning in a run of cells at the glyphs' pitch: " << firstRun.text;

    std::vector<Placed> cells;
    for (const auto& line : text.lines)
        for (const auto& c : line)
            if (const char32_t cp = korin::printedChar(c))
                cells.push_back({cp, c.x * 72.0 / korin::pdf::kPdfDpi, 0});
    const auto mu = mupdfChars(a);
    ASSERT_EQ(mu.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(mu[i].cp, cells[i].cp) << i;
        EXPECT_NEAR(mu[i].x, cells[i].x, 0.01) << "MuPDF, character " << i;
    }
    const auto gs = ghostscriptChars(a);
    ASSERT_EQ(gs.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_NEAR(gs[i].x, cells[i].x, 1.0) << "Ghostscript, character " << i;
    // poppler: the words (the cells between blanks), where each starts, and the pixels.
    std::vector<korin::test::Word> expected;
    for (const auto& line : text.lines) {
        bool inWord = false;
        for (const auto& c : line) {
            const char32_t cp = korin::printedChar(c);
            if (cp && !inWord)
                expected.push_back({c.x * 72.0 / korin::pdf::kPdfDpi, 0, ""});
            if (cp)
                expected.back().text += korin::cp932::cp932ToUtf8(c.bytes);
            inWord = cp != 0;
        }
    }
    const auto wa = words(a.string());
    ASSERT_EQ(wa.size(), expected.size());
    for (std::size_t i = 0; i < wa.size(); ++i) {
        EXPECT_EQ(wa[i].text, expected[i].text);
        EXPECT_NEAR(wa[i].xMin, expected[i].xMin, 0.01) << wa[i].text;
    }
    const auto ra = korin::test::render(a.string(), 150), rb = korin::test::render(b.string(), 150);
    EXPECT_TRUE(ra.pixels == rb.pixels) << "the page renders otherwise at 150 dpi";
    EXPECT_NE(
        run("qpdf --check '" + a.string() + "' 2>&1").find("No syntax or stream encoding errors"),
        std::string::npos);
    fs::remove_all(dir);
}

// A vertical column goes out as one glyph run down it (a font in vertical writing mode whose
// advances are the cells'), with its half-width characters across it as before: every
// glyph stands where it stood drawn on its own, the text reads down the columns, right to
// left, and the page renders as the cells drawn one by one.
TEST(PdfWriter, AColumnGoesOutAsOneRunDownItWhereEveryReaderPutsIt) {
    const fs::path dir = tempDir();
    const std::vector<std::string> lines = {cp932(U"漢字「猫」、。ー仮名交じり文"),
                                            cp932(U"あい12A字　ｱｲ漢")};
    // Columns from the right, 18 points apart; a square 13.4 points high at 12 points
    // (the walk's rounding makes neighbours a pixel apart).
    Walked text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        korin::WalkPen pen{2600 - 90 * float(i), 720, false};
        text.lines.emplace_back();
        korin::walkLine(lines[i], korin::WalkRules{33.5f, 1, false, {}, true, 30}, pen,
                        text.lines.back());
    }
    const fs::path a = dir / "column.pdf", b = dir / "alone.pdf", h = dir / "across.pdf",
                   e = dir / "editor.pdf";
    printThroughSink(a, text, true);
    // As the editor's PDF printer draws them: one character at a time, in the walk's order,
    // with no advance.
    {
        PdfWriter w(e.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setVertical(true);
        w.setFont("IPAMincho", 12.0 * korin::pdf::kPdfDpi / 72, false, false, 0);
        const auto sheet = korin::pdf::pdfSheetMetrics(korin::Paper::A4, false);
        w.beginPage(sheet.PhysicalWidthPx, sheet.PhysicalHeightPx);
        for (const auto& line : text.lines)
            for (const auto& c : line)
                if (const char32_t cp = korin::printedChar(c))
                    w.drawChar(c.x, c.y, cp);
        w.finish();
    }
    // Each glyph on its own, the columns taken in turn square by square, so that no glyph
    // follows another down a column; and the same cells drawn as horizontal text, whose
    // glyphs stand on the baselines the columns' must.
    std::vector<korin::WalkCell> byRow;
    for (const auto& line : text.lines)
        byRow.insert(byRow.end(), line.begin(), line.end());
    std::stable_sort(byRow.begin(), byRow.end(), [](const auto& p, const auto& q) {
        return p.y != q.y ? p.y < q.y : p.x > q.x;
    });
    for (const bool vertical : {true, false}) {
        PdfWriter w((vertical ? b : h).string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setVertical(vertical);
        w.setFont("IPAMincho", 12.0 * korin::pdf::kPdfDpi / 72, false, false, 0);
        const auto sheet = korin::pdf::pdfSheetMetrics(korin::Paper::A4, false);
        w.beginPage(sheet.PhysicalWidthPx, sheet.PhysicalHeightPx);
        for (const auto& c : byRow)
            if (const char32_t cp = korin::printedChar(c))
                w.drawChar(c.x, c.y, cp);
        w.finish();
    }

    // The first column, all full-width, is one run: one text position, every glyph in it.
    const std::string streams = korin::test::inflatedStreams(a.string());
    const GlyphRun firstRun = firstGlyphRun(streams);
    std::size_t drawn = 0;
    for (const auto& c : text.lines[0])
        drawn += korin::printedChar(c) != 0;
    EXPECT_EQ(firstRun.codes.size(), drawn) << firstRun.text;

    // MuPDF: each glyph's origin (device pixels) where the cell drawn across puts it, in the
    // order drawn, to a hundredth of a point.
    const auto trace = mupdfGlyphs;
    auto sorted = [](std::vector<Traced> v) {
        std::sort(v.begin(), v.end(), [](const Traced& p, const Traced& q) {
            return p.x != q.x ? p.x > q.x : p.y < q.y;
        });
        return v;
    };
    // The editor's page is the command line's, glyph for glyph, to the last digit MuPDF
    // gives.
    const auto traced = [](const fs::path& pdf) {
        std::vector<std::string> out;
        const std::string xml = run("mutool trace '" + pdf.string() + "' 2>/dev/null");
        for (std::size_t at = xml.find("<g "); at != std::string::npos;
             at = xml.find("<g ", at + 1))
            out.push_back(xml.substr(at, xml.find('>', at) - at));
        return out;
    };
    EXPECT_EQ(traced(e), traced(a));
    const auto column = sorted(trace(a)), alone = sorted(trace(b)), across = sorted(trace(h));
    ASSERT_EQ(column.size(), across.size());
    ASSERT_EQ(alone.size(), across.size());
    const double hundredthPt = 0.01 * korin::pdf::kPdfDpi / 72;
    for (std::size_t i = 0; i < across.size(); ++i) {
        EXPECT_EQ(column[i].text, alone[i].text) << i;
        for (const auto* g : {&column[i], &alone[i]}) {
            EXPECT_NEAR(g->x, across[i].x, hundredthPt) << "MuPDF, character " << i;
            EXPECT_NEAR(g->y, across[i].y, hundredthPt) << "MuPDF, character " << i;
        }
    }
    // Ghostscript: each glyph's left edge at its cell's, within its whole points.
    std::vector<double> lefts;
    for (const auto& line : text.lines)
        for (const auto& c : line)
            if (korin::printedChar(c))
                lefts.push_back(c.x * 72.0 / korin::pdf::kPdfDpi);
    const auto gs = ghostscriptChars(a);
    ASSERT_EQ(gs.size(), lefts.size());
    for (std::size_t i = 0; i < gs.size(); ++i)
        EXPECT_NEAR(gs[i].x, lefts[i], 1.0) << "Ghostscript, character " << i;
    // poppler: the text reads down the first column before the second.
    std::string read;
    for (const char c : korin::test::text(a.string()))
        if (c != ' ' && c != '\n' && c != '\f')
            read += c;
    std::string firstColumn;
    for (const auto& c : text.lines[0])
        if (korin::printedChar(c))
            firstColumn += korin::cp932::cp932ToUtf8(c.bytes);
    EXPECT_EQ(read.substr(0, firstColumn.size()), firstColumn) << read;

    const auto ra = korin::test::render(a.string(), 150), rb = korin::test::render(b.string(), 150);
    EXPECT_TRUE(ra.pixels == rb.pixels) << "the page renders otherwise at 150 dpi";
    EXPECT_NE(
        run("qpdf --check '" + a.string() + "' 2>&1").find("No syntax or stream encoding errors"),
        std::string::npos);
    fs::remove_all(dir);
}

// A face with no vertical forms (the test face, made without any): its brackets and long
// marks go down a column as their horizontal glyphs turned a quarter clockwise, each the
// box it stands in across a line laid exactly on its square; a kanji stays upright in the
// column's vertical run; the face is named once however many pages use it; and a face
// with vertical forms turns nothing of its own accord.
TEST(PdfWriter, AFaceWithNoVerticalFormsTurnsItsBracketsAndLongMarksInTheirSquares) {
    const fs::path dir = tempDir();
    const fs::path out = dir / "turned.pdf";
    const std::u32string column = U"「猫」ー…（";
    const double size = 60, left = 2000, top = 300, pitch = 80; // the face's cell: 60 high
    std::vector<std::string> told;
    {
        PdfWriter w(out.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setVertical(true, [&](const std::string& face) { told.push_back(face); });
        for (int page = 0; page < 2; ++page) {
            w.beginPage(2975, 4210);
            w.setFont("Korin Yoko Test", size, false, false, 0);
            for (std::size_t i = 0; i < column.size(); ++i)
                w.drawChar(left, top + pitch * double(i), column[i]);
            w.endPage();
        }
        w.finish();
    }
    EXPECT_EQ(told, std::vector<std::string>{"KorinYokoTest-Regular"});

    // MuPDF: every glyph of the first page with its writing mode and text matrix.
    struct Traced {
        std::string text, trm;
        int wmode;
        double x, y;
    };
    std::vector<Traced> glyphs;
    const std::string xml = run("mutool trace '" + out.string() + "' 2>/dev/null");
    std::string trm;
    int wmode = 0;
    for (std::size_t at = xml.find('<');
         at != std::string::npos && xml.compare(at, 11, "</fill_text") != 0;
         at = xml.find('<', at + 1)) {
        if (xml.compare(at, 6, "<span ") == 0) {
            const std::size_t m = xml.find("wmode=\"", at) + 7, t = xml.find("trm=\"", at) + 5;
            wmode = std::atoi(xml.c_str() + m);
            trm = xml.substr(t, xml.find('"', t) - t);
        } else if (xml.compare(at, 3, "<g ") == 0) {
            const std::size_t t = at + 12;
            Traced g{xml.substr(t, xml.find('"', t) - t), trm, wmode, 0, 0};
            std::sscanf(xml.c_str() + xml.find(" x=\"", at), " x=\"%lf\" y=\"%lf\"", &g.x, &g.y);
            glyphs.push_back(g);
        }
    }
    ASSERT_EQ(glyphs.size(), column.size()) << xml.substr(0, 2000);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Traced& g = glyphs[i];
        const double cellTop = top + pitch * double(i);
        if (g.text == "猫") {
            EXPECT_EQ(g.wmode, 1);
            EXPECT_EQ(g.trm, "60 0 0 -60");
            continue;
        }
        // Turned: the glyph's x down the page, its y (up) to the right; its box across a
        // line, advance 1 em by ascender .88 over descender .12, lands on the square.
        EXPECT_EQ(g.trm, "0 60 60 0") << g.text;
        EXPECT_NEAR(g.x - 0.12 * size, left, 0.01) << g.text;
        EXPECT_NEAR(g.x + 0.88 * size, left + size, 0.01) << g.text;
        EXPECT_NEAR(g.y, cellTop, 0.01) << g.text;
        EXPECT_NEAR(g.y + size, cellTop + size, 0.01) << g.text;
    }

    // Rendered: the ー (a bar across its em box, 80 units thick) is a stroke down the
    // middle of its square; the 「 (a stroke down the right half of its em box, a foot to
    // the right at the top) opens downwards in the lower half of its square, its foot at
    // the right.
    const auto page = korin::test::render(out.string(), korin::pdf::kPdfDpi);
    const auto inkBox = [&](double y0) {
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = int(y0); y < int(y0 + size); ++y)
            for (int x = int(left); x < int(left + size); ++x)
                if (page.at(x, y) < 128) {
                    minX = std::min(minX, x - int(left));
                    maxX = std::max(maxX, x - int(left));
                    minY = std::min(minY, y - int(y0));
                    maxY = std::max(maxY, y - int(y0));
                }
        return std::array<int, 4>{minX, minY, maxX, maxY};
    };
    const auto bar = inkBox(top + 3 * pitch);
    EXPECT_GE(bar[3] - bar[1], 44) << "ー: not a stroke down its square";
    EXPECT_LE(bar[2] - bar[0], 6) << "ー: not a stroke down its square";
    EXPECT_NEAR((bar[0] + bar[2]) / 2.0, size / 2, 2) << "ー: off the middle of its square";
    const auto corner = inkBox(top);
    EXPECT_GE(corner[1], size / 2) << "「: not in the lower half of its square";
    EXPECT_GE(corner[3] - corner[1], 15) << "「: no foot going down";
    EXPECT_GE(corner[2], 50) << "「: its foot not at the right";
    EXPECT_GE(corner[0], 12) << "「: ink at the square's left edge";

    // IPAMincho has its own forms: nothing turns, and nothing is told.
    told.clear();
    {
        PdfWriter w((dir / "forms.pdf").string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setVertical(true, [&](const std::string& face) { told.push_back(face); });
        w.beginPage(2975, 4210);
        w.setFont("IPAMincho", size, false, false, 0);
        for (std::size_t i = 0; i < column.size(); ++i)
            w.drawChar(left, top + pitch * double(i), column[i]);
        w.finish();
    }
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(
        run("mutool trace '" + (dir / "forms.pdf").string() + "' 2>/dev/null").find("trm=\"0 "),
        std::string::npos);
    fs::remove_all(dir);
}

// Down a column at a pitch of no whole number of pixels (89.67 pixels a square at 12
// points) the walk's rounding puts cells 89 and 90 pixels apart; the same few characters
// recur. Every glyph is positioned only where its cell is a pixel off the glyphs' advance,
// by that pixel, and still stands where it stands drawn on its own.
TEST(PdfWriter, AColumnOfUnevenStepsIsPositionedOnlyByWholePixels) {
    const fs::path dir = tempDir();
    Walked text;
    korin::WalkPen pen{2600, 720, false};
    text.lines.emplace_back();
    korin::walkLine(cp932(U"あいうえおあいうえおかきくけこかきくけこあいうえおかきくけこ"),
                    korin::WalkRules{44.833332f, 1, false, {}, true, 30}, pen, text.lines.back());
    const fs::path a = dir / "column.pdf", b = dir / "alone.pdf";
    printThroughSink(a, text, true);
    {
        // From the bottom up: no glyph follows another down the column.
        PdfWriter w(b.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setVertical(true);
        w.setFont("IPAMincho", 12.0 * korin::pdf::kPdfDpi / 72, false, false, 0);
        const auto sheet = korin::pdf::pdfSheetMetrics(korin::Paper::A4, false);
        w.beginPage(sheet.PhysicalWidthPx, sheet.PhysicalHeightPx);
        for (auto c = text.lines[0].rbegin(); c != text.lines[0].rend(); ++c)
            w.drawChar(c->x, c->y, korin::printedChar(*c));
        w.finish();
    }
    const std::string streams = korin::test::inflatedStreams(a.string());
    const GlyphRun glyphRun = firstGlyphRun(streams);
    EXPECT_EQ(glyphRun.codes.size(), text.lines[0].size());
    for (const double n : glyphRun.numbers)
        EXPECT_NEAR(std::fabs(n) * 60 / 1000, 1, 0.01) << glyphRun.text;
    auto byCell = [](std::vector<Traced> v) {
        std::sort(v.begin(), v.end(), [](const Traced& p, const Traced& q) { return p.y < q.y; });
        return v;
    };
    const auto column = byCell(mupdfGlyphs(a)), alone = byCell(mupdfGlyphs(b));
    ASSERT_EQ(column.size(), text.lines[0].size());
    ASSERT_EQ(alone.size(), column.size());
    for (std::size_t i = 0; i < column.size(); ++i) {
        EXPECT_EQ(column[i].text, alone[i].text);
        EXPECT_NEAR(column[i].x, alone[i].x, 0.01 * korin::pdf::kPdfDpi / 72) << i;
        EXPECT_NEAR(column[i].y, alone[i].y, 0.01 * korin::pdf::kPdfDpi / 72) << i;
    }
    fs::remove_all(dir);
}

// Glyph codes go into the page streams as two-byte literal strings. Codes with a byte that
// would end the string, begin an escape or read as a line end ( ( ) \ CR LF, high or low)
// come back as the characters drawn, where they were drawn, in poppler, MuPDF and
// Ghostscript, across the page and down a column; qpdf finds the file sound.
TEST(PdfWriter, CodesWithBytesToEscapeComeBackInEveryReader) {
    const auto face = korin::pdf::loadFont(korin::pdf::chooseFace("IPAMincho", false, false).face);
    // Characters of CP932 whose glyphs in the face (the codes they first take) have such a
    // byte, in an order that puts \ before CR and CR before LF. (IPAMincho's character map
    // reaches no glyph 0x28xx, 0x29xx or 0x5Cxx.)
    const struct {
        unsigned byte, shift;
    } wanted[] = {{0x28, 0}, {0x29, 0}, {0x5C, 0}, {0x0D, 8}, {0x0D, 0}, {0x0A, 8}, {0x0A, 0}};
    std::u32string chars;
    for (const auto& b : wanted)
        for (char32_t cp = 0x3000; cp < 0xFFFF; ++cp) {
            const std::uint32_t g = face->glyph(cp);
            std::string bytes;
            if (g && ((g >> b.shift) & 0xFF) == b.byte && face->advance(g) == face->unitsPerEm() &&
                korin::cp932::encodeChar(cp, bytes) && chars.find(cp) == std::u32string::npos) {
                chars += cp;
                break;
            }
        }
    ASSERT_EQ(chars.size(), std::size(wanted));
    const fs::path dir = tempDir(), out = dir / "codes.pdf";
    const double cell = 61;
    {
        PdfWriter w(out.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setFont("IPAMincho", 60, false, false, 0);
        for (const bool vertical : {false, true}) {
            w.setVertical(vertical);
            w.beginPage(2976, 4209);
            for (std::size_t i = 0; i < chars.size(); ++i)
                w.drawChar(vertical ? 1800 : 360 + double(i) * cell,
                           vertical ? 360 + double(i) * 90 : 720, chars[i], cell);
            w.endPage();
        }
        w.finish();
    }
    const std::string streams = korin::test::inflatedStreams(out.string());
    for (const char* escape : {"\\(", "\\)", "\\\\", "\\r"})
        EXPECT_NE(streams.find(escape), std::string::npos) << escape;
    std::string utf8;
    for (const char32_t c : chars)
        utf8 += korin::cp932::cp932ToUtf8(cp932(std::u32string(1, c)));
    for (const int page : {1, 2}) {
        std::string read;
        for (const char c : run("pdftotext -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " '" + out.string() + "' -"))
            if (c != ' ' && c != '\n' && c != '\f')
                read += c;
        EXPECT_EQ(read, utf8) << "poppler, page " << page;
    }
    std::string traced;
    for (const auto& g : mupdfGlyphs(out))
        traced += g.text;
    EXPECT_EQ(traced, utf8 + utf8) << "MuPDF";
    const auto mu = mupdfChars(out), gs = ghostscriptChars(out);
    ASSERT_EQ(mu.size(), 2 * chars.size());
    ASSERT_EQ(gs.size(), 2 * chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const double x = (360 + double(i) * cell) * 72 / korin::pdf::kPdfDpi;
        EXPECT_EQ(mu[i].cp, chars[i]);
        EXPECT_NEAR(mu[i].x, x, 0.01) << "MuPDF, character " << i;
        EXPECT_EQ(gs[i].cp, chars[i]);
        EXPECT_NEAR(gs[i].x, x, 1.0) << "Ghostscript, character " << i;
    }
    EXPECT_NE(
        run("qpdf --check '" + out.string() + "' 2>&1").find("No syntax or stream encoding errors"),
        std::string::npos);
    fs::remove_all(dir);
}

// Most glyphs of a page go out through what the writer keeps of the glyphs drawn before
// them, and a line's cells through one call: the document is the one drawn cell by cell
// with every glyph the whole way, byte for byte (its identifier aside). Lines that change
// font, size, colour, lines and direction among their cells; cells a pixel apart, a
// fraction off, overlapping or wider than their glyphs, blanks; two characters of one
// glyph, two that share a slot of what is kept, a face's fallback, a placeholder and turned
// marks.
TEST(PdfWriter, KeptGlyphsAndWholeLinesGoOutAsTheWholeWayDrawsThem) {
    const auto face = korin::pdf::loadFont(korin::pdf::chooseFace("IPAMincho", false, false).face);
    // Blanks (a space, an ideographic one) only take their cells.
    std::u32string text = U"漢字かな カナ、。ＡＢ12ab∑\uE000「猫」ー漢字　かな";
    std::map<std::uint32_t, char32_t> byGlyph;
    for (char32_t cp = 0x2000; cp < 0xFFFF; ++cp)
        if (const std::uint32_t g = face->glyph(cp); g && !byGlyph.emplace(g, cp).second) {
            text += std::u32string{byGlyph[g], cp, byGlyph[g], cp};
            break;
        }
    for (char32_t cp = 0x4E00; cp < 0x5E00; ++cp) // 16384 apart
        if (face->glyph(cp) && face->glyph(cp + 0x4000)) {
            text += std::u32string{cp, cp + 0x4000, cp, cp + 0x4000, cp};
            break;
        }
    ASSERT_EQ(text.size(), 26u + 4 + 5);
    const struct {
        const char* family;
        double size;
        std::uint32_t rgb;
        bool underline;
    } styles[] = {{"IPAMincho", 60, 0, false}, {"IPAMincho", 60, 0x993300, false},
                  {"IPAMincho", 60, 0, true},  {"IPAGothic", 60, 0, false},
                  {"IPAMincho", 50, 0, false}, {"Korin Yoko Test", 60, 0, false}};
    enum class Way { Kept, Whole, ByLine };
    const auto draw = [&](const fs::path& out, Way way) {
        PdfWriter w(out.string(), korin::pdf::kPdfDpi, korin::pdf::kPdfDpi);
        w.setTitle("kept");
        if (way == Way::Whole)
            w.keepNoGlyphsForTesting();
        for (const bool vertical : {false, true, false}) {
            w.setVertical(vertical);
            w.beginPage(2976, 4209);
            const PdfWriter::Rect box{300, 300, 2000, 2000};
            w.strokeRects({&box, 1}, 0x808080, 2);
            for (int l = 0; l < 26; ++l) {
                // A line in one style, or styles changing every cell or two; last, a
                // short line and one that starts past its end.
                const std::size_t every = l % 4 == 0 ? 1000 : std::size_t(l % 4);
                const auto style = [&](std::size_t i) {
                    return l < 24 ? (std::size_t(l) + i / every) % 6 : 0;
                };
                std::vector<PdfWriter::LineCell> cells;
                std::vector<double> advances;
                const std::size_t length = l < 24 ? text.size() : 10;
                const double indent = l == 25 ? 1000 : 0;
                for (std::size_t i = 0; i < length; ++i) {
                    const auto at = [&](std::size_t k) { return std::round(double(k) * 61.625); };
                    double along = 360 + indent + at(i), advance = at(i + 1) - at(i);
                    // A cell too wide to give its glyph its width, often with the next
                    // one over it (the run ends at the wide one).
                    const std::size_t n = i + std::size_t(l);
                    if (n % 11 == 3)
                        advance = 90;
                    if (n % 11 == 4 || n % 7 == 6)
                        along -= 5;
                    if (n % 13 == 12)
                        along += 0.3;
                    const double across = 300 + 88 * double(l);
                    const char32_t cp = text[i] == U' ' || text[i] == U'　' ? 0 : text[i];
                    cells.push_back(vertical ? PdfWriter::LineCell{2600 - across, along, cp}
                                             : PdfWriter::LineCell{along, across, cp});
                    advances.push_back(advance);
                }
                for (std::size_t i = 0, end; i < cells.size(); i = end) {
                    const auto& s = styles[style(i)];
                    w.setFont(s.family, s.size, false, false, s.rgb, s.underline);
                    for (end = i + 1; end < cells.size() && style(end) == style(i); ++end) {
                    }
                    if (way == Way::ByLine)
                        w.drawLine(
                            end - i, [&](std::size_t k) { return cells[i + k]; },
                            [&](std::size_t k) { return advances[i + k]; });
                    else
                        for (std::size_t k = i; k < end; ++k)
                            if (cells[k].cp)
                                w.drawChar(cells[k].x, cells[k].y, cells[k].cp, advances[k]);
                }
            }
            w.endPage();
        }
        w.finish();
        return w.missing().count;
    };
    const fs::path dir = tempDir();
    const fs::path whole = dir / "whole.pdf";
    const auto count = draw(whole, Way::Whole);
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::string s{std::istreambuf_iterator<char>(in), {}};
        const std::size_t id = s.rfind("/ID[");
        return id == std::string::npos ? s : s.substr(0, id) + s.substr(s.find(']', id));
    };
    for (const Way way : {Way::Kept, Way::ByLine}) {
        const fs::path other = dir / (way == Way::Kept ? "kept.pdf" : "lines.pdf");
        EXPECT_EQ(draw(other, way), count);
        const std::string a = bytes(other), b = bytes(whole);
        EXPECT_TRUE(a == b) << other << " differs from byte "
                            << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                   a.begin();
        const std::string sa = korin::test::inflatedStreams(other.string()),
                          sb = korin::test::inflatedStreams(whole.string());
        if (sa != sb) {
            const std::size_t at = std::size_t(
                std::mismatch(sa.begin(), sa.end(), sb.begin(), sb.end()).first - sa.begin());
            ADD_FAILURE() << other << ":\n"
                          << sa.substr(at < 200 ? 0 : at - 200, 400) << "\nthe whole way:\n"
                          << sb.substr(at < 200 ? 0 : at - 200, 400);
        }
    }
    fs::remove_all(dir);
}

// Many pages with the page streams packed on another core: each page in the file is the
// page drawn, in order, whatever the packer's pace.
// One glyph drawn for two characters (the placeholder) has a second code in the streams:
// the widths of the font at a size are the codes' own, so a reader's pen after that code
// moves by the cell as after the first, and the cells after it stay where they were put.
TEST(PdfWriter, AGlyphsSecondCodeHasItsCellsWidth) {
    const fs::path out = tempDir() / "codes.pdf";
    const std::u32string line = U"\uE000\uE001漢\uE001字\uE000";
    const double cell = 61; // 12.2 points at 360 dpi, for a 12-point font
    std::vector<Placed> cells;
    {
        PdfWriter w(out.string(), 360, 360);
        w.beginPage(2976, 4209);
        w.setFont("IPAMincho", 60, false, false, 0);
        double x = 360;
        for (const char32_t c : line) {
            w.drawChar(x, 720, c, cell);
            cells.push_back({c, x * 72.0 / korin::pdf::kPdfDpi, 0});
            x += cell;
        }
        w.finish();
    }
    const auto mu = mupdfChars(out);
    ASSERT_EQ(mu.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(mu[i].cp, cells[i].cp) << i;
        EXPECT_NEAR(mu[i].x, cells[i].x, 0.01) << "MuPDF, character " << i;
    }
}

TEST(PdfWriter, PagesPackedAsideComeOutInTheirOrder) {
    const fs::path out = tempDir() / "pages.pdf";
    const int pages = 40;
    {
        PdfWriter w(out.string(), 72, 72);
        w.setFont("IPAGothic", 20, false, false, 0);
        for (int p = 0; p < pages; ++p) {
            w.beginPage(300, 300);
            // Pages of very different lengths, so that streams finish out of step.
            const int lines = p % 3 == 0 ? 12 : 1;
            for (int l = 0; l < lines; ++l)
                for (int d = 0, n = p + 1; n > 0 || d == 0; ++d, n /= 10)
                    w.drawChar(200 - d * 12, 20 + l * 22, U'0' + char32_t(n % 10));
            w.endPage();
        }
        w.finish();
    }
    for (int p = 0; p < pages; ++p) {
        const std::string page = run("pdftotext -f " + std::to_string(p + 1) + " -l " +
                                     std::to_string(p + 1) + " '" + out.string() + "' -");
        EXPECT_EQ(page.substr(0, page.find('\n')), std::to_string(p + 1)) << "page " << p + 1;
    }
    fs::remove_all(out.parent_path());
}

namespace {

// The file's bytes, its identifier (which holds the moment it was made) left out.
std::string withoutId(const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t id = bytes.find("/ID[");
    if (id != std::string::npos)
        bytes.erase(id, bytes.find(']', id) + 1 - id);
    return bytes;
}

} // namespace

// Once pages go by without a new glyph, the fonts' files are made ahead on another core;
// the end takes one only when no glyph came after it. The document is the one made with
// every file made at the end, byte for byte; a file made ahead that fails fails the
// document and leaves nothing, unless a glyph after it made it stale. TrueType (IPA) and
// CFF (Noto CJK, whose program holds its glyphs under the codes) alike.
TEST(PdfWriter, FontFilesMadeAheadAreTheEndsOwnOrFailTheDocument) {
    const fs::path dir = tempDir();
    enum class Ahead { No, Yes, Failing };
    for (const char* family : {"IPAMincho", "Noto Sans CJK JP"})
        for (const bool newOnLastPage : {false, true}) {
            const std::string label = std::string(family) + (newOnLastPage ? ", 亜 last" : "");
            auto write = [&](const fs::path& out, Ahead ahead) {
                PdfWriter w(out.string(), 72, 72);
                w.setTitle("ahead");
                w.makeFontFilesAheadForTesting(ahead != Ahead::No);
                if (ahead == Ahead::Failing)
                    w.failFontFilesMadeAheadForTesting();
                w.setFont(family, 20, false, false, 0);
                const int pages = 40;
                for (int p = 0; p < pages; ++p) {
                    w.beginPage(300, 300);
                    const std::u32string line =
                        p + 1 == pages && newOnLastPage ? U"漢字亜" : U"漢字";
                    for (std::size_t i = 0; i < line.size(); ++i)
                        w.drawChar(20 + 20 * double(i), 20, line[i]);
                    w.endPage();
                }
                w.finish();
            };
            const fs::path atEnd = dir / "end.pdf", ahead = dir / "ahead.pdf",
                           failing = dir / "failing.pdf";
            write(atEnd, Ahead::No);
            write(ahead, Ahead::Yes);
            EXPECT_TRUE(withoutId(ahead) == withoutId(atEnd)) << label;
            if (newOnLastPage) {
                EXPECT_NO_THROW(write(failing, Ahead::Failing)) << label;
                EXPECT_TRUE(withoutId(failing) == withoutId(atEnd)) << label;
                EXPECT_NE(korin::test::text(failing.string()).find("漢字亜"), std::string::npos)
                    << label;
            } else {
                EXPECT_THROW(write(failing, Ahead::Failing), std::bad_alloc) << label;
                EXPECT_FALSE(fs::exists(failing)) << label;
            }
            fs::remove(failing);
        }
    fs::remove_all(dir);
}

// A stream that cannot be packed fails the document on the thread that takes the streams
// back, at that stream or before it, never as a stream with nothing in it: packed on the
// caller's thread or on the worker.
TEST(StreamPacker, AStreamThatCannotBePackedFailsTheCallerAtItOrBefore) {
    for (const int workers : {0, 1})
        for (const std::size_t failing : {std::size_t{0}, std::size_t{4}, std::size_t{11}}) {
            korin::pdf::StreamPacker packer(3, workers);
            packer.failStreamForTesting(failing);
            std::size_t taken = 0;
            bool threw = false;
            try {
                const auto takeOne = [&] {
                    EXPECT_FALSE(packer.oldest().empty());
                    packer.pop();
                    ++taken;
                };
                for (int i = 0; i < 12; ++i) {
                    while (packer.full())
                        takeOne();
                    // Long streams now and then, so that the worker is still busy when
                    // the caller wants them back.
                    std::string s(i % 4 == 1 ? 300000 : 10, char('a' + i));
                    packer.submit(s);
                }
                while (!packer.empty())
                    takeOne();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            EXPECT_TRUE(threw) << workers << " workers, stream " << failing;
            EXPECT_LE(taken, failing) << workers << " workers, stream " << failing;
        }
}

// A job set aside holds the worker; the streams handed over meanwhile are packed by the
// caller, in order, rather than waited for. Without a worker no job is taken.
TEST(StreamPacker, PacksHereWhatTheWorkerHasNotBegun) {
    korin::pdf::StreamPacker packer(3, 1);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, released = false, releasedInTime = false, ended = false;
    ASSERT_TRUE(packer.runAside([&] {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        // Bounded: a caller that waited for the worker instead would release it too late.
        releasedInTime = cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        ended = true;
        cv.notify_all();
    }));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
    }
    std::vector<std::string> back;
    for (int i = 0; i < 10; ++i) {
        if (packer.full()) {
            back.emplace_back(packer.oldest());
            packer.pop();
        }
        std::string s(1000, char('a' + i));
        packer.submit(s);
    }
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    while (!packer.empty()) {
        back.emplace_back(packer.oldest());
        packer.pop();
    }
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return ended; }));
        EXPECT_TRUE(releasedInTime);
    }
    ASSERT_EQ(back.size(), 10u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        std::string raw(2000, '\0');
        uLongf n = raw.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &n,
                             reinterpret_cast<const Bytef*>(back[i].data()), back[i].size()),
                  Z_OK);
        EXPECT_EQ(raw.substr(0, n), std::string(1000, char('a' + i))) << i;
    }
    EXPECT_FALSE(korin::pdf::StreamPacker(3, 0).runAside([] {}));
}

// The packer gives every stream back whole and in the order it was handed over, on a
// worker and on the caller's thread alike, however few may wait at once.
TEST(StreamPacker, GivesStreamsBackInOrderOnAWorkerAndWithout) {
    for (const int workers : {0, 1}) {
        korin::pdf::StreamPacker packer(3, workers);
        std::vector<std::string> sent, back;
        auto takeOne = [&] {
            const std::string_view packed = packer.oldest();
            std::string raw(sent[back.size()].size() + 16, '\0');
            uLongf n = raw.size();
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &n,
                                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
                      Z_OK);
            raw.resize(n);
            back.push_back(raw);
            packer.pop();
        };
        for (int i = 0; i < 50; ++i) {
            // Long and short streams, so that a later one could be done before an earlier.
            std::string s = "stream " + std::to_string(i) + ": ";
            for (int k = 0; k < (i % 4 == 0 ? 20000 : 3); ++k)
                s += std::to_string(k * i) + ' ';
            sent.push_back(s);
            while (packer.full())
                takeOne();
            std::string handed = s;
            packer.submit(handed);
            EXPECT_TRUE(handed.empty());
        }
        while (!packer.empty())
            takeOne();
        EXPECT_EQ(back, sent) << workers << " workers";
    }
}
