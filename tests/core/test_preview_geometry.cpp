/*
 * Tests the print preview: layoutPreviewPage's placement of the sheet, the printable area, the
 * text area, the window and its panels for real paper sizes, and LayoutWalk, which draws the text
 * page by page onto a PreviewSurface. RecordingPreview turns each surface call into a string, so a
 * test can compare the exact sequence. Walk bundles the settings, the text lines and that
 * recorder, with a LineSource reading from the vector. start draws the first page and returns
 * whether another follows; each confirm draws the next page and returns false once none is left.
 */
#include "core/preview_geometry.h"
#include "core/preview_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using korin::FontKind;
using korin::PageNumbers;

// kCode is the character set into the settings as the control code; kKanji is a CP932 double-byte
// character, two columns wide.
const std::string kCode = "|";
const std::string kKanji = "\x8A\xBF"; // 漢

// Printer metrics at 360 dots per inch. A4's 2976 px come to about 210 mm, which the preview draws
// 420 px wide, two pixels per millimetre.
korin::PrinterMetrics sheet(int32_t w, int32_t h, int32_t pw, int32_t ph) {
    korin::PrinterMetrics p;
    p.PhysicalWidthPx = w;
    p.PhysicalHeightPx = h;
    p.PageWidthPx = pw;
    p.PageHeightPx = ph;
    p.MmPerPixelX = p.MmPerPixelY = static_cast<float>(25.4L / 360);
    return p;
}

// Left, top, right and bottom: on a 420 × 594 page the text area runs from 20 to 405 across and
// from 20 to 579 down.
const korin::PreviewMargins kDefaultMargins{20, 20, 15, 15};

// The window is 336 px wider than the page, but never narrower than it is with a 420 px page: 756
// for A4 and for B5, and 930 for landscape, where every panel moves right by the same 174.
// edit7Top is always the page height plus 44.
TEST(PreviewPage, SheetWindowAndPanelsFollowThePaper) {
    const struct {
        const char* name;
        korin::PrinterMetrics printer;
        int32_t width, height, borderX, borderY, window, edit7Top, left1, left2, left3;
    } cases[] = {
        {"A4 portrait", sheet(2976, 4209, 2878, 4066), 420, 594, 3, 5, 756, 638, 452, 596, 676},
        {"A4 landscape", sheet(4209, 2976, 4066, 2878), 594, 420, 5, 3, 930, 464, 626, 770, 850},
        // Narrower than 420: the window and the panels stay where 420 puts them.
        {"B5 portrait", sheet(2580, 3643, 2480, 3500), 364, 514, 4, 5, 756, 558, 452, 596, 676},
    };
    for (const auto& c : cases) {
        const auto p = korin::layoutPreviewPage(c.printer, kDefaultMargins, korin::kClWhite);
        EXPECT_EQ(p.geometry.PreviewWidth, c.width) << c.name;
        EXPECT_EQ(p.geometry.PreviewHeight, c.height) << c.name;
        EXPECT_EQ(p.geometry.PreviewMinMarginX, c.borderX) << c.name;
        EXPECT_EQ(p.geometry.PreviewMinMarginY, c.borderY) << c.name;
        EXPECT_EQ(p.paintBoxWidth, c.width) << c.name;
        EXPECT_EQ(p.edit7Width, c.width) << c.name;
        EXPECT_EQ(p.windowWidth, c.window) << c.name;
        EXPECT_EQ(p.windowHeight, 708) << c.name;
        EXPECT_EQ(p.edit7Top, c.edit7Top) << c.name;
        EXPECT_EQ(p.panelLeft1, c.left1) << c.name;
        EXPECT_EQ(p.panelLeft2, c.left2) << c.name;
        EXPECT_EQ(p.panelLeft3, c.left3) << c.name;
        EXPECT_EQ(p.printable.X1, c.borderX) << c.name;
        EXPECT_EQ(p.printable.X2, c.width - c.borderX) << c.name;
        EXPECT_EQ(p.printable.Y2, c.height - c.borderY) << c.name;
    }
}

