// A PDF writer made for grid printing: pages of single characters placed at exact device
// pixels, in fonts embedded as subsets (TrueType as CIDFontType2, CFF as CIDFontType0 with
// a CID-keyed program), so the text can be extracted and the file shows the same
// everywhere.
//
// The page streams address a font's glyphs by codes of the writer's own: one per glyph and
// character it stands for, so that every reader's text map (ToUnicode) gives back each
// character, a placeholder standing for many included. A TrueType subset, made at the
// end, is renumbered, and the font's CIDToGIDMap takes each code to its glyph there. A CFF
// font is embedded as a CID-keyed font program whose CIDs are the codes, a glyph standing
// for two characters held once under each (pdf/cff_cid.h).
//
// Characters on one line in one font go out as one positioned glyph run, on one opaque
// white fill of their cells, which keeps thousands of pages a second within reach: the
// font's widths in the file (by code) are its cells' advances, so a run is mostly bare
// glyphs; a glyph drawn before joins a run from what was kept of it, a line's cells in one
// loop (drawLine); and each finished page is deflated on a second core while the next is
// laid out. The fonts' files (subset and deflated) are made on that core too, once pages
// stop bringing new glyphs, and taken at the end when no glyph came after.
//
// Every character extracts as itself: one no installed face has is drawn as a placeholder
// mark whose code maps to the character.
//
// Where the document goes is OutputFile's business (pdf/output_file.h): nothing appears
// under a file's name until finish() has written and flushed the whole document, and an
// error or abort() leaves the old file as it was.
//
// A writer holds all its state itself; two may be alive at once, on two threads.
#pragma once

#include "pdf/fontfind.h"
#include "pdf/output_file.h"
#include "pdf/stream_packer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korin::pdf {

namespace detail {
// Rounding as std::round (halves away from zero) does it, without the library call it
// costs where the instruction set leaves it out of line: the page streams round a few
// numbers for every glyph. Exact for every value a page holds (well inside 2^52).
inline double roundHalfAway(double v) {
    const double t = double(static_cast<long long>(v)); // towards zero, exactly
    const double frac = v - t;                          // exact: the bits below the point
    return frac >= 0.5 ? t + 1 : frac <= -0.5 ? t - 1 : t;
}
// std::floor likewise.
inline double floorExact(double v) {
    const double t = double(static_cast<long long>(v));
    return t > v ? t - 1 : t;
}
} // namespace detail

// A family printed in another face than the one it names (it is not installed, or its
// file cannot be embedded).
struct FontSubstitution {
    std::string requested; // the family as asked for
    std::string used;      // the family of the face printed instead
};

// Characters no installed face has (or private-use ones the chosen face lacks), drawn as a
// placeholder.
struct MissingCharacters {
    std::vector<char32_t> distinct; // in the order first drawn
    std::int64_t count = 0;         // every time one is drawn
};

class PdfWriter {
public:
    // Coordinates are device pixels at the given resolution, origin at the sheet's top-left,
    // y growing downwards. path "-" is standard output. Throws std::runtime_error when the
    // file cannot be written (before any page is drawn).
    PdfWriter(std::string path, int dpiX, int dpiY);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // The document's title (UTF-8); the file's name unless set.
    void setTitle(std::string title) { title_ = std::move(title); }
    // Told once per family that is printed in another face than the one named.
    void onSubstitution(std::function<void(const FontSubstitution&)> f) {
        onSubstitution_ = std::move(f);
    }
    // Told once per font file that cannot be embedded (its subset does not read back); the
    // job goes on in the next face.
    void onFontDropped(std::function<void(const DroppedFace&)> f) { onDropped_ = std::move(f); }
    // What was drawn as a placeholder so far.
    const MissingCharacters& missing() const { return missing_; }
    bool vertical() const { return vertical_; }

    // Vertical text (縦書き): every character from here on is drawn in its face's vertical
    // form (font_face.h), still upright in its cell; the text map keeps the character.
    // A face with no vertical forms is named once to the callback; its brackets and long
    // marks (core/turned_marks.h) are its horizontal glyphs turned a quarter clockwise.
    void setVertical(bool vertical,
                     std::function<void(const std::string& face)> onNoVerticalForms = {});

