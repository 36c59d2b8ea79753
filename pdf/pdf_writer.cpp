#include "pdf/pdf_writer.h"

#include "core/cp932.h"
#include "core/message_text.h"
#include "core/turned_marks.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace korin::pdf {

using namespace std::string_view_literals;

namespace {

using detail::floorExact;
using detail::roundHalfAway;

// Fixed-point text for PDF numbers: up to `decimals` places, no exponent, no trailing zeros.
void appendNumber(std::string& s, double v, int decimals = 3) {
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const long long scale = static_cast<long long>(kScale[decimals]);
    long long n = static_cast<long long>(roundHalfAway(v * double(scale)));
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = n < 0;
    if (negative)
        n = -n;
    long long whole = n / scale, frac = n % scale;
    if (frac) {
        int len = decimals;
        while (frac % 10 == 0) {
            frac /= 10;
            --len;
        }
        for (int i = 0; i < len; ++i, frac /= 10)
            *--p = char('0' + frac % 10);
        *--p = '.';
    }
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative)
        *--p = '-';
    s.append(p, std::size_t(end - p));
}

void appendInt(std::string& s, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// A rectangle path, x y w h re, at three decimals.
void appendRect(std::string& s, double x, double y, double w, double h) {
    appendNumber(s, x, 3);
    s += ' ';
    appendNumber(s, y, 3);
    s += ' ';
    appendNumber(s, w, 3);
    s += ' ';
    appendNumber(s, h, 3);
    s += " re";
}

// Four hexadecimal digits, a glyph code: two table lookups and one append.
constexpr std::array<char, 512> kHexPairs = [] {
    std::array<char, 512> t{};
    constexpr char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        t[std::size_t(2 * i)] = hex[i >> 4];
        t[std::size_t(2 * i + 1)] = hex[i & 15];
    }
    return t;
}();
inline void appendHex4(std::string& s, unsigned v) {
    char b[4];
    std::memcpy(b, &kHexPairs[2 * ((v >> 8) & 0xFF)], 2);
    std::memcpy(b + 2, &kHexPairs[2 * (v & 0xFF)], 2);
    s.append(b, 4);
}

void appendUtf16Hex(std::string& s, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        appendHex4(s, 0xD800 + unsigned(cp >> 10));
        appendHex4(s, 0xDC00 + unsigned(cp & 0x3FF));
    } else {
        appendHex4(s, unsigned(cp));
    }
}

void appendColour(std::string& s, std::uint32_t rgb, const char* op) {
    if ((rgb >> 16) == (rgb & 0xFF) && ((rgb >> 8) & 0xFF) == (rgb & 0xFF)) {
        appendNumber(s, double(rgb & 0xFF) / 255.0, 3);
        s += op[0] == 'r' ? " g\n" : " G\n";
        return;
    }
    for (int shift : {16, 8, 0}) {
        appendNumber(s, double((rgb >> shift) & 0xFF) / 255.0, 3);
        s.push_back(' ');
    }
    s += op;
    s.push_back('\n');
}

// Appends UTF-8 text as UTF-16BE hex with a byte-order mark (a PDF text string); bytes that
// are no UTF-8 become U+FFFD.
void appendTextString(std::string& s, std::string_view utf8) {
    s += "<FEFF";
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = std::uint8_t(utf8[i]);
        const int len = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool ok = len > 0 && i + std::size_t(len) <= utf8.size();
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char d = std::uint8_t(utf8[i + std::size_t(k)]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            cp = 0xFFFD;
            i += 1;
        } else {
            i += std::size_t(len);
        }
        appendUtf16Hex(s, cp);
    }
    s += '>';
}

// Where a character's code maps to another one: a marked span that carries the character
// as its own text, for the glyph drawn in it.
std::string actualTextSpan(char32_t cp) {
    std::string text, span = "/Span<</ActualText";
    cp932::appendUtf8(text, cp);
    appendTextString(span, text);
    span += ">>BDC\n";
    return span;
}

std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}
constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;

void appendHex64(std::string& s, std::uint64_t v) {
    for (int shift = 48; shift >= 0; shift -= 16)
        appendHex4(s, unsigned(v >> shift) & 0xFFFF);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kBufferBytes = 1 << 20;
// Page streams handed to the packer and not yet in the file: enough that the layout never
// waits for a page the worker is still on, few enough that their memory does not count;
// and while the worker makes a font file, enough to carry the layout through it (a few
// hundred pages of a few kilobytes come meanwhile).
constexpr std::size_t kPagesInFlight = 8, kPagesWhileFontIsMade = 256;
// How much wider than its glyph a cell may be to give the glyph its width, in font sizes:
// half the gap at which readers begin a new word.
constexpr double kMostWidening = 0.05;
// The width of the page's strips that the ink so far is listed by, pixels: a run's cells
// are checked against the ink in the strips they cross, not against all of the page's.
constexpr double kInkStripPx = 64;
// The fonts' files are made ahead once this many pages, or a quarter of those before the
// last new glyph, have brought none; at most this many times a document.
constexpr std::size_t kQuietPages = 16;
constexpr int kAheadRounds = 4;

} // namespace

PdfWriter::PdfWriter(std::string path, int dpiX, int dpiY)
    : path_(std::move(path)), scaleX_(72.0 / dpiX), scaleY_(72.0 / dpiY) {
    if (dpiX <= 0 || dpiY <= 0)
        throw std::runtime_error("bad resolution");
    out_ = std::make_unique<OutputFile>(path_);
    if (path_ != "-")
        title_ = baseName(path_);
    else
        path_ = messageText("standard output");
    buffer_.reserve(kBufferBytes);
    // 1.7: the OpenType font programs of CFF fonts came with 1.6.
    write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    newObject(); // 1: catalog
    newObject(); // 2: page tree
    newObject(); // 3: resources
}

PdfWriter::~PdfWriter() {
    abort();
}

void PdfWriter::fail(const std::string& what) {
    const int e = errno;
    abort();
    throw std::runtime_error(path_ + ": " + what + (e ? std::string(": ") + std::strerror(e) : ""));
}

void PdfWriter::abort() noexcept {
    if (out_)
        out_->discard();
    out_.reset();
    buffer_.clear();
}

void PdfWriter::flush() {
    if (!out_)
        throw std::runtime_error(path_ + ": the document was already closed");
    if (!buffer_.empty()) {
        try {
            out_->write(buffer_.data(), buffer_.size());
        } catch (...) {
            abort();
            throw;
        }
        buffer_.clear();
    }
}

void PdfWriter::write(std::string_view s) {
    if (!out_)
        throw std::runtime_error(path_ + ": the document was already closed");
    if (buffer_.size() + s.size() > kBufferBytes) {
        flush();
        if (s.size() > kBufferBytes) {
            try {
                out_->write(s.data(), s.size());
            } catch (...) {
                abort();
                throw;
            }
            written_ += s.size();
            return;
        }
    }
    buffer_.append(s);
    written_ += s.size();
}

int PdfWriter::newObject() {
    offsets_.push_back(0);
    return int(offsets_.size());
}

void PdfWriter::beginObject(int n) {
    if (written_ > maxOffset_) {
        errno = EFBIG;
        fail("the document outgrows the 10,000,000,000 bytes a PDF cross-reference table can "
             "address; print fewer pages into one file");
    }
    offsets_[std::size_t(n - 1)] = written_;
    std::string s;
    appendInt(s, n);
    s += " 0 obj\n";
    write(s);
}

void PdfWriter::writeStream(int object, const std::string& dict, const std::string& data) {
    writePacked(object, dict, deflater_.pack(data, packed_));
}

