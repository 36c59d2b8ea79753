// korin-print: prints text files on the character grid exactly as the editor's print job
// does, into one PDF or to a CUPS queue, without a window. Its defaults are the editor's
// settings (read, never written); options override them. Each file is wrapped by the
// editor's wrap rule at the column count, and its pages are laid out by the editor's job
// (core/print_job.h) into the same PDF writer the editor's PDF printer uses.
#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/print_job.h"
#include "core/print_metrics.h"
#include "core/settings.h"
#include "core/settings_path.h"
#include "core/text_model.h"
#include "pdf/pdf_sink.h"

#include <cups/cups.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace korin;

constexpr int kDpi = pdf::kPdfDpi;

struct Options {
    std::vector<std::string> files;
    std::string output;
    bool toQueue = false;
    std::string queue; // empty: the default queue
    std::string settingsFile;
    std::optional<int> columns, lines, marginLeft, marginRight, marginTop, marginBottom;
    std::optional<int> size, copies, extSize;
    std::optional<std::string> font, extFont, controlCode;
    std::optional<bool> bold, italic, extBold, extItalic;
    std::optional<std::uint32_t> extColor;
    bool landscape = false;
    Paper paper = Paper::A4;
    PageNumbers pageNumbers = PageNumbers::None;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kHelp = R"help(Usage: korin-print [OPTION]... FILE... -o OUT.pdf
       korin-print [OPTION]... FILE... -P [QUEUE]
Print Shift-JIS (CP932) text files on a fixed character grid, as the Korin editor prints
them, into one PDF or to a CUPS queue. FILE "-" reads standard input. Each file starts on
a fresh sheet with its own page numbers. Defaults come from the editor's settings file.

Output:
  -o, --output=FILE        write one PDF
  -P, --printer[=QUEUE]    send the job to a CUPS queue (the default queue without QUEUE,
                           also when -P is followed by a file)
      --settings=FILE      read the settings from FILE instead of the editor's
Grid:
  -c, --columns=N          half-width columns per line, 10..150 (editor's edit width)
  -l, --lines=N            lines per page, 10..150
      --margin-left=MM, --margin-right=MM, --margin-top=MM, --margin-bottom=MM
                           margins in millimetres, 1..50
      --paper=A4|B5        paper (JIS B5), default A4
      --landscape, --portrait
Font:
  -f, --font=NAME          print font face
  -s, --size=PT            print font size in points, 1..999
      --bold, --italic     print font style (--no-bold, --no-italic)
Page numbers and copies:
  -n, --page-numbers=STYLE none, dashes ("- 1 -"), parentheses ("( 1 )") or plain
      --copies=N           copies, 1..99, each starting on a fresh sheet
Extended printing:
      --control-code=C     one of | ^ # ! $ switches the extended font on and off
      --ext-font=NAME, --ext-size=PT, --ext-bold, --ext-italic (--no-ext-bold, ...)
      --ext-color=RRGGBB   colour of the extended font (hexadecimal)

  -h, --help               show this help
  -V, --version            show the version
Progress is shown on standard error when it is a terminal.
)help";

int parseInt(const std::string& opt, const std::string& v, SettingRange range) {
    const int lo = range.min, hi = range.max;
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
        throw UsageError(opt + ": '" + v + "' is no whole number from " + std::to_string(lo) +
                         " to " + std::to_string(hi));
    return n;
}

Options parseArgs(int argc, char** argv) {
    Options o;
    bool noMoreOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (noMoreOptions || a == "-" || a.empty() || a[0] != '-') {
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            noMoreOptions = true;
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        if (a.rfind("--", 0) == 0) {
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                hasValue = true;
            }
        } else if (a.size() > 2) { // -oFILE
            name = a.substr(0, 2);
            value = a.substr(2);
            hasValue = true;
        }
        auto need = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                throw UsageError(name + " needs a value");
            return argv[++i];
        };
        auto flag = [&](std::optional<bool>& f, bool v) {
            if (hasValue)
                throw UsageError(name + " takes no value");
            f = v;
        };
        if (name == "-h" || name == "--help")
            throw std::logic_error("help");
        if (name == "-V" || name == "--version")
            throw std::logic_error("version");
        if (name == "-o" || name == "--output")
            o.output = need();
        else if (name == "-P" || name == "--printer") {
            o.toQueue = true;
            if (hasValue)
                o.queue = value;
            else if (name == "-P" && i + 1 < argc && argv[i + 1][0] != '-' &&
                     !std::filesystem::exists(argv[i + 1]))
                // A queue name; -P followed by a file (or nothing) means the default queue.
                o.queue = argv[++i];
        } else if (name == "--settings")
            o.settingsFile = need();
        else if (name == "-c" || name == "--columns")
            o.columns = parseInt(name, need(), kEditXmojiRange);
        else if (name == "-l" || name == "--lines")
            o.lines = parseInt(name, need(), kPrintYmojiRange);
        else if (name == "--margin-left")
            o.marginLeft = parseInt(name, need(), kMarginRange);
        else if (name == "--margin-right")
            o.marginRight = parseInt(name, need(), kMarginRange);
        else if (name == "--margin-top")
            o.marginTop = parseInt(name, need(), kMarginRange);
        else if (name == "--margin-bottom")
            o.marginBottom = parseInt(name, need(), kMarginRange);
        else if (name == "--paper") {
            const std::string v = need();
            if (v == "A4" || v == "a4")
                o.paper = Paper::A4;
            else if (v == "B5" || v == "b5")
                o.paper = Paper::B5;
            else
                throw UsageError("--paper: '" + v + "' is neither A4 nor B5");
        } else if (name == "--landscape")
            o.landscape = true;
        else if (name == "--portrait")
            o.landscape = false;
        else if (name == "-f" || name == "--font")
            o.font = need();
        else if (name == "-s" || name == "--size")
            o.size = parseInt(name, need(), kFontSizeRange);
        else if (name == "--bold")
            flag(o.bold, true);
        else if (name == "--no-bold")
            flag(o.bold, false);
        else if (name == "--italic")
            flag(o.italic, true);
        else if (name == "--no-italic")
            flag(o.italic, false);
        else if (name == "-n" || name == "--page-numbers") {
            const std::string v = need();
            if (v == "none")
                o.pageNumbers = PageNumbers::None;
            else if (v == "dashes")
                o.pageNumbers = PageNumbers::Dashes;
            else if (v == "parentheses")
                o.pageNumbers = PageNumbers::Parentheses;
            else if (v == "plain")
                o.pageNumbers = PageNumbers::Plain;
            else
                throw UsageError("--page-numbers: '" + v +
                                 "' is none of none, dashes, parentheses, plain");
        } else if (name == "--copies")
            o.copies = parseInt(name, need(), SettingRange{1, 99});
        else if (name == "--control-code") {
            const std::string v = need();
            if (v.size() != 1 || std::string("|^#!$").find(v) == std::string::npos)
                throw UsageError("--control-code: '" + v + "' is none of | ^ # ! $");
            o.controlCode = v;
        } else if (name == "--ext-font")
            o.extFont = need();
        else if (name == "--ext-size")
            o.extSize = parseInt(name, need(), kFontSizeRange);
        else if (name == "--ext-bold")
            flag(o.extBold, true);
        else if (name == "--no-ext-bold")
            flag(o.extBold, false);
        else if (name == "--ext-italic")
            flag(o.extItalic, true);
        else if (name == "--no-ext-italic")
            flag(o.extItalic, false);
        else if (name == "--ext-color") {
            const std::string v = need();
            unsigned rgb = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
            if (v.size() != 6 || r.ec != std::errc() || r.ptr != v.data() + v.size())
                throw UsageError("--ext-color: '" + v + "' is no RRGGBB colour");
            o.extColor = rgb;
        } else
            throw UsageError("unknown option " + name);
    }
    if (o.files.empty())
        throw UsageError("no file to print");
    if (o.toQueue == !o.output.empty())
        throw UsageError(o.toQueue ? "-o and -P exclude each other"
                                   : "say where to print: -o OUT.pdf or -P [QUEUE]");
    return o;
}

