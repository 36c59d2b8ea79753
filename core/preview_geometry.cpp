/*
 * Turns the printer's reported sizes and the margins into the record the print window paints: the
 * sheet, printable area and text area as rectangles, the window's width and panel columns, and the
 * page-number sample's place and group colour. layoutPreviewPage fills that record in one pass,
 * and its geometry part is what pageNumberSamplePos and the walk-through read later. Each sum here
 * goes through checkedSum.
 */
#include "core/preview_geometry.h"

#include <algorithm>

namespace korin {

namespace {

using ld = long double;

// The sum is taken in 64 bits so it cannot wrap before checkedPixel checks that it fits a 32-bit
// pixel.
int32_t checkedSum(int32_t a, int64_t b) {
    return checkedPixel(int64_t{a} + b);
}

} // namespace

PreviewPage layoutPreviewPage(const PrinterMetrics& printer, const PreviewMargins& margins,
                              uint32_t penColour) {
    PreviewPage p;
    PreviewGeometry& g = p.geometry;
    // This is the physical size in millimetres at two pixels each: 2480 px at 0.0847 mm per pixel
    // is 210.06 mm, drawn 420 wide.
    g.PreviewWidth = roundPixel(static_cast<ld>(printer.PhysicalWidthPx) * printer.MmPerPixelX * 2);
    g.PreviewHeight =
        roundPixel(static_cast<ld>(printer.PhysicalHeightPx) * printer.MmPerPixelY * 2);

    p.paintBoxWidth = g.PreviewWidth;
    p.paintBoxHeight = g.PreviewHeight;
    p.edit7Width = g.PreviewWidth;
    // The edit box starts 4 pixels below the paint box: 40 + 600 + 4 = 644 for a 600-high sheet.
    p.edit7Top = checkedSum(p.paintBoxTop, int64_t{g.PreviewHeight} + 4);

    // A sheet narrower than 420 keeps the window and its panels where 420 puts them.
    const int32_t m = std::max(g.PreviewWidth, 420);
    p.windowWidth = checkedSum(m, 336);
    p.panelLeft1 = checkedSum(m, 32);
    p.panelLeft2 = checkedSum(m, 176);
    p.panelLeft3 = checkedSum(m, 256);

    // Half the unprintable width, with millimetres used as pixels: (2480 − 2400) × 0.0847 / 2 ≈
    // 3.39, which rounds to 3.
    g.PreviewMinMarginX =
        roundPixel(static_cast<ld>(int64_t{printer.PhysicalWidthPx} - printer.PageWidthPx) *
                   printer.MmPerPixelX / 2);
    g.PreviewMinMarginY =
        roundPixel(static_cast<ld>(int64_t{printer.PhysicalHeightPx} - printer.PageHeightPx) *
                   printer.MmPerPixelY / 2);

    p.sheet = {0, 0, g.PreviewWidth, g.PreviewHeight, kClSilver, penColour};
    p.printable = {g.PreviewMinMarginX,
                   g.PreviewMinMarginY,
                   checkedSum(g.PreviewWidth, -int64_t{g.PreviewMinMarginX}),
                   checkedSum(g.PreviewHeight, -int64_t{g.PreviewMinMarginY}),
                   kClAqua,
                   penColour};
    // Margins are not clamped to the printable area: a margin inside the unprintable
    // border shows as white reaching into the silver edge.
    p.textArea = {margins.MarginLeft,
                  margins.MarginTop,
                  checkedSum(g.PreviewWidth, -int64_t{margins.MarginRight}),
                  checkedSum(g.PreviewHeight, -int64_t{margins.EffectiveBottomMargin}),
                  kClWhite,
                  kClWhite};
    p.penAfter = kClWhite;
    return p;
}

int32_t effectiveBottomMargin(int32_t marginBottom, PageNumbers style) {
    // None adds nothing. Any other style reserves 7 more for the number.
    return style == PageNumbers::None ? marginBottom : checkedSum(marginBottom, 7);
}

std::string previewSampleText(PageNumbers style) {
    switch (style) {
    case PageNumbers::None:
        return {};
    case PageNumbers::Dashes:
        return "- P -";
    case PageNumbers::Parentheses:
        return "( P )";
    case PageNumbers::Plain:
        return "  P  ";
    }
    return {};
}

PreviewPoint pageNumberSamplePos(const PreviewGeometry& g) {
    // The halving is integer division, so a 421-wide sheet also gives x = 200; y stands 25 above
    // the sheet's bottom.
    return {g.PreviewWidth / 2 - 10, checkedSum(g.PreviewHeight, -25)};
}

uint32_t pageNumberGroupColour(PageNumbers style) {
    return style == PageNumbers::None ? kClWhite : kClYellow;
}

} // namespace korin
