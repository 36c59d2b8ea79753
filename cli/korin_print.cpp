// korin-print: prints text files on the character grid exactly as the editor's print job
// does, into one PDF or to a CUPS queue, without a window. Its defaults are the editor's
// settings (read, never written); options override them. Each file is wrapped by the
// editor's wrap rule at the column count, and its pages are laid out by the editor's job
// (core/print_job.h) into the same PDF writer the editor's PDF printer uses. Text in
// UTF-8 or EUC-JP is read as the editor reads it (core/text_encoding.h), so a character
// CP932 lacks takes the same two cells on paper as on screen. Messages are in the locale's
// language (cli/messages.h). Built a second time as korin-grid, it is the CUPS filter of
// the same job (at the end).
#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/print_job.h"
#include "core/print_metrics.h"
#include "core/settings.h"
#include "core/settings_path.h"
#include "core/text_encoding.h"
#include "core/text_model.h"
#include "pdf/pdf_sink.h"
#include "queue/scheduler.h"

#include <cups/cups.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

// Last: it defines _().
#include "cli/messages.h"

namespace {

using namespace korin;
using korin::cli::format;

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
    TextEncoding encoding = TextEncoding::Auto;
    std::optional<std::uint32_t> gridLines; // the boxes' colour when they are drawn
    bool noGridLines = false;               // --no-grid-lines: none, whatever the settings say
    std::optional<bool> vertical, burasage; // 縦書き, ぶら下げ; the settings file's without
    bool verbose = false;
    // Set by the CUPS filter: the settings are the built-in defaults (a print server reads
    // no one's editor settings), and the inputs are named by the job's title.
    bool builtinSettings = false;
    std::string inputLabel;
};

// Messages: korin-print's own on the command line; ERROR:/WARNING: lines for the print
// server when it runs as a CUPS filter.
bool gFilter = false;

void sayError(const std::string& text) {
    std::fprintf(stderr, gFilter ? "ERROR: %s\n" : "korin-print: %s\n", text.c_str());
}

// A warning that starts with the place it is about ("notes.txt:12:5: ...").
void sayWarning(const std::string& text) {
    std::fprintf(stderr, gFilter ? "WARNING: %s\n" : "%s\n", text.c_str());
}

