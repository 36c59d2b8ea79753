#include "core/print_job.h"
#include "core/sjis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korin::FontKind;
using korin::PageNumbers;

// The control code is "|" (7C), which is also a trail byte; 漢 = 8A BF.
const std::string kCode = "|";
const std::string kKanji = "\x8A\xBF";

// A4 portrait at 360 dpi, as a real printer reports it.
korin::PrinterMetrics a4At360() {
    korin::PrinterMetrics p;
    p.PhysicalWidthPx = 2976;
    p.PhysicalHeightPx = 4209;
    p.PageWidthPx = 2878;
    p.PageHeightPx = 4066;
    p.MmPerPixelX = p.MmPerPixelY = static_cast<float>(25.4L / 360);
    p.DpiX = p.DpiY = 360;
    return p;
}

TEST(PrintRounding, NearestWithTiesToEvenAndRangeChecked) {
    const struct {
        long double v;
        int32_t want;
    } cases[] = {{2.5L, 2},       {3.5L, 4},      {-2.5L, -2},
                 {255.118L, 255}, {315.78L, 316}, {2147483647.4L, 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(korin::roundPixel(c.v), c.want) << static_cast<double>(c.v);
    for (long double bad : {2147483647.5L, -2147483649.0L, 1.0L / 0.0L, 0.0L / 0.0L})
        EXPECT_THROW(korin::roundPixel(bad), korin::PrintError) << static_cast<double>(bad);

    // The pen's float rounding agrees, up to the last float below 2^31.
    const struct {
        float v;
        int32_t want;
    } pens[] = {{2.5f, 2},
                {3.5f, 4},
                {-2.5f, -2},
                {-3.5f, -4},
                {0.49999997f, 0},
                {8388607.5f, 8388608},
                {8388609.0f, 8388609},
                {-2147483648.0f, -2147483647 - 1},
                {2147483520.0f, 2147483520}};
    for (const auto& c : pens)
        EXPECT_EQ(korin::roundPixel(c.v), c.want) << c.v;
    for (float bad : {2147483648.0f, -2147483904.0f, 1.0f / 0.0f, 0.0f / 0.0f})
        EXPECT_THROW(korin::roundPixel(bad), korin::PrintError) << bad;
}

TEST(JobArithmetic, DefaultsAt360DpiPutTheThirdColumnAt316) {
    korin::GridMetrics g;
    g.KanjiWidthPx = 59.5f; // a tie: rounds to the even 60
    const auto a = korin::computeJobArithmetic(a4At360(), g, 20, 20, 214, 650, 12, 14);
    EXPECT_GT(a.StartX, 255.1f);
    EXPECT_LT(a.StartX, 255.2f);
    EXPECT_GT(a.ColumnAdvance, 30.33f);
    EXPECT_LT(a.ColumnAdvance, 30.34f);
    EXPECT_EQ(a.StartY, a.StartX);
    EXPECT_EQ(a.SampleWidth, 60);
    EXPECT_EQ(a.ExtScale, 14.0f / 12.0f);

    // Every line starts at 255; the pen adds float by float, so the third column lands
    // a little under 315.8 and rounds to 316.
    korin::WalkPen pen{a.StartX, a.StartY, false};
    std::vector<korin::WalkCell> cells;
    korin::walkLine("abc", {a.ColumnAdvance, a.ExtScale, false, {}}, pen, cells);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].x, 255);
    EXPECT_EQ(cells[2].x, 316);
    EXPECT_EQ(cells[0].y, 255);
}

TEST(JobArithmetic, UnusableSettingsGiveAClearError) {
    const korin::GridMetrics g;
    try {
        korin::computeJobArithmetic(a4At360(), g, 20, 20, 214, 650, 0, 14);
        FAIL() << "a print font of 0 points was laid out";
    } catch (const korin::PrintError& e) {
        EXPECT_STREQ(e.what(), korin::kMsgPrintFontSize);
    }
    korin::PrinterMetrics noScale = a4At360();
    noScale.MmPerPixelX = 0;
    EXPECT_THROW(korin::computeJobArithmetic(noScale, g, 20, 20, 214, 650, 12, 12),
                 korin::PrintError);
    EXPECT_THROW(korin::computeJobArithmetic(a4At360(), g, 2000000000, 20, 214, 650, 12, 12),
                 korin::PrintError);
}

