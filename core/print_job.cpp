#include "core/print_job.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korin {

namespace {

using ld = long double;

// A quantity stored once as a float; a non-finite one (a printer that reports 0 mm per
// pixel) cannot be laid out.
float stored(ld v) {
    const auto f = static_cast<float>(v);
    if (!std::isfinite(f))
        throw PrintError(kMsgOutOfRange);
    return f;
}

} // namespace

JobArithmetic computeJobArithmetic(const PrinterMetrics& printer, const GridMetrics& grid,
                                   int32_t marginLeft, int32_t marginTop, int16_t charPitch,
                                   int16_t linePitch, int32_t printFontSize, int32_t extFontSize,
                                   bool vertical, int32_t marginRight) {
    if (printFontSize < 1)
        throw PrintError(kMsgPrintFontSize);
    JobArithmetic a;
    const ld mmX = printer.MmPerPixelX;
    const ld mmY = printer.MmPerPixelY;
    a.StartX = stored(static_cast<ld>(int64_t{marginLeft} - 2) / mmX);
    a.StartY = stored(static_cast<ld>(int64_t{marginTop} - 2) / mmY);
    a.ColumnAdvance = stored(static_cast<ld>(charPitch) / 100 / (vertical ? mmY : mmX));
    a.LineAdvance = stored(static_cast<ld>(linePitch) / 100 / (vertical ? mmX : mmY));
    a.SampleWidth = roundPixel(grid.KanjiWidthPx);
    a.ExtScale = stored(static_cast<ld>(extFontSize) / printFontSize);
    if (vertical) {
        const ld right = ld(a.StartX) + ld(textAreaWidthPx(printer, marginLeft, marginRight));
        a.StartX = stored(right - (ld(a.LineAdvance) + ld(a.SampleWidth)) / 2);
        a.StartY = stored(ld(a.StartY) + (2 * ld(a.ColumnAdvance) - ld(a.SampleWidth)) / 2);
    }
    // The pen starts here on every line; rounding it now reports a hopeless margin before
    // the printer document is begun.
    roundPixel(a.StartX);
    roundPixel(a.StartY);
    return a;
}

std::string pageNumberText(PageNumbers style, int32_t n) {
    const std::string d = std::to_string(n);
    switch (style) {
    case PageNumbers::None:
        return {};
    case PageNumbers::Dashes:
        return "- " + d + " -";
    case PageNumbers::Parentheses:
        return "( " + d + " )";
    case PageNumbers::Plain:
        return "  " + d + "  ";
    }
    return {};
}

GridBoxes gridBoxes(const JobArithmetic& a, const PrintJobSettings& s) {
    GridBoxes b;
    b.rgb = s.GridRgb;
    if (s.GridColumns < 1 || s.PrintYmoji < 1)
        return b;
    if (s.Vertical) {
        // The squares sit where the walk puts characters: the pen's column less the
        // centring that StartX and StartY hold.
        const float pair = a.ColumnAdvance + a.ColumnAdvance;
        const int32_t side = roundPixel(pair);
        b.vertical = true;
        b.width = std::min(side, roundPixel(a.LineAdvance));
        const float inset = static_cast<float>((ld(b.width) - ld(a.SampleWidth)) / 2);
        float x = a.StartX - inset;
        for (int32_t line = 0; line < s.PrintYmoji; ++line) {
            b.x.push_back(roundPixel(x));
            x = x - a.LineAdvance;
        }
        float y = static_cast<float>(ld(a.StartY) - (ld(pair) - ld(a.SampleWidth)) / 2);
        for (int32_t col = 0; col < s.GridColumns; col += 2) {
            b.y.push_back(roundPixel(y));
            y = y + (col + 1 < s.GridColumns ? pair : a.ColumnAdvance);
        }
        b.y.push_back(roundPixel(y));
        b.height = side;
        return b;
    }
    const float pair = a.ColumnAdvance + a.ColumnAdvance;
    float x = a.StartX;
    for (int32_t col = 0; col < s.GridColumns; col += 2) {
        b.x.push_back(roundPixel(x));
        x = x + (col + 1 < s.GridColumns ? pair : a.ColumnAdvance);
    }
    b.x.push_back(roundPixel(x));
    float y = a.StartY;
    for (int32_t line = 0; line < s.PrintYmoji; ++line) {
        b.y.push_back(roundPixel(y));
        y = y + a.LineAdvance;
    }
    b.height = std::min(roundPixel(s.grid.KanjiHeightPx), roundPixel(a.LineAdvance));
    return b;
}