// A warning about the run as a whole: "korin-print: warning: ..." on the command line.
void sayRunWarning(const std::string& text) {
    if (gFilter)
        sayWarning(text);
    else
        std::fprintf(stderr, "korin-print: %s\n", format(_("warning: %s"), {text}).c_str());
}

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* helpText() {
    return _(R"help(Usage: korin-print [OPTION]... FILE... -o OUT.pdf
       korin-print [OPTION]... FILE... -P [QUEUE]
       korin-print [OPTION]... FILE... > OUT.pdf
Print Japanese text files on a fixed character grid, as the Korin editor prints them,
into one PDF or to a CUPS queue. FILE "-" reads standard input. Each file starts on a
fresh sheet with its own page numbers. Defaults come from the editor's settings file.

Input and output:
  -o, --output=FILE        write one PDF; "-" (or no -o and no -P, with standard output
                           not a terminal) writes it to standard output
  -P, --printer[=QUEUE]    send the job to a CUPS queue (the default queue without QUEUE,
                           also when -P is followed by a file)
      --settings=FILE      read the settings from FILE instead of the editor's
      --encoding=ENC       auto (default), cp932, utf-8 or euc-jp. auto: UTF-8 for a
                           byte-order mark or valid non-ASCII UTF-8, else EUC-JP when the
                           text is valid EUC-JP but no valid CP932, else CP932. A character
                           Shift-JIS cannot hold takes two columns and prints as itself, as
                           in the editor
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
      --grid-lines[=RRGGBB] draw manuscript-paper boxes under the text, one per two
                           columns on every line (light grey without a colour; the
                           settings file's [Print] GridLines=1 likewise; --no-grid-lines)
      --vertical           print vertically (縦書き): each line a column, top to bottom,
                           right to left, in the font's vertical forms (--no-vertical)
      --burasage           hang 、 and 。 that would begin a line at the end of the line
                           before (ぶら下げ; --no-burasage)
Page numbers and copies:
  -n, --page-numbers=STYLE none, dashes ("- 1 -"), parentheses ("( 1 )") or plain
      --copies=N           copies, 1..99, each starting on a fresh sheet
Extended printing:
      --control-code=C     one of | ^ # ! $ switches the extended font on and off
      --ext-font=NAME, --ext-size=PT, --ext-bold, --ext-italic (--no-ext-bold, ...)
      --ext-color=RRGGBB   colour of the extended font (hexadecimal)

  -v, --verbose            say on standard error how many lines end with a mark hung
                           by --burasage
  -h, --help               show this help
  -V, --version            show the version
Progress is shown on standard error when it is a terminal.
)help");
}

int parseInt(const std::string& opt, const std::string& v, SettingRange range) {
    const int lo = range.min, hi = range.max;
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
        throw UsageError(format(_("%s: '%s' is no whole number from %s to %s"),
                                {opt, v, std::to_string(lo), std::to_string(hi)}));
    return n;
}

std::uint32_t parseColour(const std::string& opt, const std::string& v) {
    unsigned rgb = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
    if (v.size() != 6 || r.ec != std::errc() || r.ptr != v.data() + v.size())
        throw UsageError(format(_("%s: '%s' is no RRGGBB colour"), {opt, v}));
    return rgb;
}

// Whether the word after -P is a file to print rather than a queue: a path (queue names
// hold no '/') or the name of something in this folder. Only a name that can be looked up
// counts; one that cannot (too long, a loop, no permission) is left to the queue lookup.
bool looksLikeFile(const char* word) {
    struct stat st {};
    return std::strchr(word, '/') != nullptr || ::lstat(word, &st) == 0;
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
                throw UsageError(format(_("%s needs a value"), {name}));
            return argv[++i];
        };
        auto flag = [&](std::optional<bool>& f, bool v) {
            if (hasValue)
                throw UsageError(format(_("%s takes no value"), {name}));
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
                     !looksLikeFile(argv[i + 1]))
                // A queue name; -P followed by a file (or nothing) means the default queue.
                o.queue = argv[++i];
        } else if (name == "--settings")
            o.settingsFile = need();
        else if (name == "--encoding") {
            const std::string v = need();
            const auto e = parseTextEncoding(v);
            if (!e)
                throw UsageError(
                    format(_("--encoding: '%s' is none of auto, cp932, utf-8, euc-jp"), {v}));
            o.encoding = *e;
        } else if (name == "--grid-lines") {
            o.gridLines = 0xC0C0C0;
            o.noGridLines = false;
            if (hasValue)
                o.gridLines = parseColour(name, value);
        } else if (name == "--no-grid-lines") {
            if (hasValue)
                throw UsageError(format(_("%s takes no value"), {name}));
            o.gridLines.reset();
            o.noGridLines = true;
        } else if (name == "-c" || name == "--columns")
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
                throw UsageError(format(_("--paper: '%s' is neither A4 nor B5"), {v}));
        } else if (name == "--landscape")
            o.landscape = true;
        else if (name == "--portrait")
            o.landscape = false;
        else if (name == "-f" || name == "--font")
            o.font = need();
        else if (name == "-s" || name == "--size")
            o.size = parseInt(name, need(), kFontSizeRange);
        else if (name == "--vertical")
            flag(o.vertical, true);
        else if (name == "--no-vertical")
            flag(o.vertical, false);
        else if (name == "--burasage")
            flag(o.burasage, true);
        else if (name == "--no-burasage")
            flag(o.burasage, false);
        else if (name == "-v" || name == "--verbose")
            o.verbose = true;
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
                throw UsageError(format(
                    _("--page-numbers: '%s' is none of none, dashes, parentheses, plain"), {v}));
        } else if (name == "--copies")
            o.copies = parseInt(name, need(), SettingRange{1, 99});
        else if (name == "--control-code") {
            const std::string v = need();
            if (v.size() != 1 || std::string("|^#!$").find(v) == std::string::npos)
                throw UsageError(format(_("--control-code: '%s' is none of | ^ # ! $"), {v}));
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
        else if (name == "--ext-color")
            o.extColor = parseColour(name, need());
        else
            throw UsageError(format(_("unknown option %s"), {name}));
    }
    if (o.files.empty())
        throw UsageError(_("no file to print"));
    if (o.toQueue && !o.output.empty())
        throw UsageError(_("-o and -P exclude each other"));
    // With nowhere named, a pipe or a file on standard output gets the PDF.
    if (!o.toQueue && o.output.empty()) {
        if (::isatty(STDOUT_FILENO))
            throw UsageError(_("say where to print: -o OUT.pdf, -o - or -P [QUEUE]"));
        o.output = "-";
    }
    return o;
}

