// The print job into a PDF file: the job's sink drawn with the PDF writer. The editor's
// PDF printer and the command-line printer both print through this one class, so for the
// same settings every character lands on the same point in both.
#pragma once

#include "core/print_job.h"
#include "pdf/pdf_writer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korin::pdf {

// The PDF printer's sheet: the whole paper printable, at kPdfDpi, its size rounded to whole
// points first (as PDF page sizes are) and then turned into pixels.
inline constexpr int kPdfDpi = 360;
PrinterMetrics pdfSheetMetrics(Paper paper, bool landscape);

struct FontSpec {
    std::string family;
    double sizePt = 12;
    bool bold = false;
    bool italic = false;
    std::uint32_t rgb = 0; // 0xRRGGBB
    bool underline = false;
    bool strikeout = false;
};

class PdfPrintSink : public PrintSink {
public:
    // The sheet and resolution come from the printer's metrics: the whole sheet is
    // printable, its top-left corner is the origin.
    PdfPrintSink(PdfWriter& writer, const PrinterMetrics& printer, FontSpec print, FontSpec ext,
                 std::function<void(std::int32_t)> onProgress = {});

    void beginDoc() override;
    void endDoc() override;
    void abortDoc() noexcept override;
    void progress(std::int32_t percent) override;
    void newPage() override;
    void setFont(FontKind font) override;
    void textOut(std::int32_t x, std::int32_t y, std::string_view bytes) override;
    void drawCells(std::span<const WalkCell> cells) override;
    void drawGridBoxes(const GridBoxes& boxes) override;

private:
    double sizePx(double pt) const { return pt * printer_.DpiY / 72.0; }

    PdfWriter& writer_;
    PrinterMetrics printer_;
    FontSpec print_, ext_;
    std::function<void(std::int32_t)> onProgress_;
    GridBoxes gridFrom_; // the boxes last drawn, and their rectangles
    std::vector<PdfWriter::Rect> gridRects_;
};

} // namespace korin::pdf
