// The printer's and the grid's numbers, as the print window reads and computes them. These
// two records are the page layout that the preview, the walk-through and the job all read:
// nothing that draws computes a pitch of its own.
//
// The numeric rules live here and nowhere else: arithmetic in long double (the x86-64 one
// has the 64-bit mantissa), a value kept as a float is rounded to float once, when it is
// stored, and later steps use the stored value; a conversion to a whole number rounds to
// nearest with ties to even unless Trunc is named; integer arithmetic is 32-bit and
// division truncates toward zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korin {

// The current printer's sheet and printable area. The start-up values describe an A4
// portrait sheet at 360 dpi and hold until the first printer is read; the start-up
// millimetres per pixel are 0.07056, not exactly 25.4 / 360.
struct PrinterMetrics {
    std::int32_t PhysicalWidthPx = 2976;
    std::int32_t PhysicalHeightPx = 4209;
    std::int32_t PageWidthPx = 2878;
    std::int32_t PageHeightPx = 4066;
    float MmPerPixelX = 0.07056f;
    float MmPerPixelY = 0.07056f;
    std::int32_t DpiX = 0;
    std::int32_t DpiY = 0;
    // The sheet's own size in printer pixels where that is no whole number (a sheet of
    // whole points at 300 dpi: 595 pt are 2479.17 px, which Qt rounds to 2479); 0 where the
    // whole-pixel size is the sheet. The text area is measured from it: rounded, it would
    // move the grid's pitches by a hundredth of a millimetre at one resolution and not at
    // another, and every character of a line with them.
    float SheetWidthPx = 0;
    float SheetHeightPx = 0;
};

// The measured full-width character and what fits. All zero until the first computation.
struct GridMetrics {
    float KanjiWidthPx = 0;
    float KanjiHeightPx = 0;
    float MinCharPitchMm = 0;
    float MinLinePitchMm = 0;
    std::int32_t MaxColumns = 0;
    std::int32_t MaxLines = 0;
};

// ---- reading a printer -------------------------------------------------------------------

// 25.4 / dpi stored as a float. A resolution below 1 is no resolution: 0.
float mmPerPixel(std::int32_t dpi);
// The record for a sheet and printable area in printer pixels at a resolution.
PrinterMetrics printerMetricsFrom(std::int32_t physicalWidthPx, std::int32_t physicalHeightPx,
                                  std::int32_t pageWidthPx, std::int32_t pageHeightPx,
                                  std::int32_t dpiX, std::int32_t dpiY);

// Device-mode codes of the printer settings record.
inline constexpr std::int16_t kPaperA4 = 9;  // 210 × 297 mm
inline constexpr std::int16_t kPaperB5 = 13; // JIS B5, 182 × 257 mm
inline constexpr std::int16_t kOrientPortrait = 1;
inline constexpr std::int16_t kOrientLandscape = 2;

enum class Paper { A4, B5, Other };
enum class Orientation { Portrait, Landscape };

// What the paper and orientation buttons should show for a sheet. Empty fields select
// nothing: a sheet whose width is that of a known row but whose height is not leaves the
// previous buttons alone.
struct PaperDetection {
    std::optional<Paper> paper;
    std::optional<Orientation> orientation;
    std::int32_t w = 0, h = 0; // the sheet in pixels at 360 dpi
};
// The sheet scaled to 360 dpi in 32-bit integers (w := width × 360 div dpi), then the
// first table row whose width test holds decides; every bound is exclusive. Throws
// std::overflow_error when a product leaves 32 bits, std::domain_error for a resolution
// of 0.
PaperDetection detectPaper(const PrinterMetrics& m);

// ---- the grid ------------------------------------------------------------------------------

// Fine-adjust positions are hundredths of a millimetre within 0..1000.
inline constexpr std::int16_t kMaxPitchPosition = 1000;

// What ComputeGridMetrics works out before it measures the font.
struct GridPitches {
    float TextWidthPx = 0;
    float TextHeightPx = 0;
    float ComputedCharPitchMm = 0;
    float ComputedLinePitchMm = 0;
    std::int16_t CharPitch = 0; // the fine-adjust positions the pitches give
    std::int16_t LinePitch = 0;
    // Vertical printing (縦書き): the same figures on exchanged axes. The character pitch
    // runs down a column (the text height over the columns, in MmPerPixelY) and the line
    // pitch across (the text width over the lines, in MmPerPixelX); the limits follow.
    bool Vertical = false;
};

// The text area inside the margins (4 mm more across and 2 mm more down, which the
// printer's own border takes) and the pitches of printXmoji columns and printYmoji lines
// in it. Margins are summed exactly, so no settings value can overflow them. A column or
// line count below 1 is taken as 1: a hand-edited settings file must not divide by zero.
GridPitches computeGridPitches(const PrinterMetrics& m, std::int32_t marginLeft,
                               std::int32_t marginRight, std::int32_t marginTop,
                               std::int32_t effectiveBottomMargin, std::int32_t printXmoji,
                               std::int32_t printYmoji, bool vertical = false);
// The width of the text area alone (TextWidthPx), for the job's right-hand edge.
float textAreaWidthPx(const PrinterMetrics& m, std::int32_t marginLeft, std::int32_t marginRight);

// The limits a full-width character of kanjiWidthPx × kanjiHeightPx printer pixels sets.
// Vertical (p.Vertical) exchanges the axes: the character's width is its step down a
// column, its height the room a column needs across.
// A character that measures 0 in a direction fits nowhere: its count is 0 (and its
// minimum pitch 0), never a division by zero.
GridMetrics computeGridLimits(const GridPitches& p, const PrinterMetrics& m,
                              std::int32_t kanjiWidthPx, std::int32_t kanjiHeightPx);

// A pitch in mm as a fine-adjust position: × 100, nearest with ties to even, held within
// 0..1000.
std::int16_t pitchPosition(float pitchMm);
// A fine-adjust position back in mm: the position as a float, then / 100 stored as float.
float pitchFromPosition(std::int32_t position);
// A pitch box is white when the pitch is at least the minimum, silver below.
inline bool pitchFits(float pitchMm, float minPitchMm) {
    return pitchMm >= minPitchMm;
}

// " 2.14mm" as the pitch boxes show a pitch.
std::string formatPitch(float mm);
// A text with one "%.2f" in it, which becomes the pitch with two decimals and a point,
// whatever the locale; for the font memo's lines.
std::string formatMm(const char* format, float mm);

// Pages a text of totalLines lines takes at linesPerPage lines a page: the job breaks
// after every full page, the last one included, so this is totalLines div linesPerPage + 1.
std::int32_t pageCount(std::int32_t totalLines, std::int32_t linesPerPage);

} // namespace korin
