#include "pdf/pdf_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace korin::pdf {

namespace {

// Fixed-point text for PDF numbers: up to `decimals` places, no exponent, no trailing zeros.
void appendNumber(std::string& s, double v, int decimals = 3) {
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
    const long long scale = static_cast<long long>(kScale[decimals]);
    long long n = std::llround(v * double(scale));
    if (n < 0) {
        s.push_back('-');
        n = -n;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n / scale);
    s.append(buf, r.ptr);
    long long frac = n % scale;
    if (frac) {
        s.push_back('.');
        char digits[8];
        for (int i = decimals - 1; i >= 0; --i) {
            digits[i] = char('0' + frac % 10);
            frac /= 10;
        }
        int len = decimals;
        while (len > 0 && digits[len - 1] == '0')
            --len;
        s.append(digits, std::size_t(len));
    }
}

void appendInt(std::string& s, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

void appendHex4(std::string& s, unsigned v) {
    static const char hex[] = "0123456789ABCDEF";
    s.push_back(hex[(v >> 12) & 15]);
    s.push_back(hex[(v >> 8) & 15]);
    s.push_back(hex[(v >> 4) & 15]);
    s.push_back(hex[v & 15]);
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
    for (int shift : {16, 8, 0}) {
        appendNumber(s, double((rgb >> shift) & 0xFF) / 255.0, 3);
        s.push_back(' ');
    }
    s += op;
    s.push_back('\n');
}

} // namespace

PdfWriter::PdfWriter(std::string path, int dpiX, int dpiY)
    : path_(std::move(path)), scaleX_(72.0 / dpiX), scaleY_(72.0 / dpiY) {
    if (dpiX <= 0 || dpiY <= 0)
        throw std::runtime_error("bad resolution");
    tmp_ = path_ + ".XXXXXX";
    const int fd = mkstemp(tmp_.data());
    if (fd < 0) {
        const int e = errno;
        tmp_.clear();
        throw std::runtime_error(path_ + ": " + std::strerror(e));
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        abort();
        throw std::runtime_error(path_ + ": cannot write");
    }
    static char buffer[1 << 20];
    std::setvbuf(file_, buffer, _IOFBF, sizeof buffer);
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    newObject(); // 1: catalog
    newObject(); // 2: page tree
    newObject(); // 3: resources
}

PdfWriter::~PdfWriter() {
    if (file_ || !tmp_.empty())
        abort();
    if (zstream_)
        deflateEnd(zstream_.get());
}

void PdfWriter::fail(const std::string& what) {
    const int e = errno;
    abort();
    throw std::runtime_error(path_ + ": " + what + (e ? std::string(": ") + std::strerror(e) : ""));
}

void PdfWriter::abort() noexcept {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tmp_.empty()) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
    }
}

void PdfWriter::write(std::string_view s) {
    if (!file_)
        throw std::runtime_error(path_ + ": the document was already closed");
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size())
        fail("write failed");
    written_ += s.size();
}

int PdfWriter::newObject() {
    offsets_.push_back(0);
    return int(offsets_.size());
}

void PdfWriter::beginObject(int n) {
    offsets_[std::size_t(n - 1)] = written_;
    std::string s;
    appendInt(s, n);
    s += " 0 obj\n";
    write(s);
}

void PdfWriter::writeStream(int object, const std::string& dict, const std::string& data) {
    // One compressor for the whole document: a fresh one per page costs more than the page.
    if (!zstream_) {
        zstream_ = std::make_unique<z_stream>();
        if (deflateInit(zstream_.get(), Z_BEST_SPEED) != Z_OK)
            throw std::runtime_error("compression failed");
    } else {
        deflateReset(zstream_.get());
    }
    z_stream& z = *zstream_;
    const std::size_t bound = deflateBound(&z, uLong(data.size()));
    if (packed_.size() < bound)
        packed_.resize(bound);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed_.data());
    z.avail_out = uInt(packed_.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("compression failed");
    const std::string_view packed(packed_.data(), z.total_out);
    beginObject(object);
    std::string s = "<<" + dict + "/Filter/FlateDecode/Length ";
    appendInt(s, static_cast<long long>(packed.size()));
    s += ">>\nstream\n";
    write(s);
    write(packed);
    write("\nendstream\nendobj\n");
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
    lastRgbInPage_ = -1;
    lastModeInPage_ = -1;
}

void PdfWriter::setFont(const std::string& family, double sizePx, bool bold, bool italic,
                        std::uint32_t rgb) {
    auto key = std::make_tuple(family, bold, italic);
    auto it = primaryByRequest_.find(key);
    int font;
    if (it != primaryByRequest_.end()) {
        font = it->second;
    } else {
        font = fontFor(findFace(family, bold, italic));
        primaryByRequest_.emplace(std::move(key), font);
    }
    cur_ = Current{family, bold, italic, sizePx, rgb, font};
}