// What went wrong reading an input, after its name.
std::string inputError(int error) {
    if (error == EISDIR)
        return _("is a folder, not a text file");
    if (error == EFBIG)
        return format(_("longer than %s MiB, the most korin-print reads"),
                      {std::to_string(FileBytes::kMaxFileBytes >> 20)});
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
FileBytes readInput(const std::string& name) {
    // Pipes and devices too are read to their end, within the one size limit.
    int error = 0;
    FileBytes bytes = FileBytes::read(name == "-" ? "/dev/stdin" : name.c_str(), error);
    if (error != 0)
        throw std::runtime_error((name == "-" ? std::string(_("standard input")) : name) + ": " +
                                 inputError(error));
    return bytes;
}

// A file read and loaded, or why it could not be.
struct Loaded {
    std::string file;
    Document doc;   // no model when it failed
    Cp932Text text; // what reading it changed (its bytes are the model's by now)
    std::string error;
};

// Every input read and loaded into a text model wrapped at the columns, in order. Nothing
// is said here: the caller reports each as it comes to it.
std::vector<Loaded> loadInputs(const Options& o, int columns, bool burasage) {
    std::vector<Loaded> out;
    for (const std::string& name : o.files) {
        Loaded& l = out.emplace_back();
        l.file = name;
        try {
            FileBytes bytes = readInput(name);
            auto model = std::make_unique<TextModel>();
            model->setColumns(columns);
            // Set before the load, which then wraps each line once, with the marks hung.
            model->setHanging(burasage);
            // A CP932 file goes to the model as read, its buffer handed over; another
            // encoding is read as the editor reads it (a character CP932 lacks keeps its
            // two cells and prints as itself) and its source let go before the model loads.
            Cp932Text& text = l.text;
            text.encoding =
                o.encoding == TextEncoding::Auto ? detectTextEncoding(bytes.view()) : o.encoding;
            if (text.encoding == TextEncoding::Cp932) {
                model->load(std::move(bytes));
            } else {
                text = toDocumentBytes(bytes.view(), text.encoding);
                bytes = FileBytes();
                model->load(text.bytes, TextModel::LoadForm::Converted);
                std::string().swap(text.bytes);
            }
            l.doc = {!o.inputLabel.empty() ? o.inputLabel
                     : name == "-"         ? _("standard input")
                                           : name,
                     std::move(model)};
        } catch (const std::exception& e) {
            l.error = e.what();
        }
    }
    return out;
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
    void drawGridBoxes(const GridBoxes& b) override { s_.drawGridBoxes(b); }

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
        const std::string count =
            format(_("%s/%s pages"), {std::to_string(done), std::to_string(total_)});
        std::fprintf(stderr, "\r[%.*s%*s] %s", filled, "##############################",
                     width - filled, "", count.c_str());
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

// Why the last libcups call failed, in words: libcups leaves "Success" behind when the
// connection, not the scheduler, failed.
std::string cupsFailure() {
    const char* text = cupsLastErrorString();
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && text && *text &&
        std::strcmp(text, "Success") != 0)
        return text;
    return _("the connection to the print scheduler (CUPS) broke off");
}

struct CupsConnection {
    http_t* http;
    explicit CupsConnection(const char* purpose) {
        http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                            nullptr);
        if (!http)
            throw std::runtime_error(
                format(_("%scannot connect to the print scheduler (CUPS, %s); check that it is "
                         "running"),
                       {purpose, cupsServer()}));
    }
    ~CupsConnection() { httpClose(http); }
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;
};