void PdfWriter::writePacked(int object, const std::string& dict, std::string_view packed) {
    beginObject(object);
    std::string s = "<<" + dict + "/Filter/FlateDecode/Length ";
    appendInt(s, static_cast<long long>(packed.size()));
    s += ">>\nstream\n";
    write(s);
    write(packed);
    write("\nendstream\nendobj\n");
}

void PdfWriter::writeOldestPage() {
    const PendingPage p = pendingPages_.front();
    std::string s = "<</Type/Page/Parent 2 0 R/Resources 3 0 R/MediaBox[0 0 ";
    appendNumber(s, p.widthPt, 3);
    s += ' ';
    appendNumber(s, p.heightPt, 3);
    s += "]/Contents ";
    appendInt(s, p.contents);
    s += " 0 R>>\nendobj\n";
    beginObject(p.page);
    write(s);
    writePacked(p.contents, "", packer_->oldest());
    packer_->pop();
    pendingPages_.pop_front();
}

void PdfWriter::beginPage(double sheetWidthPx, double sheetHeightPx) {
    if (inPage_)
        endPage();
    inPage_ = true;
    pageWidthPx_ = sheetWidthPx;
    pageHeightPx_ = sheetHeightPx;
    pages_.push_back(newObject());
    content_.clear();
    // Device pixels, y downwards: one transformation for the whole page.
    appendNumber(content_, scaleX_, 4);
    content_ += " 0 0 ";
    appendNumber(content_, -scaleY_, 4);
    content_ += " 0 ";
    appendNumber(content_, sheetHeightPx * scaleY_, 3);
    content_ += " cm\n";
    lastFontInPage_ = -1;
    lastSizeInPage_ = -1;
    lastModeInPage_ = -1;
    lastStrokeInPage_ = -1;
    lastSpacingInPage_ = 0;
    lastFillInPage_ = -1;
    lastStrokeRgbInPage_ = -1;
    inText_ = false;
    inkInPage_.clear();
    // Strips across the lines: down the page for rows, across it for columns.
    inkStripAxis_ = vertical_ ? 0 : 1;
    inkStrips_.resize(
        std::size_t(std::max(0.0, vertical_ ? sheetWidthPx : sheetHeightPx) / kInkStripPx) + 1);
    for (auto& strip : inkStrips_)
        strip.clear();
}

void PdfWriter::setFont(const std::string& family, double sizePx, bool bold, bool italic,
                        std::uint32_t rgb, bool underline, bool strikeout) {
    auto key = std::make_tuple(family, bold, italic);
    auto it = primaryByRequest_.find(key);
    int font;
    if (it != primaryByRequest_.end()) {
        font = it->second;
    } else {
        const FaceChoice choice = chooseFace(family, bold, italic);
        tellDropped();
        font = fontFor(choice.face);
        primaryByRequest_.emplace(std::move(key), font);
        if (choice.substituted &&
            std::find(warned_.begin(), warned_.end(), family) == warned_.end()) {
            warned_.push_back(family);
            if (onSubstitution_)
                onSubstitution_({family, choice.family});
        }
    }
    cur_ = Current{family, bold, italic, underline, strikeout, sizePx, rgb, font};
    updateContext();
}

int PdfWriter::fontFor(const FaceFile& face) {
    auto it = fontByFace_.find(face);
    if (it != fontByFace_.end())
        return it->second;
    Font f;
    f.face = loadFont(face);
    f.file = face;
    const std::uint32_t n = f.face->glyphCount();
    f.used.assign(n, false);
    f.code.assign(n, -1);
    f.codeGlyph.assign(0x10000, -1);
    f.codeText.assign(0x10000, 0);
    f.width.resize(n);
    for (std::uint32_t g = 0; g < n; ++g)
        f.width[g] = int(std::lround(f.face->advance(g) * 1000.0 / f.face->unitsPerEm()));
    fonts_.push_back(std::move(f));
    const int id = int(fonts_.size()) - 1;
    fontByFace_.emplace(face, id);
    return id;
}

void PdfWriter::tellDropped() {
    for (const DroppedFace& d : takeDroppedFaces())
        if (onDropped_)
            onDropped_(d);
}

int PdfWriter::codeFor(Font& f, std::uint32_t gid, char32_t cp) {
    auto give = [&](std::uint32_t c) {
        f.codeGlyph[c] = std::int32_t(gid);
        f.codeText[c] = cp;
        f.given.push_back(std::uint16_t(c));
        return int(c);
    };
    auto freeCode = [&] {
        while (f.freeTop > 0 && f.codeGlyph[f.freeTop] >= 0)
            --f.freeTop;
        return f.freeTop;
    };
    // A glyph always finds a code: a second one never takes the last codes that glyphs not
    // yet drawn would need.
    if (f.code[gid] < 0)
        return f.code[gid] = give(f.codeGlyph[gid] < 0 ? gid : freeCode());
    if (auto it = f.moreCodes.find({gid, cp}); it != f.moreCodes.end())
        return it->second;
    // Codes are kept for every glyph a character could still be drawn with: in a CJK
    // face of 65,535 glyphs that leaves the few thousand its character map never reaches.
    if (!f.drawable)
        f.drawable = std::max<std::uint32_t>(f.face->drawableGlyphCount(), 1);
    const std::size_t unused = f.drawable > f.usedList.size() ? f.drawable - f.usedList.size() : 0;
    if (f.given.size() + unused >= 0x10000)
        return -1;
    const int c = give(freeCode());
    f.moreCodes.emplace(std::make_pair(gid, cp), std::uint16_t(c));
    return c;
}

int PdfWriter::sizedFor(int font, double size, bool vertical) {
    const int last = lastSized_[vertical];
    if (last >= 0 && sized_[std::size_t(last)].font == font &&
        sized_[std::size_t(last)].size == size)
        return last;
    return sizedForNew(font, size, vertical);
}

int PdfWriter::sizedForNew(int font, double size, bool vertical) {
    auto it = sizedByFont_.find({font, size, vertical});
    if (it == sizedByFont_.end()) {
        const Font& f = fonts_[std::size_t(font)];
        Sized z;
        z.font = font;
        z.size = size;
        z.width.assign(f.width.size(), -1);
        z.vertical = vertical;
        if (vertical) {
            // The vertical origin at the top-left of the cell: a whole number of
            // thousandths above the baseline, as every reader takes it.
            const FontFace& t = *f.face;
            z.originAbove = std::round(t.ascender() * 1000.0 / t.unitsPerEm());
            z.naturalAdvance = std::round((t.ascender() - t.descender()) * 1000.0 / t.unitsPerEm());
            z.spacingSet = true; // no character spacing down a column
        }
        z.select = "/F";
        appendInt(z.select, static_cast<long long>(sized_.size()));
        z.select += ' ';
        appendNumber(z.select, size, 3);
        z.select += " Tf\n";
        sized_.push_back(std::move(z));
        it = sizedByFont_.emplace(std::make_tuple(font, size, vertical), int(sized_.size()) - 1)
                 .first;
    }
    lastSized_[vertical] = it->second;
    return it->second;
}

// A width nothing decided when the pen has to move past the glyph is the glyph's own.
double PdfWriter::widthIn(Sized& z, std::uint32_t gid) {
    double& w = z.width[gid];
    if (w < 0)
        w = z.vertical ? z.naturalAdvance : fonts_[std::size_t(z.font)].width[gid];
    return w;
}

