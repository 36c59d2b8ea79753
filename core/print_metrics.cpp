/*
 * Turns a printer's sheet size in pixels and its resolution into the page-layout records:
 * millimetres per pixel, the paper and orientation at 360 dpi, the text area inside the margins,
 * the grid pitches and the limits a measured full-width character sets. printerMetricsFrom's
 * record feeds detectPaper, computeGridPitches and computeGridLimits. computeGridLimits also takes
 * the GridPitches that computeGridPitches returned, whose text area and Vertical flag it reuses.
 * Intermediate arithmetic runs in long double, and each result is narrowed to float or a whole
 * number only when it is stored.
 */
#include "core/print_metrics.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace korin {

namespace {

using Ext = long double;

// The nearest integer, ties to even (the default rounding mode, which nothing in the
// program changes).
Ext roundEven(Ext v) {
    return std::nearbyint(v);
}

// Trunc into 32 bits. Values past the range (an infinite fit, a sheet beyond any printer)
// stay at the range's ends rather than wrap.
std::int32_t truncSaturated(Ext v) {
    // NaN maps to 0; the two comparisons clamp on the truncated value, so 3e9 gives INT32_MAX
    // rather than wrapping.
    if (std::isnan(v))
        return 0;
    const Ext t = std::trunc(v);
    if (t >= Ext(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (t <= Ext(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// The multiply is checked before the truncating division. For example, 2480 px at 300 dpi gives
// 892800 / 300 = 2976, the same figure that 2976 px gives at 360 dpi.
std::int32_t scaleTo360(std::int32_t px, std::int32_t dpi) {
    std::int32_t product = 0;
    if (__builtin_mul_overflow(px, std::int32_t(360), &product))
        throw std::overflow_error("整数オーバーフロー");
    if (dpi == 0)
        throw std::domain_error("0 による除算");
    if (product == std::numeric_limits<std::int32_t>::min() && dpi == -1)
        throw std::overflow_error("整数オーバーフロー");
    return product / dpi;
}

} // namespace

// At 360 dpi this is 25.4 / 360 = 0.0705555…, narrowed to float.
float mmPerPixel(std::int32_t dpi) {
    if (dpi < 1)
        return 0;
    return static_cast<float>(Ext(25.4L) / Ext(dpi));
}

// The sheet fields keep their default of 0, so the text area is measured from the whole-pixel
// physical size.
PrinterMetrics printerMetricsFrom(std::int32_t physicalWidthPx, std::int32_t physicalHeightPx,
                                  std::int32_t pageWidthPx, std::int32_t pageHeightPx,
                                  std::int32_t dpiX, std::int32_t dpiY) {
    PrinterMetrics m;
    m.PhysicalWidthPx = physicalWidthPx;
    m.PhysicalHeightPx = physicalHeightPx;
    m.PageWidthPx = pageWidthPx;
    m.PageHeightPx = pageHeightPx;
    m.DpiX = dpiX;
    m.DpiY = dpiY;
    m.MmPerPixelX = mmPerPixel(dpiX);
    m.MmPerPixelY = mmPerPixel(dpiY);
    return m;
}

PaperDetection detectPaper(const PrinterMetrics& m) {
    PaperDetection d;
    d.w = scaleTo360(m.PhysicalWidthPx, m.DpiX);
    d.h = scaleTo360(m.PhysicalHeightPx, m.DpiY);
    const auto between = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
        return lo < v && v < hi;
    };
    struct Row {
        std::int32_t wLo, wHi, hLo, hHi;
        Paper paper;
        Orientation orientation;
    };
    static constexpr Row rows[] = {
        {2900, 3000, 4100, 4300, Paper::A4, Orientation::Portrait},
        {4100, 4300, 2900, 3000, Paper::A4, Orientation::Landscape},
        {2500, 2600, 3600, 3700, Paper::B5, Orientation::Portrait},
        {3600, 3700, 2500, 2600, Paper::B5, Orientation::Landscape},
    };
    // Only the first row whose width fits is consulted. A height outside that row still returns at
    // once, with paper and orientation left empty. The start-up sheet, 2976 × 4209 at 360 dpi,
    // matches the first row: A4 portrait.
    for (const Row& r : rows) {
        if (!between(d.w, r.wLo, r.wHi))
            continue;
        if (between(d.h, r.hLo, r.hHi)) {
            d.paper = r.paper;
            d.orientation = r.orientation;
        }
        return d;
    }
    // Reached only when no row's width fits. A square sheet counts as landscape.
    d.paper = Paper::Other;
    d.orientation = d.h > d.w ? Orientation::Portrait : Orientation::Landscape;
    return d;
}

namespace {

Ext sheetWidth(const PrinterMetrics& m) {
    // A positive fractional sheet size takes precedence; otherwise the whole-pixel physical width
    // is used.
    return m.SheetWidthPx > 0 ? Ext(m.SheetWidthPx) : Ext(m.PhysicalWidthPx);
}

Ext sheetHeight(const PrinterMetrics& m) {
    return m.SheetHeightPx > 0 ? Ext(m.SheetHeightPx) : Ext(m.PhysicalHeightPx);
}

} // namespace

float textAreaWidthPx(const PrinterMetrics& m, std::int32_t marginLeft, std::int32_t marginRight) {
    // The millimetres are converted to pixels by dividing by mm per pixel. Margins of 20 + 20 mm
    // give 44 mm, which is 623.58 px at 0.07056, leaving 2352.42 of the 2976 px.
    const Ext across = Ext(marginLeft) + Ext(marginRight) + 4;
    return static_cast<float>(sheetWidth(m) - across / Ext(m.MmPerPixelX));
}

GridPitches computeGridPitches(const PrinterMetrics& m, std::int32_t marginLeft,
                               std::int32_t marginRight, std::int32_t marginTop,
                               std::int32_t effectiveBottomMargin, std::int32_t printXmoji,
                               std::int32_t printYmoji, bool vertical) {
    GridPitches p;
    const Ext down = Ext(marginTop) + Ext(effectiveBottomMargin) + 2;
    p.TextWidthPx = textAreaWidthPx(m, marginLeft, marginRight);
    p.TextHeightPx = static_cast<float>(sheetHeight(m) - down / Ext(m.MmPerPixelY));
    p.Vertical = vertical;
    const Ext columns = printXmoji < 1 ? 1 : printXmoji;
    const Ext lines = printYmoji < 1 ? 1 : printYmoji;
    // Along a row and across the rows: x and y, or y and x when vertical.
    const Ext alongPx = vertical ? Ext(p.TextHeightPx) : Ext(p.TextWidthPx);
    const Ext acrossPx = vertical ? Ext(p.TextWidthPx) : Ext(p.TextHeightPx);
    const Ext alongMm = vertical ? Ext(m.MmPerPixelY) : Ext(m.MmPerPixelX);
    const Ext acrossMm = vertical ? Ext(m.MmPerPixelX) : Ext(m.MmPerPixelY);
    // Pixels per column times millimetres per pixel. For example, 2352.42 px over 40 columns at
    // 0.07056 gives 4.1497 mm.
    p.ComputedCharPitchMm = static_cast<float>(alongPx / columns * alongMm);
    p.ComputedLinePitchMm = static_cast<float>(acrossPx / lines * acrossMm);
    // The position is taken from the pitch after it has been stored as a float, so 4.1497 mm
    // becomes position 415.
    p.CharPitch = pitchPosition(p.ComputedCharPitchMm);
    p.LinePitch = pitchPosition(p.ComputedLinePitchMm);
    return p;
}

GridMetrics computeGridLimits(const GridPitches& p, const PrinterMetrics& m,
                              std::int32_t kanjiWidthPx, std::int32_t kanjiHeightPx) {
    GridMetrics g;
    g.KanjiWidthPx = static_cast<float>(kanjiWidthPx);
    g.KanjiHeightPx = static_cast<float>(kanjiHeightPx);
    const Ext alongPx = p.Vertical ? Ext(p.TextHeightPx) : Ext(p.TextWidthPx);
    const Ext acrossPx = p.Vertical ? Ext(p.TextWidthPx) : Ext(p.TextHeightPx);
    const Ext alongMm = p.Vertical ? Ext(m.MmPerPixelY) : Ext(m.MmPerPixelX);
    const Ext acrossMm = p.Vertical ? Ext(m.MmPerPixelX) : Ext(m.MmPerPixelY);
    // A half-width column is half the character's width, so the minimum pitch along a row is half
    // the kanji in millimetres. The count below is likewise in half-width columns.
    g.MinCharPitchMm = static_cast<float>(Ext(g.KanjiWidthPx) * alongMm / 2);
    g.MinLinePitchMm = static_cast<float>(Ext(g.KanjiHeightPx) * acrossMm);
    // With the along extent at 2352.42 px and a kanji 60 px wide, 4704.83 / 60 = 78.41, truncated
    // to 78.
    g.MaxColumns = kanjiWidthPx == 0 ? 0 : truncSaturated(alongPx * 2 / Ext(g.KanjiWidthPx));
    g.MaxLines = kanjiHeightPx == 0 ? 0 : truncSaturated(acrossPx / Ext(g.KanjiHeightPx));
    return g;
}

std::int16_t pitchPosition(float pitchMm) {
    // Ties go to even: 0.125 mm is 12.5, which rounds to 12. NaN and non-positive values give 0,
    // and anything at 10 mm or above gives 1000.
    const Ext v = roundEven(Ext(pitchMm) * 100);
    if (std::isnan(v) || v <= 0)
        return 0;
    if (v >= kMaxPitchPosition)
        return kMaxPitchPosition;
    return static_cast<std::int16_t>(v);
}

float pitchFromPosition(std::int32_t position) {
    const float p = static_cast<float>(position);
    // For example, position 415 becomes 415.0f, then 4.15 stored as a float.
    return static_cast<float>(Ext(p) / 100);
}

std::string formatMm(const char* format, float mm) {
    // printf would take the decimal separator from the locale the application object set
    // from the environment (a comma under de_DE); the boxes always show a point.
    char digits[64];
    // to_chars ignores the locale, so the point stays a point.
    const auto r =
        std::to_chars(digits, digits + sizeof digits, double(mm), std::chars_format::fixed, 2);
    const std::string_view spec = "%.2f";
    std::string out = format;
    // Only the first "%.2f" is replaced; a format without one is returned as given.
    if (const auto at = out.find(spec); at != std::string::npos)
        out.replace(at, spec.size(), digits, std::size_t(r.ptr - digits));
    return out;
}

std::string formatPitch(float mm) {
    return formatMm(" %.2fmm", mm);
}

std::int32_t pageCount(std::int32_t totalLines, std::int32_t linesPerPage) {
    if (linesPerPage < 1)
        linesPerPage = 1;
    // For example, 120 lines at 40 a page give 3 + 1 = 4 pages, and 119 lines give 2 + 1 = 3.
    return totalLines / linesPerPage + 1;
}

} // namespace korin