// What went wrong reading an input, after its name.
std::string inputError(int error) {
    if (error == EISDIR)
        return "is a folder, not a text file";
    if (error == EFBIG) {
        std::string text = "longer than ";
        text += std::to_string(FileBytes::kMaxFileBytes >> 20);
        text += " MiB, the most korin-print reads";
        return text;
    }
    return std::strerror(error);
}

std::string exeFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

AppSettings loadSettings(const std::string& override) {
    const std::string path = override.empty()
                                 ? settingsPaths(exeFolder(), "korin.ini", userConfigHome()).read
                                 : override;
    // A settings file named on the command line must be one that can be read (not a
    // folder); the editor's own may be missing.
    int error = 0;
    const FileBytes bytes = FileBytes::read(path.c_str(), error);
    if (error != 0) {
        if (!override.empty())
            throw std::runtime_error(path + ": " + inputError(error));
        return readSettings(IniFile{});
    }
    return readSettings(IniFile(bytes.view()));
}

struct Document {
    std::string name;
    std::unique_ptr<TextModel> model;
};

// Reads a file or standard input; throws naming the file.
std::string readInput(const std::string& name) {
    // Pipes and devices too are read to their end, within the one size limit.
    int error = 0;
    const FileBytes bytes = FileBytes::read(name == "-" ? "/dev/stdin" : name.c_str(), error);
    if (error != 0)
        throw std::runtime_error((name == "-" ? std::string("standard input") : name) + ": " +
                                 inputError(error));
    return std::string(bytes.view());
}

