// The print path end to end: settings text and a document → the editor's wrap → the
// print job → the PDF writer. Whatever the settings and the text, the job either refuses
// cleanly (nothing left under the output name) or writes a PDF whose cross-reference
// table points at every object, whose trailer names the catalog, and whose page tree
// holds exactly the pages the job printed.
#include "core/print_job.h"
#include "core/print_metrics.h"
#include "core/settings.h"
#include "core/text_model.h"
#include "fuzz/fuzz_input.h"
#include "pdf/fontfind.h"
#include "pdf/pdf_sink.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

using korin::fuzz::Input;

namespace {

// The file name includes the process id, so parallel fuzzer processes never share an output file.
const std::string& outputPath() {
    static const std::string path = "/tmp/korin-fuzz-print-" + std::to_string(::getpid()) + ".pdf";
    return path;
}

// exists tells a missing file apart from an empty one, which the refusal check needs.
std::string readFile(const std::string& path, bool& exists) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    exists = f != nullptr;
    if (!f)
        return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

// The number at the start of s, after blanks; advances s past it. -1 when none.
long long number(std::string_view& s) {
    // Only spaces, LF and CR are skipped, which covers the whitespace found between PDF tokens.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    long long v = -1;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // On failure, s is left where it was and -1 is returned.
    if (ec != std::errc())
        return -1;
    s.remove_prefix(std::size_t(ptr - s.data()));
    return v;
}

// "N 0 R" after key in text; -1 when missing.
long long reference(std::string_view text, std::string_view key) {
    // Only the first occurrence of key is used.
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return -1;
    text.remove_prefix(at + key.size());
    const long long n = number(text);
    // The object number must be followed by generation 0, so "/Root 3 0 R" gives 3 and "3 1 R"
    // gives -1.
    return number(text) == 0 ? n : -1;
}

struct Pdf {
    std::string_view file;
    std::vector<std::uint64_t> offsets; // by object number; [0] unused

