#include "core/print_metrics.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace {

using namespace korin;

PrinterMetrics a4At360() {
    return printerMetricsFrom(2976, 4209, 2878, 4066, 360, 360);
}

TEST(PrinterMetrics, MillimetresPerPixelAreTheFloatOfTheLongDoubleQuotient) {
    const PrinterMetrics m = a4At360();
    EXPECT_EQ(m.MmPerPixelX, static_cast<float>(25.4L / 360));
    EXPECT_EQ(m.MmPerPixelY, m.MmPerPixelX);
    // The start-up record is not 25.4 / 360.
    EXPECT_NE(PrinterMetrics{}.MmPerPixelX, m.MmPerPixelX);
    EXPECT_EQ(printerMetricsFrom(10, 10, 10, 10, 600, 300).MmPerPixelY,
              static_cast<float>(25.4L / 300));
    EXPECT_EQ(mmPerPixel(0), 0.0f);
}

TEST(GridPitches, WorkedExampleAndItsVariants) {
    const PrinterMetrics startUp; // 2976 × 4209 at 0.07056 mm
    const struct {
        const char* name;
        PrinterMetrics m;
        int bottom, xmoji, ymoji;
        const char *charText, *lineText;
        int charPos, linePos, maxColumns, maxLines;
        bool charWhite, lineWhite;
    } cases[] = {
        {"start-up sheet", startUp, 15, 80, 40, " 2.14mm", " 6.50mm", 214, 650, 80, 61, true, true},
        {"360 dpi printer read", a4At360(), 15, 80, 40, " 2.14mm", " 6.50mm", 214, 650, 80, 61,
         true, true},
        {"page numbers on", startUp, 22, 80, 40, " 2.14mm", " 6.32mm", 214, 632, 80, 59, true,
         true},
        {"150 columns", a4At360(), 15, 150, 40, " 1.14mm", " 6.50mm", 114, 650, 80, 61, false,
         true},
        {"20 lines, past the control's end", a4At360(), 15, 80, 20, " 2.14mm", " 13.00mm", 214,
         1000, 80, 61, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GridPitches p = computeGridPitches(c.m, 20, 15, 20, c.bottom, c.xmoji, c.ymoji);
        const GridMetrics g = computeGridLimits(p, c.m, 60, 60);
        EXPECT_EQ(formatPitch(p.ComputedCharPitchMm), c.charText);
        EXPECT_EQ(formatPitch(p.ComputedLinePitchMm), c.lineText);
        EXPECT_EQ(p.CharPitch, c.charPos);
        EXPECT_EQ(p.LinePitch, c.linePos);
        EXPECT_EQ(g.MaxColumns, c.maxColumns);
        EXPECT_EQ(g.MaxLines, c.maxLines);
        EXPECT_EQ(pitchFits(p.ComputedCharPitchMm, g.MinCharPitchMm), c.charWhite);
        EXPECT_EQ(pitchFits(p.ComputedLinePitchMm, g.MinLinePitchMm), c.lineWhite);
    }
}

TEST(GridPitches, WorkedExampleInDetail) {
    const PrinterMetrics m;
    const GridPitches p = computeGridPitches(m, 20, 15, 20, 15, 80, 40);
    // The margins plus the printer's border, converted to pixels in long double.
    EXPECT_EQ(p.TextWidthPx, static_cast<float>(2976 - 39.0L / m.MmPerPixelX));
    EXPECT_EQ(p.TextHeightPx, static_cast<float>(4209 - 37.0L / m.MmPerPixelY));
    // A little under the shown values: only rounding makes 2.14 and 6.50 of them.
    EXPECT_LT(p.ComputedCharPitchMm, 2.14f);
    EXPECT_LT(p.ComputedLinePitchMm, 6.50f);
    const GridMetrics g = computeGridLimits(p, m, 60, 60);
    EXPECT_EQ(g.KanjiWidthPx, 60.0f);
    EXPECT_EQ(g.MinCharPitchMm, static_cast<float>(60.0L * m.MmPerPixelX / 2));
    EXPECT_EQ(formatMm("  W = %.2fmm", g.MinCharPitchMm), "  W = 2.12mm");
    EXPECT_EQ(formatMm("  H = %.2fmm", g.MinLinePitchMm), "  H = 4.23mm");
}

// 縦書き: the worked example on exchanged axes. Worked by hand: the text area is
// 2976 − 39 / 0.07056 = 2423.28 px wide and 4209 − 37 / 0.07056 = 3684.62 px high; down a
// column 3684.62 / 80 × 0.07056 = 3.2498 mm, across 2423.28 / 40 × 0.07056 = 4.2747 mm;
// a 60 px "漢" fits Trunc(3684.62 × 2 / 60) = 122 columns and Trunc(2423.28 / 60) = 40
// lines.
TEST(GridPitches, VerticalExchangesTheAxes) {
    const PrinterMetrics m;
    const GridPitches p = computeGridPitches(m, 20, 15, 20, 15, 80, 40, true);
    const GridPitches h = computeGridPitches(m, 20, 15, 20, 15, 80, 40);
    EXPECT_EQ(p.TextWidthPx, h.TextWidthPx); // the same area, read the other way
    EXPECT_EQ(p.TextHeightPx, h.TextHeightPx);
    EXPECT_EQ(formatPitch(p.ComputedCharPitchMm), " 3.25mm");
    EXPECT_EQ(formatPitch(p.ComputedLinePitchMm), " 4.27mm");
    EXPECT_EQ(p.CharPitch, 325);
    EXPECT_EQ(p.LinePitch, 427);
    const GridMetrics g = computeGridLimits(p, m, 60, 60);
    EXPECT_EQ(g.MaxColumns, 122);
    EXPECT_EQ(g.MaxLines, 40);
    EXPECT_EQ(formatMm("  W = %.2fmm", g.MinCharPitchMm), "  W = 2.12mm");
    EXPECT_EQ(formatMm("  H = %.2fmm", g.MinLinePitchMm), "  H = 4.23mm");
    EXPECT_TRUE(pitchFits(p.ComputedLinePitchMm, g.MinLinePitchMm));

    // Different resolutions across and down: each pitch takes its own axis's millimetres.
    const PrinterMetrics odd = printerMetricsFrom(2976, 8418, 2976, 8418, 360, 720);
    const GridPitches v = computeGridPitches(odd, 20, 15, 20, 15, 80, 40, true);
    EXPECT_EQ(v.ComputedCharPitchMm,
              static_cast<float>(static_cast<long double>(v.TextHeightPx) / 80 * odd.MmPerPixelY));
    EXPECT_EQ(v.ComputedLinePitchMm,
              static_cast<float>(static_cast<long double>(v.TextWidthPx) / 40 * odd.MmPerPixelX));
    // A 20 × 20 manuscript page on A4 landscape, margins 20, page numbers on (bottom 22):
    // (210 − 44) mm down / 40 columns = 4.15 mm; (297 − 44) mm across / 20 lines = 12.65 mm.
    const PrinterMetrics land = printerMetricsFrom(4209, 2976, 4209, 2976, 360, 360);
    const GridPitches g20 = computeGridPitches(land, 20, 20, 20, 22, 40, 20, true);
    EXPECT_EQ(formatPitch(g20.ComputedCharPitchMm), " 4.15mm");
    EXPECT_EQ(formatPitch(g20.ComputedLinePitchMm), " 12.65mm");
}

// A4 of whole points (595 × 842 pt) at 360 and at 300 dpi, 25 + 15 mm margins, 60
// columns: the text area is 165.90 mm wide at either resolution once it is measured from
// the sheet's own size (2479.17 px at 300 dpi), and the pitch is 2.77 mm on both; from the
// rounded 2479 px it would be 2.76 mm, and each line would run 0.8 pt short by its end.
TEST(GridPitches, TheSameAtEveryResolutionOfTheSameSheet) {
    const PrinterMetrics at360 = printerMetricsFrom(2975, 4210, 2975, 4210, 360, 360);
    PrinterMetrics at300 = printerMetricsFrom(2479, 3508, 2479, 3508, 300, 300);
    EXPECT_EQ(computeGridPitches(at360, 25, 15, 30, 15, 60, 25).CharPitch, 277);
    EXPECT_EQ(computeGridPitches(at300, 25, 15, 30, 15, 60, 25).CharPitch, 276);
    at300.SheetWidthPx = 595.0f * 300 / 72;
    at300.SheetHeightPx = 842.0f * 300 / 72;
    for (const bool vertical : {false, true}) {
        const GridPitches a = computeGridPitches(at360, 25, 15, 30, 15, 60, 25, vertical);
        const GridPitches b = computeGridPitches(at300, 25, 15, 30, 15, 60, 25, vertical);
        EXPECT_EQ(a.CharPitch, b.CharPitch) << vertical;
        EXPECT_EQ(a.LinePitch, b.LinePitch) << vertical;
        EXPECT_NEAR(textAreaWidthPx(at300, 25, 15) * at300.MmPerPixelX,
                    textAreaWidthPx(at360, 25, 15) * at360.MmPerPixelX, 1e-4);
    }
    EXPECT_EQ(computeGridPitches(at300, 25, 15, 30, 15, 60, 25).CharPitch, 277);
}

TEST(GridPitches, NumbersShowAPointUnderAnyLocale) {
    // The application object takes the locale from the environment; a German one writes
    // decimals with a comma in printf.
    const std::string was = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here (scripts/setup.sh makes it)";
    const std::string pitch = formatPitch(2.14f);
    const std::string memo = formatMm("  H = %.2fmm", 4.2333f);
    std::setlocale(LC_ALL, was.c_str());
    EXPECT_EQ(pitch, " 2.14mm");
    EXPECT_EQ(memo, "  H = 4.23mm");
}

TEST(GridPitches, FineAdjustPositions) {
    // One arrow step from 214 and back to millimetres.
    EXPECT_EQ(formatPitch(pitchFromPosition(215)), " 2.15mm");
    EXPECT_EQ(pitchFromPosition(215), static_cast<float>(215.0L / 100));
    // Ties go to the even position; the control holds 0..1000.
    EXPECT_EQ(pitchPosition(0.125f), 12);
    EXPECT_EQ(pitchPosition(0.375f), 38);
    EXPECT_EQ(pitchPosition(-3.0f), 0);
    EXPECT_EQ(pitchPosition(1e30f), 1000);
}

TEST(GridPitches, CasesTheSettingsFileCanMake) {
    const PrinterMetrics m = a4At360();
    // No columns or lines: computed as one, the whole text width for a single column.
    const GridPitches none = computeGridPitches(m, 20, 15, 20, 15, 0, -5);
    const GridPitches one = computeGridPitches(m, 20, 15, 20, 15, 1, 1);
    EXPECT_EQ(none.ComputedCharPitchMm, one.ComputedCharPitchMm);
    EXPECT_EQ(none.LinePitch, 1000);
    // Margins far beyond the sheet neither overflow nor wrap.
    const GridPitches wide = computeGridPitches(m, 2147483647, 2147483647, 0, 0, 80, 40);
    EXPECT_LT(wide.TextWidthPx, 0.0f);
    EXPECT_EQ(wide.CharPitch, 0);
    // A font that measures nothing fits nowhere, without a division by zero.
    const GridMetrics g = computeGridLimits(one, m, 0, 0);
    EXPECT_EQ(g.MaxColumns, 0);
    EXPECT_EQ(g.MaxLines, 0);
    EXPECT_EQ(g.MinCharPitchMm, 0.0f);
    EXPECT_TRUE(pitchFits(one.ComputedCharPitchMm, g.MinCharPitchMm));
}

TEST(PageCount, FollowsTheJobsPageBreaks) {
    EXPECT_EQ(pageCount(0, 40), 1);
    EXPECT_EQ(pageCount(79, 40), 2);
    EXPECT_EQ(pageCount(80, 40), 3);
}

TEST(DetectPaper, Table) {
    using P = Paper;
    using O = Orientation;
    const struct {
        const char* name;
        int width, height, dpi;
        std::optional<P> paper;
        std::optional<O> orientation;
        int w, h;
    } cases[] = {
        {"A4 portrait 600", 4960, 7016, 600, P::A4, O::Portrait, 2976, 4209},
        {"A4 landscape 300", 3508, 2480, 300, P::A4, O::Landscape, 4209, 2976},
        {"A4 portrait 300", 2480, 3508, 300, P::A4, O::Portrait, 2976, 4209},
        {"A4 landscape 600", 7016, 4960, 600, P::A4, O::Landscape, 4209, 2976},
        {"B5 portrait 600", 4299, 6071, 600, P::B5, O::Portrait, 2579, 3642},
        {"B5 landscape 300", 3035, 2150, 300, P::B5, O::Landscape, 3642, 2580},
        {"B5 portrait 300", 2150, 3035, 300, P::B5, O::Portrait, 2580, 3642},
        {"B5 landscape 600", 6071, 4299, 600, P::B5, O::Landscape, 3642, 2579},
        {"US Letter 600", 5100, 6600, 600, P::Other, O::Portrait, 3060, 3960},
        {"square sheet", 5000, 5000, 600, P::Other, O::Landscape, 3000, 3000},
        {"w exactly 2900", 2417, 3508, 300, P::Other, O::Portrait, 2900, 4209},
        {"w exactly 3000", 2500, 3508, 300, P::Other, O::Portrait, 3000, 4209},
        {"A4 width, h exactly 4300", 2480, 3584, 300, std::nullopt, std::nullopt, 2976, 4300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PaperDetection d =
            detectPaper(printerMetricsFrom(c.width, c.height, c.width, c.height, c.dpi, c.dpi));
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.paper, c.paper);
        EXPECT_EQ(d.orientation, c.orientation);
    }
}

TEST(DetectPaper, ArithmeticErrorsAreErrors) {
    EXPECT_THROW(detectPaper(printerMetricsFrom(4960, 7016, 0, 0, 0, 600)), std::domain_error);
    // 6,000,000 × 360 leaves 32 bits.
    EXPECT_THROW(detectPaper(printerMetricsFrom(6000000, 7016, 0, 0, 600, 600)),
                 std::overflow_error);
}

} // namespace