TEST(PreviewPage, TextAreaPageNumberSampleAndPenColours) {
    const auto a4 = sheet(2976, 4209, 2878, 4066);
    // Never drawn before (pen black): the outlines of the sheet and the printable area
    // are black, the text area is white all over, and the pen is left white.
    const auto first = korin::layoutPreviewPage(a4, kDefaultMargins, korin::kClBlack);
    EXPECT_EQ(first.sheet.pen, korin::kClBlack);
    EXPECT_EQ(first.sheet.brush, korin::kClSilver);
    EXPECT_EQ(first.printable.pen, korin::kClBlack);
    EXPECT_EQ(first.printable.brush, korin::kClAqua);
    EXPECT_EQ(first.textArea.pen, korin::kClWhite);
    EXPECT_EQ(first.penAfter, korin::kClWhite);
    // The pen left by one layout is passed to the next, so the second one outlines the sheet in
    // white.
    const auto again = korin::layoutPreviewPage(a4, kDefaultMargins, first.penAfter);
    EXPECT_EQ(again.sheet.pen, korin::kClWhite);

    const auto& t = first.textArea;
    EXPECT_EQ((std::vector<int32_t>{t.X1, t.Y1, t.X2, t.Y2}),
              (std::vector<int32_t>{20, 20, 405, 579}));

    // Page numbering raises the effective bottom margin: with Dashes the text area ends at 572
    // instead of 579, and the number sample stands at (200, 569).
    EXPECT_EQ(korin::effectiveBottomMargin(15, PageNumbers::None), 15);
    const int32_t bottom = korin::effectiveBottomMargin(15, PageNumbers::Dashes);
    const auto numbered = korin::layoutPreviewPage(a4, {20, 20, 15, bottom}, korin::kClWhite);
    EXPECT_EQ(numbered.textArea.Y2, 572);
    const auto at = korin::pageNumberSamplePos(numbered.geometry);
    EXPECT_EQ(at.x, 200);
    EXPECT_EQ(at.y, 569);
    EXPECT_EQ(korin::previewSampleText(PageNumbers::Plain), "  P  ");
    EXPECT_EQ(korin::previewSampleText(PageNumbers::None), "");
    EXPECT_EQ(korin::pageNumberGroupColour(PageNumbers::Parentheses), korin::kClYellow);
    EXPECT_EQ(korin::pageNumberGroupColour(PageNumbers::None), korin::kClWhite);

    // A margin inside the unprintable border is drawn as it is, not clamped.
    const auto narrow = korin::layoutPreviewPage(a4, {1, 1, 1, 1}, korin::kClWhite);
    EXPECT_EQ(narrow.textArea.X1, 1);
    // The right margin of 1 puts X2 at 420 − 1.
    EXPECT_EQ(narrow.textArea.X2, 419);
}

// ---- the walk-through ------------------------------------------------------------------------

class RecordingPreview : public korin::PreviewSurface {
public:
    std::vector<std::string> calls; // "page", "font E", "x,y text", "mark x,y"
    void newPage() override { calls.push_back("page"); }
    // Any FontKind other than Print is recorded as "font E".
    void setFont(FontKind f) override {
        calls.push_back(f == FontKind::Print ? "font P" : "font E");
    }
    void textOut(int32_t x, int32_t y, std::string_view bytes) override {
        calls.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::string(bytes));
    }
    void emptyLineMark(int32_t x, int32_t y) override {
        calls.push_back("mark " + std::to_string(x) + "," + std::to_string(y));
    }
    std::vector<korin::GridBoxes> squares;
    void drawGridBoxes(const korin::GridBoxes& b) override {
        calls.push_back("squares");
        squares.push_back(b);
    }
};

struct Walk {
    korin::LayoutSettings s;
    std::vector<std::string> text;
    RecordingPreview surface;
    // Returns an empty view past the end of the vector; the scratch string argument is left
    // unused.
    korin::LineSource lines = [this](int32_t i, std::string&) -> std::string_view {
        return static_cast<std::size_t>(i) < text.size() ? text[static_cast<std::size_t>(i)]
                                                         : std::string_view();
    };

    // The A4 portrait preview from the first test, with the default margins. The advances always
    // space 80 columns and 40 lines, while PrintYmoji decides where the walk breaks pages; the
    // vertical test sets it to 2 and puts "c" on page two.
    explicit Walk(PageNumbers style = PageNumbers::None) {
        s.geometry = {420, 594, 3, 5};
        s.MarginLeft = s.MarginTop = 20;
        s.PrintYmoji = 40;
        s.pageNumbers = style;
        s.ControlCode = kCode;
    }
    korin::LayoutWalk make() {
        // The bottom margin grows with page numbering just as it does in the layout, so the walk
        // and the sample agree.
        const korin::PreviewMargins m{20, 20, 15, korin::effectiveBottomMargin(15, s.pageNumbers)};
        return korin::LayoutWalk(korin::previewAdvances(s.geometry, m, 80, 40, s.Vertical),
                                 static_cast<int32_t>(text.size()));
    }
};