void PdfWriter::useGlyph(Font& f, std::uint32_t gid) {
    f.used[gid] = true;
    f.usedList.push_back(gid);
    // Where the font's glyphs may leave ink, in font units from their origin, y down:
    // their outlines through the face's transformation, widened by a synthetic bold's
    // stroke.
    const auto b = f.face->glyphBox(gid);
    if (b[0] > b[2])
        return;
    if (f.box[0] > f.box[2]) {
        f.box = b;
    } else {
        for (std::size_t i = 0; i < 2; ++i) {
            f.box[i] = std::min(f.box[i], b[i]);
            f.box[i + 2] = std::max(f.box[i + 2], b[i + 2]);
        }
    }
    const FaceFile& m = f.file;
    const float grow = 1 + (m.embolden ? float(f.face->unitsPerEm()) / 48 : 0);
    for (const int gx : {b[0], b[2]})
        for (const int gy : {b[1], b[3]}) {
            const float x = float(m.xx * gx + m.xy * gy), y = float(-(m.yx * gx + m.yy * gy));
            if (f.ink[0] > f.ink[2]) {
                f.ink = {x - grow, y - grow, x + grow, y + grow};
                continue;
            }
            f.ink[0] = std::min(f.ink[0], x - grow);
            f.ink[1] = std::min(f.ink[1], y - grow);
            f.ink[2] = std::max(f.ink[2], x + grow);
            f.ink[3] = std::max(f.ink[3], y + grow);
        }
}

PdfWriter::Glyph PdfWriter::glyphNotKept(char32_t cp) {
    if (cur_.font < 0)
        throw std::runtime_error("no font selected");
    RecentGlyph& recent = recentGlyphs_[cp % recentGlyphs_.size()];
    recent = {cur_.font, cp, orientedGlyphOf(cp)};
    return recent.glyph;
}

PdfWriter::Glyph PdfWriter::orientedGlyphOf(char32_t cp) {
    Glyph g = lookUpGlyph(cp);
    if (!vertical_ || g.placeholder)
        return g;
    Font& f = fonts_[std::size_t(g.font)];
    if (f.vertical.empty()) {
        f.vertical.assign(f.face->glyphCount(), 0);
        f.turnsMarks = !f.face->hasVerticalForms();
        if (onNoVerticalForms_ && f.turnsMarks)
            onNoVerticalForms_(f.face->postScriptName());
    }
    if (f.turnsMarks) {
        g.turned = turnsInColumn(cp);
        return g;
    }
    std::uint32_t& v = f.vertical[g.gid];
    if (!v)
        v = f.face->verticalGlyph(cp);
    if (v)
        g.gid = v;
    return g;
}

PdfWriter::Glyph PdfWriter::lookUpGlyph(char32_t cp) {
    if (const std::uint32_t g = fonts_[std::size_t(cur_.font)].face->glyph(cp))
        return {cur_.font, g, false};
    const auto key = std::make_tuple(cur_.font, cp);
    if (auto it = fallback_.find(key); it != fallback_.end())
        return it->second;
    const GlyphSource src =
        glyphSource(fonts_[std::size_t(cur_.font)].file, cur_.family, cur_.bold, cur_.italic, cp);
    tellDropped();
    const Glyph g{fontFor(src.face), src.gid, src.placeholder};
    fallback_.emplace(key, g);
    return g;
}

double PdfWriter::advance(char32_t cp) {
    const Glyph g = glyphOf(cp);
    const FontFace& t = *fonts_[std::size_t(g.font)].face;
    return t.advance(g.gid) * cur_.size / t.unitsPerEm();
}

double PdfWriter::cellHeight() const {
    if (cur_.font < 0)
        return 0;
    const FontFace& t = *fonts_[std::size_t(cur_.font)].face;
    return double(t.ascender() - t.descender()) * cur_.size / t.unitsPerEm();
}

void PdfWriter::growInk(double x0, double y0, double x1, double y1) {
    if (runInk_[0] > runInk_[2]) {
        runInk_ = {x0, y0, x1, y1};
        return;
    }
    runInk_[0] = std::min(runInk_[0], x0);
    runInk_[1] = std::min(runInk_[1], y0);
    runInk_[2] = std::max(runInk_[2], x1);
    runInk_[3] = std::max(runInk_[3], y1);
}

void PdfWriter::setFill(std::uint32_t rgb) {
    if (std::int64_t(rgb) == lastFillInPage_)
        return;
    appendColour(content_, rgb, "rg");
    lastFillInPage_ = rgb;
}

void PdfWriter::closeRun() {
    if (!inRun_)
        return;
    inRun_ = false;
    keptKey_ = kNoKey;
    const bool turned = std::exchange(runTurned_, false); // its ink is in runInk_ already
    if (runOpen_)
        run_ += ")]TJ\n"sv;
    const Font& f = fonts_[std::size_t(runFont_)];
    // The cells are opaque white, as the printer's text background. White on the white
    // page changes nothing, so the cells are painted only where they cover ink drawn
    // before; on a grid whose lines do not overlap that is never, and the page stays one
    // text object.
    const double cell[4] = {runLeft_, runTop_, runRight_, runTop_ + runHeight_};
    bool covers = false;
    const auto [firstStrip, lastStrip] = inkStripsOf(cell[inkStripAxis_], cell[inkStripAxis_ + 2]);
    for (std::size_t s = firstStrip; s <= lastStrip && !covers; ++s)
        for (const std::uint32_t i : inkStrips_[s]) {
            const auto& r = inkInPage_[i];
            if (r[0] < cell[2] && cell[0] < r[2] && r[1] < cell[3] && cell[1] < r[3]) {
                covers = true;
                break;
            }
        }
    if (covers) {
        if (inText_)
            content_ += "ET\n"sv;
        inText_ = false;
        content_ += "1 g\n";
        lastFillInPage_ = 0xFFFFFF;
        appendRect(content_, runLeft_, runTop_, runRight_ - runLeft_, runHeight_);
        content_ += " f\n";
    }
    if (!inText_)
        content_ += "BT\n"sv;
    inText_ = true;
    if (runSized_ != lastFontInPage_ || runSize_ != lastSizeInPage_) {
        content_ += sized_[std::size_t(runSized_)].select;
        lastFontInPage_ = runSized_;
        lastSizeInPage_ = runSize_;
    }
    setFill(runRgb_);
    // Synthetic bold: the outline stroked as well as filled, as wide as FreeType's
    // emboldening makes it (a 24th of the size).
    const int mode = f.file.embolden ? 2 : 0;
    if (mode) {
        if (std::int64_t(runRgb_) != lastStrokeRgbInPage_) {
            appendColour(content_, runRgb_, "RG");
            lastStrokeRgbInPage_ = runRgb_;
        }
        if (runSize_ / 24 != lastStrokeInPage_) {
            appendNumber(content_, runSize_ / 24, 3);
            content_ += " w\n";
            lastStrokeInPage_ = runSize_ / 24;
        }
    }
    if (runSpacing_ != lastSpacingInPage_) {
        appendNumber(content_, runSpacing_, 6);
        content_ += " Tc\n";
        lastSpacingInPage_ = runSpacing_;
    }
    if (mode != lastModeInPage_) {
        content_ += mode ? "2 Tr\n" : "0 Tr\n";
        lastModeInPage_ = mode;
    }
    content_ += run_.view();
    if (!lines_.empty()) {
        content_ += "ET\n"sv;
        inText_ = false;
        content_ += lines_;
        content_ += "f\n";
        lines_.clear();
    }
    if (f.ink[0] <= f.ink[2] && !turned) {
        const double k = runSize_ / f.face->unitsPerEm();
        growInk(runLeft_ + f.ink[0] * k, runY_ + f.ink[1] * k, runLastX_ + f.ink[2] * k,
                runLastY_ + f.ink[3] * k);
    }
    // Runs of one line in one size share their ink's rows: kept as one rectangle, the
    // list stays as long as the page has lines, however many runs a line breaks into.
    // Likewise the pieces of a vertical column (a 縦中横 pair parts it): one rectangle
    // grown downwards, which a later cell of the column (always below) meets only where it
    // would have met the glyph above it.
    if (runInk_[0] <= runInk_[2]) {
        if (!inkInPage_.empty() && inkInPage_.back()[1] == runInk_[1] &&
            inkInPage_.back()[3] == runInk_[3]) {
            inkInPage_.back()[0] = std::min(inkInPage_.back()[0], runInk_[0]);
            inkInPage_.back()[2] = std::max(inkInPage_.back()[2], runInk_[2]);
        } else if (vertical_ && !inkInPage_.empty() && inkInPage_.back()[0] == runInk_[0] &&
                   inkInPage_.back()[2] == runInk_[2] && runInk_[1] >= inkInPage_.back()[1]) {
            inkInPage_.back()[3] = std::max(inkInPage_.back()[3], runInk_[3]);
        } else {
            inkInPage_.push_back(runInk_);
        }
        // The rectangle is listed in every strip it reaches now (a grown one is already in
        // the strips it reached before, last).
        const std::uint32_t i = std::uint32_t(inkInPage_.size() - 1);
        const auto [first, last] =
            inkStripsOf(inkInPage_[i][inkStripAxis_], inkInPage_[i][inkStripAxis_ + 2]);
        for (std::size_t s = first; s <= last; ++s)
            if (inkStrips_[s].empty() || inkStrips_[s].back() != i)
                inkStrips_[s].push_back(i);
    }
}

