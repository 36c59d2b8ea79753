// A PDF writer made for grid printing: pages of single characters placed at exact device
// pixels, in TrueType fonts embedded as subsets (so the text can be extracted and the file
// shows the same everywhere). Characters on one line in one font go out as one positioned
// glyph run, which keeps thousands of pages a second within reach.
//
// Nothing appears under the target name until finish() has written and flushed the whole
// file: the document is written to a temporary file beside it and renamed at the end; an
// error or abort() removes the temporary file.
#pragma once

#include "pdf/fontfind.h"
#include "pdf/truetype.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace korin::pdf {

class PdfWriter {
public:
    // Coordinates are device pixels at the given resolution, origin at the sheet's top-left,
    // y growing downwards. Throws std::runtime_error when the file cannot be created.
    PdfWriter(std::string path, int dpiX, int dpiY);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    void beginPage(double sheetWidthPx, double sheetHeightPx);
    // Selects a font: family (a substituted Windows name is fine), size in device pixels,
    // bold and italic, colour as 0xRRGGBB.
    void setFont(const std::string& family, double sizePx, bool bold, bool italic,
                 std::uint32_t rgb);
    // Advance of the character in the current font, device pixels (fallback faces included).
    double advance(char32_t cp);
    // Full cell height (ascent + descent) of the current font, device pixels.
    double cellHeight() const;
    // Draws one character with the top-left of its cell at (x, y). A character the font
    // lacks is drawn from another installed face that has it, at the same cell.
    void drawChar(double x, double y, char32_t cp);
    // Outlines rectangles (device pixels: left, top, width, height) in one colour and line
    // width, beneath whatever is drawn after them on the page.
    struct Rect {
        std::int32_t x, y, w, h;
    };
    void strokeRects(std::span<const Rect> rects, std::uint32_t rgb, double lineWidthPx);
    void endPage();
    // Writes the fonts and the cross-reference table, flushes, and renames into place.
    void finish();
    // Drops the document: the temporary file goes, nothing is left under the name.
    void abort() noexcept;

    int pageCount() const { return int(pages_.size()); }

private:
    struct Font {
        std::shared_ptr<const TrueTypeFont> ttf;
        FaceFile face;
        std::vector<bool> used;
        std::vector<char32_t> unicode; // by glyph, for text extraction
        int object = 0;                // the Type0 font's object number
    };
    struct Current {
        std::string family;
        bool bold = false, italic = false;
        double size = 0;
        std::uint32_t rgb = 0;
        int font = -1;
    };
    int fontFor(const FaceFile& face);
    std::pair<int, std::uint16_t> glyphOf(char32_t cp);
    void closeRun();
    int newObject();
    void beginObject(int n);
    void write(std::string_view s);
    void writeStream(int object, const std::string& dict, const std::string& data);
    void writeFont(Font& f);
    [[noreturn]] void fail(const std::string& what);

    std::string path_, tmp_;
    std::FILE* file_ = nullptr;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_; // by object number - 1
    double scaleX_, scaleY_;             // points per device pixel
    double pageWidthPx_ = 0, pageHeightPx_ = 0;
    bool inPage_ = false;
    std::vector<int> pages_;
    std::string content_;
    std::string packed_; // reused by every deflate
    std::unique_ptr<z_stream_s> zstream_;

    std::vector<Font> fonts_;
    std::map<FaceFile, int> fontByFace_;
    std::map<std::tuple<std::string, bool, bool>, int> primaryByRequest_;
    std::map<std::tuple<int, char32_t>, int> fallback_; // (primary, character) -> font
    Current cur_;

    // The glyph run being built: its font, size, baseline and where the pen would be.
    bool inRun_ = false;
    int runFont_ = -1;
    double runSize_ = 0, runY_ = 0, runPenX_ = 0;
    std::uint32_t runRgb_ = 0;
    int lastFontInPage_ = -1;
    double lastSizeInPage_ = -1;
    std::int64_t lastRgbInPage_ = -1;
    int lastModeInPage_ = -1;
};

} // namespace korin::pdf
