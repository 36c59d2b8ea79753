// The layout walk-through on the preview sheet: the document's lines laid out on the same
// grid as the print job, scaled to the preview (margins in millimetres used as pixels),
// a page at a time. The walk itself is the print job's (print_walk.h) with three
// differences: the preview advances are used and nothing is scaled, an empty line shows a
// mark, and the control code only colours (the surface maps the two fonts to black and
// red). The wait for a page's confirmation belongs to the window; this object draws up
// to the next wait and picks up where it stopped.
#pragma once

#include "core/preview_geometry.h"
#include "core/print_job.h"
#include "core/print_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korin {

// Preview pixels per half-width column and per line, fixed when a walk-through starts.
struct PreviewAdvances {
    float PreviewColumnAdvance = 0;
    float PreviewLineAdvance = 0;
};

// (PreviewWidth − MarginLeft − MarginRight) / PrintXmoji and (PreviewHeight − MarginTop −
// EffectiveBottomMargin) / PrintYmoji in 32-bit floats. Throws PrintError: kMsgColumns or
// kMsgLinesPerPage for a count below 1.
// Vertical (縦書き) exchanges the axes as the grid metrics do: the columns share the
// height, the lines the width.
PreviewAdvances previewAdvances(const PreviewGeometry& g, const PreviewMargins& m,
                                int32_t printXmoji, int32_t printYmoji, bool vertical = false);

// The walk-through's page-number text of page n ("-1-", "(1)", " 1 "); empty for None.
std::string layoutPageNumberText(PageNumbers style, int32_t n);
// The confirm button's caption while page n waits: "P.1 確認" (UTF-8).
std::string layoutConfirmCaption(int32_t page);

// The empty-line mark, CP932 ("∥"), and its colour.
inline constexpr const char* kEmptyLineMark = "\x81\x61";
inline constexpr uint32_t kEmptyLineMarkColour = kClBlue;

// What the walk-through reads as it goes. The window passes the values current at each
// call; they can change only while a page waits, so that is where a change takes effect.
struct LayoutSettings {
    PreviewGeometry geometry; // as the last DrawPreviewPage left it
    int32_t MarginLeft = 0;
    int32_t MarginTop = 0;
    int32_t PrintYmoji = 0;
    PageNumbers pageNumbers = PageNumbers::None;
    bool ControlCodeEnabled = false;
    std::string ControlCode; // CP932 bytes
    // 縦書き: each line a column from the right margin leftwards, a full-width character
    // taken as two columns wide and centred in its column.
    bool Vertical = false;
    int32_t MarginRight = 0;
    // Manuscript-paper squares (枡目): the job's boxes of this many half-width columns
    // (0: none) in this colour, a horizontal box as tall as this share of the line
    // advance (the full-width character's height over the line pitch on paper).
    int32_t GridColumns = 0;
    uint32_t GridRgb = 0xC0C0C0;
    float GridBoxShare = 1;
};

// The squares of a preview page whose lines begin at `top` (the walk's first line: the
// top of a line, or of every column): the print job's boxes (gridBoxes) worked out with
// the preview's advances from the walk's starting pen, so that each stands where the walk
// puts a character, as on paper. No boxes when s.GridColumns is 0.
GridBoxes previewGridBoxes(const LayoutSettings& s, const PreviewAdvances& a, int32_t top);

// The preview as the walk-through draws on it. newPage is DrawPreviewPage (a fresh empty
// page); setFont sets the font colour: black for Print, red for Extended.
class PreviewSurface : public GridSurface {
public:
    // kEmptyLineMark in kEmptyLineMarkColour at (x, y), leaving the font colour black.
    virtual void emptyLineMark(int32_t x, int32_t y) = 0;
    // Outlines a fresh page's squares, before its number and lines.
    virtual void drawGridBoxes(const GridBoxes& boxes) { (void)boxes; }
};

class LayoutWalk {
public:
    LayoutWalk(PreviewAdvances advances, int32_t totalLines);

    // Starts on a fresh page (set the canvas pen to black and the preview font first):
    // black font, page 1's squares and number, then the lines up to the first page to
    // confirm.
    // Returns true when a page waits for confirmation, false when the text ended with the
    // last page on show.
    bool start(const LayoutSettings& s, const LineSource& lines, PreviewSurface& surface);
    // The page on show was confirmed: a fresh page with its number one pixel higher than
    // the first page's lines, then on to the next wait or the end. Same result as start.
    bool confirm(const LayoutSettings& s, const LineSource& lines, PreviewSurface& surface);

    // The page on show (the one waiting, while one waits).
    int32_t pageOnShow() const { return pageIndex_ + 1; }
    bool waiting() const { return waiting_; }
    // Where the walk's first column stands across the page (縦書き).
    static float firstColumn(const LayoutSettings& s, const PreviewAdvances& a);

private:
    bool drawLines(const LayoutSettings& s, const LineSource& lines, PreviewSurface& surface);
    // The page's first line at top, and its squares.
    void firstLine(const LayoutSettings& s, int32_t top, PreviewSurface& surface);
    void drawPageNumber(const LayoutSettings& s, PreviewSurface& surface) const;

    PreviewAdvances adv_;
    int32_t totalLines_;
    int32_t lineCount_ = 0;
    int32_t pageIndex_ = 0;
    float y_ = 0;   // where the next line goes across the page: y, or x when vertical
    float top_ = 0; // where a vertical column begins
    bool extMode_ = false;
    bool waiting_ = false;
    FontKind font_ = FontKind::Print;
    std::string scratch_; // for a line source that makes its lines
    std::vector<WalkCell> cells_;
};

} // namespace korin
