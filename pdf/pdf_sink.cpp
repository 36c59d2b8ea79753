#include "pdf/pdf_sink.h"

#include "core/cp932.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korin::pdf {

namespace {
// Enough columns that the span of a line tells its pitch to within a pixel's fraction.
constexpr std::size_t kColumnsToTellThePitch = 8;
} // namespace

PrinterMetrics pdfSheetMetrics(Paper paper, bool landscape) {
    const double wMm = paper == Paper::B5 ? 182 : 210, hMm = paper == Paper::B5 ? 257 : 297;
    int w = int(std::lround(wMm / 25.4 * 72)) * kPdfDpi / 72;
    int h = int(std::lround(hMm / 25.4 * 72)) * kPdfDpi / 72;
    if (landscape)
        std::swap(w, h);
    return printerMetricsFrom(w, h, w, h, kPdfDpi, kPdfDpi);
}

PdfPrintSink::PdfPrintSink(PdfWriter& writer, const PrinterMetrics& printer, FontSpec print,
                           FontSpec ext, std::function<void(std::int32_t)> onProgress)
    : writer_(writer), printer_(printer), print_(std::move(print)), ext_(std::move(ext)),
      onProgress_(std::move(onProgress)) {}

void PdfPrintSink::beginDoc() {
    writer_.beginPage(printer_.PhysicalWidthPx, printer_.PhysicalHeightPx);
}

void PdfPrintSink::endDoc() {
    writer_.finish();
}

void PdfPrintSink::abortDoc() noexcept {
    writer_.abort();
}

void PdfPrintSink::progress(std::int32_t percent) {
    if (onProgress_)
        onProgress_(percent);
}

void PdfPrintSink::newPage() {
    writer_.endPage();
    writer_.beginPage(printer_.PhysicalWidthPx, printer_.PhysicalHeightPx);
}

void PdfPrintSink::setFont(FontKind font) {
    const FontSpec& f = font == FontKind::Extended ? ext_ : print_;
    writer_.setFont(f.family, sizePx(f.sizePt), f.bold, f.italic, f.rgb, f.underline, f.strikeout);
}

void PdfPrintSink::textOut(std::int32_t x, std::int32_t y, std::string_view bytes) {
    // Text set as a whole (the page number) runs on by the font's own advances.
    double pen = x;
    for (std::size_t i = 0; i < bytes.size();) {
        const cp932::Unit u = cp932::decodeAt(bytes, i);
        const WalkCell cell{0, 0, bytes.substr(i, std::size_t(u.length)), u.cp, u.kind};
        i += std::size_t(u.length);
        const char32_t cp = printedChar(cell);
        const char32_t shown = cp ? cp : U' ';
        if (cp)
            writer_.drawChar(pen, y, cp);
        pen += writer_.advance(shown);
    }
}

void PdfPrintSink::drawCells(std::span<const WalkCell> cells) {
    // A cell's advance is its columns at the grid's pitch, taken from the span of the line:
    // where the pitch is no whole number of pixels the walk's rounding makes neighbours
    // differ by a pixel, and a glyph's width is best the pitch most of its cells are at.
    // A line too short to tell has only where the next cell starts, blanks included.
    // Down a column the writer takes each glyph's advance from the cells themselves.
    double pitch = 0;
    if (cells.size() > 1 && cells.back().y == cells.front().y) {
        std::size_t columns = 0;
        for (std::size_t i = 0; i + 1 < cells.size(); ++i)
            columns += cells[i].bytes.size();
        if (columns >= kColumnsToTellThePitch)
            pitch = double(cells.back().x - cells.front().x) / double(columns);
    }
    // A cell is one column or two: both advances are rounded once a line.
    const double byColumns[3] = {0, std::round(pitch), std::round(pitch * 2)};
    const bool vertical = writer_.vertical();
    writer_.drawLine(
        cells.size(),
        [&](std::size_t i) {
            return PdfWriter::LineCell{double(cells[i].x), double(cells[i].y),
                                       printedChar(cells[i])};
        },
        [&](std::size_t i) {
            const WalkCell& c = cells[i];
            if (!vertical && pitch > 0)
                return c.bytes.size() < 3 ? byColumns[c.bytes.size()]
                                          : std::round(pitch * double(c.bytes.size()));
            if (!vertical && i + 1 < cells.size() && cells[i + 1].y == c.y)
                return double(cells[i + 1].x - c.x);
            return 0.0;
        });
}

void PdfPrintSink::drawGridBoxes(const GridBoxes& boxes) {
    // Every page of a job has the same boxes: the rectangles are made once.
    if (boxes.x != gridFrom_.x || boxes.y != gridFrom_.y || boxes.height != gridFrom_.height ||
        boxes.vertical != gridFrom_.vertical || boxes.width != gridFrom_.width) {
        gridFrom_ = boxes;
        gridRects_.clear();
        for (const GridRect& r : gridRects(boxes))
            gridRects_.push_back({r.x, r.y, r.w, r.h});
    }
    writer_.strokeRects(gridRects_, boxes.rgb, kGridLineMm / 25.4 * printer_.DpiX);
}

} // namespace korin::pdf