std::vector<GridRect> gridRects(const GridBoxes& boxes) {
    std::vector<GridRect> rects;
    if (boxes.vertical) {
        // Squares down each column; a row of them across the page shares its top.
        for (std::size_t k = 0; k + 1 < boxes.y.size(); ++k)
            for (const int32_t x : boxes.x)
                rects.push_back({x, boxes.y[k], boxes.width, boxes.y[k + 1] - boxes.y[k]});
    } else {
        for (const int32_t y : boxes.y)
            for (std::size_t k = 0; k + 1 < boxes.x.size(); ++k)
                rects.push_back({boxes.x[k], y, boxes.x[k + 1] - boxes.x[k], boxes.height});
    }
    return rects;
}

void runPrintJob(const PrintJobSettings& s, const LineSource& lines, PrintSink& sink) {
    const JobArithmetic a =
        computeJobArithmetic(s.printer, s.grid, s.MarginLeft, s.MarginTop, s.CharPitch, s.LinePitch,
                             s.PrintFontSize, s.ExtFontSize, s.Vertical, s.MarginRight);
    if (s.PrintYmoji < 1)
        throw PrintError(kMsgLinesPerPage);
    const int32_t numberX =
        checkedPixel(int64_t{s.printer.PhysicalWidthPx} / 2 - int64_t{a.SampleWidth});
    // 140 pixels above the printable area's bottom, but never so low that the number's
    // character cell reaches past it: on a fine printer 140 pixels are less than a line.
    // The cell is the measured full-width one, scaled for the extended-print font.
    const auto numberTop = [&](float scale) {
        const ld cell = std::ceil(static_cast<ld>(s.grid.KanjiHeightPx) * scale);
        if (!(cell < ld(INT32_MAX)))
            throw PrintError(kMsgOutOfRange);
        return checkedPixel(int64_t{s.printer.PageHeightPx} -
                            std::max<int64_t>(140, static_cast<int64_t>(cell)));
    };
    const int32_t numberY = numberTop(1), extNumberY = numberTop(a.ExtScale);
    const int32_t copies = s.Copies < 1 ? 0 : s.Copies;
    // 64 bits: a long text in many copies must not overflow the percentage.
    const int64_t totalWork = int64_t{s.TotalLines} * copies;
    const WalkRules rules{a.ColumnAdvance, a.ExtScale, s.ControlCodeEnabled,
                          s.ControlCode,   s.Vertical, static_cast<float>(ld(a.SampleWidth) / 2)};
    const GridBoxes boxes = gridBoxes(a, s);

    FontKind font = FontKind::Print;
    sink.setFont(font);
    int32_t shown = 0;
    sink.progress(shown);
    sink.beginDoc();
    try {
        int64_t linesDone = 0;
        std::string scratch;
        std::vector<WalkCell> cells;
        // A page begins with its boxes under everything, then its number.
        const auto beginPageContent = [&](int32_t page) {
            if (!boxes.y.empty())
                sink.drawGridBoxes(boxes);
            if (s.pageNumbers != PageNumbers::None)
                sink.textOut(numberX, font == FontKind::Extended ? extNumberY : numberY,
                             pageNumberText(s.pageNumbers, page));
        };
        for (int32_t c = 1; c <= copies; ++c) {
            if (c > 1) {
                sink.newPage();
                font = FontKind::Print;
                sink.setFont(font);
            }
            WalkPen pen;
            int32_t page = 1;
            beginPageContent(page);
            // The line's place across the page: y going down, or x going left (縦書き).
            const float firstAcross = s.Vertical ? a.StartX : a.StartY;
            const float step = s.Vertical ? -a.LineAdvance : a.LineAdvance;
            float y = firstAcross;
            for (int32_t i = 0; i < s.TotalLines; ++i) {
                ++linesDone;
                const auto percent = static_cast<int32_t>(linesDone * 100 / totalWork);
                if (percent != shown) {
                    shown = percent;
                    sink.progress(shown);
                }
                pen.x = s.Vertical ? y : a.StartX;
                pen.y = s.Vertical ? a.StartY : y;
                const std::string_view line = lines(i, scratch);
                cells.clear();
                walkLine(line, rules, pen, cells);
                drawWalkedLine(cells, s.ControlCodeEnabled, font, sink);
                y = y + step;
                if ((i + 1) % s.PrintYmoji == 0) {
                    sink.newPage();
                    y = firstAcross;
                    beginPageContent(++page);
                }
            }
        }
        sink.endDoc();
    } catch (...) {
        sink.abortDoc();
        throw;
    }
}

} // namespace korin