// ---- the walk ----------------------------------------------------------------------------------

struct WalkCase {
    const char* name;
    std::string line;
    bool controlCode;
    bool extAtStart;
    std::vector<int32_t> xs;
    std::string kinds; // per cell: P print, E extended
    bool extAfter;
    float penAfter;
};

// Column 10 px, extended characters 1.5 times wider.
const WalkCase kWalk[] = {
    {"half and full width", "a" + kKanji + "b", false, false, {0, 10, 30}, "PPP", false, 40},
    {"control code off prints it in its column",
     "a" + kCode + "b",
     false,
     false,
     {0, 10, 20},
     "PPP",
     false,
     30},
    // 8A 7C is one character whose second byte is the code's byte.
    {"a code byte inside a character is no code",
     "\x8A\x7C" + kCode + "a",
     true,
     false,
     {0, 20},
     "PE",
     true,
     35},
    // Only extended characters are widened; the print font keeps the grid.
    {"control code on",
     "a" + kCode + "bc" + kCode + "d",
     true,
     false,
     {0, 10, 25, 40},
     "PEEP",
     false,
     50},
    {"extended full width", kCode + kKanji + "a", true, false, {0, 30}, "EE", true, 45},
    {"extended mode carried in from the line before", "ab", true, true, {0, 15}, "EE", true, 30},
    {"a line may end in extended mode", "a" + kCode, true, false, {0}, "P", true, 10},
    {"the mode is ignored while the code is off", "ab", false, true, {0, 10}, "PP", true, 20},
    {"empty line", "", true, false, {}, "", false, 0},
    // The columns the editor gives: a foreign escape and an unassigned pair take two, a
    // tab and a stray lead byte one.
    {"escapes and stray bytes",
     "\x0D\x01\tx\xEB\x40y\x82",
     false,
     false,
     {0, 20, 30, 40, 60, 70},
     "PPPPPP",
     false,
     80},
};

TEST(CharacterWalk, ColumnsFontsAndTheExtendedMode) {
    for (const WalkCase& c : kWalk) {
        korin::WalkPen pen{0, 0, c.extAtStart};
        std::vector<korin::WalkCell> cells;
        korin::walkLine(c.line, {10.0f, 1.5f, c.controlCode, kCode}, pen, cells);
        std::vector<int32_t> xs;
        std::string kinds;
        for (const auto& cell : cells) {
            xs.push_back(cell.x);
            kinds += cell.font == FontKind::Extended ? 'E' : 'P';
        }
        EXPECT_EQ(xs, c.xs) << c.name;
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(pen.ExtMode, c.extAfter) << c.name;
        EXPECT_EQ(pen.x, c.penAfter) << c.name;
    }
}

TEST(CharacterWalk, CellsCarryWhatTheEditorShows) {
    const std::string line = "\x0D\x01\t\xEB\x40" + kKanji;
    korin::WalkPen pen;
    std::vector<korin::WalkCell> cells;
    korin::walkLine(line, {10.0f, 1.0f, false, {}}, pen, cells);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].unit, korin::cp932::UnitKind::Foreign);
    EXPECT_EQ(cells[0].bytes, line.substr(0, 2));
    EXPECT_EQ(cells[1].unit, korin::cp932::UnitKind::Control);
    EXPECT_EQ(cells[2].unit, korin::cp932::UnitKind::Invalid);
    EXPECT_EQ(cells[2].cp, U'\uFFFD');
    EXPECT_EQ(cells[3].cp, U'漢');
}

