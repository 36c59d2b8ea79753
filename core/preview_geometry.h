// The preview sheet's numbers: where the print window draws the paper, its printable area
// and the text area, how wide the window gets and where its panels go, and where the
// page-number sample stands. The paper is drawn at two screen pixels per millimetre, but
// the unprintable borders and the margins at one (their millimetres used as pixels), as
// the window has always shown them. Pure functions over numbers; the window only paints
// the record they return.
#pragma once

#include "core/print_metrics.h"
#include "core/print_walk.h"

#include <cstdint>
#include <string>

namespace korin {

// Colours as 0xRRGGBB.
inline constexpr uint32_t kClBlack = 0x000000;
inline constexpr uint32_t kClWhite = 0xFFFFFF;
inline constexpr uint32_t kClSilver = 0xC0C0C0;
inline constexpr uint32_t kClAqua = 0x00FFFF;
inline constexpr uint32_t kClYellow = 0xFFFF00;
inline constexpr uint32_t kClBlue = 0x0000FF;
inline constexpr uint32_t kClRed = 0xFF0000;

// The drawn sheet in screen pixels and the printer's unprintable border per side in whole
// millimetres. One record for the run, recomputed by every DrawPreviewPage.
struct PreviewGeometry {
    int32_t PreviewWidth = 420;
    int32_t PreviewHeight = 600;
    int32_t PreviewMinMarginX = 0;
    int32_t PreviewMinMarginY = 0;
};

// A rectangle as the canvas draws it: outline in pen, interior in brush, right and bottom
// exclusive.
struct PreviewRect {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    uint32_t brush = kClWhite;
    uint32_t pen = kClWhite;
};

// Everything DrawPreviewPage sets and draws, in drawing order sheet, printable, textArea.
struct PreviewPage {
    PreviewGeometry geometry;
    int32_t paintBoxLeft = 16, paintBoxTop = 40, paintBoxWidth = 0, paintBoxHeight = 0;
    int32_t edit7Width = 0, edit7Top = 0;
    int32_t windowWidth = 0, windowHeight = 708;
    // Panel columns: GroupBox3, GroupBox4, GroupBox2 at panelLeft1; GroupBox5, GroupBox6,
    // GroupBox1, GroupBox8, GroupBox9 at panelLeft2; GroupBox7 at panelLeft3.
    int32_t panelLeft1 = 0, panelLeft2 = 0, panelLeft3 = 0;
    PreviewRect sheet, printable, textArea;
    // The canvas's pen after drawing (its brush is white as well).
    uint32_t penAfter = kClWhite;
};

// The margins the preview draws, in millimetres.
struct PreviewMargins {
    int32_t MarginLeft = 0;
    int32_t MarginTop = 0;
    int32_t MarginRight = 0;
    int32_t EffectiveBottomMargin = 0;
};

// DrawPreviewPage's numbers. penColour is the canvas's pen before drawing: black while the
// page was never drawn or after a walk-through set it, white after any earlier drawing; it
// outlines the sheet and the printable area. Throws PrintError (kMsgOutOfRange) for a sheet
// no 32-bit pixel count holds.
PreviewPage layoutPreviewPage(const PrinterMetrics& printer, const PreviewMargins& margins,
                              uint32_t penColour);

// ---- the page-number style on the preview (ApplyPageNumberStyle) ----------------------------

// Point size of the preview canvas's font for the sample.
inline constexpr int32_t kPreviewSampleFontSize = 6;
// The bottom margin the text area and the line pitch use: 7 mm more when page numbers
// are printed. Throws PrintError on overflow.
int32_t effectiveBottomMargin(int32_t marginBottom, PageNumbers style);
// The sample text ("- P -", "( P )", "  P  "); empty for None.
std::string previewSampleText(PageNumbers style);
// Where the sample and the walk-through's page numbers stand on the sheet.
struct PreviewPoint {
    int32_t x = 0, y = 0;
};
PreviewPoint pageNumberSamplePos(const PreviewGeometry& g);
// Font colour of GroupBox1 and its radio buttons: yellow while page numbers are printed.
uint32_t pageNumberGroupColour(PageNumbers style);

} // namespace korin
