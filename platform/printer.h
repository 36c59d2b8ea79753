// The printers the program can print on, behind one seam so that tests can set a printer's
// sheet, resolution and papers and see what was drawn where. The program reaches them only
// through printers(). A printer measures everything in its own pixels; its settings record
// holds what the print window writes into it (paper, orientation, copies), and the printer
// adjusts that record to what it really supports.
#pragma once

#include "core/print_job.h"
#include "core/print_metrics.h"

#include <QColor>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace korin {

// The settings record. A paper code other than A4 and B5 names the sheet the printer has
// (one the program cannot choose itself); writing it back leaves that sheet as it is.
struct PrinterSettings {
    std::int16_t paperSize = kPaperA4;
    std::int16_t orientation = kOrientPortrait;
    std::int16_t copies = 1;
    bool operator==(const PrinterSettings&) const = default;
};

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool operator==(const FontStyle&) const = default;
};

// A font on a printer: its size is in points at the printer's resolution.
struct PrintFont {
    QString face;
    int pointSize = 12;
    FontStyle style;
    QColor color = Qt::black;
    bool operator==(const PrintFont&) const = default;
};

class Printer {
public:
    virtual ~Printer() = default;

    // The name the system knows the printer by.
    virtual QString deviceName() const = 0;

    // The whole sheet, the printable area and the resolution, in printer pixels and dots
    // per inch. A printer that cannot be reached throws AppError.
    virtual QSize sheetPx() = 0;
    virtual QSize pagePx() = 0;
    virtual QSize dpi() = 0;
    // The sheet's own size in pixels, where sheetPx() had to round it (PrinterMetrics::
    // SheetWidthPx); empty where sheetPx() is exact.
    virtual QSizeF sheetExactPx() { return {}; }

    // The current settings record; nullopt when the printer has none to give (it cannot be
    // reached).
    virtual std::optional<PrinterSettings> settings() = 0;
    enum class ApplyResult {
        Ok,
        CannotOpen, // the printer is not there (any more)
        Rejected,   // the printer refused the record
    };
    // Makes s the printer's settings: the printer takes what it supports, keeps its own
    // value for the rest, and writes the settings it now has back into s.
    virtual ApplyResult applySettings(PrinterSettings& s) = 0;

    // ---- drawing surface -------------------------------------------------------------
    // The font of the following measuring and drawing (it persists across pages).
    virtual void setFont(const PrintFont& f) = 0;
    // Width and full cell height of a text in the current font, printer pixels.
    virtual QSize textExtent(const QString& text) = 0;
    // The characters of text (each once, in order) that this printer would print as a
    // placeholder in the font, as no installed face has them; none when it cannot tell.
    virtual std::vector<char32_t> missingCharacters(const PrintFont& f, std::u32string_view text) {
        (void)f;
        (void)text;
        return {};
    }
    // Draws text with the top-left of its character cell at (x, y) in pixels from the
    // printable area's top-left, on an opaque white background. Only between beginDoc and
    // endDoc.
    virtual void textOut(int x, int y, const QString& text) = 0;

    // Outlines rectangles (printer pixels from the printable area's top-left) in the
    // colour 0xRRGGBB with lines kGridLineMm wide, under what is drawn after them. Only
    // between beginDoc and endDoc; a printer that cannot draw lines ignores them.
    virtual void drawRects(const std::vector<GridRect>& rects, std::uint32_t rgb) {
        (void)rects;
        (void)rgb;
    }

    // Vertical printing (縦書き): the characters of the following documents in their
    // font's vertical forms, from the faces the PDF printer draws them from, on either
    // printer; a printer that cannot draws the horizontal ones at the same places.
    virtual void setVertical(bool vertical) { (void)vertical; }

    // ---- documents -----------------------------------------------------------------------
    // True for a printer that writes a file, whose name beginDoc then needs.
    virtual bool writesFile() const = 0;
    // Starts a document of one copy (copies are the program's to print). Throws AppError
    // when the printer cannot start one.
    virtual void beginDoc(const QString& title, const QString& outputFile = {}) = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    // Throws the document away; harmless when none is open.
    virtual void abortDoc() = 0;
};

struct PrintDialogOptions {
    bool pageNums = true;     // a page range is offered
    bool selection = true;    // "the selection" is offered
    bool printToFile = false; // printing to a file is offered
};

// The system's printers: its print queues and the built-in PDF printer, which is always
// there and is current when the system has no default queue.
class PrinterSystem {
public:
    virtual ~PrinterSystem() = default;
    // The queues, then "PDF".
    virtual QStringList printerNames() = 0;
    virtual Printer& current() = 0;
    // Makes a printer of printerNames() current; throws AppError for a name that is not.
    virtual void select(const QString& name) = 0;
    // The platform's print dialog over the current printer. On OK the printer, paper,
    // orientation and copies chosen in it are current, and it returns true; the page
    // range and selection are the caller's to ignore.
    virtual bool runPrintDialog(QWidget* parent, const PrintDialogOptions& options) = 0;
};

inline const QString kPdfPrinterName = QStringLiteral("PDF");

PrinterSystem& printers();
// Replaces the printers (tests); nullptr restores the real ones. Not owned.
void setPrinters(PrinterSystem* p);

} // namespace korin