// Every line of up to four pieces, each a kind of unit the walk tells apart (a stray lead
// byte also pairs with what follows it), walked with the control code off, one byte long,
// and two bytes long beside a character that shares its first byte: each cell is the unit
// decodeAt reads there, at the pen the plain float additions give. Down a column the same
// units come out in the same fonts and the pen moves as far. Each line lies in a buffer of
// its own size, so that a sanitizer sees a read past it.
TEST(CharacterWalk, EveryShortLineWalksAsThePlainWalk) {
    const std::string pieces[] = {"a",        kKanji, "\xB1", "\t",       "\xEB\x40",
                                  "\x0D\x01", "\x82", kCode,  "\x81\x9A", "\x81\x99"};
    std::vector<std::string> lines{""};
    for (std::size_t from = 0, length = 0; length < 4; ++length) {
        const std::size_t to = lines.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string& p : pieces)
                lines.push_back(lines[i] + p);
        from = to;
    }
    const float column = 10.3f;
    const float scale = 1.25f;
    const auto ext = static_cast<long double>(column) * static_cast<long double>(scale);
    for (const std::string& text : lines) {
        const std::unique_ptr<char[]> own(new char[text.size()]);
        std::copy(text.begin(), text.end(), own.get());
        const std::string_view line(own.get(), text.size());
        for (const std::string code : {"", "|", "\x81\x9A"})
            for (const bool extAtStart : {false, true}) {
                const korin::WalkRules rules{column, scale, !code.empty(), code};
                korin::WalkPen pen{5.5f, 7.0f, extAtStart};
                std::vector<korin::WalkCell> cells;
                korin::walkLine(line, rules, pen, cells);

                bool extMode = extAtStart;
                float x = 5.5f;
                std::size_t k = 0;
                for (std::size_t i = 0; i < text.size();) {
                    const auto u = korin::cp932::decodeAt(text, i);
                    const std::string_view bytes(text.data() + i, std::size_t(u.length));
                    i += std::size_t(u.length);
                    if (!code.empty() && bytes == code) {
                        extMode = !extMode;
                        continue;
                    }
                    const bool e = !code.empty() && extMode;
                    ASSERT_LT(k, cells.size()) << text;
                    const korin::WalkCell& c = cells[k++];
                    EXPECT_EQ(c.x, korin::roundPixel(x)) << text;
                    EXPECT_EQ(c.y, 7);
                    EXPECT_EQ(c.bytes, bytes) << text;
                    EXPECT_EQ(c.bytes.data(), line.data() + (bytes.data() - text.data()));
                    EXPECT_EQ(c.cp, u.cp) << text;
                    EXPECT_EQ(c.unit, u.kind) << text;
                    EXPECT_EQ(c.font, e ? FontKind::Extended : FontKind::Print) << text;
                    const float one = e ? static_cast<float>(ext) : column;
                    const float two = e ? static_cast<float>(ext * 2) : column + column;
                    x = x + (u.length == 1 ? one : two);
                }
                ASSERT_EQ(k, cells.size()) << text;
                EXPECT_EQ(pen.x, x) << text;
                EXPECT_EQ(pen.ExtMode, code.empty() ? extAtStart : extMode) << text;

                korin::WalkRules down = rules;
                down.vertical = true;
                down.halfEm = 15;
                korin::WalkPen colPen{7.0f, 5.5f, extAtStart};
                std::vector<korin::WalkCell> columnCells;
                korin::walkLine(line, down, colPen, columnCells);
                ASSERT_EQ(columnCells.size(), cells.size()) << text;
                for (std::size_t j = 0; j < cells.size(); ++j) {
                    EXPECT_EQ(columnCells[j].bytes.data(), cells[j].bytes.data()) << text;
                    EXPECT_EQ(columnCells[j].bytes.size(), cells[j].bytes.size()) << text;
                    EXPECT_EQ(columnCells[j].cp, cells[j].cp) << text;
                    EXPECT_EQ(columnCells[j].unit, cells[j].unit) << text;
                    EXPECT_EQ(columnCells[j].font, cells[j].font) << text;
                }
                EXPECT_EQ(colPen.y, pen.x) << text;
                EXPECT_EQ(colPen.ExtMode, pen.ExtMode) << text;
            }
    }
}

// ---- the job -----------------------------------------------------------------------------------

// Records the job page by page: the number drawn on it, its lines by y, and every call in
// order for the cases that look at order.
class RecordingSink : public korin::PrintSink {
public:
    struct Page {
        std::vector<std::string> numbers;
        std::map<int32_t, std::string> lines;       // y -> the line's bytes
        std::map<int32_t, std::string> fonts;       // y -> the font of each byte: P or E
        std::map<int32_t, std::vector<int32_t>> xs; // y -> where each character starts
        std::vector<korin::GridBoxes> grids;
    };
    int32_t numberY = 4066 - 140;
    std::vector<Page> pages;
    std::vector<std::string> calls;
    std::vector<int32_t> progress_;
    int failOnNewPage = 0; // throw on this newPage call (1-based); 0 never