    void beginPage(double sheetWidthPx, double sheetHeightPx);
    // Selects a font: family (a substituted Windows name is fine), size in device pixels,
    // style, colour as 0xRRGGBB.
    void setFont(const std::string& family, double sizePx, bool bold, bool italic,
                 std::uint32_t rgb, bool underline = false, bool strikeout = false);
    // Advance of the character in the current font, device pixels (fallback faces included).
    double advance(char32_t cp);
    // Full cell height (ascent + descent) of the current font, device pixels.
    double cellHeight() const;
    // A cell of a line: where it is and its character (0: a blank, which draws nothing).
    struct LineCell {
        double x, y;
        char32_t cp;
    };
    // Draws one character with the top-left of its cell at (x, y), on a white cell as wide
    // as its advance. A character the font lacks is drawn from another installed face that
    // has it, at the same cell. cellAdvance, where known, is how far on the next cell of
    // the line starts: a cell about as wide as its glyph gives the glyph its width in the
    // file, so that a line at the grid's pitch goes out as bare glyphs, with no positioning
    // between them. In vertical text the glyphs of a column go out as one run down it, each
    // advancing to the next cell drawn below it, and cellAdvance is not needed; a
    // half-width glyph (beside another in its square, centred, or in the page number)
    // stands across the column as horizontal text.
    void drawChar(double x, double y, char32_t cp, double cellAdvance = 0) {
        const LineCell c{x, y, cp};
        if (!cp || drawKeptCells(0, 1, [&c](std::size_t) { return c; }) == 0)
            drawCharNotKept(x, y, cp, cellAdvance);
    }
    // A line's cells, drawn in order as drawChar draws each: cellAt(i) gives the i-th of n
    // as {x, y, character} (character 0: a blank, which draws nothing), advanceAt(i) its
    // cellAdvance, asked only where drawChar would need it.
    template <class CellAt, class AdvanceAt>
    void drawLine(std::size_t n, const CellAt& cellAt, const AdvanceAt& advanceAt) {
        for (std::size_t i = 0; i < n; ++i) {
            i = drawKeptCells(i, n, cellAt);
            if (i == n)
                break;
            const LineCell c = cellAt(i);
            if (c.cp)
                drawCharNotKept(c.x, c.y, c.cp, advanceAt(i));
        }
    }
    // Outlines rectangles (device pixels: left, top, width, height) in one colour and line
    // width, beneath whatever is drawn after them on the page.
    struct Rect {
        std::int32_t x, y, w, h;
    };
    void strokeRects(std::span<const Rect> rects, std::uint32_t rgb, double lineWidthPx);
    void endPage();
    // Writes the fonts and the cross-reference table, flushes, and puts the file in place.
    void finish();
    // Drops the document: the temporary file goes, nothing is left under the name.
    void abort() noexcept;

    int pageCount() const { return int(pages_.size()); }

