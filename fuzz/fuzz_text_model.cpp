// The text model under random edits, typing runs, undos and width changes, checked after
// every step against a plain string edited by rules written out here (units, snapping,
// line breaks, undo steps) and against a fresh load of the same text: the text, the row
// count, every row start and length, the row of every position, and snap, nextPos and
// prevPos at every position.
#include "core/text_model.h"
#include "core/wrap.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using korin::TextModel;
using korin::fuzz::Input;
using korin::fuzz::refUnitLength;

namespace {

constexpr std::size_t kMaxText = 3000;

// The whole text with CR LF breaks, cut into its lines and units.
struct Layout {
    std::vector<std::size_t> lineStart, lineEnd; // end: where its CR LF begins
    std::vector<bool> boundary;                  // valid positions, length + 1 of them

    explicit Layout(const std::string& t) : boundary(t.size() + 1, false) {
        std::size_t from = 0;
        while (true) {
            const std::size_t br = t.find("\r\n", from);
            const std::size_t end = br == std::string::npos ? t.size() : br;
            lineStart.push_back(from);
            lineEnd.push_back(end);
            const std::string_view line = std::string_view(t).substr(from, end - from);
            for (std::size_t i = 0; i < line.size();
                 i += static_cast<std::size_t>(refUnitLength(line, i)))
                boundary[from + i] = true;
            boundary[end] = true;
            if (br == std::string::npos)
                break;
            from = br + 2;
        }
    }
    std::size_t back(std::size_t p) const {
        while (!boundary[p])
            --p;
        return p;
    }
    std::size_t forward(std::size_t p) const {
        while (!boundary[p])
            ++p;
        return p;
    }
};

// Breaks in inserted bytes: CR LF, LF and a CR that ends them become CR LF; a CR before
// any other byte is an escape and stays with that byte.
std::string normalise(std::string_view b) {
    std::string out;
    for (std::size_t i = 0; i < b.size();) {
        if (b[i] == '\n') {
            out += "\r\n";
            ++i;
        } else if (b[i] == '\r') {
            if (i + 1 == b.size() || b[i + 1] == '\n') {
                out += "\r\n";
                i += i + 1 == b.size() ? 1 : 2;
            } else {
                out.append(b, i, 2);
                i += 2;
            }
        } else {
            out += b[i++];
        }
    }
    return out;
}

// One undo step as the plain string sees it: the text before it and after each edit in
// it. A typing run may undo in several steps where a character does not continue the
// last, so undo may land on any state inside the run.
struct Step {
    std::string before;
    std::vector<std::string> states;
    bool typing = false;
};

struct Reference {
    std::string text;
    std::vector<Step> steps;
    bool runOpen = false; // the top step still takes typed characters