// Several files in one document: each begins on a fresh sheet, and the document ends
// only after the last.
class ChainSink : public PrintSink {
public:
    explicit ChainSink(pdf::PdfPrintSink& s) : s_(s) {}
    bool first = true;
    std::function<void(std::int32_t)> onProgress;
    void beginDoc() override {
        if (first)
            s_.beginDoc();
        else
            s_.newPage();
        first = false;
    }
    void endDoc() override {}
    void abortDoc() noexcept override {}
    void progress(std::int32_t p) override {
        if (onProgress)
            onProgress(p);
    }
    void newPage() override { s_.newPage(); }
    void setFont(FontKind f) override { s_.setFont(f); }
    void textOut(std::int32_t x, std::int32_t y, std::string_view b) override {
        s_.textOut(x, y, b);
    }
    void drawCells(std::span<const WalkCell> c) override { s_.drawCells(c); }

private:
    pdf::PdfPrintSink& s_;
};

class ProgressBar {
public:
    explicit ProgressBar(std::int64_t totalPages) : total_(totalPages), tty_(::isatty(2)) {}
    void show(std::int64_t done) {
        if (!tty_ || done == shown_)
            return;
        shown_ = done;
        const int width = 30;
        const int filled = total_ ? int(done * width / total_) : width;
        std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld pages", filled,
                     "##############################", width - filled, "",
                     static_cast<long long>(done), static_cast<long long>(total_));
        std::fflush(stderr);
    }
    ~ProgressBar() {
        if (tty_ && shown_ >= 0)
            std::fputc('\n', stderr);
    }

private:
    std::int64_t total_, shown_ = -1;
    bool tty_;
};

std::string sendToQueue(const std::string& pdf, const std::string& queue,
                        const std::string& title) {
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (!dest)
        throw std::runtime_error(queue.empty() ? "there is no default print queue"
                                               : "unknown print queue: " + queue);
    const std::string name = dest->name;
    cupsFreeDests(1, dest);
    cups_option_t* opts = nullptr;
    // The copies are in the document already; the queue prints it once.
    int n = cupsAddOption("copies", "1", 0, &opts);
    const int job = cupsPrintFile(name.c_str(), pdf.c_str(), title.c_str(), n, opts);
    cupsFreeOptions(n, opts);
    if (job == 0)
        throw std::runtime_error(name + ": " + cupsLastErrorString());
    return name + "-" + std::to_string(job);
}

