#include "core/print_job.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace korin {

namespace {

using ld = long double;

// A quantity stored once as a float; a non-finite one (a printer that reports 0 mm per
// pixel) cannot be laid out.
float stored(ld v) {
    const auto f = static_cast<float>(v);
    if (!std::isfinite(f))
        throw PrintError(kMsgOutOfRange);
    return f;
}

} // namespace

JobArithmetic computeJobArithmetic(const PrinterMetrics& printer, const GridMetrics& grid,
                                   int32_t marginLeft, int32_t marginTop, int16_t charPitch,
                                   int16_t linePitch, int32_t printFontSize, int32_t extFontSize,
                                   bool vertical, int32_t marginRight) {
    if (printFontSize < 1)
        throw PrintError(kMsgPrintFontSize);
    JobArithmetic a;
    const ld mmX = printer.MmPerPixelX;
    const ld mmY = printer.MmPerPixelY;
    a.StartX = stored(static_cast<ld>(int64_t{marginLeft} - 2) / mmX);
    a.StartY = stored(static_cast<ld>(int64_t{marginTop} - 2) / mmY);
    a.ColumnAdvance = stored(static_cast<ld>(charPitch) / 100 / (vertical ? mmY : mmX));
    a.LineAdvance = stored(static_cast<ld>(linePitch) / 100 / (vertical ? mmX : mmY));
    a.SampleWidth = roundPixel(grid.KanjiWidthPx);
    a.ExtScale = stored(static_cast<ld>(extFontSize) / printFontSize);
    if (vertical) {
        const ld right = ld(a.StartX) + ld(textAreaWidthPx(printer, marginLeft, marginRight));
        a.StartX = stored(right - (ld(a.LineAdvance) + ld(a.SampleWidth)) / 2);
        a.StartY = stored(ld(a.StartY) + (2 * ld(a.ColumnAdvance) - ld(a.SampleWidth)) / 2);
    }
    // The pen starts here on every line; rounding it now reports a hopeless margin before
    // the printer document is begun.
    roundPixel(a.StartX);
    roundPixel(a.StartY);
    return a;
}

std::string pageNumberText(PageNumbers style, int32_t n) {
    const std::string d = std::to_string(n);
    switch (style) {
    case PageNumbers::None:
        return {};
    case PageNumbers::Dashes:
        return "- " + d + " -";
    case PageNumbers::Parentheses:
        return "( " + d + " )";
    case PageNumbers::Plain:
        return "  " + d + "  ";
    }
    return {};
}

GridBoxes gridBoxes(const JobArithmetic& a, const PrintJobSettings& s) {
    GridBoxes b;
    b.rgb = s.GridRgb;
    if (s.GridColumns < 1 || s.PrintYmoji < 1)
        return b;
    if (s.Vertical) {
        // The squares sit where the walk puts characters: the pen's column less the
        // centring that StartX and StartY hold.
        const float pair = a.ColumnAdvance + a.ColumnAdvance;
        const int32_t side = roundPixel(pair);
        b.vertical = true;
        b.width = std::min(side, roundPixel(a.LineAdvance));
        const float inset = static_cast<float>((ld(b.width) - ld(a.SampleWidth)) / 2);
        float x = a.StartX - inset;
        for (int32_t line = 0; line < s.PrintYmoji; ++line) {
            b.x.push_back(roundPixel(x));
            x = x - a.LineAdvance;
        }
        float y = static_cast<float>(ld(a.StartY) - (ld(pair) - ld(a.SampleWidth)) / 2);
        for (int32_t col = 0; col < s.GridColumns; col += 2) {
            b.y.push_back(roundPixel(y));
            y = y + (col + 1 < s.GridColumns ? pair : a.ColumnAdvance);
        }
        b.y.push_back(roundPixel(y));
        b.height = side;
        return b;
    }
    const float pair = a.ColumnAdvance + a.ColumnAdvance;
    float x = a.StartX;
    for (int32_t col = 0; col < s.GridColumns; col += 2) {
        b.x.push_back(roundPixel(x));
        x = x + (col + 1 < s.GridColumns ? pair : a.ColumnAdvance);
    }
    b.x.push_back(roundPixel(x));
    float y = a.StartY;
    for (int32_t line = 0; line < s.PrintYmoji; ++line) {
        b.y.push_back(roundPixel(y));
        y = y + a.LineAdvance;
    }
    b.height = std::min(roundPixel(s.grid.KanjiHeightPx), roundPixel(a.LineAdvance));
    return b;
}

std::vector<GridRect> gridRects(const GridBoxes& boxes) {
    std::vector<GridRect> rects;
    if (boxes.vertical) {
        // Squares down each column; a row of them across the page shares its top.
        for (std::size_t k = 0; k + 1 < boxes.y.size(); ++k)
            for (const int32_t x : boxes.x)
                rects.push_back({x, boxes.y[k], boxes.width, boxes.y[k + 1] - boxes.y[k]});
    } else {
        for (const int32_t y : boxes.y)
            for (std::size_t k = 0; k + 1 < boxes.x.size(); ++k)
                rects.push_back({boxes.x[k], y, boxes.x[k + 1] - boxes.x[k], boxes.height});
    }
    return rects;
}