TEST(LayoutWalkThrough, FirstPageOnePixelLowerThanTheNext) {
    // Column advance 385 / 80 = 4.8125 and line advance 559 / 40 = 13.975, from the text area's
    // width and height.
    const auto adv = korin::previewAdvances({420, 594, 3, 5}, kDefaultMargins, 80, 40);
    EXPECT_EQ(adv.PreviewColumnAdvance, 385.0f / 80.0f);
    EXPECT_EQ(adv.PreviewLineAdvance, 559.0f / 40.0f);

    Walk w;
    w.text.assign(45, "b");
    w.text[0] = kKanji + "a";
    auto walk = w.make();
    ASSERT_TRUE(walk.start(w.s, w.lines, w.surface));
    EXPECT_EQ(walk.pageOnShow(), 1);
    EXPECT_EQ(korin::layoutConfirmCaption(walk.pageOnShow()), "P.1 確認");
    const std::vector<std::string> head(w.surface.calls.begin(), w.surface.calls.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"font P", "page", "20,21 " + kKanji, "30,21 a",
                                              "20,35 b"}));
    EXPECT_EQ(w.surface.calls.size(), 2u + 41u);

    w.surface.calls.clear();
    EXPECT_FALSE(walk.confirm(w.s, w.lines, w.surface));
    EXPECT_EQ(walk.pageOnShow(), 2);
    EXPECT_FALSE(walk.waiting());
    ASSERT_EQ(w.surface.calls.size(), 6u); // a fresh page and lines 41 to 45
    EXPECT_EQ(w.surface.calls[0], "page");
    EXPECT_EQ(w.surface.calls[1], "20,20 b");
    // The next page starts at 20, so its lines sit at 20 and 20 + 13.975 ≈ 34.
    EXPECT_EQ(w.surface.calls[2], "20,34 b");
}

TEST(LayoutWalkThrough, PageNumbersAndATextEndingWithItsPage) {
    Walk w(PageNumbers::Plain);
    w.text.assign(40, "x");
    auto walk = w.make();
    ASSERT_TRUE(walk.start(w.s, w.lines, w.surface));
    // The Plain number is drawn at the sample position as " 1 ". Forty lines fill the page
    // exactly, so start still reports a page to come, and confirm draws it with only its number.
    EXPECT_EQ(w.surface.calls[2], "200,569  1 ");
    w.surface.calls.clear();
    // The confirmed full page is followed by the empty next page with its number.
    EXPECT_FALSE(walk.confirm(w.s, w.lines, w.surface));
    EXPECT_EQ(w.surface.calls, (std::vector<std::string>{"page", "200,569  2 "}));

    EXPECT_EQ(korin::layoutPageNumberText(PageNumbers::Dashes, 3), "-3-");
    EXPECT_EQ(korin::layoutPageNumberText(PageNumbers::Parentheses, 3), "(3)");
    EXPECT_EQ(korin::layoutPageNumberText(PageNumbers::None, 3), "");
}

TEST(LayoutWalkThrough, ControlCodeColoursWithoutScalingAndEmptyLinesAreMarked) {
    Walk w;
    w.s.ControlCodeEnabled = true;
    w.text = {kCode + kKanji + "a", "", "b" + kCode + "c"};
    auto walk = w.make();
    EXPECT_FALSE(walk.start(w.s, w.lines, w.surface));
    EXPECT_EQ(w.surface.calls,
              (std::vector<std::string>{"font P", "page", "font E", "20,21 " + kKanji, "30,21 a",
                                        "mark 20,35",
                                        // The mark left the colour black; the mode is on.
                                        "font E", "20,49 b", "font P", "25,49 c"}));
}

// 縦書き on the preview, worked by hand: 559 / 80 = 6.9875 px down a column, 385 / 40 =
// 9.625 px between columns; the first column's character (two columns wide) stands at
// 405 − 9.625 / 2 − 6.9875 = 393.2, the next column 9.625 to the left. A lone half-width
// character is centred on its half square: x + 3.49, y − 3.49.
TEST(LayoutWalkThrough, VerticalColumnsFromTheRightMargin) {
    Walk w;
    w.s.Vertical = true;
    w.s.MarginRight = 15;
    w.s.PrintYmoji = 2;
    w.text = {kKanji + "a", "b", "c"};
    auto walk = w.make();
    ASSERT_TRUE(walk.start(w.s, w.lines, w.surface));
    // "b" opens the second column at 393.2 − 9.625 ≈ 383.6; centred on its half square that
    // becomes x 387, y 21 − 3.49 ≈ 18. "a" is two column steps down the first column: y 21 +
    // 13.975 − 3.49 ≈ 31.
    EXPECT_EQ(w.surface.calls, (std::vector<std::string>{"font P", "page", "393,21 " + kKanji,
                                                         "397,31 a", "387,18 b"}));
    w.surface.calls.clear();
    EXPECT_FALSE(walk.confirm(w.s, w.lines, w.surface));
    // Page two starts one pixel higher, so "c", back in the first column, stands at y 20 − 3.49 ≈
    // 17.
    EXPECT_EQ(w.surface.calls, (std::vector<std::string>{"page", "397,17 c"}));
}