    void beginDoc() override {
        calls.push_back("begin");
        pages.emplace_back();
    }
    void endDoc() override { calls.push_back("end"); }
    void abortDoc() noexcept override { calls.push_back("abort"); }
    void progress(int32_t p) override { progress_.push_back(p); }
    void newPage() override {
        calls.push_back("page");
        if (++newPages_ == failOnNewPage)
            throw std::runtime_error("disk full");
        pages.emplace_back();
    }
    void setFont(FontKind f) override {
        font_ = f;
        calls.push_back(f == FontKind::Print ? "font P" : "font E");
    }
    void textOut(int32_t x, int32_t y, std::string_view bytes) override {
        if (y == numberY) {
            pages.back().numbers.push_back(std::string(bytes) + "@" + std::to_string(x) +
                                           (font_ == FontKind::Print ? "" : " E"));
            calls.push_back("number");
            return;
        }
        pages.back().lines[y] += bytes;
        pages.back().xs[y].push_back(x);
        pages.back().fonts[y] += std::string(bytes.size(), font_ == FontKind::Print ? 'P' : 'E');
    }

    void drawGridBoxes(const korin::GridBoxes& boxes) override {
        calls.push_back("grid");
        pages.back().grids.push_back(boxes);
    }

private:
    int newPages_ = 0;
    FontKind font_ = FontKind::Print;
};

korin::PrintJobSettings jobSettings(int32_t lines, int32_t copies) {
    korin::PrintJobSettings s;
    s.printer = a4At360();
    s.grid.KanjiWidthPx = 60.2f;
    s.CharPitch = 214;
    s.LinePitch = 650;
    s.MarginLeft = s.MarginTop = 20;
    s.PrintFontSize = 12;
    s.ExtFontSize = 18;
    s.PrintYmoji = 40;
    s.TotalLines = lines;
    s.Copies = copies;
    s.pageNumbers = PageNumbers::Dashes;
    s.ControlCode = kCode;
    return s;
}

// Line i reads "L" + (i + 1), made in the scratch string.
std::string_view numberedLine(int32_t i, std::string& scratch) {
    scratch = "L" + std::to_string(i + 1);
    return scratch;
}

std::vector<std::string> linesOf(const RecordingSink::Page& p) {
    std::vector<std::string> out;
    for (const auto& [y, text] : p.lines)
        out.push_back(text);
    return out;
}

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        // Appended, not "L" + …: GCC 12 warns falsely on that in an optimised build.
        std::string line = "L";
        line += std::to_string(i);
        out.push_back(line);
    }
    return out;
}