namespace {

// The job's lines in the order they go on paper, copy after copy, each placed and walked:
// the one walk of a job, whether it runs on the driver's thread or ahead of it.
class JobLines {
public:
    JobLines(const PrintJobSettings& s, const JobArithmetic& a, const LineSource& lines)
        : s_(s), a_(a),
          lines_(lines), rules_{a.ColumnAdvance,      a.ExtScale,
                                s.ControlCodeEnabled, s.ControlCode,
                                s.Vertical,           static_cast<float>(ld(a.SampleWidth) / 2)},
          first_(s.Vertical ? a.StartX : a.StartY),
          step_(s.Vertical ? -a.LineAdvance : a.LineAdvance) {}

    // The next line's text, in the order they go on paper.
    void fetch(std::string& line) {
        line.clear();
        lines_(fetched_, line);
        if (++fetched_ == s_.TotalLines)
            fetched_ = 0;
    }
    // The next line fetched, placed and walked onto the end of cells.
    void walk(std::string_view line, std::vector<WalkCell>& cells) {
        if (index_ == 0) {
            // A copy starts on a fresh sheet with the extended mode off.
            pen_ = WalkPen{};
            across_ = first_;
        }
        // The line's place across the page: y going down, or x going left (縦書き).
        pen_.x = s_.Vertical ? across_ : a_.StartX;
        pen_.y = s_.Vertical ? a_.StartY : across_;
        walkLine(line, rules_, pen_, cells);
        across_ = across_ + step_;
        if ((index_ + 1) % s_.PrintYmoji == 0)
            across_ = first_;
        if (++index_ == s_.TotalLines)
            index_ = 0;
    }

private:
    const PrintJobSettings& s_;
    const JobArithmetic& a_;
    const LineSource& lines_;
    const WalkRules rules_;
    const float first_, step_;
    int32_t fetched_ = 0, index_ = 0;
    WalkPen pen_;
    float across_ = 0;
};

// The lines walked on a second thread, a batch at a time, while the sink draws the lines
// before them: the walk and the line source's copying are a quarter of what the drawing
// thread would do otherwise. A few batches at most wait, so the memory stays that of a
// few pages however long the text. An error of the walk comes out of next() at the line
// it happened on, after the lines before it were drawn, as it would without the thread.
class WalkAhead {
public:
    WalkAhead(JobLines& walk, int64_t count) : ring_(kBatches), count_(count) {
        thread_ = std::thread([this, &walk] { run(walk); });
    }
    ~WalkAhead() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        toWalker_.notify_one();
        thread_.join();
    }
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The next line's cells, valid until the next call.
    std::span<const WalkCell> next() {
        if (holding_ && line_ == ring_[taken_ % ring_.size()].ends.size()) {
            if (ring_[taken_ % ring_.size()].error)
                std::rethrow_exception(ring_[taken_ % ring_.size()].error);
            // Done with the batch: its slot is the walker's again.
            bool wake = false;
            {
                std::lock_guard lock(m_);
                ++taken_;
                wake = walkerWaits_ && made_ - taken_ <= ring_.size() / 2;
            }
            if (wake)
                toWalker_.notify_one();
            holding_ = false;
        }
        if (!holding_) {
            std::unique_lock lock(m_);
            if (made_ == taken_) {
                driverWaits_ = true;
                toDriver_.wait(lock, [this] {
                    return made_ - taken_ >= ring_.size() / 2 || (finished_ && made_ > taken_);
                });
                driverWaits_ = false;
            }
            holding_ = true;
            line_ = 0;
        }
        const Batch& b = ring_[taken_ % ring_.size()];
        if (line_ == b.ends.size()) // the walk failed on the batch's first line
            std::rethrow_exception(b.error);
        const std::size_t from = line_ == 0 ? 0 : b.ends[line_ - 1];
        const std::size_t to = b.ends[line_++];
        return std::span<const WalkCell>(b.cells).subspan(from, to - from);
    }

private:
    // Lines of a batch: enough that handing one over costs nothing beside walking it.
    static constexpr std::size_t kBatchLines = 64, kBatches = 4;
    struct Batch {
        std::string text; // the lines' bytes, one after another
        std::vector<WalkCell> cells;
        std::vector<std::size_t> ends; // by line: one past its last cell
        std::exception_ptr error;      // after the last line, the walk's failure
    };