int run(const Options& o) {
    AppSettings st = loadSettings(o.settingsFile);
    const int columns = o.columns.value_or(st.EditXmoji);
    const int lines = o.lines.value_or(st.PrintYmoji);
    if (columns < 1 || lines < 1)
        throw UsageError("the settings give no columns or no lines per page");
    const int mLeft = o.marginLeft.value_or(st.MarginLeft);
    const int mRight = o.marginRight.value_or(st.MarginRight);
    const int mTop = o.marginTop.value_or(st.MarginTop);
    const int mBottom = o.marginBottom.value_or(st.MarginBottom);
    pdf::FontSpec print{o.font.value_or(st.PrintFontName),
                        double(o.size.value_or(st.PrintFontSize)), o.bold.value_or(false),
                        o.italic.value_or(false), 0};
    if (print.sizePt < 1)
        throw UsageError(kMsgPrintFontSize);
    pdf::FontSpec ext{o.extFont.value_or(print.family),
                      double(o.extSize.value_or(int(print.sizePt) + 2)), o.extBold.value_or(true),
                      o.extItalic.value_or(false), o.extColor.value_or(0)};

    const PrinterMetrics printer = pdf::pdfSheetMetrics(o.paper, o.landscape);
    const int bottom = mBottom + (o.pageNumbers == PageNumbers::None ? 0 : 7);
    const GridPitches pitches =
        computeGridPitches(printer, mLeft, mRight, mTop, bottom, columns, lines);
    const pdf::TextExtent kanji =
        pdf::textExtent(print.family, print.sizePt * kDpi / 72.0, print.bold, print.italic, U"漢");
    const GridMetrics grid = computeGridLimits(pitches, printer, int(std::lround(kanji.width)),
                                               int(std::lround(kanji.height)));

    // Read every file first: a file that cannot be read is reported, the others print.
    std::vector<Document> docs;
    std::vector<std::string> failed;
    std::int64_t totalPages = 0;
    for (const std::string& name : o.files) {
        try {
            const std::string bytes = readInput(name);
            Document d{name == "-" ? "standard input" : name, std::make_unique<TextModel>()};
            d.model->load(bytes);
            d.model->setColumns(columns);
            if (d.model->loadedInvalidBytes())
                std::fprintf(stderr,
                             "korin-print: warning: %s: holds bytes that are no Shift-JIS; "
                             "they print as \"?\", as the editor shows them\n",
                             d.name.c_str());
            totalPages += pageCount(std::int32_t(d.model->lineListCount()), lines) *
                          std::int64_t(o.copies.value_or(1));
            docs.push_back(std::move(d));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "korin-print: %s\n", e.what());
            failed.push_back(name);
        }
    }
    if (docs.empty()) {
        std::fprintf(stderr, "korin-print: nothing printed\n");
        return 1;
    }

    std::string target = o.output;
    std::string spool;
    if (o.toQueue) {
        char tmpl[] = "/tmp/korin-print-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0)
            throw std::runtime_error(std::string("temporary file: ") + std::strerror(errno));
        ::close(fd);
        spool = target = std::string(tmpl) + ".pdf";
        std::filesystem::rename(tmpl, target);
    }
    struct Unlink {
        std::string path;
        ~Unlink() {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } spoolGuard{spool};

    pdf::PdfWriter writer(target, kDpi, kDpi);
    pdf::PdfPrintSink pdfSink(writer, printer, print, ext);
    ChainSink sink(pdfSink);
    ProgressBar bar(totalPages);
    std::int64_t pagesBefore = 0;
    for (const Document& d : docs) {
        PrintJobSettings js;
        js.printer = printer;
        js.grid = grid;
        js.CharPitch = pitches.CharPitch;
        js.LinePitch = pitches.LinePitch;
        js.MarginLeft = mLeft;
        js.MarginTop = mTop;
        js.PrintFontSize = int(print.sizePt);
        js.ExtFontSize = int(ext.sizePt);
        js.PrintYmoji = lines;
        js.TotalLines = std::int32_t(d.model->lineListCount());
        js.Copies = o.copies.value_or(1);
        js.pageNumbers = o.pageNumbers;
        js.ControlCodeEnabled = o.controlCode.has_value();
        js.ControlCode = o.controlCode.value_or("");
        const std::int64_t pages = pageCount(js.TotalLines, lines) * std::int64_t(js.Copies);
        sink.onProgress = [&](std::int32_t percent) {
            bar.show(pagesBefore + pages * percent / 100);
        };
        const TextModel& model = *d.model;
        runPrintJob(
            js, [&](std::int32_t i, std::string& out) { out = model.rowText(i); }, sink);
        pagesBefore += pages;
    }
    bar.show(totalPages);
    pdfSink.endDoc();

    std::string where = o.output;
    if (o.toQueue)
        where = "job " + sendToQueue(target, o.queue, docs.front().name);
    std::string printed;
    for (const Document& d : docs)
        printed += (printed.empty() ? "" : ", ") + d.name;
    if (!failed.empty()) {
        std::string notPrinted;
        for (const std::string& f : failed)
            notPrinted += (notPrinted.empty() ? "" : ", ") + f;
        std::fprintf(stderr, "korin-print: printed %s to %s; not printed: %s\n", printed.c_str(),
                     where.c_str(), notPrinted.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parseArgs(argc, argv);
    } catch (const std::logic_error& e) {
        if (std::string(e.what()) == "help")
            std::fputs(kHelp, stdout);
        else
            std::printf("korin-print %s\n", KORIN_VERSION);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "korin-print: %s\nTry 'korin-print --help'.\n", e.what());
        return 2;
    }
    try {
        return run(o);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "korin-print: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korin-print: %s\n", e.what());
        return 1;
    }
}