TEST(PrintJob, CopiesEachStartOnAFreshSheetWithTheirOwnPageNumbers) {
    RecordingSink sink;
    korin::runPrintJob(jobSettings(50, 2), numberedLine, sink);
    // Page numbers at 2976 div 2 - 60.
    const std::vector<std::vector<std::string>> numbers = {
        {"- 1 -@1428"}, {"- 2 -@1428"}, {"- 1 -@1428"}, {"- 2 -@1428"}};
    ASSERT_EQ(sink.pages.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(sink.pages[i].numbers, numbers[i]) << "page " << i + 1;
    EXPECT_EQ(linesOf(sink.pages[0]), numbered(1, 40));
    EXPECT_EQ(linesOf(sink.pages[1]), numbered(41, 50));
    EXPECT_EQ(linesOf(sink.pages[2]), numbered(1, 40));
    EXPECT_EQ(linesOf(sink.pages[3]), numbered(41, 50));
    // Every page starts its lines at the same y, one line advance apart.
    EXPECT_EQ(sink.pages[1].lines.begin()->first, 255);
    EXPECT_EQ(std::next(sink.pages[1].lines.begin())->first, 347);
    EXPECT_EQ(sink.calls.front(), "font P");
    EXPECT_EQ(sink.calls.back(), "end");
}

TEST(PrintJob, AFullLastPageIsFollowedByOneWithOnlyItsNumber) {
    RecordingSink sink;
    korin::runPrintJob(jobSettings(80, 1), numberedLine, sink);
    ASSERT_EQ(sink.pages.size(), 3u);
    EXPECT_EQ(linesOf(sink.pages[1]), numbered(41, 80));
    EXPECT_TRUE(sink.pages[2].lines.empty());
    EXPECT_EQ(sink.pages[2].numbers, std::vector<std::string>{"- 3 -@1428"});
}

TEST(PrintJob, PageNumberStyles) {
    const struct {
        PageNumbers style;
        std::string page2;
    } cases[] = {{PageNumbers::None, ""},
                 {PageNumbers::Dashes, "- 2 -"},
                 {PageNumbers::Parentheses, "( 2 )"},
                 {PageNumbers::Plain, "  2  "}};
    for (const auto& c : cases) {
        EXPECT_EQ(korin::pageNumberText(c.style, 2), c.page2);
        auto s = jobSettings(41, 1);
        s.pageNumbers = c.style;
        RecordingSink sink;
        korin::runPrintJob(s, numberedLine, sink);
        ASSERT_EQ(sink.pages.size(), 2u);
        EXPECT_EQ(sink.pages[1].numbers.size(), c.page2.empty() ? 0u : 1u);
        if (!c.page2.empty()) {
            EXPECT_EQ(sink.pages[1].numbers[0], c.page2 + "@1428");
        }
    }
}

TEST(PrintJob, APageNumberTallerThan140PixelsMovesUpInsideThePrintableArea) {
    // A font whose cell is taller than 140 printer pixels (10.5 pt at 1200 dpi is 175):
    // drawn 140 above the bottom, the number would reach past the printable area.
    // Its top is then one cell above the bottom; the extended-print font (18 / 12 of the
    // print font here) is taller again.
    const struct {
        float kanjiHeight;
        bool extended;
        int32_t above; // the number's top, pixels above PageHeightPx
    } cases[] = {
        {60.4f, false, 140}, {60.4f, true, 140}, {175.2f, false, 176}, {175.2f, true, 263}};
    for (const auto& c : cases) {
        auto s = jobSettings(3, 1);
        s.PrintYmoji = 2;
        s.ControlCodeEnabled = true;
        s.grid.KanjiHeightPx = c.kanjiHeight;
        // Page 2's number is drawn in the font the break left on.
        const std::vector<std::string> text = {"ab", c.extended ? kCode + "cd" : "cd", "ef"};
        RecordingSink sink;
        sink.numberY = 4066 - c.above;
        korin::runPrintJob(
            s, [&](int32_t i, std::string&) -> std::string_view { return text[std::size_t(i)]; },
            sink);
        ASSERT_EQ(sink.pages.size(), 2u);
        EXPECT_EQ(sink.pages[1].numbers,
                  std::vector<std::string>{c.extended ? "- 2 -@1428 E" : "- 2 -@1428"})
            << c.kanjiHeight << (c.extended ? " extended" : "");
    }
}

TEST(PrintJob, ProgressCountsLinesOverAllCopies) {
    RecordingSink sink;
    korin::runPrintJob(jobSettings(3, 2), numberedLine, sink);
    EXPECT_EQ(sink.progress_, (std::vector<int32_t>{0, 16, 33, 50, 66, 83, 100}));
}

TEST(PrintJob, AnExtendedStretchRunsOverThePageBreakAndEndsWithTheCopy) {
    // Two lines a page; the stretch opens in line 2 and is still on in line 3.
    auto s = jobSettings(3, 2);
    s.PrintYmoji = 2;
    s.ControlCodeEnabled = true;
    const std::vector<std::string> text = {"ab", "c" + kCode + "de", "fg"};
    RecordingSink sink;
    korin::runPrintJob(
        s, [&](int32_t i, std::string&) -> std::string_view { return text[std::size_t(i)]; }, sink);
    ASSERT_EQ(sink.pages.size(), 4u);
    EXPECT_EQ(sink.pages[0].fonts.rbegin()->second, "PEE");
    // The next page's number is drawn in the font of the last character before the break.
    EXPECT_EQ(sink.pages[1].numbers, std::vector<std::string>{"- 2 -@1428 E"});
    EXPECT_EQ(sink.pages[1].fonts.begin()->second, "EE");
    // The second copy starts again in the print font.
    EXPECT_EQ(sink.pages[2].numbers, std::vector<std::string>{"- 1 -@1428"});
    EXPECT_EQ(sink.pages[2].fonts.begin()->second, "PP");

    // Positions: print characters on the grid, extended ones 1.5 columns apart; the
    // control code takes no column.
    korin::WalkPen pen;
    std::vector<korin::WalkCell> line2;
    const auto a = korin::computeJobArithmetic(s.printer, s.grid, 20, 20, 214, 650, 12, 18);
    pen = {a.StartX, a.StartY, false};
    korin::walkLine(text[1], {a.ColumnAdvance, a.ExtScale, true, kCode}, pen, line2);
    ASSERT_EQ(line2.size(), 3u);
    EXPECT_EQ(line2[1].x, 285); // 255.1 + 30.3
    EXPECT_EQ(line2[2].x, 331); // + 1.5 columns
}

TEST(PrintJob, ControlCodeOffPrintsItAsACharacter) {
    auto s = jobSettings(1, 1);
    RecordingSink sink;
    korin::runPrintJob(
        s,
        [&](int32_t, std::string& scratch) -> std::string_view {
            return scratch = "a" + kCode + "b";
        },
        sink);
    EXPECT_EQ(sink.pages[0].lines.begin()->second, "a" + kCode + "b");
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "font E"), 0);
}