int PdfWriter::fontFor(const FaceFile& face) {
    auto it = fontByFace_.find(face);
    if (it != fontByFace_.end())
        return it->second;
    Font f;
    f.ttf = loadFont(face);
    f.face = face;
    f.used.assign(f.ttf->glyphCount(), false);
    f.unicode.assign(f.ttf->glyphCount(), 0);
    fonts_.push_back(std::move(f));
    const int id = int(fonts_.size()) - 1;
    fontByFace_.emplace(face, id);
    return id;
}

std::pair<int, std::uint16_t> PdfWriter::glyphOf(char32_t cp) {
    if (cur_.font < 0)
        throw std::runtime_error("no font selected");
    const std::uint16_t g = fonts_[std::size_t(cur_.font)].ttf->glyph(cp);
    if (g || cp < 0x20)
        return {cur_.font, g};
    const auto key = std::make_tuple(cur_.font, cp);
    auto it = fallback_.find(key);
    int font = cur_.font;
    if (it != fallback_.end()) {
        font = it->second;
    } else {
        if (auto face = findFaceWith(cur_.family, cur_.bold, cur_.italic, cp)) {
            try {
                font = fontFor(*face);
            } catch (const std::runtime_error&) {
                font = cur_.font;
            }
        }
        fallback_.emplace(key, font);
    }
    return {font, fonts_[std::size_t(font)].ttf->glyph(cp)};
}

double PdfWriter::advance(char32_t cp) {
    const auto [font, gid] = glyphOf(cp);
    const TrueTypeFont& t = *fonts_[std::size_t(font)].ttf;
    return t.advance(gid) * cur_.size / t.unitsPerEm();
}

double PdfWriter::cellHeight() const {
    if (cur_.font < 0)
        return 0;
    const TrueTypeFont& t = *fonts_[std::size_t(cur_.font)].ttf;
    return double(t.ascender() - t.descender()) * cur_.size / t.unitsPerEm();
}

void PdfWriter::closeRun() {
    if (inRun_) {
        content_ += ">]TJ\n";
        inRun_ = false;
    }
}

void PdfWriter::drawChar(double x, double y, char32_t cp) {
    if (!inPage_)
        throw std::runtime_error("drawing outside a page");
    const auto [font, gid] = glyphOf(cp);
    Font& f = fonts_[std::size_t(font)];
    const TrueTypeFont& primary = *fonts_[std::size_t(cur_.font)].ttf;
    // Every face of the line sits on the selected font's baseline.
    const double baseline = y + primary.ascender() * cur_.size / primary.unitsPerEm();
    const int width = int(std::lround(f.ttf->advance(gid) * 1000.0 / f.ttf->unitsPerEm()));
    f.used[gid] = true;
    if (!f.unicode[gid])
        f.unicode[gid] = cp;

    const bool continues = inRun_ && runFont_ == font && runSize_ == cur_.size &&
                           runY_ == baseline && runRgb_ == cur_.rgb;
    if (continues) {
        // The gap between where the glyph run's pen is and where this character goes,
        // in thousandths of the font size, against the text direction.
        const double adjust = (runPenX_ - x) * 1000.0 / cur_.size;
        if (std::fabs(adjust) >= 0.0005) {
            content_ += '>';
            appendNumber(content_, adjust, 3);
            content_ += '<';
        }
    } else {
        closeRun();
        if (lastFontInPage_ < 0)
            content_ += "BT\n";
        if (font != lastFontInPage_ || cur_.size != lastSizeInPage_) {
            content_ += "/F";
            appendInt(content_, font);
            content_ += ' ';
            appendNumber(content_, cur_.size, 3);
            content_ += " Tf\n";
            lastFontInPage_ = font;
            lastSizeInPage_ = cur_.size;
        }
        const int mode = f.face.embolden ? 2 : 0;
        if (std::int64_t(cur_.rgb) != lastRgbInPage_ || mode != lastModeInPage_) {
            appendColour(content_, cur_.rgb, "rg");
            if (mode) {
                appendColour(content_, cur_.rgb, "RG");
                appendNumber(content_, cur_.size * 0.03, 3);
                content_ += " w\n";
            }
            content_ += mode ? "2 Tr\n" : "0 Tr\n";
            lastRgbInPage_ = cur_.rgb;
            lastModeInPage_ = mode;
        }
        content_ += f.face.oblique ? "1 0 0.2 -1 " : "1 0 0 -1 ";
        appendNumber(content_, x, 3);
        content_ += ' ';
        appendNumber(content_, baseline, 3);
        content_ += " Tm[<";
        inRun_ = true;
        runFont_ = font;
        runSize_ = cur_.size;
        runY_ = baseline;
        runRgb_ = cur_.rgb;
    }
    appendHex4(content_, gid);
    runPenX_ = x + width * cur_.size / 1000.0;
}