std::pair<std::size_t, std::size_t> PdfWriter::inkStripsOf(double x0, double x1) const {
    // Clamped to the page's strips: whatever overlaps shares a strip even off the sheet.
    const auto strip = [&](double x) {
        const double s = floorExact(x / kInkStripPx);
        return s <= 0 ? std::size_t(0) : std::min(std::size_t(s), inkStrips_.size() - 1);
    };
    return {strip(x0), strip(x1)};
}

void PdfWriter::endText() {
    closeRun();
    if (inText_)
        content_ += "ET\n"sv;
    inText_ = false;
}

void PdfWriter::drawCharNotKept(double x, double y, char32_t cp, double cellAdvance) {
    if (!inPage_)
        throw std::runtime_error("drawing outside a page");
    const Glyph g = glyphOf(cp);
    if (g.turned) {
        drawTurned(x, y, cp, g);
        return;
    }
    if (!continueRun(x, y, cp, g))
        startOrContinueRun(x, y, cp, g, cellAdvance);
    // The glyph's width in the run's font, where decided, is what the next glyph moves the
    // pen by.
    const double w = sized_[std::size_t(runSized_)].width[runLastGlyph_];
    runLastAdvance_ = w >= 0 ? w * runSize_ / 1000 : -1;
    runLastCp_ = cp;
    updateKeptKey();
    if (keptKey_ != kNoKey && !g.placeholder && (w >= 0 || runVertical_) && g.gid <= 0xFFFF) {
        KeptGlyph& k = keptGlyphs_[cp % kKeptGlyphs];
        k.cp = cp;
        k.key = keptKey_;
        k.gid = std::uint16_t(g.gid);
        k.length =
            std::uint8_t(RunText::putCode(k.code.data(), unsigned(runLastCode_)) - k.code.data());
        k.advance = runLastAdvance_;
        k.width = fonts_[std::size_t(g.font)].width[g.gid] * cur_.size / 1000.0;
    }
}

void PdfWriter::updateContext() {
    auto key = std::make_tuple(cur_.font, cur_.size, vertical_);
    auto it = contexts_.find(key);
    if (it == contexts_.end())
        it = contexts_
                 .emplace(std::move(key),
                          contexts_.size() < 0xFFFF ? std::uint32_t(contexts_.size()) : kNoKey)
                 .first;
    context_ = it->second;
    updateKeptKey();
}

void PdfWriter::updateKeptKey() {
    // What continueRun asks of the run and the font selected, but the glyph's own.
    const bool joins = keepGlyphs_ && inRun_ && runOpen_ && context_ != kNoKey && runSized_ >= 0 &&
                       runSized_ < 0xFFFF && !runDecorated_ && !cur_.underline && !cur_.strikeout &&
                       runPrimary_ == cur_.font && runSize_ == cur_.size && runRgb_ == cur_.rgb &&
                       !(runVertical_ && runSlanted_);
    keptKey_ = joins ? context_ << 16 | std::uint32_t(runSized_) : kNoKey;
}

void PdfWriter::setVertical(bool vertical,
                            std::function<void(const std::string& face)> onNoVerticalForms) {
    if (vertical != vertical_)
        recentGlyphs_.fill({});
    vertical_ = vertical;
    onNoVerticalForms_ = std::move(onNoVerticalForms);
    updateContext();
}

