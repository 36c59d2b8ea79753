// The printer's and the grid's numbers, as the print window reads and computes them. These
// two records are the page layout that the preview, the walk-through and the job all read:
// nothing that draws computes a pitch of its own.
#pragma once

#include <cstdint>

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

} // namespace korin