// 枡目 on the preview: each page's squares come first, and every full-width character
// the walk draws stands at the top-left of one (the character's cell on paper), in both
// orientations and on the first page (one pixel lower) as on the next; the window's own
// blank page gets the first page's squares from the same function.
TEST(LayoutWalkThrough, SquaresStandWhereTheCharactersAre) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Walk w;
        w.s.Vertical = vertical;
        w.s.MarginRight = 15;
        w.s.PrintYmoji = 3;
        w.s.GridColumns = 80;
        w.s.GridBoxShare = 0.75f;
        std::string full;
        for (int i = 0; i < 40; ++i)
            full += kKanji;
        w.text.assign(5, full);
        // 20 lines' advances: the lines stand far enough apart for whole squares.
        const korin::PreviewMargins m{20, 20, 15, 15};
        // Advances for 20 lines rather than the walk's usual 40; PrintYmoji still puts three lines
        // on each page.
        const korin::PreviewAdvances adv =
            korin::previewAdvances(w.s.geometry, m, 80, 20, vertical);
        korin::LayoutWalk walk(adv, 5);
        for (int page = 0; page < 2; ++page) {
            w.surface.calls.clear();
            w.surface.squares.clear();
            if (page == 0)
                ASSERT_TRUE(walk.start(w.s, w.lines, w.surface));
            else
                ASSERT_FALSE(walk.confirm(w.s, w.lines, w.surface));
            ASSERT_EQ(w.surface.squares.size(), 1u);
            EXPECT_EQ(w.surface.calls[page == 0 ? 2 : 1], "squares");
            const korin::GridBoxes& b = w.surface.squares[0];
            if (page == 0) {
                // 21 is the first page's top, one pixel below the 20 of the pages after it.
                const korin::GridBoxes blank = korin::previewGridBoxes(w.s, adv, 21);
                EXPECT_EQ(blank.x, b.x);
                EXPECT_EQ(blank.y, b.y);
            }
            const auto rects = korin::gridRects(b);
            // 80 columns hold 40 two-column kanji, on each of the three lines of a page.
            ASSERT_EQ(rects.size(), 40u * 3u);
            // A horizontal box is the share of the line advance tall: 0.75 × 559 / 20;
            // a square as wide as two columns: 559 / 80 × 2.
            EXPECT_EQ(vertical ? rects[0].w : rects[0].h, vertical ? 14 : 21);
            int drawn = 0;
            for (const std::string& c : w.surface.calls) {
                const auto comma = c.find(','), space = c.find(' ');
                if (comma == std::string::npos || c.substr(space + 1) != kKanji)
                    continue;
                const int x = std::stoi(c.substr(0, comma));
                const int y = std::stoi(c.substr(comma + 1, space - comma - 1));
                ++drawn;
                // A character may stand one pixel off its square's corner either way, to allow for
                // rounding.
                EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const korin::GridRect& r) {
                    return std::abs(r.x - x) <= 1 && std::abs(r.y - y) <= 1;
                })) << c;
            }
            // Five lines at three per page: 120 kanji on page one and 80 on page two.
            EXPECT_EQ(drawn, page == 0 ? 3 * 40 : 2 * 40);
        }
    }
}

// Zero columns or zero lines throw PrintError; for columns the message is kMsgColumns. PrintYmoji
// is read again for each page, so setting it to 0 after start makes confirm throw.
TEST(LayoutWalkThrough, NoColumnsOrLinesIsAClearError) {
    try {
        korin::previewAdvances({420, 594, 3, 5}, kDefaultMargins, 0, 40);
        FAIL() << "0 columns were laid out";
    } catch (const korin::PrintError& e) {
        EXPECT_STREQ(e.what(), korin::kMsgColumns);
    }
    EXPECT_THROW(korin::previewAdvances({420, 594, 3, 5}, kDefaultMargins, 80, 0),
                 korin::PrintError);
    // Lines per page set to 0 while a page waits.
    Walk w;
    w.text.assign(50, "x");
    auto walk = w.make();
    ASSERT_TRUE(walk.start(w.s, w.lines, w.surface));
    w.s.PrintYmoji = 0;
    EXPECT_THROW(walk.confirm(w.s, w.lines, w.surface), korin::PrintError);
}

} // namespace