    void run(JobLines& walk) {
        std::string line; // the line source's, reused
        for (int64_t done = 0; done < count_;) {
            {
                std::unique_lock lock(m_);
                if (made_ - taken_ == ring_.size()) {
                    walkerWaits_ = true;
                    toWalker_.wait(lock,
                                   [this] { return stop_ || made_ - taken_ <= ring_.size() / 2; });
                    walkerWaits_ = false;
                }
                if (stop_)
                    return;
            }
            Batch& b = ring_[made_ % ring_.size()];
            b.text.clear();
            b.cells.clear();
            b.ends.clear();
            b.error = nullptr;
            // The batch's text first, so that the cells can point into it where it stays.
            std::vector<std::size_t>& starts = b.ends;
            try {
                for (std::size_t n = 0; n < kBatchLines && done < count_; ++n, ++done) {
                    walk.fetch(line);
                    starts.push_back(b.text.size());
                    b.text += line;
                }
            } catch (...) {
                b.error = std::current_exception();
                done = count_;
            }
            const std::string_view text = b.text;
            for (std::size_t k = 0; k < starts.size(); ++k) {
                const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
                walk.walk(text.substr(starts[k], end - starts[k]), b.cells);
                starts[k] = b.cells.size(); // now where the line's cells end
            }
            bool wake = false;
            {
                std::lock_guard lock(m_);
                ++made_;
                finished_ = done == count_;
                wake = driverWaits_ && (made_ - taken_ >= ring_.size() / 2 || finished_);
            }
            if (wake)
                toDriver_.notify_one();
        }
    }

    std::vector<Batch> ring_;
    const int64_t count_; // lines to walk
    // Batches since the start: walked, and taken back from the driver. Slot n % kBatches
    // holds the nth; the walker owns the slots in [made_, taken_ + kBatches).
    std::size_t made_ = 0, taken_ = 0;
    bool finished_ = false, stop_ = false;
    // A side that finds nothing to do sleeps until half the batches are its to take, not
    // just one: each wake-up costs the system more than walking or drawing a few lines.
    bool walkerWaits_ = false, driverWaits_ = false;
    std::mutex m_;
    std::condition_variable toWalker_, toDriver_;
    // The driver's place: in the batch taken_, at its line line_.
    bool holding_ = false;
    std::size_t line_ = 0;
    std::thread thread_;
};

} // namespace

void runPrintJob(const PrintJobSettings& s, const LineSource& lines, PrintSink& sink,
                 bool walkAhead) {
    const JobArithmetic a =
        computeJobArithmetic(s.printer, s.grid, s.MarginLeft, s.MarginTop, s.CharPitch, s.LinePitch,
                             s.PrintFontSize, s.ExtFontSize, s.Vertical, s.MarginRight);
    if (s.PrintYmoji < 1)
        throw PrintError(kMsgLinesPerPage);
    const int32_t numberX =
        checkedPixel(int64_t{s.printer.PhysicalWidthPx} / 2 - int64_t{a.SampleWidth});
    // 140 pixels above the printable area's bottom, but never so low that the number's
    // character cell reaches past it: on a fine printer 140 pixels are less than a line.
    // The cell is the measured full-width one, scaled for the extended-print font.
    const auto numberTop = [&](float scale) {
        const ld cell = std::ceil(static_cast<ld>(s.grid.KanjiHeightPx) * scale);
        if (!(cell < ld(INT32_MAX)))
            throw PrintError(kMsgOutOfRange);
        return checkedPixel(int64_t{s.printer.PageHeightPx} -
                            std::max<int64_t>(140, static_cast<int64_t>(cell)));
    };
    const int32_t numberY = numberTop(1), extNumberY = numberTop(a.ExtScale);
    const int32_t copies = s.Copies < 1 ? 0 : s.Copies;
    // 64 bits: a long text in many copies must not overflow the percentage.
    const int64_t totalWork = int64_t{s.TotalLines} * copies;
    const GridBoxes boxes = gridBoxes(a, s);
    JobLines walk(s, a, lines);

    FontKind font = FontKind::Print;
    sink.setFont(font);
    int32_t shown = 0;
    sink.progress(shown);
    sink.beginDoc();
    try {
        std::optional<WalkAhead> ahead;
        if (walkAhead && totalWork > 0)
            ahead.emplace(walk, totalWork);
        int64_t linesDone = 0;
        std::string line;
        std::vector<WalkCell> cells;
        const auto nextLine = [&]() -> std::span<const WalkCell> {
            if (ahead)
                return ahead->next();
            cells.clear();
            walk.fetch(line);
            walk.walk(line, cells);
            return cells;
        };
        // A page begins with its boxes under everything, then its number.
        const auto beginPageContent = [&](int32_t page) {
            if (!boxes.y.empty())
                sink.drawGridBoxes(boxes);
            if (s.pageNumbers != PageNumbers::None)
                sink.textOut(numberX, font == FontKind::Extended ? extNumberY : numberY,
                             pageNumberText(s.pageNumbers, page));
        };
        for (int32_t c = 1; c <= copies; ++c) {
            if (c > 1) {
                sink.newPage();
                font = FontKind::Print;
                sink.setFont(font);
            }
            int32_t page = 1;
            beginPageContent(page);
            for (int32_t i = 0; i < s.TotalLines; ++i) {
                ++linesDone;
                const auto percent = static_cast<int32_t>(linesDone * 100 / totalWork);
                if (percent != shown) {
                    shown = percent;
                    sink.progress(shown);
                }
                drawWalkedLine(nextLine(), s.ControlCodeEnabled, font, sink);
                if ((i + 1) % s.PrintYmoji == 0) {
                    sink.newPage();
                    beginPageContent(++page);
                }
            }
        }
        ahead.reset();
        sink.endDoc();
    } catch (...) {
        sink.abortDoc();
        throw;
    }
}

} // namespace korin