// Asks the scheduler, before anything is laid out, whether the queue is there and takes
// jobs; returns its name. Each failure says which of the two it was.
std::string checkQueue(const std::string& queue) {
    CupsConnection cups("");
    cups_dest_t* dest =
        cupsGetNamedDest(cups.http, queue.empty() ? nullptr : queue.c_str(), nullptr);
    if (!dest) {
        const ipp_status_t st = cupsLastError();
        if (st != IPP_STATUS_ERROR_NOT_FOUND && st > IPP_STATUS_OK_EVENTS_COMPLETE)
            throw std::runtime_error(
                format(_("the print scheduler (CUPS) does not answer about the queue: %s"),
                       {cupsFailure()}));
        throw std::runtime_error(queue.empty() ? _("there is no default print queue")
                                               : format(_("unknown print queue: %s"), {queue}));
    }
    const std::string name = dest->name;
    const char* accepts =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepts && std::strcmp(accepts, "false") == 0;
    cupsFreeDests(1, dest);
    if (refuses)
        throw std::runtime_error(format(_("print queue %s does not accept jobs"), {name}));
    return name;
}

// The scheduler took the document; the job is watched for a few seconds (kJobWatch) all
// the same, as a job cancelled while it was sent, or stopped at once by a failing filter
// or device, was taken as well. Throws for a job that went no further; a queue that is
// stopped and holds the job is a warning, as the job prints once the queue is enabled.
void watchSentJob(http_t* http, const std::string& name, int job) {
    const std::string id = name + "-" + std::to_string(job);
    const JobOutcome out = followJob(http, name, job);
    const std::string why = out.reason.empty() ? std::string() : ": " + out.reason;
    switch (out.fate) {
    case JobFate::Printed:
    case JobFate::Going:
        return;
    case JobFate::Failed: {
        const char* what =
            out.state == "canceled"  ? _("job %s on print queue %s was cancelled (%s)%s")
            : out.state == "aborted" ? _("job %s on print queue %s was aborted (%s)%s")
                                     : _("job %s on print queue %s was stopped (%s)%s");
        throw std::runtime_error(format(what, {id, name, out.state, why}));
    }
    case JobFate::QueueHeld:
        sayRunWarning(format(_("print queue %s is stopped; job %s waits until the queue is "
                               "enabled again (cupsenable %s)%s"),
                             {name, id, name, why}));
        return;
    case JobFate::Unknown:
        sayRunWarning(
            format(_("the print scheduler does not tell the state of job %s%s"), {id, why}));
        return;
    }
}