    // The largest byte offset the cross-reference table's ten digits can hold; a document
    // that would grow past it fails instead of ending malformed.
    static constexpr std::uint64_t kMaxOffset = 9'999'999'999;
    void setMaxOffsetForTesting(std::uint64_t limit) { maxOffset_ = limit; }
    // Test seams: whether the fonts' files are made ahead on another core (as where the
    // process has more than one), and making one ahead failing as running out of memory
    // would.
    void makeFontFilesAheadForTesting(bool on) { ahead_ = on; }
    void failFontFilesMadeAheadForTesting() { failAhead_ = true; }
    // Every glyph through the whole of drawChar, none through what is kept of the ones
    // before it: the page must come out the same either way.
    void keepNoGlyphsForTesting() {
        keepGlyphs_ = false;
        updateKeptKey();
    }

private:
    struct Font {
        std::shared_ptr<const FontFace> face;
        FaceFile file;
        std::vector<bool> used;
        std::vector<std::uint32_t> usedList;
        // Codes: a glyph's first is its own id where that is free, so that the page
        // streams read (and compress) as glyph ids do; a second character drawn with the
        // glyph takes a free code from the top.
        std::vector<std::int32_t> code;      // by glyph: its first code, -1 for none
        std::vector<std::int32_t> codeGlyph; // by code, -1 for free
        std::vector<char32_t> codeText;      // by code: the character it stands for
        std::vector<std::uint16_t> given;    // codes given out
        std::map<std::pair<std::uint32_t, char32_t>, std::uint16_t> moreCodes; // glyph, text
        std::uint32_t freeTop = 0xFFFF; // no code above it is free
        std::uint32_t drawable = 0;     // the face's drawableGlyphCount(), once asked
        std::vector<int> width;         // by glyph, thousandths of the size
        // Where any glyph used so far may leave ink, font units from its origin, y down.
        std::array<float, 4> ink{1, 1, 0, 0};
        // The outlines of the glyphs used, font units, y up (xMin > xMax: none yet); read
        // once per glyph, as a CFF outline costs a run of its charstring.
        std::array<int, 4> box{1, 1, 0, 0};
        std::vector<std::uint32_t> vertical; // by glyph: its vertical form, 0 not yet asked
        bool turnsMarks = false;             // no vertical forms: the marks are turned
    };
    // A font at one size as the pages use it, a font of its own in the file: its widths
    // are those of the cells its glyphs are drawn in, where it was told them. A glyph
    // drawn at another advance later is positioned in the glyph run.
    struct Sized {
        int font = -1;
        double size = 0;
        std::vector<double> width; // by glyph, whole thousandths of the size; < 0 not decided
        // The character spacing that makes the widths of full-width cells exact, pixels.
        double spacing = 0;
        bool spacingSet = false;
        // Vertical (Identity-V): the widths are advances down a column, the glyphs hang
        // from a vertical origin at their cell's top-left, this many thousandths above the
        // baseline; an advance no cell told is the face's cell height.
        bool vertical = false;
        double originAbove = 0, naturalAdvance = 0;
        double step = -1;   // the advance of every glyph decided from here on; < 0 none yet
        int object = 0;     // the Type0 font's object number
        std::string select; // what selects it in a page: /Fn size Tf
    };
    struct Current {
        std::string family;
        bool bold = false, italic = false, underline = false, strikeout = false;
        double size = 0;
        std::uint32_t rgb = 0;
        int font = -1;
    };
    struct Glyph {
        int font = -1;
        std::uint32_t gid = 0;
        bool placeholder = false;
        bool turned = false; // in vertical text, drawn turned (drawTurned)
    };
    int fontFor(const FaceFile& face);
    void tellDropped();
    int sizedFor(int font, double size, bool vertical);
    int sizedForNew(int font, double size, bool vertical);
    double widthIn(Sized& z, std::uint32_t gid);
    void useGlyph(Font& f, std::uint32_t gid);
    // The code that draws gid standing for cp; -1 when the font's codes are all given out
    // (the glyph's first code then draws it, with cp as its actual text).
    int codeFor(Font& f, std::uint32_t gid, char32_t cp);
    void setFill(std::uint32_t rgb);
    void growInk(double x0, double y0, double x1, double y1);
    // A page asks for the same few thousand characters again and again: the face's own
    // lookup is kept for the first time.
    Glyph glyphOf(char32_t cp) {
        const RecentGlyph& recent = recentGlyphs_[cp % recentGlyphs_.size()];
        if (recent.font == cur_.font && recent.cp == cp && cur_.font >= 0)
            return recent.glyph;
        return glyphNotKept(cp);
    }
    Glyph glyphNotKept(char32_t cp);
    Glyph lookUpGlyph(char32_t cp);
    // The glyph for cp in the current orientation, the face's lookup not yet kept.
    Glyph orientedGlyphOf(char32_t cp);
    void closeRun();
    void drawCharNotKept(double x, double y, char32_t cp, double cellAdvance);
    void drawTurned(double x, double y, char32_t cp, const Glyph& g);
    bool continueRun(double x, double y, char32_t cp, const Glyph& g);
    void startOrContinueRun(double x, double y, char32_t cp, const Glyph& g, double cellAdvance);
    void decideStep(Sized& z, double baseline);
    // Moves the reader's pen past the run's last glyph and on to along (where the next
    // glyph goes along the run; baseline is the next glyph's), positioning it in the run
    // where it would stray.
    [[gnu::always_inline]] void movePen(double along, double baseline) {
        const double last = runLastAdvance_ >= 0 ? runLastAdvance_ : lastAdvance(baseline);
        const double pen = runGlyphPen_ + last + runSpacing_;
        const double off = pen - along;
        runGlyphPen_ = off < -kExact || off * runSlack_ >= kPenSlack ? adjustPen(pen, along) : pen;
    }
    // The run's last glyph's advance, pixels, decided now where nothing decided it yet.
    [[gnu::noinline]] double lastAdvance(double baseline);
    double adjustPen(double pen, double along);
    // Whether the glyph, in vertical text, stands across the column: a half-width one.
    static bool across(const Font& f, const Glyph& g) { return f.width[g.gid] < 750; }
    // Closes the glyph string, writes a positioning number, opens the next string.
    void appendAdjustment(double thousandths) { run_ += adjustmentText(thousandths); }
    // The text of that, kept (in one of keptAdjustments_, KeptNumber::text long).
    [[gnu::noinline]] std::string_view adjustmentText(double thousandths);
    // Ends the page's text object: what draws paths (cells, lines) calls it first.
    void endText();
    int newObject();
    void beginObject(int n);
    void write(std::string_view s);
    void flush();
    void writeStream(int object, const std::string& dict, const std::string& data);
    void writePacked(int object, const std::string& dict, std::string_view packed);
    void writeOldestPage();
    // What a font's file is made from: the glyphs drawn (TrueType), or each code given with
    // its glyph (CFF, a program holding its glyphs under the codes).
    struct FontFileRequest {
        std::vector<std::uint32_t> glyphs;
        std::vector<CidGlyph> cids;
        bool operator==(const FontFileRequest&) const = default;
    };
    // A font's file as the document holds it: packed, its length unpacked, and where each
    // glyph went in a TrueType subset (by glyph id).
    struct FontFile {
        std::string packed;
        std::size_t length = 0;
        std::vector<std::uint32_t> address;
    };
    struct FontFileMaking {
        FontFileRequest request;
        std::future<FontFile> file;
    };
    FontFileRequest fontFileRequest(const Font& f) const;
    static FontFile makeFontFile(const FontFace& face, const FontFileRequest& request);
    // How a font's file is made: where it is first asked for (a single core), at once on a
    // thread of its own, or ahead on the page packer's worker, when no page waits for it.
    enum class Making { WhenAsked, Now, Ahead };
    // Sees that the font's file is made from its glyphs as they are now: the one being made
    // already, else one started.
    void startFontFile(int font, Making how);
    void makeFontFilesAhead();
    void writeFont(int font);
    [[noreturn]] void fail(const std::string& what);