// A glyph that starts a run, or carries one on with something continueRun does not
// decide (its code or its width in the font not yet, a line under it).
void PdfWriter::startOrContinueRun(double x, double y, char32_t cp, const Glyph& g,
                                   double cellAdvance) {
    Font& f = fonts_[std::size_t(g.font)];
    const FontFace& primary = *fonts_[std::size_t(cur_.font)].face;
    const double k = cur_.size / primary.unitsPerEm();
    // Every face of the line sits on the selected font's baseline.
    const double ascent = primary.ascender() * k;
    const double baseline = y + ascent;
    const double height = (primary.ascender() - primary.descender()) * k;
    const int width = f.width[g.gid];
    const double right = x + width * cur_.size / 1000.0;
    if (!f.used[g.gid])
        useGlyph(f, g.gid);
    if (g.placeholder) {
        if (std::find(missing_.distinct.begin(), missing_.distinct.end(), cp) ==
            missing_.distinct.end())
            missing_.distinct.push_back(cp);
        ++missing_.count;
    }
    // Each code maps to one character; past the last code a glyph's first one draws it,
    // and the run carries the character as its actual text.
    int code = f.code[g.gid];
    if (code < 0 || f.codeText[std::size_t(code)] != cp)
        code = codeFor(f, g.gid, cp);
    const bool ownText = code < 0;
    if (ownText)
        code = f.code[g.gid];
    const bool decorated = cur_.underline || cur_.strikeout;
    Sized& z = sized_[std::size_t(sizedFor(g.font, cur_.size, vertical_ && !across(f, g)))];
    if (z.width[g.gid] < 0 && cellAdvance > 0 && !z.vertical) {
        {
            // Only a cell about as wide as the glyph: in a wider one the gap shows in the
            // text layer, where it parts the characters into words of their own, as it
            // always did.
            const double natural = f.width[g.gid] * cur_.size / 1000;
            if (cellAdvance >= natural && cellAdvance <= natural + kMostWidening * cur_.size) {
                // Readers take widths as whole thousandths (MuPDF rounds any other), so what
                // a whole number cannot say of a full-width cell goes into the character
                // spacing.
                z.width[g.gid] = roundHalfAway(cellAdvance * 1000 / cur_.size);
                if (!z.spacingSet && cellAdvance >= 0.75 * cur_.size) {
                    // Rounded up, and a millionth more, so the pen runs on at or past the
                    // cells.
                    z.spacing =
                        std::ceil((cellAdvance - z.width[g.gid] * cur_.size / 1000) * 1e6) / 1e6 +
                        1e-6;
                    z.spacingSet = true;
                }
            }
        }
    }
    // Where the glyph's run puts the reader's pen for it, along the run: across the page
    // its left edge; down a column the vertical origin, a whole number of thousandths above
    // the baseline, so a hair below the cell's top.
    const bool vertical = z.vertical;
    const double originAbove = z.originAbove * cur_.size / 1000;
    const double along = vertical ? baseline - originAbove : x;
    const double cellEnd = vertical ? y + height : right;

    // A cell that overlaps the one before it starts a run of its own, so that its white
    // cell covers the glyph before, as it does on the printer. Down a column, a run keeps
    // to one column, and a slanted face's glyphs each take a run (its slant would carry
    // the pen sideways).
    const bool continues = inRun_ && runOpen_ && !ownText && runFont_ == g.font &&
                           runSize_ == cur_.size && runRgb_ == cur_.rgb &&
                           runCellHeight_ == height && runDecorated_ == decorated &&
                           runVertical_ == vertical &&
                           (vertical ? runLeft_ == x && runPrimary_ == cur_.font && !runSlanted_
                                     : runY_ == baseline) &&
                           (vertical ? y : x) >= runPenX_ - kCellOverlap;
    if (continues) {
        movePen(along, baseline);
        runRight_ = std::max(runRight_, right);
        if (vertical)
            runHeight_ = y + height - runTop_;
    } else {
        closeRun();
        run_.clear();
        inRun_ = runOpen_ = true;
        runFont_ = g.font;
        runSized_ = int(&z - sized_.data());
        runSlack_ = vertical ? scaleY_ : scaleX_;
        runGlyphPen_ = along;
        runSpacing_ = z.spacing;
        runSize_ = cur_.size;
        runY_ = baseline;
        runRgb_ = cur_.rgb;
        runLeft_ = x;
        runRight_ = right;
        runTop_ = y;
        runHeight_ = height;
        runCellHeight_ = height;
        runAscent_ = ascent;
        runOriginAbove_ = originAbove;
        runDecorated_ = decorated;
        runVertical_ = vertical;
        runPrimary_ = cur_.font;
        runInk_ = {1, 1, 0, 0};
        if (ownText) {
            run_ += actualTextSpan(cp);
        }
        // The text matrix: y flipped to the page's downward axis, and the face's own
        // transformation (a slant for a synthetic italic). Down a column the matrix
        // places the vertical origin, the glyph's own origin that far below it (along the
        // face's slanted axis), on the baseline at the cell's left edge.
        const FaceFile& ff = f.file;
        runSlanted_ = !(ff.xx == 1 && ff.xy == 0 && ff.yx == 0 && ff.yy == 1);
        // The run's start goes on in one piece, its numbers' texts kept.
        char start[64];
        char* end = start;
        const auto put = [&end](std::string_view t) {
            std::memcpy(end, t.data(), t.size());
            end += t.size();
        };
        double ox = x, oy = baseline;
        if (!runSlanted_) {
            put("1 0 0 -1 "sv);
            if (vertical)
                oy = along;
        } else {
            for (const double v : {ff.xx, -ff.yx, ff.xy, -ff.yy}) {
                std::string number;
                appendNumber(number, v, 4);
                run_ += number;
                run_ += ' ';
            }
            if (vertical) {
                const double above = z.originAbove * cur_.size / 1000;
                ox = x + ff.xy * above;
                oy = baseline - ff.yy * above;
            }
        }
        put(keptText(keptPositions_, ox, false));
        put(" "sv);
        put(keptText(keptPositions_, oy, false));
        put(" Tm[("sv);
        run_.append(start, std::size_t(end - start));
    }
    run_.appendCode(unsigned(code));
    runPenX_ = cellEnd;
    runLastX_ = x;
    runLastY_ = baseline;
    runLastGlyph_ = g.gid;
    runLastCode_ = code;
    if (decorated) {
        // The face's own lines, per cell, as the printer draws them per character.
        auto line = [&](FontFace::Line l) {
            const double t = std::max(l.thickness * k, 1.0);
            const double top = baseline - l.position * k - t / 2;
            appendRect(lines_, x, top, right - x, t);
            lines_ += '\n';
            growInk(x, top, right, top + t);
        };
        if (cur_.underline)
            line(primary.underline());
        if (cur_.strikeout)
            line(primary.strikeout());
    }
    if (ownText) {
        // Nothing joins a run that carries one character's own text.
        run_ += ")]TJ\nEMC\n"sv;
        runOpen_ = false;
    }
}

// 縦書き in a face with no vertical forms: a bracket or long mark is its horizontal glyph
// turned a quarter clockwise, the box it stands in across a line (its advance by the
// face's ascender and descender) centred on the square of a full-width character in the
// column, as the face's vertical forms would stand. A run of its own that nothing joins,
// in the face's horizontal font: along the turned glyph the pen runs down the page.
void PdfWriter::drawTurned(double x, double y, char32_t cp, const Glyph& g) {
    closeRun();
    Font& f = fonts_[std::size_t(g.font)];
    const FontFace& primary = *fonts_[std::size_t(cur_.font)].face;
    const double k = cur_.size / primary.unitsPerEm();
    const double baseline = y + primary.ascender() * k;
    const double height = (primary.ascender() - primary.descender()) * k;
    if (!f.used[g.gid])
        useGlyph(f, g.gid);
    int code = f.code[g.gid];
    if (code < 0 || f.codeText[std::size_t(code)] != cp)
        code = codeFor(f, g.gid, cp);
    const bool ownText = code < 0;
    if (ownText)
        code = f.code[g.gid];

    // The glyph's axes on the page: its x down, its y (up) to the right, after the face's
    // own transformation; the middle of its box lands on the middle of the square.
    const FontFace& t = *f.face;
    const double gk = cur_.size / t.unitsPerEm();
    const double advance = f.width[g.gid] * cur_.size / 1000;
    const double ox = x + cur_.size / 2 - (t.ascender() + t.descender()) * gk / 2;
    const double oy = y + height / 2 - advance / 2;
    const FaceFile& ff = f.file;
    run_.clear();
    std::string start;
    if (ownText)
        start += actualTextSpan(cp);
    for (const double v : {ff.yx, ff.xx, ff.yy, ff.xy}) {
        appendNumber(start, v, 4);
        start += ' ';
    }
    appendNumber(start, ox, 3);
    start += ' ';
    appendNumber(start, oy, 3);
    start += " Tm[(";
    run_ += start;
    run_.appendCode(unsigned(code));
    run_ += ")]TJ\n"sv;
    if (ownText)
        run_ += "EMC\n"sv;

    inRun_ = true;
    runOpen_ = false; // nothing joins it
    runTurned_ = true;
    runFont_ = g.font;
    runSized_ = sizedFor(g.font, cur_.size, false);
    runSpacing_ = lastSpacingInPage_; // one glyph: the spacing after it moves nothing
    runSize_ = cur_.size;
    runRgb_ = cur_.rgb;
    runPrimary_ = cur_.font;
    runVertical_ = false;
    runDecorated_ = cur_.underline || cur_.strikeout;
    runLeft_ = x;
    runRight_ = x + cur_.size;
    runTop_ = y;
    runHeight_ = runCellHeight_ = height;
    runY_ = runLastY_ = baseline;
    runInk_ = {1, 1, 0, 0};
    if (f.ink[0] <= f.ink[2]) // the font's ink box, turned with it
        growInk(ox - f.ink[3] * gk, oy + f.ink[0] * gk, ox - f.ink[1] * gk, oy + f.ink[2] * gk);
    // The face's lines, across the square as on the upright characters about it.
    const auto line = [&](FontFace::Line l) {
        const double th = std::max(l.thickness * k, 1.0);
        const double top = baseline - l.position * k - th / 2;
        appendRect(lines_, x, top, cur_.size, th);
        lines_ += '\n';
        growInk(x, top, x + cur_.size, top + th);
    };
    if (cur_.underline)
        line(primary.underline());
    if (cur_.strikeout)
        line(primary.strikeout());
}

