// A printer for tests: its sheets, resolution and name are what the test sets, it takes
// only the papers the test lets it, fails on demand at each step the program checks, and
// records every settings record it was given and everything drawn on it, with the font
// and the position. FakePrinters installs itself as the system's printers on
// construction and restores the real ones on destruction.
#pragma once

#include "platform/printer.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korin::test {

struct Sheet {
    QSize sheetPx;
    QSize pagePx; // printable area
};

struct DrawnText {
    int page = 0; // 0-based within the document
    int x = 0, y = 0;
    QString text;
    PrintFont font;
};

class FakePrinter : public Printer {
public:
    explicit FakePrinter(QString name = QStringLiteral("Fake"), int dpi = 360);

    // ---- what the printer is --------------------------------------------------------------
    QString name;
    QSize resolution;
    // The papers it takes, by code, as portrait sheets; a landscape one swaps the sides.
    std::map<int, Sheet> papers;
    PrinterSettings current; // its settings record as it stands
    // A full-width character measures this many pixels per point (60 × 60 at 12 pt).
    int pixelsPerPoint = 5;
    bool isFile = false;
    // Characters it says no installed face has, in any font.
    std::u32string missing;

    // ---- failures on demand -------------------------------------------------------------
    bool unreachable = false; // sheetPx throws, settings() has none, apply cannot open
    bool rejects = false;     // applySettings answers Rejected
    bool failBegin = false;   // beginDoc throws
    int failAfterDraws = -1;  // textOut throws once this many texts were drawn (a queue gone)
    bool failMeasure = false; // textExtent throws std::runtime_error, as the font layer does
                              // when no font file is found

    // ---- record -------------------------------------------------------------------------------
    std::vector<PrinterSettings> applied; // records as given, before adjusting
    std::vector<DrawnText> drawn;
    std::vector<std::vector<GridRect>> rects; // each drawRects call's rectangles
    QStringList events;                       // "begin <title> <file>", "newPage", "end", "abort"
    PrintFont font;
    int page = -1; // -1 while no document is open

    // A4 and JIS B5 at this resolution, with a 3.5 mm and 5 mm unprintable border.
    static Sheet a4(int dpi);
    static Sheet b5(int dpi);

    // ---- Printer ---------------------------------------------------------------------------
    QString deviceName() const override { return name; }
    QSize sheetPx() override;
    QSize pagePx() override;
    QSize dpi() override;
    std::optional<PrinterSettings> settings() override;
    ApplyResult applySettings(PrinterSettings& s) override;
    void setFont(const PrintFont& f) override { font = f; }
    QSize textExtent(const QString& text) override;
    std::vector<char32_t> missingCharacters(const PrintFont& f, std::u32string_view text) override;
    void textOut(int x, int y, const QString& text) override;
    void drawRects(const std::vector<GridRect>& r, std::uint32_t) override { rects.push_back(r); }
    bool writesFile() const override { return isFile; }
    void beginDoc(const QString& title, const QString& outputFile = {}) override;
    void newPage() override;
    void endDoc() override;
    void abortDoc() override;

private:
    Sheet currentSheet() const;
};

class FakePrinters : public PrinterSystem {
public:
    // Starts with one A4 printer at 360 dpi named "Fake", current.
    FakePrinters();
    ~FakePrinters() override;
    FakePrinters(const FakePrinters&) = delete;
    FakePrinters& operator=(const FakePrinters&) = delete;

    FakePrinter& add(const QString& name, int dpi = 360);
    FakePrinter& printer(const QString& name);
    FakePrinter& fake() { return *list.at(std::size_t(currentIndex)); }

    std::vector<std::unique_ptr<FakePrinter>> list;
    int currentIndex = 0;

    // Print dialog script: each run takes the front answer, nullopt is Cancel; an empty
    // queue cancels. An answer names the printer and the settings the user chose.
    struct DialogAnswer {
        QString printer;
        PrinterSettings settings;
    };
    std::deque<std::optional<DialogAnswer>> dialogAnswers;
    std::vector<PrintDialogOptions> dialogRuns;

    QStringList printerNames() override;
    Printer& current() override { return fake(); }
    void select(const QString& name) override;
    bool runPrintDialog(QWidget* parent, const PrintDialogOptions& options) override;
};

} // namespace korin::test