    // An object's text, from its header to its "endobj".
    std::string_view object(long long n) const {
        // A -1 from reference, or a number outside the table, fails here.
        CHECK(n > 0 && std::size_t(n) < offsets.size());
        std::string_view s = file.substr(offsets[std::size_t(n)]);
        const std::string header = std::to_string(n) + " 0 obj";
        CHECK(s.substr(0, header.size()) == header);
        // The view stops before "endobj", so searches inside it cannot run into the next object.
        const auto end = s.find("endobj");
        CHECK(end != std::string_view::npos);
        return s.substr(0, end);
    }
};

// Checks the file's structure; returns the page count its page tree gives.
long long checkPdf(std::string_view file) {
    CHECK(file.substr(0, 5) == "%PDF-");
    const std::string_view tail = "%%EOF\n";
    // The file must end exactly with "%%EOF\n", with nothing after it.
    CHECK(file.size() > tail.size() && file.substr(file.size() - tail.size()) == tail);
    // The last startxref is the one that counts.
    const auto sx = file.rfind("startxref");
    CHECK(sx != std::string_view::npos);
    // 9 is the length of "startxref".
    std::string_view after = file.substr(sx + 9);
    const long long xref = number(after);
    // The table must start before the startxref keyword that points at it.
    CHECK(xref > 0 && std::size_t(xref) < sx);
    std::string_view table = file.substr(std::size_t(xref));
    CHECK(table.substr(0, 4) == "xref");
    table.remove_prefix(4);
    // Only one subsection is read, and it must start at object 0.
    CHECK(number(table) == 0);
    const long long count = number(table);
    // At least the free entry 0 and one real object must be present.
    CHECK(count >= 2);
    // This skips the line end up to the first digit of entry 0.
    while (!table.empty() && table.front() != '0' && (table.front() < '1' || table.front() > '9'))
        table.remove_prefix(1);
    Pdf pdf{file, std::vector<std::uint64_t>(std::size_t(count), 0)};
    for (long long i = 0; i < count; ++i) {
        // Each entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, f or
        // n, then a two-byte line end.
        CHECK(table.size() >= 20);
        const std::string_view entry = table.substr(0, 20);
        CHECK(entry[10] == ' ' && entry[16] == ' ' && (entry[18] == ' ' || entry[18] == '\r'));
        std::string_view digits = entry.substr(0, 10);
        const long long offset = number(digits);
        CHECK(offset >= 0);
        if (i == 0) {
            // Entry 0 is the head of the free list, so it must be free.
            CHECK(entry[17] == 'f');
        } else {
            CHECK(entry[17] == 'n');
            // Every object must lie before the table.
            CHECK(std::uint64_t(offset) < std::uint64_t(xref));
            pdf.offsets[std::size_t(i)] = std::uint64_t(offset);
        }
        table.remove_prefix(20);
    }
    // Every in-use offset is opened, which checks that it lands on that object's own "N 0 obj"
    // header.
    for (long long i = 1; i < count; ++i)
        (void)pdf.object(i); // every offset lands on its own object's header

    const auto tr = table.find("trailer");
    CHECK(tr != std::string_view::npos);
    std::string_view trailer = table.substr(tr, sx - std::size_t(xref) - 4 - tr);
    const auto size = trailer.find("/Size");
    CHECK(size != std::string_view::npos);
    std::string_view sizeText = trailer.substr(size + 5);
    // /Size must equal the number of entries in the table.
    CHECK(number(sizeText) == count);
    const long long root = reference(trailer, "/Root");
    // The root must exist and must be a catalog object.
    const std::string_view catalog = pdf.object(root);
    CHECK(catalog.find("/Catalog") != std::string_view::npos);
    const std::string_view pages = pdf.object(reference(catalog, "/Pages"));
    const auto c = pages.find("/Count");
    CHECK(c != std::string_view::npos);
    std::string_view countText = pages.substr(c + 6);
    const long long pageCount = number(countText);
    const auto kids = pages.find("/Kids");
    CHECK(kids != std::string_view::npos);
    std::string_view list = pages.substr(kids + 5);
    // This skips forward to the '[' that opens the kid array.
    while (!list.empty() && list.front() != '[')
        list.remove_prefix(1);
    CHECK(!list.empty());
    list.remove_prefix(1);
    long long kidCount = 0;
    for (;;) {
        // The loop ends at the first token that is not a number, normally the closing ']'.
        const long long kid = number(list);
        if (kid < 0)
            break;
        // Each kid must be written as "N 0 R".
        CHECK(number(list) == 0);
        while (!list.empty() && list.front() == ' ')
            list.remove_prefix(1);
        CHECK(!list.empty() && list.front() == 'R');
        list.remove_prefix(1);
        CHECK(pdf.object(kid).find("/Page") != std::string_view::npos);
        ++kidCount;
    }
    // The tree is read as flat: /Count must equal the number of direct kids.
    CHECK(kidCount == pageCount);
    return pageCount;
}

// Settings numbers in their keys, with the fuzzer's bytes as values, and any other INI
// text after them.
std::string settingsText(Input& in) {
    // Seven keys, each given a fuzzer-chosen value of 0 to 7 bytes.
    static const char* const keys[][2] = {
        {"Edit", "Xmoji"}, {"Print", "Ymoji"},  {"Print", "Size"},   {"Margin", "Left"},
        {"Margin", "Top"}, {"Margin", "Right"}, {"Margin", "Bottom"}};
    std::string ini;
    for (const auto& k : keys) {
        ini += "[";
        ini += k[0];
        ini += "]\r\n";
        ini += k[1];
        ini += "=";
        // byte % 8 sets the value length; for example, a byte of 13 takes 5 bytes.
        ini += in.take(in.byte() % 8);
        ini += "\r\n";
    }
    // This appends one length-prefixed string of free INI text, which may add or override keys.
    ini += in.bytes();
    return ini;
}

korin::pdf::TextExtent kanjiExtent(const std::string& family, double sizePx) {
    // The cache is static, so it lasts across fuzzer runs and each family and size is measured
    // only once.
    static std::map<std::pair<std::string, double>, korin::pdf::TextExtent> cache;
    const auto key = std::make_pair(family, sizePx);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, korin::pdf::textExtent(family, sizePx, false, false, U"漢")).first;
    return it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korin;
    Input in(data, size);
    const AppSettings st = readSettings(IniFile(settingsText(in)));
    // Bit 0 picks the paper, bit 1 landscape, bits 2–3 the page-number style, bits 4–5 the copies,
    // bit 6 control codes, and bit 7 a control code of 1 or 2 bytes.
    const uint8_t flags = in.byte();
    const Paper paper = flags & 1 ? Paper::B5 : Paper::A4;
    const bool landscape = flags & 2;
    const auto numbers = PageNumbers((flags >> 2) & 3);
    // For example, flags 0x30 gives 1 + 3 = 4 copies.
    const int copies = 1 + ((flags >> 4) & 3);
    const bool control = flags & 0x40;
    const std::string code(in.take(1 + (flags >> 7)));
    static const char* const families[] = {"IPAMincho", "IPAGothic", "ＭＳ 明朝"};
    const std::string family = families[in.byte() % 3];