    bool vertical_ = false;
    std::function<void(const std::string&)> onNoVerticalForms_;
    std::unique_ptr<OutputFile> out_;
    std::string path_, title_;
    std::string buffer_; // bytes not yet handed to the file
    std::uint64_t written_ = 0;
    std::uint64_t maxOffset_ = kMaxOffset;
    std::vector<std::uint64_t> offsets_; // by object number - 1
    double scaleX_, scaleY_;             // points per device pixel
    double pageWidthPx_ = 0, pageHeightPx_ = 0;
    bool inPage_ = false;
    std::vector<int> pages_;
    std::string content_;
    // Pages whose streams are with the packer: their objects and sizes in points.
    struct PendingPage {
        int page, contents;
        double widthPt, heightPt;
    };
    std::deque<PendingPage> pendingPages_;
    std::unique_ptr<StreamPacker> packer_; // made with the first page
    // The fonts' files, by font, made ahead on another core once the glyphs stop coming
    // (makeFontFilesAhead), or at the end; ones made for glyphs that grew after are left
    // to run out.
    std::vector<FontFileMaking> fontFiles_;
    std::vector<std::future<FontFile>> staleFontFiles_;
    bool ahead_ = StreamPacker::usableCores() > 1, failAhead_ = false;
    std::size_t glyphsSoFar_ = 0, pageOfLastGlyph_ = 0, glyphsAhead_ = 0;
    int aheadRounds_ = 0;
    Deflater deflater_;  // the other streams, on this thread
    std::string packed_; // reused by every one of them
    std::function<void(const FontSubstitution&)> onSubstitution_;
    std::function<void(const DroppedFace&)> onDropped_;
    MissingCharacters missing_;

    std::vector<Font> fonts_;
    std::vector<Sized> sized_;
    std::map<std::tuple<int, double, bool>, int> sizedByFont_; // font, size, vertical
    // The one asked for last across and down the page, as the next character most likely is
    // (a vertical page turns from one to the other at every half-width character).
    std::array<int, 2> lastSized_{-1, -1};
    std::map<FaceFile, int> fontByFace_;
    std::map<std::tuple<std::string, bool, bool>, int> primaryByRequest_;
    std::map<std::tuple<int, char32_t>, Glyph> fallback_; // (primary, character)
    struct RecentGlyph {
        int font = -1; // the primary font asked
        char32_t cp = 0;
        Glyph glyph;
    };
    // By character, the last font asked, in the current orientation.
    std::array<RecentGlyph, 8192> recentGlyphs_{};

