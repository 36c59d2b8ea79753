/*
 * Lays the document out on the preview sheet a page at a time. previewAdvances fixes the step per
 * column and per line, and LayoutWalk keeps the line count, page index, pen position, extended
 * mode and font between calls. start must come first; confirm only resumes once a page waits. Each
 * page goes fresh page, squares, number, then lines.
 */
#include "core/preview_walk.h"

namespace korin {

namespace {

float floatDiff(int32_t a, int32_t b, int32_t c) {
    return static_cast<float>(int64_t{a} - b - c);
}

} // namespace

PreviewAdvances previewAdvances(const PreviewGeometry& g, const PreviewMargins& m,
                                int32_t printXmoji, int32_t printYmoji, bool vertical) {
    // Both counts are checked before they divide, so no advance comes out infinite.
    if (printXmoji < 1)
        throw PrintError(kMsgColumns);
    if (printYmoji < 1)
        throw PrintError(kMsgLinesPerPage);
    // For example, a 420-wide sheet with margins of 20 and 20 and 40 columns gives 380 / 40 = 9.5
    // pixels per column. Vertical divides the height by the columns instead.
    if (vertical)
        return {floatDiff(g.PreviewHeight, m.MarginTop, m.EffectiveBottomMargin) /
                    static_cast<float>(printXmoji),
                floatDiff(g.PreviewWidth, m.MarginLeft, m.MarginRight) /
                    static_cast<float>(printYmoji)};
    // Difference and count as floats, the quotient rounded to a float: float division.
    return {floatDiff(g.PreviewWidth, m.MarginLeft, m.MarginRight) / static_cast<float>(printXmoji),
            floatDiff(g.PreviewHeight, m.MarginTop, m.EffectiveBottomMargin) /
                static_cast<float>(printYmoji)};
}

// These carry no inner spaces, unlike pageNumberText on paper: page 3 in Dashes is "-3-".
std::string layoutPageNumberText(PageNumbers style, int32_t n) {
    const std::string d = std::to_string(n);
    switch (style) {
    case PageNumbers::None:
        return {};
    case PageNumbers::Dashes:
        return "-" + d + "-";
    case PageNumbers::Parentheses:
        return "(" + d + ")";
    case PageNumbers::Plain:
        return " " + d + " ";
    }
    return {};
}

std::string layoutConfirmCaption(int32_t page) {
    return "P." + std::to_string(page) + " 確認";
}

LayoutWalk::LayoutWalk(PreviewAdvances advances, int32_t totalLines)
    : adv_(advances), totalLines_(totalLines) {}

bool LayoutWalk::start(const LayoutSettings& s, const LineSource& lines, PreviewSurface& surface) {
    lineCount_ = 0;
    pageIndex_ = 0;
    extMode_ = false;
    waiting_ = false;
    // A colour left red by an earlier walk-through would otherwise tint the first page
    // while the control code is off.
    font_ = FontKind::Print;
    surface.setFont(font_);
    surface.newPage();
    // Page 1's lines start one pixel below MarginTop, while later pages start at MarginTop. The
    // squares are drawn before the number so they lie under it.
    firstLine(s, s.MarginTop + 1, surface);
    drawPageNumber(s, surface);
    return drawLines(s, lines, surface);
}

bool LayoutWalk::confirm(const LayoutSettings& s, const LineSource& lines,
                         PreviewSurface& surface) {
    // Nothing waits before start or after the text has ended; in that case nothing is drawn.
    if (!waiting_)
        return false;
    waiting_ = false;
    // extMode_ and font_ are not reset here, so extended mode carries over from the page before.
    surface.newPage();
    firstLine(s, s.MarginTop, surface);
    ++pageIndex_;
    drawPageNumber(s, surface);
    return drawLines(s, lines, surface);
}

// The left of a two-column-wide character centred in the rightmost column.
float LayoutWalk::firstColumn(const LayoutSettings& s, const PreviewAdvances& a) {
    const float right = floatDiff(s.geometry.PreviewWidth, s.MarginRight, 0);
    // For example, a right edge of 400, a line advance of 22 and a column advance of 9.5 give
    // 379.5. The 19-wide character then spans 379.5 to 398.5, centred at 389 in the column 378 to
    // 400.
    return right - a.PreviewLineAdvance / 2 - a.PreviewColumnAdvance;
}

void LayoutWalk::firstLine(const LayoutSettings& s, int32_t top, PreviewSurface& surface) {
    top_ = static_cast<float>(top);
    y_ = s.Vertical ? firstColumn(s, adv_) : top_;
    if (s.GridColumns > 0)
        surface.drawGridBoxes(previewGridBoxes(s, adv_, top));
}

GridBoxes previewGridBoxes(const LayoutSettings& s, const PreviewAdvances& a, int32_t top) {
    // The job's arithmetic on preview pixels: the pen starts where the walk's does, the
    // full-width character is two columns wide (the walk's own measure) and nothing is
    // scaled.
    JobArithmetic j;
    j.ColumnAdvance = a.PreviewColumnAdvance;
    j.LineAdvance = a.PreviewLineAdvance;
    // The character is two columns' advance rounded: at 9.3 per column it is 19 wide, and vertical
    // squares shift by (18.6 − 19) / 2 = −0.2.
    j.SampleWidth = roundPixel(a.PreviewColumnAdvance + a.PreviewColumnAdvance);
    j.StartX = s.Vertical ? LayoutWalk::firstColumn(s, a) : static_cast<float>(s.MarginLeft);
    j.StartY = static_cast<float>(top);
    if (s.Vertical)
        j.StartY = j.StartY + (a.PreviewColumnAdvance + a.PreviewColumnAdvance -
                               static_cast<float>(j.SampleWidth)) /
                                  2;
    PrintJobSettings p;
    p.GridColumns = s.GridColumns;
    p.GridRgb = s.GridRgb;
    p.PrintYmoji = s.PrintYmoji;
    p.Vertical = s.Vertical;
    // gridBoxes caps this height at the rounded line advance.
    p.grid.KanjiHeightPx = s.GridBoxShare * a.PreviewLineAdvance;
    return gridBoxes(j, p);
}

void LayoutWalk::drawPageNumber(const LayoutSettings& s, PreviewSurface& surface) const {
    if (s.pageNumbers == PageNumbers::None)
        return;
    const PreviewPoint at = pageNumberSamplePos(s.geometry);
    surface.textOut(at.x, at.y, layoutPageNumberText(s.pageNumbers, pageIndex_ + 1));
}

// The last rule value, half the full-width character, is one column's advance here, where the
// print job passes SampleWidth / 2.
bool LayoutWalk::drawLines(const LayoutSettings& s, const LineSource& lines,
                           PreviewSurface& surface) {
    // The preview scales no advance, extended or not.
    const WalkRules rules{
        adv_.PreviewColumnAdvance, 1.0f, s.ControlCodeEnabled, s.ControlCode, s.Vertical,
        adv_.PreviewColumnAdvance};
    while (lineCount_ < totalLines_) {
        // This is checked on each line, before the modulo, because PrintYmoji can change while a
        // page waits.
        if (s.PrintYmoji < 1)
            throw PrintError(kMsgLinesPerPage);
        WalkPen pen = s.Vertical ? WalkPen{y_, top_, extMode_}
                                 : WalkPen{static_cast<float>(s.MarginLeft), y_, extMode_};
        const std::string_view line = lines(lineCount_, scratch_);
        if (line.empty()) {
            // The mark leaves the font black, so font_ follows it; extMode_ stays as it was.
            surface.emptyLineMark(roundPixel(pen.x), roundPixel(pen.y));
            font_ = FontKind::Print;
        } else {
            cells_.clear();
            walkLine(line, rules, pen, cells_);
            drawWalkedLine(cells_, s.ControlCodeEnabled, font_, surface);
            extMode_ = pen.ExtMode;
        }
        y_ = s.Vertical ? y_ - adv_.PreviewLineAdvance : y_ + adv_.PreviewLineAdvance;
        ++lineCount_;
        if (lineCount_ % s.PrintYmoji == 0) {
            waiting_ = true;
            return true;
        }
    }
    return false;
}

} // namespace korin