    TextModel model;
    model.load(in.rest());
    // Lines are wrapped to the settings' column count before they are counted below.
    model.setColumns(st.EditXmoji);

    const double dpi = pdf::kPdfDpi;
    const PrinterMetrics printer = pdf::pdfSheetMetrics(paper, landscape);
    // The bottom margin is 7 larger when page numbers are printed.
    const int bottom = st.MarginBottom + (numbers == PageNumbers::None ? 0 : 7);
    PrintJobSettings js;
    // A PrintError while computing pitches or limits ends the run before any file is opened.
    try {
        const GridPitches pitches =
            computeGridPitches(printer, st.MarginLeft, st.MarginRight, st.MarginTop, bottom,
                               st.EditXmoji, st.PrintYmoji);
        const pdf::TextExtent kanji = kanjiExtent(family, st.PrintFontSize * dpi / 72.0);
        js.grid = computeGridLimits(pitches, printer, int(std::lround(kanji.width)),
                                    int(std::lround(kanji.height)));
        js.CharPitch = pitches.CharPitch;
        js.LinePitch = pitches.LinePitch;
    } catch (const PrintError&) {
        return 0; // settings the grid cannot hold are refused before any output
    }
    js.printer = printer;
    js.MarginLeft = st.MarginLeft;
    js.MarginTop = st.MarginTop;
    js.PrintFontSize = st.PrintFontSize;
    // This size matches the second, bold font given to the sink below.
    js.ExtFontSize = st.PrintFontSize + 2;
    js.PrintYmoji = st.PrintYmoji;
    js.TotalLines = int32_t(model.lineListCount());
    js.Copies = copies;
    js.pageNumbers = numbers;
    js.ControlCodeEnabled = control;
    js.ControlCode = code;

    const std::string& path = outputPath();
    bool refused = false;
    long long printed = 0;
    {
        pdf::PdfWriter writer(path, pdf::kPdfDpi, pdf::kPdfDpi);
        // The body font, then the extended font: 2 larger, bold and coloured 0xCC0000.
        pdf::PdfPrintSink sink(writer, printer, {family, double(st.PrintFontSize), false, false, 0},
                               {family, double(st.PrintFontSize + 2), true, false, 0xCC0000});
        try {
            // The row callback ignores its string argument and returns the model's view of row i.
            runPrintJob(
                js, [&](int32_t i, std::string&) { return model.rowView(i); }, sink);
            // The page count is taken only when the job returns normally.
            printed = writer.pageCount();
        } catch (const PrintError&) {
            refused = true;
        }
    }
    bool exists = false;
    const std::string file = readFile(path, exists);
    ::unlink(path.c_str());
    if (refused) {
        // A refused job must leave nothing under the output name.
        CHECK(!exists);
        return 0;
    }
    CHECK(exists);
    // Expected pages are the job's pages times the copies; for example, 3 pages with 2 copies
    // gives 6.
    const long long expected =
        (long long)pageCount(js.TotalLines, js.PrintYmoji) * (long long)js.Copies;
    CHECK(printed == expected);
    // The writer's count, the page tree's count and the expected count must all agree.
    CHECK(checkPdf(file) == expected);
    return 0;
}