TEST(PrintJob, BadSettingsStopBeforeTheDocumentBegins) {
    for (auto bad :
         {&korin::PrintJobSettings::PrintFontSize, &korin::PrintJobSettings::PrintYmoji}) {
        auto s = jobSettings(10, 1);
        s.*bad = 0;
        RecordingSink sink;
        EXPECT_THROW(korin::runPrintJob(s, numberedLine, sink), korin::PrintError);
        EXPECT_TRUE(sink.calls.empty());
    }
}

TEST(PrintJob, AFailureHalfWayAbortsTheDocumentAndPropagates) {
    RecordingSink sink;
    sink.failOnNewPage = 2;
    EXPECT_THROW(korin::runPrintJob(jobSettings(50, 2), numberedLine, sink), std::runtime_error);
    EXPECT_EQ(sink.calls.back(), "abort");
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "end"), 0);

    RecordingSink sink2;
    EXPECT_THROW(korin::runPrintJob(
                     jobSettings(50, 1),
                     [](int32_t i, std::string&) -> std::string_view {
                         if (i == 7)
                             throw std::runtime_error("text gone");
                         return "x";
                     },
                     sink2),
                 std::runtime_error);
    EXPECT_EQ(sink2.calls.back(), "abort");
}

} // namespace

TEST(PrintJob, GridBoxesLieUnderEveryPageOnTheCellsTheCharactersTake) {
    RecordingSink sink;
    korin::PrintJobSettings s = jobSettings(50, 2);
    s.grid.KanjiHeightPx = 60;
    s.GridColumns = 7; // three boxes of two columns and one of one
    const auto fourKanji = [](int32_t, std::string& scratch) -> std::string_view {
        return scratch = kKanji + kKanji + kKanji + kKanji;
    };
    korin::runPrintJob(s, fourKanji, sink);
    ASSERT_EQ(sink.pages.size(), 4u);
    for (const auto& page : sink.pages)
        ASSERT_EQ(page.grids.size(), 1u);
    // Before the page's number and lines: begin, grid, number, ..., page, grid, number.
    const std::vector<std::string> start(sink.calls.begin() + 1, sink.calls.begin() + 6);
    EXPECT_EQ(start, (std::vector<std::string>{"begin", "grid", "number", "page", "grid"}));

    const korin::GridBoxes& b = sink.pages[0].grids[0];
    const std::vector<int32_t>& cells = sink.pages[0].xs.begin()->second;
    ASSERT_EQ(b.x.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(b.x.begin(), b.x.begin() + 4), cells);
    EXPECT_EQ(b.x[4] - b.x[3], 30); // one column: 2.14 mm at 360 dpi
    std::vector<int32_t> lineTops;
    for (const auto& [y, text] : sink.pages[0].lines)
        lineTops.push_back(y);
    EXPECT_EQ(b.y, lineTops); // a full page: one row of boxes per line
    EXPECT_EQ(b.height, 60);
    EXPECT_EQ(sink.pages[3].grids[0].y, b.y); // the last page of a copy has them all too

    // A character taller than the line pitch: the boxes stop at the next line.
    s.grid.KanjiHeightPx = 200;
    RecordingSink tall;
    korin::runPrintJob(s, fourKanji, tall);
    EXPECT_EQ(tall.pages[0].grids[0].height, b.y[1] - b.y[0]);

    // Off: no boxes at all.
    RecordingSink plain;
    korin::runPrintJob(jobSettings(50, 1), fourKanji, plain);
    EXPECT_EQ(std::count(plain.calls.begin(), plain.calls.end(), "grid"), 0);
}