    // The model's replace on the plain string; returns the caret after it, or -1 when
    // nothing changed.
    int64_t replace(int64_t pos, int64_t len, std::string_view bytes, bool typed, bool& changed) {
        const Layout l(text);
        const auto size = static_cast<int64_t>(text.size());
        const int64_t from = std::clamp<int64_t>(pos, 0, size);
        const auto start = static_cast<int64_t>(l.back(static_cast<std::size_t>(from)));
        int64_t end = start;
        if (len > 0) {
            const int64_t to = from + std::min(len, size - from);
            end = std::max(start, static_cast<int64_t>(l.forward(static_cast<std::size_t>(to))));
        }
        const std::string ins = normalise(bytes);
        const auto s = static_cast<std::size_t>(start);
        const auto e = static_cast<std::size_t>(end);
        changed = text.compare(s, e - s, ins) != 0;
        if (changed) {
            const std::string before = text;
            text.replace(s, e - s, ins);
            if (typed && runOpen && !steps.empty() && steps.back().typing) {
                steps.back().states.push_back(text);
            } else {
                steps.push_back(Step{before, {text}, typed});
            }
            runOpen = typed;
            if (steps.size() > 100)
                steps.erase(steps.begin());
        }
        return start + static_cast<int64_t>(ins.size());
    }
};

// touch: a position whose line is asked about last, as the editor keeps asking about the
// caret's: the checks walk every row, and without it no line would stay in the model's
// row cache from one edit to the next.
void checkAgainst(const TextModel& m, const Reference& ref, int64_t touch) {
    const std::string& t = ref.text;
    CHECK(m.text() == t);
    CHECK(m.length() == static_cast<int64_t>(t.size()));
    const Layout l(t);
    const int columns = m.columns();

    std::vector<int64_t> rowStart, rowEnd;
    std::vector<uint32_t> starts;
    for (std::size_t i = 0; i < l.lineStart.size(); ++i) {
        const std::string_view line =
            std::string_view(t).substr(l.lineStart[i], l.lineEnd[i] - l.lineStart[i]);
        korin::rowStarts(line, columns, starts);
        for (std::size_t k = 0; k < starts.size(); ++k) {
            rowStart.push_back(static_cast<int64_t>(l.lineStart[i] + starts[k]));
            rowEnd.push_back(static_cast<int64_t>(
                k + 1 < starts.size() ? l.lineStart[i] + starts[k + 1] : l.lineEnd[i]));
        }
    }
    CHECK(m.rowCount() == static_cast<int64_t>(rowStart.size()));
    CHECK(m.textLineCount() == static_cast<int64_t>(l.lineStart.size()));
    for (std::size_t r = 0; r < rowStart.size(); ++r) {
        const auto row = static_cast<int64_t>(r);
        CHECK(m.posOfRow(row) == rowStart[r]);
        CHECK(m.rowLength(row) == rowEnd[r] - rowStart[r]);
        CHECK(m.rowText(row) == t.substr(static_cast<std::size_t>(rowStart[r]),
                                         static_cast<std::size_t>(rowEnd[r] - rowStart[r])));
    }
    std::size_t r = 0;
    for (std::size_t p = 0; p <= t.size(); ++p) {
        while (r + 1 < rowStart.size() && rowStart[r + 1] <= static_cast<int64_t>(p))
            ++r;
        const auto pos = static_cast<int64_t>(p);
        CHECK(m.rowOfPos(pos) == static_cast<int64_t>(r));
        const std::size_t b = l.back(p);
        CHECK(m.snap(pos) == static_cast<int64_t>(b));
        CHECK(m.snap(pos, true) == static_cast<int64_t>(l.forward(p)));
        const std::size_t next = b == t.size() ? b : l.forward(b + 1);
        const std::size_t prev = b == 0 ? 0 : l.back(b - 1);
        CHECK(m.nextPos(pos) == static_cast<int64_t>(next));
        CHECK(m.prevPos(pos) == static_cast<int64_t>(prev));
    }

    // A text with no lone CR reads back the same from a file: compare with a fresh load.
    bool loneCr = false;
    for (std::size_t i = 0; i < t.size(); ++i)
        loneCr |= t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n');
    if (!loneCr) {
        TextModel fresh;
        fresh.setColumns(columns);
        fresh.load(t);
        CHECK(fresh.text() == t);
        CHECK(fresh.rowCount() == m.rowCount());
        for (int64_t row = 0; row < m.rowCount(); ++row)
            CHECK(fresh.posOfRow(row) == m.posOfRow(row));
    }
    m.posOfRow(m.rowOfPos(touch));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    TextModel m;
    Reference ref;
    m.setColumns(1 + in.byte() % 40);
    {
        const std::string_view initial = in.take(in.u16() % 512);
        m.load(initial);
        ref.text = m.text(); // the codec target checks what load makes of a file
    }
    int64_t touch = 0;
    checkAgainst(m, ref, touch);
    for (int op = 0; op < 64 && !in.done(); ++op) {
        switch (in.byte() % 7) {
        case 0: { // an edit
            const int64_t pos = in.u16() % (ref.text.size() + 2);
            const int64_t len = in.byte() % 16;
            const std::string_view bytes = in.take(in.byte() % 12);
            if (ref.text.size() + bytes.size() * 2 > kMaxText)
                break;
            bool changed = false;
            const int64_t want = ref.replace(pos, len, bytes, false, changed);
            touch = m.replace(pos, len, bytes);
            CHECK(touch == want);
            break;
        }
        case 1: { // a typing run: characters, each replacing what follows or not
            int64_t caret = m.snap(in.u16() % (ref.text.size() + 1));
            const int n = 1 + in.byte() % 8;
            for (int k = 0; k < n && ref.text.size() < kMaxText; ++k) {
                const uint8_t how = in.byte();
                const std::string_view ch = in.take(1 + (how & 1));
                const int64_t len = (how & 2) ? m.nextPos(caret) - caret : 0;
                bool changed = false;
                const int64_t want = ref.replace(caret, len, ch, true, changed);
                m.beginTyping();
                caret = m.replace(caret, len, ch);
                m.endTyping();
                CHECK(caret == want);
                touch = caret;
                checkAgainst(m, ref, touch);
            }
            break;
        }
        case 2: { // undo
            const bool could = m.canUndo();
            const int64_t caret = m.undo();
            ref.runOpen = false;
            if (!could) {
                // Nothing left to undo: the text is the one before the first change,
                // unless the 100 steps the model keeps ran out first (a typing run it
                // undoes in parts counts as several).
                std::size_t most = 0;
                for (const Step& s : ref.steps)
                    most += s.states.size();
                CHECK(ref.steps.empty() || ref.steps.front().before == ref.text || most > 100);
                ref.steps.clear();
                CHECK(caret == -1);
                break;
            }
            CHECK(caret >= 0 && caret <= m.length());
            touch = caret;
            const std::string now = m.text();
            // An undo gives back an earlier text exactly: the one before the top step, or,
            // inside a typing run that the model undoes in parts, a text the run passed
            // through. A run that passes through one text twice, or comes back to the one
            // it began with, leaves it open which one the model stopped at: take the
            // latest, and let a later undo pass over what this one may have undone too.
            bool found = false;
            while (!found && !ref.steps.empty()) {
                Step& top = ref.steps.back();
                const auto it = top.states.size() > 1
                                    ? std::find(top.states.rbegin() + 1, top.states.rend(), now)
                                    : top.states.rend();
                if (it != top.states.rend()) {
                    CHECK(top.typing);
                    top.states.erase(it.base(), top.states.end());
                    found = true;
                } else {
                    found = now == top.before;
                    ref.steps.pop_back();
                }
            }
            CHECK(found);
            ref.text = now;
            break;
        }
        case 3:
            m.setColumns(1 + in.byte() % 40);
            break;
        case 4:
            m.closeTyping();
            ref.runOpen = false;
            break;
        case 5: { // visit rows far apart, so that cached rows are dropped and made again
            const int64_t rows = m.rowCount();
            for (int k = 0; k < 3; ++k)
                m.rowText(in.u16() % rows);
            break;
        }
        case 6: { // the whole text replaced, as the replace dialogs do
            const std::string_view bytes = in.take(in.u16() % 600);
            bool changed = false;
            ref.replace(0, static_cast<int64_t>(ref.text.size()), bytes, false, changed);
            m.setText(bytes);
            break;
        }
        }
        checkAgainst(m, ref, touch);
    }
    return 0;
}