    // Most glyphs of a page carry on the run before them, in a glyph drawn the same way
    // before: all that takes is kept by character, in one cache line, for the font
    // selected at its size in the orientation (the context), and the font in the file it
    // went into (its Sized). A kept glyph is one whose code and width in that font are
    // decided, which they stay; a placeholder (counted each time) or a turned mark is
    // never kept. The key pairs the two; keptKey_ is that of the open run where the font
    // selected, its colour and lines let a kept glyph join it, else kNoKey.
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFF;
    // How far a glyph may sit from its cell before the glyph run positions it, points.
    static constexpr double kPenSlack = 0.001;
    // Pixels within which two positions are the same one, rounding aside.
    static constexpr double kExact = 1e-9;
    // How far a cell may start before where the last one ends and still join its run,
    // pixels: rounding aside, an overlapping cell starts a run of its own.
    static constexpr double kCellOverlap = 0.0005;
    struct alignas(32) KeptGlyph {
        char32_t cp = 0;
        std::uint32_t key = kNoKey; // context << 16 | sized
        std::uint16_t gid = 0;
        // Its code as putCode writes it: 2 bytes, or up to 4 with escapes.
        std::uint8_t length = 0;
        std::array<char, 4> code{};
        double advance = -1; // how far it moves the reader's pen, pixels; < 0 not decided
        double width = 0;    // its face's advance, pixels
    };
    static_assert(sizeof(KeptGlyph) == 32);
    // By character: a few thousand in use, spread over the CJK blocks, which a smaller
    // table folds onto each other.
    static constexpr std::size_t kKeptGlyphs = 16384;
    std::unique_ptr<KeptGlyph[]> keptGlyphs_ = std::make_unique<KeptGlyph[]>(kKeptGlyphs);
    std::map<std::tuple<int, double, bool>, std::uint32_t> contexts_; // font, size, vertical
    std::uint32_t context_ = kNoKey;
    std::uint32_t keptKey_ = kNoKey;
    bool keepGlyphs_ = true;
    void updateContext();
    void updateKeptKey();
    struct KeptNumber {
        std::uint64_t bits = 0; // of the number
        std::uint8_t length = 0;
        std::array<char, 23> text{};
    };
    // The kept text of a number (an adjustment with the glyph strings' ends about it).
    template <std::size_t N>
    std::string_view keptText(std::array<KeptNumber, N>& table, double v, bool adjustment);
    std::array<KeptNumber, 256> keptAdjustments_{};
    // Adjustments by whole pixels, in a font size and direction, by their pixels: a pixel
    // where the grid's pitch is no whole number of them, a blank cell or two.
    struct WholeShift {
        double pixels = 0.5, size = 0; // 0.5: none yet
        bool vertical = false;
        double shift = 0; // pixels the pen goes back by
        std::uint8_t length = 0;
        std::array<char, 24> text{}; // as written, the glyph strings' ends about it
    };
    std::array<WholeShift, 16> wholeShifts_{};
    WholeShift& wholeShiftFor(double pixels) {
        return wholeShifts_[std::size_t(static_cast<long long>(pixels)) % wholeShifts_.size()];
    }
    // The kept adjustment by whole pixels in the run's font size and direction.
    const WholeShift& wholeShift(double pixels) {
        const WholeShift& w = wholeShiftFor(pixels);
        return w.pixels == pixels && w.size == cur_.size && w.vertical == runVertical_
                   ? w
                   : wholeShiftNotKept(pixels);
    }
    [[gnu::noinline]] WholeShift& wholeShiftNotKept(double pixels);
    // Pixels along the run in whole thousandths of the font size, rounded down (a hair
    // more, so that a whole number of them says itself).
    double thousandths(double px) const {
        return detail::floorExact(px * 1e6 / cur_.size + kExact) / 1000;
    }
    // What drawChar does for kept glyphs that join the open run, for a line's cells from i
    // on, with the run's state in locals: the first cell not drawn (n: all were).
    template <class CellAt>
    std::size_t drawKeptCells(std::size_t i, std::size_t n, const CellAt& cellAt) {
        if (keptKey_ == kNoKey)
            return i;
        return runVertical_ ? drawKeptAlong<true>(i, n, cellAt)
                            : drawKeptAlong<false>(i, n, cellAt);
    }
    // The same across the page or down a column.
    template <bool Down, class CellAt>
    std::size_t drawKeptAlong(std::size_t i, std::size_t n, const CellAt& cellAt) {
        const std::uint32_t key = keptKey_;
        const KeptGlyph* const kept = keptGlyphs_.get();
        const double across = Down ? runLeft_ : runTop_; // where the run's cells are across it
        const double spacing = runSpacing_, slack = runSlack_, size = runSize_;
        const double ascent = runAscent_, originAbove = runOriginAbove_;
        const double cellHeight = runCellHeight_, top = runTop_;
        double penX = runPenX_, glyphPen = runGlyphPen_, right = runRight_;
        double last = runLastAdvance_, lastX = runLastX_, lastY = runLastY_;
        const KeptGlyph* lastKept = nullptr;
        // A glyph's code and an adjustment before it: at most 4 and 23 bytes.
        char* out = run_.room((n - i) * 28);
        for (; i < n; ++i) {
            const LineCell c = cellAt(i);
            if (!c.cp)
                continue;
            const KeptGlyph& k = kept[c.cp % kKeptGlyphs];
            if (k.cp != c.cp || k.key != key || (Down ? c.x : c.y) != across ||
                (Down ? c.y : c.x) < penX - kCellOverlap || last < 0)
                break;
            // movePen, with what adjustPen keeps. Down a column: the run's font, size and
            // face as its first glyph's, their figures as it took them.
            const double baseline = Down ? c.y + ascent : 0;
            const double along = Down ? baseline - originAbove : c.x;
            const double pen = glyphPen + last + spacing;
            const double off = pen - along;
            glyphPen = pen;
            if (off < -kExact || off * slack >= kPenSlack) {
                const double whole = detail::roundHalfAway(off);
                const WholeShift* w = nullptr;
                if (std::fabs(off - whole) * slack < kPenSlack) {
                    w = &wholeShift(whole);
                    if (!(pen - w->shift >= along - kExact))
                        w = nullptr;
                }
                if (w) {
                    std::memcpy(out, w->text.data(), w->text.size());
                    out += w->length;
                    glyphPen = pen - w->shift;
                } else {
                    const double adjust = thousandths(off);
                    const std::string_view text = adjustmentText(Down ? -adjust : adjust);
                    std::memcpy(out, text.data(), sizeof KeptNumber::text);
                    out += text.size();
                    glyphPen = pen - adjust * size / 1000;
                }
            }
            right = std::max(right, c.x + k.width);
            std::memcpy(out, k.code.data(), k.code.size());
            out += k.length;
            penX = Down ? c.y + cellHeight : c.x + k.width;
            if (Down)
                lastY = baseline;
            lastX = c.x;
            last = k.advance;
            lastKept = &k;
        }
        run_.commit(out);
        if (lastKept) {
            runPenX_ = penX;
            runGlyphPen_ = glyphPen;
            runRight_ = right;
            runLastAdvance_ = last;
            runLastX_ = lastX;
            runLastGlyph_ = lastKept->gid;
            runLastCp_ = lastKept->cp;
            if (Down) {
                runLastY_ = lastY;
                runHeight_ = penX - top;
            }
        }
        return i;
    }
    // A page's runs start at a few hundred places, along its columns and rows.
    std::array<KeptNumber, 1024> keptPositions_{};
    std::vector<std::string> warned_;
    Current cur_;