// Hands the PDF to the queue step by step, so that a failure names the step: the job
// refused, the document cut off on its way, or the scheduler not confirming it.
std::string sendToQueue(const std::string& pdf, const std::string& name, const std::string& title) {
    CupsConnection cups(_("cannot send the job: "));
    cups_option_t* opts = nullptr;
    // The copies are in the document already; the queue prints it once.
    const int n = cupsAddOption("copies", "1", 0, &opts);
    const int job = cupsCreateJob(cups.http, name.c_str(), title.c_str(), n, opts);
    cupsFreeOptions(n, opts);
    if (job == 0)
        throw std::runtime_error(format(_("%s: cannot create a job: %s"), {name, cupsFailure()}));
    const auto failed = [&](const std::string& what) {
        const std::string why = cupsFailure();
        cupsCancelJob2(cups.http, name.c_str(), job, 0);
        return std::runtime_error(name + ": " + what + ": " + why);
    };
    if (cupsStartDocument(cups.http, name.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        throw failed(_("cannot start sending the document"));
    std::ifstream in(pdf, std::ios::binary);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const auto got = std::size_t(in.gcount());
        if (got && cupsWriteRequestData(cups.http, buf.data(), got) != HTTP_STATUS_CONTINUE)
            throw failed(_("sending the document failed on its way"));
    }
    if (in.bad())
        throw failed(format(_("%s: read error"), {pdf}));
    if (cupsFinishDocument(cups.http, name.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw failed(_("the print scheduler did not confirm that it took the document"));
    watchSentJob(cups.http, name, job);
    return name + "-" + std::to_string(job);
}

// The file an input or the output names, for telling whether they are one: its device
// and inode where it exists, else its path with every link and ".." resolved.
struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::filesystem::path resolved;
    bool operator==(const FileIdentity& o) const {
        if (exists || o.exists)
            return exists == o.exists && dev == o.dev && ino == o.ino;
        return !resolved.empty() && resolved == o.resolved;
    }
};

FileIdentity identityOf(const std::string& name, int standard = STDIN_FILENO) {
    FileIdentity id;
    struct stat st {};
    if (name == "-" ? ::fstat(standard, &st) == 0 : ::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    } else if (name != "-") {
        std::error_code ec;
        id.resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
        if (ec)
            id.resolved.clear();
    }
    return id;
}

// Refuses, before anything is read or written, an output that is one of the inputs:
// named, or reached through standard output (a file the shell opened for it).
void refuseOutputOverInput(const Options& o) {
    if (o.toQueue || o.output.empty())
        return;
    if (o.output == "-") {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
            return; // a pipe, a terminal or a device holds no input to lose
    }
    const FileIdentity out = identityOf(o.output, STDOUT_FILENO);
    for (const std::string& in : o.files)
        if (identityOf(in) == out)
            throw UsageError(format(
                _("the output %s is the same file as the input %s; nothing is written, so that "
                  "the text is not overwritten with a PDF"),
                {o.output == "-" ? _("(standard output)") : o.output,
                 in == "-" ? _("(standard input)") : in}));
}

std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

std::string placeText(const std::string& file, const TextPlace& at) {
    return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

// What reading the text changed. A character Shift-JIS lacks is kept as the editor keeps
// it and prints as itself, so it is no news; only one that found the editor's table of
// such characters full is lost (it prints as U+FFFD), named where it first stands with how
// many more. Then the first byte that was no character, and for CP932 itself the invalid
// bytes the editor would mark.
void warnAboutText(const std::string& file, const Cp932Text& text, const TextModel& model) {
    if (!text.notInCp932.empty()) {
        const std::size_t more = text.notInCp932.size() - 1;
        const char* pattern =
            more == 0 ? _("%s: \"%s\", a character Shift-JIS lacks, is one more than the editor "
                          "keeps; it prints as \"�\"")
                      : P_("%s: \"%s\" and %s more kind of character Shift-JIS lacks are more "
                           "than the editor keeps; they print as \"�\"",
                           "%s: \"%s\" and %s more kinds of characters Shift-JIS lacks are more "
                           "than the editor keeps; they print as \"�\"",
                           more);
        sayWarning(format(pattern, {placeText(file, text.notInCp932.front().first),
                                    utf8Of(text.notInCp932.front().cp), std::to_string(more)}));
    }
    if (text.firstInvalid)
        sayWarning(format(_("%s: bytes that cannot be read as %s; each prints as \"?\""),
                          {placeText(file, *text.firstInvalid), textEncodingName(text.encoding)}));
    if (text.encoding == TextEncoding::Cp932 && model.loadedInvalidBytes()) {
        if (gFilter)
            sayWarning(
                format(_("%s: holds bytes that are no Shift-JIS; they print as \"?\""), {file}));
        else
            sayRunWarning(format(_("%s: holds bytes that are no Shift-JIS; they print as \"?\", "
                                   "as the editor shows them"),
                                 {file}));
    }
}

// Said once a run: how many characters no installed face has, the first few of them, and
// on a machine with no Japanese face at all, what to install.
void warnAboutMissing(const pdf::MissingCharacters& m) {
    if (m.distinct.empty())
        return;
    constexpr std::size_t kNamed = 5;
    std::string named;
    for (std::size_t i = 0; i < m.distinct.size() && i < kNamed; ++i)
        named += "「" + utf8Of(m.distinct[i]) + "」";
    if (m.distinct.size() > kNamed)
        named += _(" and more");
    std::string text =
        format(P_("%s character is in none of the installed fonts and printed as 〓: %s",
                  "%s characters are in none of the installed fonts and printed as 〓: %s",
                  m.distinct.size()),
               {std::to_string(m.distinct.size()), named});
    if (!pdf::japaneseFaceInstalled())
        text += _(" (no Japanese font is installed; install fonts-ipafont or another)");
    sayWarning(std::string(gFilter ? "" : "korin-print: ") + text);
}

int run(const Options& o) {
    refuseOutputOverInput(o);
    AppSettings st = o.builtinSettings ? readSettings(IniFile{}) : loadSettings(o.settingsFile);
    const int columns = o.columns.value_or(st.EditXmoji);
    const int lines = o.lines.value_or(st.PrintYmoji);
    if (columns < 1 || lines < 1)
        throw UsageError(_("the settings give no columns or no lines per page"));
    const int mLeft = o.marginLeft.value_or(st.MarginLeft);
    const int mRight = o.marginRight.value_or(st.MarginRight);
    const int mTop = o.marginTop.value_or(st.MarginTop);
    const int mBottom = o.marginBottom.value_or(st.MarginBottom);
    pdf::FontSpec print{o.font.value_or(st.PrintFontName),
                        double(o.size.value_or(st.PrintFontSize)), o.bold.value_or(false),
                        o.italic.value_or(false), 0};
    if (print.sizePt < 1)
        throw UsageError(_("the print font size is 0 or less; choose the print font again"));
    pdf::FontSpec ext{o.extFont.value_or(print.family),
                      double(o.extSize.value_or(int(print.sizePt) + 2)), o.extBold.value_or(true),
                      o.extItalic.value_or(false), o.extColor.value_or(0)};

    const PrinterMetrics printer = pdf::pdfSheetMetrics(o.paper, o.landscape);
    const int bottom = mBottom + (o.pageNumbers == PageNumbers::None ? 0 : 7);
    const bool vertical = o.vertical.value_or(st.Vertical);
    const bool burasage = o.burasage.value_or(st.Burasage);
    const GridPitches pitches =
        computeGridPitches(printer, mLeft, mRight, mTop, bottom, columns, lines, vertical);
    // The queue is asked before anything is read or laid out. Then fontconfig starts and
    // measures the print font on another core while the files are read and loaded here
    // (where the model's memory then comes from the main heap, grown in large steps).
    const std::string queueName = o.toQueue ? checkQueue(o.queue) : std::string();
    auto measuring = std::async(std::launch::async, [&] {
        return pdf::textExtent(print.family, print.sizePt * kDpi / 72.0, print.bold, print.italic,
                               U"漢");
    });
    std::vector<Loaded> loaded = loadInputs(o, columns, burasage);
    const pdf::TextExtent kanji = measuring.get();
    const GridMetrics grid = computeGridLimits(pitches, printer, int(std::lround(kanji.width)),
                                               int(std::lround(kanji.height)));

    // A file that cannot be read is reported, the others print.
    std::vector<Document> docs;
    std::vector<std::string> failed;
    std::int64_t totalPages = 0;
    for (Loaded& l : loaded) {
        if (!l.doc.model) {
            sayError(l.error);
            failed.push_back(l.file);
            continue;
        }
        Document& d = l.doc;
        warnAboutText(d.name, l.text, *d.model);
        if (o.verbose && burasage)
            std::fprintf(stderr, "korin-print: %s\n",
                         format(_("%s: lines ending with a hanging mark (burasage): %s"),
                                {d.name, std::to_string(d.model->hangingRowCount())})
                             .c_str());
        totalPages += pageCount(std::int32_t(d.model->lineListCount()), lines) *
                      std::int64_t(o.copies.value_or(1));
        docs.push_back(std::move(d));
    }
    if (docs.empty()) {
        sayError(_("nothing printed"));
        return 1;
    }

    std::string target = o.output;
    std::string spool;
    if (o.toQueue) {
        char tmpl[] = "/tmp/korin-print-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0)
            throw std::runtime_error(format(_("temporary file: %s"), {std::strerror(errno)}));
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
    if (target == "-")
        writer.setTitle(docs.front().name);
    writer.onSubstitution([](const pdf::FontSubstitution& s) {
        // On a print server a WARNING: line, which the scheduler logs and shows.
        sayRunWarning(
            format(_("font \"%s\" is not installed; printing in \"%s\""), {s.requested, s.used}));
    });
    writer.onFontDropped([](const pdf::DroppedFace& d) {
        sayWarning(std::string(gFilter ? "" : "korin-print: ") +
                   format(_("font file %s is damaged and left out; printing in the next font (%s)"),
                          {d.path, d.why}));
    });
    pdf::PdfPrintSink pdfSink(writer, printer, print, ext);
    if (vertical)
        writer.setVertical(true, [](const std::string& face) {
            sayRunWarning(format(_("font \"%s\" has no vertical forms; its brackets and long "
                                   "marks are printed turned"),
                                 {face}));
        });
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
        js.Vertical = vertical;
        js.MarginRight = mRight;
        js.PrintFontSize = int(print.sizePt);
        js.ExtFontSize = int(ext.sizePt);
        js.PrintYmoji = lines;
        js.TotalLines = std::int32_t(d.model->lineListCount());
        js.Copies = o.copies.value_or(1);
        js.pageNumbers = o.pageNumbers;
        js.ControlCodeEnabled = o.controlCode.has_value();
        js.ControlCode = o.controlCode.value_or("");
        // The settings file's 枡目 (the print window's check box) draws the grey boxes.
        if (const auto rgb = o.gridLines ? o.gridLines
                             : st.GridLines && !o.noGridLines
                                 ? std::optional<std::uint32_t>(0xC0C0C0)
                                 : std::nullopt) {
            js.GridColumns = columns;
            js.GridRgb = *rgb;
        }
        const std::int64_t pages = pageCount(js.TotalLines, lines) * std::int64_t(js.Copies);
        sink.onProgress = [&](std::int32_t percent) {
            bar.show(pagesBefore + pages * percent / 100);
        };
        const TextModel& model = *d.model;
        runPrintJob(
            js, [&](std::int32_t i, std::string&) { return model.rowView(i); }, sink);
        pagesBefore += pages;
    }
    bar.show(totalPages);
    pdfSink.endDoc();
    warnAboutMissing(writer.missing());

    std::string where = o.output == "-" ? std::string(_("standard output")) : o.output;
    if (o.toQueue)
        where = format(_("job %s"), {sendToQueue(target, queueName, docs.front().name)});
    std::string printed;
    for (const Document& d : docs)
        printed += (printed.empty() ? "" : ", ") + d.name;
    if (!failed.empty()) {
        std::string notPrinted;
        for (const std::string& f : failed)
            notPrinted += (notPrinted.empty() ? "" : ", ") + f;
        sayError(format(_("printed %s to %s; not printed: %s"), {printed, where, notPrinted}));
        return 1;
    }
    return 0;
}

#ifdef KORIN_CUPS_FILTER
// korin-grid, the CUPS filter: the same program run by the print server as
//   korin-grid job user title copies options [file]
// with the job's korin-NAME=VALUE options as korin-print's --NAME=VALUE, the PDF on
// standard output and ERROR:/WARNING: lines on standard error. Copies, page ranges and
// the sheet's placement on the media are the chain's later filters' (pdftopdf); the grid
// is laid out on the job's paper when it is A4 or B5.

// The job's options as korin-print arguments; throws UsageError naming the job option.
std::vector<std::string> filterArguments(const char* cupsOptions) {
    // Options a job may not set: where the output goes and what the server reads belong
    // to the server, and the copies to CUPS.
    static const std::unordered_set<std::string> kRefused = {"output", "printer", "settings",
                                                             "copies", "help",    "version"};
    // Switches: korin-bold, korin-bold=true or korin-bold=false.
    static const std::unordered_set<std::string> kSwitches = {
        "bold",     "italic",     "ext-bold", "ext-italic", "landscape",
        "portrait", "grid-lines", "vertical", "burasage"};
    std::vector<std::string> args;
    cups_option_t* opts = nullptr;
    const int n = cupsParseOptions(cupsOptions, 0, &opts);
    // The job's paper: its media first. The scheduler also passes the PPD's PageSize,
    // which names a custom size (PageSize=Custom.515x728 beside media=B5) where the PPD
    // has no JIS B5; the grid is laid out on the paper the user asked for.
    std::string media, pageSize;
    bool paper = false;
    for (int i = 0; i < n; ++i) {
        const std::string name = opts[i].name, value = opts[i].value ? opts[i].value : "";
        if (name == "media" || name == "PageSize") {
            (name == "media" ? media : pageSize) = value;
            continue;
        }
        if (name.rfind("korin-", 0) != 0)
            continue; // the job's other options are CUPS's
        const std::string key = name.substr(6);
        if (kRefused.count(key)) {
            cupsFreeOptions(n, opts);
            throw UsageError(format(_("%s cannot be set on a print job"), {name}));
        }
        paper = paper || key == "paper";
        if (kSwitches.count(key)) {
            if (value.empty() || value == "true" || value == "yes" || value == "on")
                args.push_back("--" + key);
            else if (value == "false" || value == "no" || value == "off") {
                if (key == "landscape")
                    args.emplace_back("--portrait");
                else if (key != "grid-lines" && key != "portrait")
                    args.push_back("--no-" + key);
            } else if (key == "grid-lines")
                args.push_back("--grid-lines=" + value);
            else {
                cupsFreeOptions(n, opts);
                throw UsageError(format(_("%s: '%s' is neither true nor false"), {name, value}));
            }
            continue;
        }
        args.push_back("--" + key + "=" + value);
    }
    cupsFreeOptions(n, opts);
    if (!paper) {
        std::string m;
        for (const char c : media.empty() ? pageSize : media)
            m += char(std::tolower(static_cast<unsigned char>(c)));
        if (m == "b5" || m == "jisb5" || m.rfind("jis_b5_", 0) == 0)
            args.emplace_back("--paper=B5");
    }
    return args;
}

// The job's option names in a message from the argument parser.
std::string asJobOptions(std::string text) {
    // Past each replacement, so that a job's "korin--output" stays itself.
    for (std::size_t at = 0; (at = text.find("--", at)) != std::string::npos; at += 6)
        text.replace(at, 2, "korin-");
    return text;
}

int filterMain(int argc, char** argv) {
    gFilter = true;
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "%s\n", _("Usage: korin-grid job user title copies options [file]"));
        return 1;
    }
    Options o;
    try {
        std::vector<std::string> args = {"korin-grid"};
        for (std::string& a : filterArguments(argv[5]))
            args.push_back(std::move(a));
        // The PDF goes straight to standard output; the file comes after "--", which ends
        // the options whatever its name.
        for (const char* a : {"-o", "-", "--"})
            args.emplace_back(a);
        args.emplace_back(argc == 7 ? argv[6] : "-");
        std::vector<char*> av;
        for (std::string& a : args)
            av.push_back(a.data());
        av.push_back(nullptr);
        o = parseArgs(int(args.size()), av.data());
    } catch (const UsageError& e) {
        sayError(asJobOptions(e.what()));
        return 1;
    } catch (const std::logic_error&) {
        sayError(_("korin-help and korin-version cannot be set on a print job"));
        return 1;
    }
    o.builtinSettings = true;
    o.inputLabel = argv[3][0] ? argv[3] : format(_("job %s"), {argv[1]});
    try {
        return run(o);
    } catch (const std::exception& e) {
        sayError(e.what());
        return 1;
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    korin::cli::setUpMessages();
#ifdef KORIN_CUPS_FILTER
    return filterMain(argc, argv);
#endif
    Options o;
    try {
        o = parseArgs(argc, argv);
    } catch (const std::logic_error& e) {
        if (std::string(e.what()) == "help")
            std::fputs(helpText(), stdout);
        else
            std::printf("korin-print %s\n", KORIN_VERSION);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "korin-print: %s\n%s\n", e.what(), _("Try 'korin-print --help'."));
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