void PdfWriter::strokeRects(std::span<const Rect> rects, std::uint32_t rgb, double lineWidthPx) {
    if (!inPage_)
        throw std::runtime_error("drawing outside a page");
    // Paths cannot be drawn inside a text object: close it; the next character opens one
    // and sets its font and colour again.
    closeRun();
    if (lastFontInPage_ >= 0) {
        content_ += "ET\n";
        lastFontInPage_ = -1;
        lastSizeInPage_ = -1;
        lastRgbInPage_ = -1;
        lastModeInPage_ = -1;
    }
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
    closeRun();
    if (lastFontInPage_ >= 0)
        content_ += "ET\n";
    const int page = pages_.back();
    const int contents = newObject();
    std::string s = "<</Type/Page/Parent 2 0 R/Resources 3 0 R/MediaBox[0 0 ";
    appendNumber(s, pageWidthPx_ * scaleX_, 3);
    s += ' ';
    appendNumber(s, pageHeightPx_ * scaleY_, 3);
    s += "]/Contents ";
    appendInt(s, contents);
    s += " 0 R>>\nendobj\n";
    beginObject(page);
    write(s);
    writeStream(contents, "", content_);
    inPage_ = false;
}

void PdfWriter::writeFont(Font& f) {
    const TrueTypeFont& t = *f.ttf;
    const double k = 1000.0 / t.unitsPerEm();
    const int type0 = f.object, cid = newObject(), descriptor = newObject(), file = newObject(),
              toUnicode = newObject();
    // A subset's name carries a tag of six capitals that tells it from the whole font.
    std::string tag;
    for (int i = 0, v = type0; i < 6; ++i, v /= 26)
        tag.push_back(char('A' + v % 26));
    const std::string name = tag + "+" + t.postScriptName();

    std::string s =
        "<</Type/Font/Subtype/Type0/BaseFont/" + name + "/Encoding/Identity-H/DescendantFonts[";
    appendInt(s, cid);
    s += " 0 R]/ToUnicode ";
    appendInt(s, toUnicode);
    s += " 0 R>>\nendobj\n";
    beginObject(type0);
    write(s);

    s = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + name +
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
    appendInt(s, descriptor);
    s += " 0 R/CIDToGIDMap/Identity/DW 1000/W[";
    for (std::size_t g = 0; g < f.used.size();) {
        if (!f.used[g]) {
            ++g;
            continue;
        }
        appendInt(s, static_cast<long long>(g));
        s += '[';
        for (; g < f.used.size() && f.used[g]; ++g) {
            appendInt(s, std::lround(t.advance(std::uint16_t(g)) * k));
            s += ' ';
        }
        s += ']';
    }
    s += "]>>\nendobj\n";
    beginObject(cid);
    write(s);

    s = "<</Type/FontDescriptor/FontName/" + name + "/Flags 4/FontBBox[";
    for (int i = 0; i < 4; ++i) {
        appendInt(s, std::lround(t.bbox()[i] * k));
        s += ' ';
    }
    s += "]/ItalicAngle 0/Ascent ";
    appendInt(s, std::lround(t.ascender() * k));
    s += "/Descent ";
    appendInt(s, std::lround(t.descender() * k));
    s += "/CapHeight ";
    appendInt(s, std::lround(t.ascender() * k));
    s += "/StemV 80/FontFile2 ";
    appendInt(s, file);
    s += " 0 R>>\nendobj\n";
    beginObject(descriptor);
    write(s);

    const std::string sub = t.subset(f.used);
    std::string dict = "/Length1 ";
    appendInt(dict, static_cast<long long>(sub.size()));
    writeStream(file, dict, sub);

    std::string cmap = "/CIDInit/ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                       "/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n"
                       "1 begincodespacerange <0000><FFFF> endcodespacerange\n";
    std::vector<std::pair<std::uint16_t, char32_t>> map;
    for (std::size_t g = 0; g < f.unicode.size(); ++g)
        if (f.unicode[g])
            map.emplace_back(std::uint16_t(g), f.unicode[g]);
    for (std::size_t i = 0; i < map.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, map.size() - i);
        appendInt(cmap, static_cast<long long>(n));
        cmap += " beginbfchar\n";
        for (std::size_t j = i; j < i + n; ++j) {
            cmap += '<';
            appendHex4(cmap, map[j].first);
            cmap += "><";
            appendUtf16Hex(cmap, map[j].second);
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
    for (Font& f : fonts_)
        f.object = newObject();
    std::string s = "<</Font<<";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        s += "/F";
        appendInt(s, static_cast<long long>(i));
        s += ' ';
        appendInt(s, fonts_[i].object);
        s += " 0 R";
    }
    s += ">>>>\nendobj\n";
    beginObject(3);
    write(s);
    for (Font& f : fonts_)
        writeFont(f);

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
    s += "trailer\n<</Size ";
    appendInt(s, static_cast<long long>(offsets_.size() + 1));
    s += "/Root 1 0 R>>\nstartxref\n";
    appendInt(s, static_cast<long long>(xref));
    s += "\n%%EOF\n";
    write(s);

    errno = 0;
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0)
        fail("write failed");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fileno(file_), 0666 & ~mask);
    if (std::fclose(file_) != 0) {
        file_ = nullptr;
        fail("write failed");
    }
    file_ = nullptr;
    if (std::rename(tmp_.c_str(), path_.c_str()) != 0)
        fail("cannot rename into place");
    tmp_.clear();
}

} // namespace korin::pdf