    // The glyph run being built: its glyphs, font, size, baseline, where the pen would be,
    // the cells it covers and the decoration lines under or through them. Along the run
    // (x across the page, y down a column) are the pens and runPenX_, where the last
    // cell ends.
    bool inRun_ = false, runOpen_ = false; // a run, and its glyph array still open
    // The run's text as it is built, a few bytes at a time, thousands of times a page:
    // its appends are inline.
    class RunText {
    public:
        void clear() { size_ = 0; }
        [[gnu::always_inline]] void append(const char* p, std::size_t n) {
            if (bytes_.size() - size_ < n)
                grow(n);
            std::memcpy(bytes_.data() + size_, p, n);
            size_ += n;
        }
        RunText& operator+=(std::string_view s) {
            append(s.data(), s.size());
            return *this;
        }
        RunText& operator+=(char c) {
            append(&c, 1);
            return *this;
        }
        std::string_view view() const { return {bytes_.data(), size_}; }
        // Room for n bytes more, written through the pointer given and then kept by
        // commit(the end of what was written).
        char* room(std::size_t n) {
            if (bytes_.size() - size_ < n)
                grow(n);
            return bytes_.data() + size_;
        }
        void commit(const char* end) { size_ = std::size_t(end - bytes_.data()); }
        // A glyph code: its two bytes in a literal string, half the bytes of four
        // hexadecimal digits. A byte that would end the string or begin an escape is
        // escaped, and so is CR, which a reader takes raw as a line end and reads as LF.
        // Written at out (room for 4), the end of it returned.
        [[gnu::always_inline]] static char* putCode(char* out, unsigned code) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8),
                                            static_cast<unsigned char>(code)};
            if (!(kEscaped[bytes[0]] | kEscaped[bytes[1]])) {
                std::memcpy(out, bytes, 2);
                return out + 2;
            }
            for (const unsigned char c : bytes) {
                if (kEscaped[c])
                    *out++ = '\\';
                *out++ = kEscaped[c] ? kEscaped[c] : char(c);
            }
            return out;
        }
        // A code as putCode wrote it, length bytes of the four.
        [[gnu::always_inline]] void appendCode(const std::array<char, 4>& code,
                                               std::size_t length) {
            std::memcpy(room(code.size()), code.data(), code.size());
            size_ += length;
        }
        // The same appended.
        [[gnu::always_inline]] void appendCode(unsigned code) { commit(putCode(room(4), code)); }

    private:
        static constexpr std::array<char, 256> kEscaped = [] {
            std::array<char, 256> t{};
            t['('] = '(';
            t[')'] = ')';
            t['\\'] = '\\';
            t['\r'] = 'r';
            return t;
        }();
        [[gnu::noinline]] void grow(std::size_t n) {
            bytes_.resize(std::max(2 * bytes_.size(), size_ + n + 1024));
        }
        std::vector<char> bytes_;
        std::size_t size_ = 0;
    };
    RunText run_;
    std::string lines_;
    int runFont_ = -1, runSized_ = -1;
    double runSize_ = 0, runY_ = 0, runPenX_ = 0;
    // The last glyph: where a reader's pen put it, and its id, whose width moves the pen on.
    double runGlyphPen_ = 0, runSpacing_ = 0;
    std::uint32_t runLastGlyph_ = 0;
    char32_t runLastCp_ = 0;
    int runLastCode_ = 0;
    // The last glyph's advance, pixels (its width in the run's font at its size); < 0 not
    // yet decided.
    double runLastAdvance_ = -1;
    double runSlack_ = 0; // points per pixel along the run
    double runLeft_ = 0, runRight_ = 0, runTop_ = 0, runHeight_ = 0, runLastX_ = 0;
    double runLastY_ = 0, runCellHeight_ = 0;
    // Down a column: the ascent that puts the baseline below a cell's top, and the vertical
    // origin above the baseline, pixels, as the run's first glyph took them.
    double runAscent_ = 0, runOriginAbove_ = 0;
    bool runVertical_ = false, runSlanted_ = false;
    bool runTurned_ = false; // one turned glyph, its ink already in runInk_
    int runPrimary_ = -1;    // the font selected, whose ascent places the baseline
    std::uint32_t runRgb_ = 0;
    bool runDecorated_ = false;
    std::array<double, 4> runInk_{}; // where its glyphs and lines may leave ink
    // Where the page's runs so far may have left ink: a white cell over none of it is not
    // painted.
    std::vector<std::array<double, 4>> inkInPage_;
    // By strip of the page (rows of it, or columns for vertical text): the ink rectangles
    // reaching into it.
    std::vector<std::vector<std::uint32_t>> inkStrips_;
    int inkStripAxis_ = 1; // 1: the strips are bands of y, 0: of x
    [[gnu::always_inline]] inline std::pair<std::size_t, std::size_t> inkStripsOf(double x0,
                                                                                  double x1) const;
    bool inText_ = false;
    // The page's text state, set once and changed only when it changes.
    int lastFontInPage_ = -1;
    double lastSizeInPage_ = -1;
    int lastModeInPage_ = -1;
    double lastStrokeInPage_ = -1, lastSpacingInPage_ = 0;
    std::int64_t lastFillInPage_ = -1, lastStrokeRgbInPage_ = -1;
};

} // namespace korin::pdf