// What drawChar does for a glyph that carries on the run in its font, size, colour and
// line, its code and its width in the font already decided: most glyphs of a page.
// Computed as drawChar computes it, so the page is the same either way.
bool PdfWriter::continueRun(double x, double y, char32_t cp, const Glyph& g) {
    if (!(inRun_ && runOpen_ && g.font == runFont_ && !g.placeholder && cur_.size == runSize_ &&
          cur_.rgb == runRgb_ && cur_.font == runPrimary_ && !cur_.underline && !cur_.strikeout &&
          !runDecorated_))
        return false;
    Font& f = fonts_[std::size_t(g.font)];
    if (runVertical_ != (vertical_ && !across(f, g)))
        return false;
    const int code = f.code[g.gid];
    Sized& z = sized_[std::size_t(runSized_)];
    // (Down a column a glyph's advance is decided by the next cell: see decideStep.)
    if (!f.used[g.gid] || code < 0 || f.codeText[std::size_t(code)] != cp ||
        (!runVertical_ && z.width[g.gid] < 0))
        return false;
    const double right = x + f.width[g.gid] * cur_.size / 1000.0;
    double cellEnd;
    if (runVertical_) {
        if (x != runLeft_ || runSlanted_)
            return false;
        // The run's font, size and face as its first glyph's: their figures as it took them.
        const double baseline = y + runAscent_;
        cellEnd = y + runCellHeight_;
        if (y < runPenX_ - kCellOverlap)
            return false;
        movePen(baseline - runOriginAbove_, baseline);
        runLastY_ = baseline;
        runHeight_ = cellEnd - runTop_;
    } else {
        if (y != runTop_ || x < runPenX_ - kCellOverlap)
            return false;
        cellEnd = right;
        movePen(x, 0);
    }
    runRight_ = std::max(runRight_, right);
    run_.appendCode(unsigned(code));
    runPenX_ = cellEnd;
    runLastX_ = x;
    runLastGlyph_ = g.gid;
    runLastCode_ = code;
    return true;
}

double PdfWriter::lastAdvance(double baseline) {
    Sized& z = sized_[std::size_t(runSized_)];
    if (runVertical_ && z.width[runLastGlyph_] < 0)
        decideStep(z, baseline);
    const double advance = widthIn(z, runLastGlyph_) * runSize_ / 1000;
    // Down a column a kept glyph's advance is decided by the cell after it.
    KeptGlyph& k = keptGlyphs_[runLastCp_ % kKeptGlyphs];
    if (k.cp == runLastCp_ && k.gid == runLastGlyph_ &&
        (k.key & 0xFFFF) == std::uint32_t(runSized_))
        k.advance = advance;
    return advance;
}

// The gap between where a reader's pen is after the last glyph and where the next one goes
// (along the run, pixels), in thousandths of the font size, against the direction of the
// text (so written with the opposite sign down a column, where a positive number moves the
// pen on). The pen is followed as the reader moves it, widths and spacing as written, and
// put right only once it strays past the slack (a thousandth of a point). It is never left
// short of the cell: where a renderer snaps glyphs to a fraction of a pixel, a glyph a hair
// past its cell takes the fraction the exact one takes (as it did in earlier files), one a
// hair short may take the one before.
//
// By whole pixels where that is near enough and keeps the pen at or past the cell, so that
// the same few numbers come again and pack well.
double PdfWriter::adjustPen(double pen, double along) {
    const double off = pen - along;
    const double whole = roundHalfAway(off);
    if (std::fabs(off - whole) * runSlack_ < kPenSlack) {
        const WholeShift& w = wholeShift(whole);
        if (pen - w.shift >= along - kExact) {
            run_.append(w.text.data(), w.length);
            return pen - w.shift;
        }
    }
    const double adjust = thousandths(off);
    appendAdjustment(runVertical_ ? -adjust : adjust);
    return pen - adjust * cur_.size / 1000;
}

PdfWriter::WholeShift& PdfWriter::wholeShiftNotKept(double pixels) {
    WholeShift& w = wholeShiftFor(pixels);
    const double adjust = thousandths(pixels);
    const std::string_view text = keptText(keptAdjustments_, runVertical_ ? -adjust : adjust, true);
    w.pixels = pixels;
    w.size = cur_.size;
    w.vertical = runVertical_;
    w.shift = adjust * cur_.size / 1000;
    w.length = std::uint8_t(text.size());
    std::memcpy(w.text.data(), text.data(), text.size());
    return w;
}

// Down a column the glyph before this one takes as its advance the step from its cell to
// this one, where nothing decided it yet: the column is one line of text, its cells' gaps
// no word breaks. Where the grid's pitch is no whole number of pixels its cells are a pixel
// apart now and then, and a step no whole thousandth of the size can say costs a
// positioning number at every cell: the first step one can say becomes the advance of
// every glyph decided after it, so that only the cells a pixel off are positioned. Taken
// from the cells drawn, so every caller's columns come out alike.
void PdfWriter::decideStep(Sized& z, double baseline) {
    double& w = z.width[runLastGlyph_];
    if (w >= 0)
        return;
    if (z.step >= 0) {
        w = z.step;
        return;
    }
    const double step = baseline - runLastY_;
    w = roundHalfAway(step * 1000 / cur_.size);
    // A step across a blank square is no pitch to keep.
    if (std::fabs(w * cur_.size / 1000 - step) * scaleY_ < kPenSlack && w < 2 * z.naturalAdvance)
        z.step = w;
}

std::string_view PdfWriter::adjustmentText(double thousandths) {
    return keptText(keptAdjustments_, thousandths, true);
}