namespace {

// Every character drawn, page by page, where it was drawn.
class CellSink : public korin::PrintSink {
public:
    struct Cell {
        int32_t x, y;
        std::string bytes;
        bool operator==(const Cell&) const = default;
    };
    std::vector<std::vector<Cell>> pages;
    std::vector<korin::GridBoxes> grids;
    void beginDoc() override { pages.emplace_back(); }
    void endDoc() override {}
    void abortDoc() noexcept override {}
    void progress(int32_t) override {}
    void newPage() override { pages.emplace_back(); }
    void setFont(FontKind) override {}
    void textOut(int32_t x, int32_t y, std::string_view bytes) override {
        if (y != 4066 - 140)
            pages.back().push_back({x, y, std::string(bytes)});
    }
    void drawGridBoxes(const korin::GridBoxes& b) override { grids.push_back(b); }
};

// 縦書き, worked by hand at 360 dpi (0.0705556 mm a pixel), margins 20 / 15 / 20, pitches
// 3.25 mm down (46.063 px) and 4.27 mm across (60.520 px), a 60 px "漢": the text area's
// right edge is 255.118 + 2423.244 = 2678.362, so a character of the first column stands
// at 2678.362 − (60.520 + 60) / 2 = 2618.10, the next column 60.52 to the left (2558); down
// the column it starts at 255.118 + (92.126 − 60) / 2 = 271.18 and steps 92.126 per square.
TEST(PrintJob, VerticalTurnsEveryLineIntoAColumnFromTheRight) {
    korin::PrintJobSettings s = jobSettings(3, 1);
    s.grid.KanjiWidthPx = 60;
    s.grid.KanjiHeightPx = 60;
    s.CharPitch = 325;
    s.LinePitch = 427;
    s.MarginRight = 15;
    s.PrintYmoji = 2;
    s.Vertical = true;
    const std::vector<std::string> text = {kKanji + "\x8E\x9A", "12" + kKanji + "a", "x"};
    const auto lines = [&](int32_t i, std::string&) -> std::string_view {
        return text[std::size_t(i)];
    };
    CellSink sink;
    korin::runPrintJob(s, lines, sink);
    using C = CellSink::Cell;
    ASSERT_EQ(sink.pages.size(), 2u); // a page break after two columns, as horizontally
    EXPECT_EQ(sink.pages[0], (std::vector<C>{
                                 {2618, 271, kKanji},
                                 {2618, 363, "\x8E\x9A"},
                                 {2558, 271, "1"}, // 縦中横: "12" side by side in one square
                                 {2588, 271, "2"},
                                 {2558, 363, kKanji},
                                 {2573, 432, "a"}, // alone: centred on its half square
                             }));
    EXPECT_EQ(sink.pages[1], (std::vector<C>{{2633, 248, "x"}}));

    // The same text horizontally: the same pages, the same characters on each.
    korin::PrintJobSettings h = s;
    h.Vertical = false;
    CellSink flat;
    korin::runPrintJob(h, lines, flat);
    ASSERT_EQ(flat.pages.size(), sink.pages.size());
    for (std::size_t p = 0; p < flat.pages.size(); ++p) {
        std::string a, b;
        for (const C& c : flat.pages[p])
            a += c.bytes;
        for (const C& c : sink.pages[p])
            b += c.bytes;
        EXPECT_EQ(a, b) << "page " << p + 1;
    }

    // Grid lines: squares in every column, centred on the characters, as tall as a square
    // (two columns' advance, 92 px) and no wider than the line pitch (61 px).
    s.GridColumns = 4;
    CellSink boxed;
    korin::runPrintJob(s, lines, boxed);
    ASSERT_FALSE(boxed.grids.empty());
    const korin::GridBoxes& b = boxed.grids[0];
    EXPECT_TRUE(b.vertical);
    EXPECT_EQ(b.x, (std::vector<int32_t>{2618, 2557}));
    EXPECT_EQ(b.y, (std::vector<int32_t>{255, 347, 439}));
    EXPECT_EQ(b.width, 61);
    EXPECT_EQ(b.height, 92);
}

} // namespace