// A page writes a few numbers over and over (the pen's adjustments, the rows and columns its
// runs start at): each one's text is kept, the adjustments' with the glyph strings' ends.
template <std::size_t N>
std::string_view PdfWriter::keptText(std::array<KeptNumber, N>& table, double v, bool adjustment) {
    static_assert(N >= 2 && N <= 65536 && (N & (N - 1)) == 0);
    constexpr int kBits = std::countr_zero(N);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Positions are whole pixels or nearly, their low bits zero: the top bits of a product
    // tell them apart.
    KeptNumber& kept = table[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (kept.length == 0 || kept.bits != bits) {
        // At most 16 digits before the point (the thousandths are a long long), a sign, the
        // point and 3 decimals, and the strings' ends: it always fits.
        std::string text;
        if (adjustment)
            text += ')';
        appendNumber(text, v, 3);
        if (adjustment)
            text += '(';
        kept.bits = bits;
        kept.length = std::uint8_t(std::min(text.size(), kept.text.size()));
        std::memcpy(kept.text.data(), text.data(), kept.length);
    }
    return {kept.text.data(), kept.length};
}

void PdfWriter::strokeRects(std::span<const Rect> rects, std::uint32_t rgb, double lineWidthPx) {
    if (!inPage_)
        throw std::runtime_error("drawing outside a page");
    // Paths cannot be drawn inside a text object; the q/Q below keeps the text state.
    endText();
    content_ += "q\n";
    appendColour(content_, rgb, "RG");
    appendNumber(content_, lineWidthPx, 3);
    content_ += " w\n";
    // Rectangles sharing a top make a row, written relative to a translation to its top:
    // a row like the one before is the same text again, which costs a copy here and next
    // to nothing in the compressor.
    std::vector<Rect> rowRects;
    std::string row;
    std::int32_t top = 0;
    for (std::size_t i = 0; i < rects.size();) {
        std::size_t end = i + 1;
        while (end < rects.size() && rects[end].y == rects[i].y)
            ++end;
        const bool same =
            !row.empty() && end - i == rowRects.size() &&
            std::equal(rects.begin() + std::ptrdiff_t(i), rects.begin() + std::ptrdiff_t(end),
                       rowRects.begin(), [](const Rect& a, const Rect& b) {
                           return a.x == b.x && a.w == b.w && a.h == b.h;
                       });
        if (!same) {
            rowRects.assign(rects.begin() + std::ptrdiff_t(i), rects.begin() + std::ptrdiff_t(end));
            row.clear();
            for (const Rect& r : rowRects) {
                appendInt(row, r.x);
                row += " 0 ";
                appendInt(row, r.w);
                row += ' ';
                appendInt(row, r.h);
                row += " re\n";
            }
            row += "S\n"; // a path cannot span a change of the transformation
        }
        content_ += "1 0 0 1 0 ";
        appendInt(content_, rects[i].y - top);
        content_ += " cm\n";
        top = rects[i].y;
        content_ += row;
        i = end;
    }
    content_ += "Q\n";
}

void PdfWriter::endPage() {
    if (!inPage_)
        return;
    endText();
    inPage_ = false;
    if (!packer_)
        packer_ = std::make_unique<StreamPacker>(
            kPagesInFlight, StreamPacker::usableCores() > 1 ? 1 : 0, kPagesWhileFontIsMade);
    // The page's stream is packed while the next one is laid out; pages go into the file
    // in their order as their streams come back.
    while (packer_->full())
        writeOldestPage();
    pendingPages_.push_back(
        {pages_.back(), newObject(), pageWidthPx_ * scaleX_, pageHeightPx_ * scaleY_});
    packer_->submit(content_);
    while (!packer_->empty() && packer_->ready())
        writeOldestPage();
    if (ahead_)
        makeFontFilesAhead();
}

PdfWriter::FontFileRequest PdfWriter::fontFileRequest(const Font& f) const {
    FontFileRequest r;
    if (f.face->cff()) {
        std::vector<std::uint16_t> codes = f.given;
        std::sort(codes.begin(), codes.end());
        r.cids.reserve(codes.size());
        for (const std::uint16_t c : codes)
            if (c > 0) // CID 0 is always .notdef, as code 0 is
                r.cids.push_back({c, std::uint32_t(f.codeGlyph[c])});
    } else {
        r.glyphs = f.usedList;
        std::sort(r.glyphs.begin(), r.glyphs.end());
    }
    return r;
}

// TrueType: a subset renumbered, and a CIDToGIDMap (written with the font) from the codes
// to its glyphs. CFF: a font program whose CIDs are the codes, a glyph under two codes held
// twice.
PdfWriter::FontFile PdfWriter::makeFontFile(const FontFace& face, const FontFileRequest& request) {
    FontFace::Subset sub;
    if (face.cff())
        sub.bytes = face.cidFont(request.cids);
    else
        sub = face.subset(request.glyphs);
    FontFile file;
    file.length = sub.bytes.size();
    file.address = std::move(sub.address);
    file.packed.resize(Deflater().pack(sub.bytes, file.packed).size());
    return file;
}

void PdfWriter::startFontFile(int font, Making how) {
    fontFiles_.resize(fonts_.size());
    FontFileMaking& m = fontFiles_[std::size_t(font)];
    FontFileRequest request = fontFileRequest(fonts_[std::size_t(font)]);
    if (m.file.valid() && m.request == request)
        return;
    if (m.file.valid())
        staleFontFiles_.push_back(std::move(m.file));
    m.request = std::move(request);
    // Shared with the thread that makes it, which outlives nothing of the writer's.
    auto make = [face = fonts_[std::size_t(font)].face, request = m.request,
                 fail = how == Making::Ahead && failAhead_] {
        if (fail)
            throw std::bad_alloc();
        return makeFontFile(*face, request);
    };
    if (how == Making::Ahead) {
        // On the page packer's worker, in the time the pages leave it (the layout packs a
        // page itself rather than wait for it): on a thread of its own, it took turns with
        // the layout and the packer for the cores and held up the pages it saves time for.
        auto task = std::make_shared<std::packaged_task<FontFile()>>(std::move(make));
        m.file = task->get_future();
        if (!packer_ || !packer_->runAside([task] { (*task)(); }))
            (*task)(); // no worker (forced ahead on a single core): made here
        return;
    }
    try {
        m.file = std::async(how == Making::WhenAsked ? std::launch::deferred : std::launch::async,
                            std::move(make));
    } catch (const std::system_error&) {
        m.file = std::async(std::launch::deferred, std::move(make)); // no thread to be had
    }
}

// A document's glyphs are mostly all drawn long before its end, and making the fonts' files
// (subset and packed) is the longest step of the end. Once pages go by without a new glyph
// they are made on the page packer's worker, which packing leaves idle most of the time,
// and the end takes each as it is when no glyph came after; a few rounds at most, further
// apart as the glyphs keep coming.
void PdfWriter::makeFontFilesAhead() {
    std::size_t glyphs = 0;
    for (const Font& f : fonts_)
        glyphs += f.usedList.size() + f.given.size();
    const std::size_t page = pages_.size();
    if (glyphs != glyphsSoFar_) {
        glyphsSoFar_ = glyphs;
        pageOfLastGlyph_ = page;
        return;
    }
    if (glyphs == glyphsAhead_ || aheadRounds_ >= kAheadRounds ||
        page - pageOfLastGlyph_ < std::max(kQuietPages, pageOfLastGlyph_ / 4))
        return;
    // One round at a time: a font still being made is waited for, not made twice at once.
    for (const FontFileMaking& m : fontFiles_)
        if (m.file.valid() && m.file.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
    ++aheadRounds_;
    glyphsAhead_ = glyphs;
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (!fonts_[i].usedList.empty())
            startFontFile(int(i), Making::Ahead);
}

void PdfWriter::writeFont(int font) {
    Font& f = fonts_[std::size_t(font)];
    const FontFace& t = *f.face;
    const double k = 1000.0 / t.unitsPerEm();
    const int descriptor = newObject(), file = newObject(), toUnicode = newObject(),
              glyphMap = t.cff() ? 0 : newObject();
    std::sort(f.usedList.begin(), f.usedList.end());
    // A subset's name carries a tag of six capitals that tells it from the whole font and
    // from other subsets of it: taken from the glyphs it holds (and in a CFF program the
    // CIDs they are under), so that documents merged later never hold two different
    // subsets under one name.
    std::sort(f.given.begin(), f.given.end());
    std::uint64_t h = fnv1a(kFnvBasis, t.postScriptName());
    auto mix = [&](std::uint32_t v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        h = fnv1a(h, std::string_view(b, 4));
    };
    for (std::uint32_t g : f.usedList)
        mix(g);
    if (t.cff())
        for (const std::uint16_t c : f.given)
            mix(std::uint32_t(c) << 16 ^ std::uint32_t(f.codeGlyph[c]));
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag.push_back(char('A' + h % 26));
    const std::string name = tag + "+" + t.postScriptName();

    // One font in the file for each size it is drawn at, each with its cells' widths, all
    // of them one subset, one descriptor, one text map and one CIDToGIDMap. The codes are
    // the CIDs.
    std::string s;
    for (Sized& z : sized_) {
        if (z.font != font)
            continue;
        const int cid = newObject();
        s = "<</Type/Font/Subtype/Type0/BaseFont/" + name +
            (z.vertical ? "/Encoding/Identity-V/DescendantFonts["
                        : "/Encoding/Identity-H/DescendantFonts[");
        appendInt(s, cid);
        s += " 0 R]/ToUnicode ";
        appendInt(s, toUnicode);
        s += " 0 R>>\nendobj\n";
        beginObject(z.object);
        write(s);

        s = std::string("<</Type/Font/Subtype/") + (t.cff() ? "CIDFontType0" : "CIDFontType2") +
            "/BaseFont/" + name +
            "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
        appendInt(s, descriptor);
        s += " 0 R";
        if (!t.cff()) {
            s += "/CIDToGIDMap ";
            appendInt(s, glyphMap);
            s += " 0 R";
        }
        // Widths by code (f.given is sorted and has no repeats), each its glyph's in this
        // size's cells: across, or down a column with the vertical origin of each glyph.
        s += z.vertical ? "/DW 1000/W2[" : "/DW 1000/W[";
        std::string origin;
        if (z.vertical) {
            origin = " 0 ";
            appendInt(origin, std::lround(z.originAbove));
            origin += ' ';
        }
        for (std::size_t i = 0; i < f.given.size();) {
            std::uint32_t c = f.given[i];
            appendInt(s, c);
            s += '[';
            for (; i < f.given.size() && f.given[i] == c; ++i, ++c) {
                const long w = std::lround(widthIn(z, std::uint32_t(f.codeGlyph[c])));
                appendInt(s, z.vertical ? -w : w);
                s += z.vertical ? origin : " ";
            }
            s += ']';
        }
        s += "]>>\nendobj\n";
        beginObject(cid);
        write(s);
    }

    const auto box = f.box[0] <= f.box[2]
                         ? f.box
                         : std::array<int, 4>{0, t.descender(), t.unitsPerEm(), t.ascender()};
    s = "<</Type/FontDescriptor/FontName/" + name + "/Flags 4/FontBBox[";
    for (int i = 0; i < 4; ++i) {
        appendInt(s, std::lround(box[std::size_t(i)] * k));
        s += ' ';
    }
    s += "]/ItalicAngle 0/Ascent ";
    appendInt(s, std::lround(t.ascender() * k));
    s += "/Descent ";
    appendInt(s, std::lround(t.descender() * k));
    s += "/CapHeight ";
    appendInt(s, std::lround(t.ascender() * k));
    s += t.cff() ? "/StemV 80/FontFile3 " : "/StemV 80/FontFile2 ";
    appendInt(s, file);
    s += " 0 R>>\nendobj\n";
    beginObject(descriptor);
    write(s);

    // Made ahead, or on another core while the objects above were written.
    const FontFile made = fontFiles_[std::size_t(font)].file.get();
    std::string dict;
    if (t.cff()) {
        dict = "/Subtype/CIDFontType0C";
    } else {
        dict = "/Length1 ";
        appendInt(dict, static_cast<long long>(made.length));
    }
    writePacked(file, dict, made.packed);
    auto address = [&](std::uint32_t g) { return g < made.address.size() ? made.address[g] : 0; };

    if (!t.cff()) {
        // Two bytes a code up to the highest given; a code never given maps to glyph 0.
        std::string map(f.given.empty() ? 0 : 2 * (std::size_t(f.given.back()) + 1), '\0');
        for (const std::uint16_t c : f.given) {
            const std::uint32_t a = address(std::uint32_t(f.codeGlyph[c]));
            map[2 * std::size_t(c)] = char(a >> 8);
            map[2 * std::size_t(c) + 1] = char(a & 0xFF);
        }
        writeStream(glyphMap, "", map);
    }

    std::string cmap = "/CIDInit/ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                       "/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n"
                       "1 begincodespacerange <0000><FFFF> endcodespacerange\n";
    for (std::size_t i = 0; i < f.given.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, f.given.size() - i);
        appendInt(cmap, static_cast<long long>(n));
        cmap += " beginbfchar\n";
        for (std::size_t j = i; j < i + n; ++j) {
            cmap += '<';
            appendHex4(cmap, f.given[j]);
            cmap += "><";
            appendUtf16Hex(cmap, f.codeText[f.given[j]]);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap CMapName currentdict/CMap defineresource pop end end\n";
    writeStream(toUnicode, "", cmap);
}

void PdfWriter::finish() {
    if (inPage_)
        endPage();
    while (!pendingPages_.empty())
        writeOldestPage();
    // The pages are most of the file: the disk takes them while the fonts are made.
    flush();
    out_->flushAhead();
    // Only fonts that draw something go in.
    std::string s = "<</Font<<";
    for (std::size_t i = 0; i < sized_.size(); ++i) {
        sized_[i].object = newObject();
        s += "/F";
        appendInt(s, static_cast<long long>(i));
        s += ' ';
        appendInt(s, sized_[i].object);
        s += " 0 R";
    }
    s += ">>>>\nendobj\n";
    beginObject(3);
    write(s);
    // Each font's file: the one made ahead where no glyph came after it, else made now, on
    // other cores while this one writes the fonts' other objects (or makes the next font).
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (!fonts_[i].usedList.empty())
            startFontFile(int(i), ahead_ ? Making::Now : Making::WhenAsked);
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (!fonts_[i].usedList.empty())
            writeFont(int(i));

    s = "<</Type/Pages/Count ";
    appendInt(s, static_cast<long long>(pages_.size()));
    s += "/Kids[";
    for (int p : pages_) {
        appendInt(s, p);
        s += " 0 R ";
    }
    s += "]>>\nendobj\n";
    beginObject(2);
    write(s);
    beginObject(1);
    write("<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
    const int info = newObject();
    s = "<<";
    if (!title_.empty()) {
        s += "/Title";
        appendTextString(s, title_);
    }
    s += "/Producer(Korin)>>\nendobj\n";
    beginObject(info);
    write(s);

    const std::uint64_t xref = written_;
    s = "xref\n0 ";
    appendInt(s, static_cast<long long>(offsets_.size() + 1));
    s += "\n0000000000 65535 f \n";
    for (std::uint64_t off : offsets_) {
        char line[24];
        std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(off));
        s += line;
    }
    // The file's identifier: its name, its size and the moment it was made.
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    std::uint64_t id = fnv1a(kFnvBasis, path_);
    id = fnv1a(id,
               std::to_string(now) + "/" + std::to_string(::getpid()) + "/" + std::to_string(xref));
    const std::uint64_t id2 = fnv1a(id ^ 0x9E3779B97F4A7C15ull, title_);
    s += "trailer\n<</Size ";
    appendInt(s, static_cast<long long>(offsets_.size() + 1));
    s += "/Root 1 0 R/Info ";
    appendInt(s, info);
    s += " 0 R/ID[<";
    appendHex64(s, id);
    appendHex64(s, id2);
    s += "><";
    appendHex64(s, id);
    appendHex64(s, id2);
    s += ">]>>\nstartxref\n";
    appendInt(s, static_cast<long long>(xref));
    s += "\n%%EOF\n";
    write(s);

    flush();
    try {
        out_->commit();
    } catch (...) {
        abort();
        throw;
    }
    out_.reset();
}

} // namespace korin::pdf
