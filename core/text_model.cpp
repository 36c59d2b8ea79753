#include "core/text_model.h"

#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/replace.h"
#include "core/sjis.h"
#include "core/wrap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace korin {

namespace {

constexpr int kDefaultColumns = 80;
// Rich-edit style undo depth: deep enough for a session, bounded so that repeated
// whole-text replacements of a large file cannot pile up without end.
constexpr std::size_t kUndoDepth = 100;
// Lines longer than this resynchronise unit boundaries at a row start instead of walking
// from the beginning of the line.
constexpr std::size_t kLongLine = 4096;

// Sums over a sequence with O(log n) point updates, prefix sums and prefix searches.
class Fenwick {
public:
    void build(std::size_t n, auto valueAt) {
        tree_.assign(n + 1, 0);
        for (std::size_t i = 1; i <= n; ++i) {
            tree_[i] += valueAt(i - 1);
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= n)
                tree_[parent] += tree_[i];
        }
        total_ = 0;
        for (std::size_t i = n; i > 0; i -= i & (~i + 1))
            total_ += tree_[i];
        top_ = 1;
        while (top_ * 2 <= n)
            top_ *= 2;
        if (n == 0)
            top_ = 0;
    }
    void add(std::size_t idx, int64_t delta) {
        total_ += delta;
        for (std::size_t i = idx + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] += delta;
    }
    // Sum of the first count elements.
    int64_t prefix(std::size_t count) const {
        int64_t s = 0;
        for (std::size_t i = count; i > 0; i -= i & (~i + 1))
            s += tree_[i];
        return s;
    }
    // The number of leading elements whose sum is <= target (elements are >= 0), and that
    // sum in before.
    std::size_t search(int64_t target, int64_t& before) const {
        std::size_t pos = 0;
        int64_t rem = target;
        for (std::size_t step = top_; step > 0; step >>= 1) {
            const std::size_t next = pos + step;
            if (next < tree_.size() && tree_[next] <= rem) {
                pos = next;
                rem -= tree_[next];
            }
        }
        before = target - rem;
        return pos;
    }
    int64_t total() const { return total_; }

private:
    std::vector<int64_t> tree_;
    int64_t total_ = 0;
    std::size_t top_ = 0;
};

struct UndoEdit {
    int64_t pos;
    std::string removed;  // CR LF breaks
    std::string inserted; // CR LF breaks
};

// What one undo reverts: edits in the order they were made.
struct UndoStep {
    std::vector<UndoEdit> edits;
    std::size_t bytes = 0; // of removed and inserted text, for the budget
};

// True when an edit at pos carries on where the step's last edit ended.
bool continuesStep(const UndoStep& step, int64_t pos) {
    const UndoEdit& e = step.edits.back();
    return e.pos + static_cast<int64_t>(e.inserted.size()) == pos;
}

// A text line: a view of the loaded bytes until an edit gives it bytes of its own, so a
// load makes no allocation per line and copies nothing. Held by value in the line list,
// three words wide; its bytes are read through the view whoever holds them.
class Line {
public:
    Line() : Line(std::string()) {}
    Line(std::string own) // NOLINT: lines are made from strings
        : own_(std::make_unique<std::string>(std::move(own))), view_(*own_) {}
    // A stretch of the bytes the model keeps from its last load.
    static Line loaded(std::string_view bytes) {
        return Line(Loaded{}, bytes.empty() ? std::string_view("", 0) : bytes);
    }
    bool isLoaded() const { return !own_; }
    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; } // NOLINT: read as its bytes
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    // The one change made in place; a loaded line is copied out first.
    void replace(std::size_t pos, std::size_t count, std::string_view with) {
        if (!own_)
            own_ = std::make_unique<std::string>(view_);
        own_->replace(pos, count, with);
        view_ = *own_;
    }

private:
    struct Loaded {};
    Line(Loaded, std::string_view bytes) : view_(bytes) {}
    std::unique_ptr<std::string> own_; // the line's own bytes, once it has them
    std::string_view view_;
};

// Cuts program-made bytes into lines. CR LF, a lone LF and a CR that ends the bytes break
// lines; a CR followed by anything else is the foreign escape and stays in the line.
// Lead and trail bytes never take the values of CR or LF, so only the escape needs care.
std::vector<std::string_view> splitEdited(std::string_view bytes) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const char c = bytes[i];
        if (c == '\n') {
            out.push_back(bytes.substr(start, i - start));
            start = ++i;
        } else if (c == '\r') {
            if (i + 1 == n || bytes[i + 1] == '\n') {
                out.push_back(bytes.substr(start, i - start));
                i += (i + 1 == n) ? 1 : 2;
                start = i;
            } else {
                i += 2;
            }
        } else {
            ++i;
        }
    }
    out.push_back(bytes.substr(start));
    return out;
}

// LF bytes in s, found with memchr: a plain count loop is a pass of its own as slow as the
// wrap's walk, where memchr skims a line in a few vector steps.
std::size_t countLineFeeds(std::string_view s) {
    std::size_t n = 0;
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf)
            break;
        ++n;
        p = lf + 1;
    }
    return n;
}

std::string joinLines(const std::vector<std::string_view>& pieces) {
    std::size_t size = 0;
    for (const auto& p : pieces)
        size += p.size() + 2;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += "\r\n";
        out += pieces[i];
    }
    return out;
}

bool isWordUnit(std::string_view s, std::size_t i) {
    if (unitLength(s, i) == 2)
        return true;
    const auto c = static_cast<unsigned char>(s[i]);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// UTF-16 units of s[0, upto), upto on a unit boundary. Every CP932 character and every
// invalid byte is one unit; only a foreign escape may stand for a character beyond the
// BMP, a surrogate pair.
int64_t utf16Units(std::string_view s, std::size_t upto) {
    int64_t n = 0;
    for (std::size_t i = 0; i < upto && i < s.size();) {
        const int w = unitLength(s, i);
        if (static_cast<unsigned char>(s[i]) == kForeignEscape && w == 2 &&
            cp932::decodeAt(s, i).cp > 0xFFFF)
            ++n;
        ++n;
        i += static_cast<std::size_t>(w);
    }
    return n;
}

// The byte offset in s of the unit boundary where `units` UTF-16 units have passed; an
// offset inside a surrogate pair gives the start of its character.
std::size_t byteAtUtf16(std::string_view s, int64_t units) {
    std::size_t i = 0;
    int64_t n = 0;
    while (i < s.size()) {
        const int w = unitLength(s, i);
        const int u = static_cast<unsigned char>(s[i]) == kForeignEscape && w == 2 &&
                              cp932::decodeAt(s, i).cp > 0xFFFF
                          ? 2
                          : 1;
        if (n + u > units)
            break;
        n += u;
        i += static_cast<std::size_t>(w);
    }
    return i;
}

enum class RunKind { Blank, Word, Other };

RunKind runKind(std::string_view s, std::size_t i) {
    if (isWordUnit(s, i))
        return RunKind::Word;
    return s[i] == ' ' || s[i] == '\t' ? RunKind::Blank : RunKind::Other;
}

} // namespace

struct TextModel::Impl {
    std::vector<Line> lines = std::vector<Line>(1); // one empty line
    // The bytes of the last load, home of every line no edit has touched since: a file's
    // own buffer taken over, or a copy of bytes handed in. Freed once no line lies there.
    FileBytes loadedFile;
    std::string loadedCopy;
    std::size_t loadedLines = 0; // lines still viewing them
    std::vector<int32_t> rows{1};
    Fenwick lenTree; // per line: its length + 2 (the break that follows it)
    Fenwick rowTree; // per line: its display rows
    int columns = kDefaultColumns;
    bool hang = false; // ぶら下げ (wrap.h)

    std::vector<UndoStep> undo;
    std::size_t undoBytes = 0;
    int typingDepth = 0;        // inside beginTyping / endTyping
    bool typingHasStep = false; // the character being typed has its step on top
    bool typingOpen = false;    // the top undo step may still take typed characters
    bool modified = false;
    // How many undo steps lie between the loaded text and the text as last saved: undoing
    // back to that depth gives the saved text again. -1 once that text cannot come back.
    int64_t savedDepth = 0;
    bool loadedInvalid = false;
    mutable TextModel::UntouchedLines untouched{INT64_MAX, INT64_MAX};

    // Row starts of the lines used last; long lines are asked about again and again as
    // the caret moves through them.
    struct RowCache {
        std::size_t line = SIZE_MAX;
        std::vector<uint32_t> starts;
    };
    mutable RowCache cache[2];
    mutable int cacheNext = 0;
    // The row fetched last and where it lies: a print job reads the rows in turn, and
    // finds each next one from here instead of searching. Forgotten at any change.
    struct RowPlace {
        int64_t row = -1;
        std::size_t line = 0;
        int64_t before = 0; // rows of the lines before that one
    };
    mutable RowPlace lastRow;
    std::vector<uint32_t> scratch;

    // UTF-16 units per line and their sums (each with 2 for the break), built when first
    // asked for. A file's lines are counted by the load's own walk, which sees every unit
    // anyway (assistive technology asks at once, and a second walk would cost as much as
    // the load); their sums wait for the first question, and an edit before it drops the
    // counts.
    mutable bool u16Built = false;
    bool u16Counted = false; // u16 holds every line's units, the sums not yet built
    mutable std::vector<int32_t> u16;
    mutable Fenwick u16Tree;

    void ensureU16() const {
        if (u16Built)
            return;
        if (!u16Counted) {
            u16.resize(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                u16[i] = static_cast<int32_t>(utf16Units(lines[i], lines[i].size()));
        }
        u16Built = true;
        buildU16Tree();
    }
    void buildU16Tree() const {
        u16Tree.build(u16.size(), [this](std::size_t i) { return int64_t{u16[i]} + 2; });
    }
    void dropU16() {
        u16Built = false;
        u16Counted = false;
        u16 = {};
        u16Tree = {};
    }
    // After line i's bytes changed in place.
    void patchU16(std::size_t i) {
        if (!u16Built)
            return;
        const auto now = static_cast<int32_t>(utf16Units(lines[i], lines[i].size()));
        u16Tree.add(i, now - u16[i]);
        u16[i] = now;
    }

    Impl() { rebuild(); }

    void rebuild() {
        lenTree.build(lines.size(),
                      [this](std::size_t i) { return static_cast<int64_t>(lines[i].size()) + 2; });
        rowTree.build(rows.size(), [this](std::size_t i) { return int64_t{rows[i]}; });
        lastRow = {};
        if (u16Built)
            buildU16Tree();
        dropCache();
    }
    void rewrapAll() {
        rows.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            rows[i] = countRows(lines[i], columns, hang);
    }
    // Replaces [pos, pos + count) of line i in place.
    void replaceInLine(std::size_t i, std::size_t pos, std::size_t count, std::string_view with) {
        const bool wasLoaded = lines[i].isLoaded();
        lines[i].replace(pos, count, with);
        if (wasLoaded) {
            --loadedLines;
            releaseLoadedIfUnused();
        }
    }
    void releaseLoadedIfUnused() {
        if (loadedLines == 0) {
            loadedFile = FileBytes();
            loadedCopy = std::string();
        }
    }
    void dropCache() const {
        for (auto& c : cache)
            c.line = SIZE_MAX;
    }

    int64_t length() const { return lenTree.total() - 2; }
    int64_t lineStart(std::size_t line) const { return lenTree.prefix(line); }
    // The text line holding pos (0 <= pos <= length) and that line's start.
    std::size_t lineOf(int64_t pos, int64_t& start) const { return lenTree.search(pos, start); }
    int64_t clamp(int64_t pos) const { return std::clamp<int64_t>(pos, 0, length()); }
    // pos + len clamped to the text, safe for any len (callers pass "to the end" sizes).
    int64_t clampEnd(int64_t pos, int64_t len) const {
        const int64_t from = clamp(pos);
        return len <= 0 ? from : from + std::min(len, length() - from);
    }

    const std::vector<uint32_t>& startsOf(std::size_t line) const {
        for (auto& c : cache)
            if (c.line == line)
                return c.starts;
        RowCache& c = cache[cacheNext];
        cacheNext ^= 1;
        rowStarts(lines[line], columns, c.starts, hang);
        c.line = line;
        return c.starts;
    }
    // Row within its line of an offset (0..length of the line).
    std::size_t rowInLine(std::size_t line, std::size_t off) const {
        if (rows[line] == 1)
            return 0;
        const auto& s = startsOf(line);
        return static_cast<std::size_t>(std::upper_bound(s.begin(), s.end(), off) - s.begin()) - 1;
    }
    // A unit boundary at or before byte off of a line, close enough to walk on from.
    // Units can only be told apart walking forward from a boundary; row starts are
    // boundaries, so a long line need not be walked from its start.
    std::size_t syncPoint(std::size_t line, std::size_t off) const {
        if (lines[line].size() <= kLongLine)
            return 0;
        const auto& st = startsOf(line);
        return *(std::upper_bound(st.begin(), st.end(), off) - 1);
    }
    // Start of the unit that holds byte off of a line (off < length of the line).
    std::size_t unitStart(std::size_t line, std::size_t off) const {
        const std::string_view s = lines[line];
        std::size_t i = syncPoint(line, off);
        while (true) {
            const std::size_t w = static_cast<std::size_t>(unitLength(s, i));
            if (i + w > off)
                return i;
            i += w;
        }
    }

    // Start of the run that holds the unit before byte end of a line; with skipBlanks, of
    // the last run before end that is not blank (0 when there is none). Walks back one
    // stretch between sync points at a time, so the cost follows the run, not the line.
    std::size_t runStartBefore(std::size_t line, std::size_t end, bool skipBlanks) const {
        const std::string_view s = lines[line];
        bool extending = false; // the run reaches back past the stretch walked last
        RunKind want = RunKind::Blank;
        while (end > 0) {
            const std::size_t from = syncPoint(line, end - 1);
            std::size_t runStart = from;
            RunKind current = RunKind::Blank;
            std::size_t found = SIZE_MAX;
            RunKind foundKind = RunKind::Blank;
            for (std::size_t i = from; i < end; i += static_cast<std::size_t>(unitLength(s, i))) {
                const RunKind k = runKind(s, i);
                if (i == from || k != current) {
                    runStart = i;
                    current = k;
                }
                if (!skipBlanks || k != RunKind::Blank) {
                    found = runStart;
                    foundKind = k;
                }
            }
            if (extending) {
                if (current != want)
                    return end;
                found = runStart;
            } else if (found == SIZE_MAX) {
                end = from; // only blanks here
                continue;
            }
            if (found > from)
                return found;
            if (!extending)
                want = foundKind;
            extending = true;
            end = from;
        }
        return 0;
    }

    // Brings the rows of one line up to date after an edit at byte editOff. A row start
    // stays one while the unit that begins there and every unit before it keep their
    // bytes. A unit is read from its first two bytes, so only the one starting at
    // editOff - 1 can change: a lone lead byte may take up a trail byte put after it, or
    // (an undo need not end on a unit boundary) lose the one it had. Row starts before
    // that byte are kept and a cached line is wrapped again from the last of them: typing
    // into a long line costs the rest of that line, not all of it.
    void rewrapLine(std::size_t line, std::size_t editOff) {
        const std::string_view s = lines[line];
        int32_t r = 1;
        RowCache* hit = nullptr;
        for (auto& c : cache)
            if (c.line == line)
                hit = &c;
        if (s.size() <= static_cast<std::size_t>(columns)) {
            if (hit)
                hit->line = SIZE_MAX;
        } else if (hit) {
            auto& st = hit->starts;
            const std::size_t firstChanged = editOff > 0 ? editOff - 1 : 0;
            const auto keep = std::max<std::ptrdiff_t>(
                std::lower_bound(st.begin(), st.end(), firstChanged) - st.begin() - 1, 0);
            const uint32_t base = st[static_cast<std::size_t>(keep)];
            st.resize(static_cast<std::size_t>(keep) + 1);
            rowStarts(std::string_view(s).substr(base), columns, scratch, hang);
            for (std::size_t k = 1; k < scratch.size(); ++k)
                st.push_back(base + scratch[k]);
            r = static_cast<int32_t>(st.size());
        } else {
            r = static_cast<int32_t>(startsOf(line).size());
        }
        if (r != rows[line]) {
            rowTree.add(line, r - rows[line]);
            rows[line] = r;
        }
    }

    // Replaces [start, end) (valid positions, start <= end) by the given lines.
    void apply(int64_t start, int64_t end, const std::vector<std::string_view>& pieces) {
        lastRow = {};
        if (!u16Built)
            dropU16();
        int64_t aStart = 0;
        int64_t bStart = 0;
        const std::size_t a = lineOf(start, aStart);
        const std::size_t b = lineOf(end, bStart);
        const auto offA = static_cast<std::size_t>(start - aStart);
        const auto offB = static_cast<std::size_t>(end - bStart);
        untouched.head = std::min(untouched.head, static_cast<int64_t>(a));
        untouched.tail = std::min(untouched.tail,
                                  static_cast<int64_t>(lines.size()) - 1 - static_cast<int64_t>(b));
        if (a == b && pieces.size() == 1) {
            const int64_t before = static_cast<int64_t>(lines[a].size());
            replaceInLine(a, offA, offB - offA, pieces[0]);
            lenTree.add(a, static_cast<int64_t>(lines[a].size()) - before);
            rewrapLine(a, offA);
            patchU16(a);
            return;
        }
        dropCache();
        std::string tail(lines[b].view().substr(offB));
        std::vector<std::string> fresh(pieces.size());
        fresh.front() = lines[a].view().substr(0, offA);
        fresh.front() += pieces.front();
        for (std::size_t i = 1; i < pieces.size(); ++i)
            fresh[i] = pieces[i];
        fresh.back() += tail;

        const std::size_t oldCount = b - a + 1;
        for (std::size_t i = a; i <= b; ++i)
            loadedLines -= lines[i].isLoaded() ? 1 : 0;
        const std::size_t common = std::min(oldCount, fresh.size());
        for (std::size_t i = 0; i < common; ++i)
            lines[a + i] = std::move(fresh[i]);
        if (fresh.size() > oldCount) {
            lines.insert(
                lines.begin() + static_cast<std::ptrdiff_t>(a + common),
                std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                std::make_move_iterator(fresh.end()));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(a + common),
                        fresh.size() - common, 1);
            if (u16Built)
                u16.insert(u16.begin() + static_cast<std::ptrdiff_t>(a + common),
                           fresh.size() - common, 0);
        } else if (fresh.size() < oldCount) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(a + common),
                        lines.begin() + static_cast<std::ptrdiff_t>(b + 1));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(a + common),
                       rows.begin() + static_cast<std::ptrdiff_t>(b + 1));
            if (u16Built)
                u16.erase(u16.begin() + static_cast<std::ptrdiff_t>(a + common),
                          u16.begin() + static_cast<std::ptrdiff_t>(b + 1));
        }
        releaseLoadedIfUnused();
        for (std::size_t i = a; i < a + fresh.size(); ++i)
            rows[i] = countRows(lines[i], columns, hang);
        if (fresh.size() == oldCount) {
            for (std::size_t i = a; i < a + fresh.size(); ++i)
                patchU16(i);
        } else if (u16Built) {
            for (std::size_t i = a; i < a + fresh.size(); ++i)
                u16[i] = static_cast<int32_t>(utf16Units(lines[i], lines[i].size()));
        }
        if (fresh.size() == oldCount) {
            for (std::size_t i = a; i < a + fresh.size(); ++i) {
                // Cheaper than a rebuild when the line count stays: patch each line.
                const int64_t want = static_cast<int64_t>(lines[i].size()) + 2;
                const int64_t have = lenTree.prefix(i + 1) - lenTree.prefix(i);
                lenTree.add(i, want - have);
                const int64_t haveRows = rowTree.prefix(i + 1) - rowTree.prefix(i);
                rowTree.add(i, rows[i] - haveRows);
            }
        } else {
            rebuild();
        }
    }

    void pushUndo(int64_t pos, std::string removed, std::string inserted) {
        // Typing one character after another at the advancing caret is one step, as in
        // the usual edit controls.
        const bool typing = typingDepth > 0;
        const auto depth = static_cast<int64_t>(undo.size());
        if (depth < savedDepth)
            savedDepth = -1; // an edit below the save: there is no redo to return by
        // The step that reaches the saved text stays as it is, so that undo finds it again.
        const bool join = typing && !undo.empty() && depth != savedDepth &&
                          (typingHasStep || (typingOpen && continuesStep(undo.back(), pos)));
        if (!join)
            undo.emplace_back();
        UndoStep& step = undo.back();
        const std::size_t bytes = removed.size() + inserted.size();
        step.bytes += bytes;
        undoBytes += bytes;
        if (!step.edits.empty() && continuesStep(step, pos)) {
            UndoEdit& last = step.edits.back();
            last.removed += removed;
            last.inserted += inserted;
        } else {
            step.edits.push_back(UndoEdit{pos, std::move(removed), std::move(inserted)});
        }
        if (typing)
            typingHasStep = true;
        else
            typingOpen = false;
        trimUndo();
    }

    void trimUndo() {
        // A replace-all on a large file stores the whole text twice per step: the depth
        // alone would let a few of them hold gigabytes.
        std::size_t drop = 0;
        while (undo.size() - drop > 1 &&
               (undo.size() - drop > kUndoDepth || undoBytes > TextModel::kUndoBudgetBytes)) {
            undoBytes -= undo[drop].bytes;
            ++drop;
        }
        if (drop > 0)
            undo.erase(undo.begin(), undo.begin() + static_cast<std::ptrdiff_t>(drop));
        const auto dropped = static_cast<int64_t>(drop);
        savedDepth = savedDepth >= dropped ? savedDepth - dropped : -1;
    }

    void clearUndo() {
        undo.clear();
        undoBytes = 0;
        typingHasStep = false;
        typingOpen = false;
    }
};

TextModel::TextModel() : d(std::make_unique<Impl>()) {}
TextModel::~TextModel() = default;

void TextModel::load(std::string_view bytes, LoadForm form) {
    std::string copy(bytes); // bytes may be the model's own, freed below
    d->lines.clear();
    d->loadedFile = FileBytes();
    d->loadedCopy = std::move(copy);
    loadFrom(d->loadedCopy, form);
}

void TextModel::load(FileBytes&& fileBytes) {
    FileBytes held = std::move(fileBytes);
    d->lines.clear();
    d->loadedCopy = std::string();
    d->loadedFile = std::move(held);
    loadFrom(d->loadedFile.view(), LoadForm::FileBytes);
}

void TextModel::loadFrom(std::string_view fileBytes, LoadForm form) {
    const bool crBreaks = form == LoadForm::FileBytes;
    d->untouched = {0, 0};
    auto& lines = d->lines;
    lines.clear();
    lines.shrink_to_fit();
    lines.reserve(countLineFeeds(fileBytes) + 1);
    if (fileBytes.empty())
        fileBytes = ""; // memchr must not see the null data of an empty view
    auto& rows = d->rows;
    rows.clear();
    rows.shrink_to_fit();
    rows.reserve(lines.capacity());
    const int columns = d->columns;
    const bool hang = d->hang;
    // The validity tables are built on first use; an empty text (every start) needs none.
    std::optional<cp932::UnitValidity> unitOk;
    if (!fileBytes.empty())
        unitOk.emplace();
    // A file's own lines hold no escape (a CR breaks them), so each of their units is one
    // UTF-16 unit: the walk counts them as it goes.
    d->dropU16();
    const bool countUnits = crBreaks && unitOk.has_value();
    auto& u16 = d->u16;
    if (countUnits)
        u16.reserve(lines.capacity());
    int32_t units = 0;
    const auto countAndCheck = [&units, &unitOk](const char* at, int width) {
        ++units;
        return (*unitOk)(at, width);
    };
    const char* p = fileBytes.data();
    const char* const end = p + fileBytes.size();
    bool valid = true;
    while (true) {
        // Find the break with memchr: LF first (the usual CR LF and LF files), then any
        // lone CR before it.
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        const auto* cr =
            crBreaks
                ? static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)))
                : nullptr;
        const char* q = cr ? cr : stop;
        const std::string_view line(p, static_cast<std::size_t>(q - p));
        lines.push_back(Line::loaded(line));
        // Wrapped and checked in one walk while the line is still in the cache: a pass of
        // its own over the file would cost as much again as the whole split.
        if (countUnits) {
            units = 0;
            rows.push_back(countRowsChecking(line, columns, countAndCheck, valid, hang));
            u16.push_back(units);
        } else {
            rows.push_back(valid && unitOk ? countRowsChecking(line, columns, *unitOk, valid, hang)
                                           : countRows(line, columns, hang));
        }
        if (q == end)
            break;
        if (crBreaks && *q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
    d->loadedLines = lines.size();
    d->loadedInvalid = !valid;
    d->u16Counted = countUnits;
    d->rebuild();
    d->clearUndo();
    d->modified = false;
    d->savedDepth = 0;
}

bool TextModel::loadedInvalidBytes() const {
    return d->loadedInvalid;
}

std::string TextModel::text() const {
    std::string out;
    out.reserve(static_cast<std::size_t>(length()));
    for (std::size_t i = 0; i < d->lines.size(); ++i) {
        if (i > 0)
            out += "\r\n";
        out += d->lines[i];
    }
    return out;
}

void TextModel::setText(std::string_view bytes) {
    replace(0, length(), bytes);
}

void TextModel::clear() {
    load(std::string_view());
}

bool TextModel::isEmpty() const {
    return length() == 0;
}

int64_t TextModel::length() const {
    return d->length();
}

int TextModel::columns() const {
    return d->columns;
}

void TextModel::setColumns(int columns) {
    columns = std::max(columns, 1);
    if (columns == d->columns)
        return;
    d->columns = columns;
    d->rewrapAll();
    d->rebuild();
}

bool TextModel::hanging() const {
    return d->hang;
}

void TextModel::setHanging(bool hang) {
    if (hang == d->hang)
        return;
    d->hang = hang;
    d->rewrapAll();
    d->rebuild();
}

int64_t TextModel::hangingRowCount() const {
    if (!d->hang)
        return 0;
    int64_t n = 0;
    for (const std::string_view l : d->lines)
        if (l.size() > static_cast<std::size_t>(d->columns))
            n += countHangingRows(l, d->columns);
    return n;
}

int64_t TextModel::rowCount() const {
    return d->rowTree.total();
}

int64_t TextModel::lineListCount() const {
    return rowCount() - (d->lines.back().empty() ? 1 : 0);
}

int64_t TextModel::rowOfPos(int64_t pos) const {
    pos = d->clamp(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const auto off = std::min(static_cast<std::size_t>(pos - start), d->lines[line].size());
    return d->rowTree.prefix(line) + static_cast<int64_t>(d->rowInLine(line, off));
}

int64_t TextModel::posOfRow(int64_t row) const {
    if (row < 0 || row >= rowCount())
        return -1;
    int64_t before = 0;
    const std::size_t line = d->rowTree.search(row, before);
    const int64_t start = d->lineStart(line);
    const auto k = static_cast<std::size_t>(row - before);
    if (k == 0)
        return start;
    return start + d->startsOf(line)[k];
}

int64_t TextModel::rowLength(int64_t row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    int64_t before = 0;
    const std::size_t line = d->rowTree.search(row, before);
    const auto k = static_cast<std::size_t>(row - before);
    const std::size_t size = d->lines[line].size();
    if (d->rows[line] == 1)
        return static_cast<int64_t>(size);
    const auto& s = d->startsOf(line);
    const std::size_t endOff = k + 1 < s.size() ? s[k + 1] : size;
    return static_cast<int64_t>(endOff - s[k]);
}

std::string TextModel::rowText(int64_t row) const {
    return std::string(rowView(row));
}

std::string_view TextModel::rowView(int64_t row) const {
    if (row < 0 || row >= rowCount())
        return {};
    auto& last = d->lastRow;
    std::size_t line = 0;
    int64_t before = 0;
    if (last.row >= 0 && row == last.row + 1) {
        line = last.line;
        before = last.before;
        if (row - before == d->rows[line]) { // every line has a row at least
            before += d->rows[line];
            ++line;
        }
    } else {
        line = d->rowTree.search(row, before);
    }
    last = {row, line, before};
    const auto k = static_cast<std::size_t>(row - before);
    const std::string_view text = d->lines[line];
    if (d->rows[line] == 1)
        return text;
    const auto& s = d->startsOf(line);
    const std::size_t endOff = k + 1 < s.size() ? s[k + 1] : text.size();
    return text.substr(s[k], endOff - s[k]);
}

int64_t TextModel::textLineOfRow(int64_t row) const {
    row = std::clamp<int64_t>(row, 0, rowCount() - 1);
    int64_t before = 0;
    return static_cast<int64_t>(d->rowTree.search(row, before));
}

TextModel::UntouchedLines TextModel::untouchedLines() const {
    return d->untouched;
}

void TextModel::markUntouched() const {
    d->untouched = {INT64_MAX, INT64_MAX};
}

int64_t TextModel::textLineLength(int64_t line) const {
    return static_cast<int64_t>(d->lines[static_cast<std::size_t>(line)].size());
}

void TextModel::appendTextLines(int64_t first, int64_t last, std::string& out) const {
    for (int64_t i = first; i < last; ++i) {
        if (i > first)
            out += "\r\n";
        out += d->lines[static_cast<std::size_t>(i)];
    }
}

int64_t TextModel::textLineCount() const {
    return static_cast<int64_t>(d->lines.size());
}

std::pair<int64_t, int64_t> TextModel::lineSpan(int64_t pos) const {
    int64_t start = 0;
    const std::size_t line = d->lineOf(d->clamp(pos), start);
    return {start, start + static_cast<int64_t>(d->lines[line].size())};
}

int64_t TextModel::snap(int64_t pos, bool forward) const {
    pos = d->clamp(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const auto off = static_cast<std::size_t>(pos - start);
    const std::size_t size = d->lines[line].size();
    if (off >= size) {
        if (off == size)
            return pos;
        // Between CR and LF.
        return forward ? start + static_cast<int64_t>(size) + 2
                       : start + static_cast<int64_t>(size);
    }
    const std::size_t u = d->unitStart(line, off);
    if (u == off || !forward)
        return start + static_cast<int64_t>(u);
    return start + static_cast<int64_t>(u) + unitLength(d->lines[line], u);
}

int64_t TextModel::nextPos(int64_t pos) const {
    pos = snap(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const auto off = static_cast<std::size_t>(pos - start);
    const std::string_view s = d->lines[line];
    if (off < s.size())
        return pos + unitLength(s, off);
    return line + 1 < d->lines.size() ? pos + 2 : pos;
}

int64_t TextModel::prevPos(int64_t pos) const {
    pos = snap(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const auto off = static_cast<std::size_t>(pos - start);
    if (off == 0)
        return line == 0 ? 0 : pos - 2;
    return start + static_cast<int64_t>(d->unitStart(line, off - 1));
}

std::string TextModel::textRange(int64_t pos, int64_t len) const {
    const int64_t from = d->clamp(pos);
    const int64_t to = d->clampEnd(pos, len);
    std::string out;
    if (to <= from)
        return out;
    out.reserve(static_cast<std::size_t>(to - from));
    int64_t start = 0;
    std::size_t line = d->lineOf(from, start);
    int64_t at = from;
    while (at < to) {
        const std::string_view s = d->lines[line];
        const auto off = static_cast<std::size_t>(at - start);
        // The line and its break as one run of bytes: line bytes, then CR, then LF.
        const std::size_t runEnd =
            std::min<std::size_t>(s.size() + 2, static_cast<std::size_t>(to - start));
        for (std::size_t i = off; i < runEnd; ++i) {
            if (i < s.size()) {
                const std::size_t n = std::min(s.size(), runEnd) - i;
                out.append(s, i, n);
                i += n - 1;
            } else {
                out += i == s.size() ? '\r' : '\n';
            }
        }
        at = start + static_cast<int64_t>(runEnd);
        start += static_cast<int64_t>(s.size()) + 2;
        ++line;
    }
    return out;
}

int64_t TextModel::utf16Offset(int64_t pos) const {
    if (pos <= 0)
        return 0; // a caret put back to the start asks for no index
    d->ensureU16();
    pos = snap(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const std::string_view s = d->lines[line];
    const auto off = static_cast<std::size_t>(pos - start);
    return d->u16Tree.prefix(line) + utf16Units(s, std::min(off, s.size())) +
           static_cast<int64_t>(off > s.size() ? off - s.size() : 0);
}

int64_t TextModel::posOfUtf16(int64_t offset) const {
    d->ensureU16();
    offset = std::clamp<int64_t>(offset, 0, utf16Length());
    int64_t before = 0;
    const std::size_t line = std::min(d->u16Tree.search(offset, before), d->lines.size() - 1);
    const std::string_view s = d->lines[line];
    const int64_t start = d->lineStart(line);
    const int64_t within = offset - before;
    // An offset on the break's LF is the break itself: the position before its CR.
    if (within >= d->u16[line])
        return start + static_cast<int64_t>(s.size()) + (within >= d->u16[line] + 2 ? 2 : 0);
    return start + static_cast<int64_t>(byteAtUtf16(s, within));
}

int64_t TextModel::utf16Length() const {
    d->ensureU16();
    return d->u16Tree.total() - 2;
}

int64_t TextModel::replace(int64_t pos, int64_t len, std::string_view bytes) {
    const int64_t start = snap(pos, false);
    // An insertion stays at the boundary before pos; a removal grows to whole units.
    const int64_t end = len > 0 ? std::max(start, snap(d->clampEnd(pos, len), true)) : start;
    std::string removed = textRange(start, end - start);
    const auto pieces = splitEdited(bytes);
    std::string inserted = joinLines(pieces);
    const auto insertedLen = static_cast<int64_t>(inserted.size());
    // Re-entering what is already there leaves nothing to undo and nothing to save.
    if (removed == inserted)
        return start + insertedLen;
    d->apply(start, end, pieces);
    d->pushUndo(start, std::move(removed), std::move(inserted));
    d->modified = true;
    return start + insertedLen;
}

void TextModel::beginTyping() {
    ++d->typingDepth;
}

void TextModel::endTyping() {
    if (d->typingDepth == 0 || --d->typingDepth > 0)
        return;
    if (d->typingHasStep)
        d->typingOpen = true;
    d->typingHasStep = false;
}

void TextModel::closeTyping() {
    d->typingOpen = false;
}

bool TextModel::canUndo() const {
    return !d->undo.empty();
}

TextModel::Span TextModel::undoSpan() const {
    if (d->undo.empty())
        return {};
    // The edits are reverted last first, each putting back `removed` over `inserted`; the
    // span grows to cover every one of them, counted in the text as it is now.
    const auto& edits = d->undo.back().edits;
    int64_t lo = 0, hi = 0, before = 0; // [lo, hi) as the undo leaves it; before: as now
    bool any = false;
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
        const int64_t a = e->pos;
        const int64_t b = a + static_cast<int64_t>(e->inserted.size());
        const auto r = static_cast<int64_t>(e->removed.size());
        if (!any) {
            lo = a;
            hi = a + r;
            before = b - a;
            any = true;
            continue;
        }
        const int64_t from = std::min(lo, a), to = std::max(hi, b);
        before += (to - from) - (hi - lo);
        lo = from;
        hi = to + r - (b - a);
    }
    return {lo, before, hi - lo};
}

int64_t TextModel::undo() {
    if (d->undo.empty())
        return -1;
    UndoStep step = std::move(d->undo.back());
    d->undo.pop_back();
    d->undoBytes -= step.bytes;
    d->typingOpen = false;
    d->typingHasStep = false;
    for (auto e = step.edits.rbegin(); e != step.edits.rend(); ++e)
        d->apply(e->pos, e->pos + static_cast<int64_t>(e->inserted.size()),
                 splitEdited(e->removed));
    d->modified = static_cast<int64_t>(d->undo.size()) != d->savedDepth;
    const UndoEdit& first = step.edits.front();
    return first.pos + static_cast<int64_t>(first.removed.size());
}

bool TextModel::modified() const {
    return d->modified;
}

void TextModel::setModified(bool m) {
    d->modified = m;
    d->savedDepth = m ? -1 : static_cast<int64_t>(d->undo.size());
}

int64_t TextModel::nextWordPos(int64_t pos) const {
    pos = snap(pos);
    int64_t start = 0;
    const std::string_view s = d->lines[d->lineOf(pos, start)];
    auto i = static_cast<std::size_t>(pos - start);
    if (i >= s.size())
        return nextPos(pos);
    if (const RunKind k = runKind(s, i); k != RunKind::Blank)
        while (i < s.size() && runKind(s, i) == k)
            i += static_cast<std::size_t>(unitLength(s, i));
    while (i < s.size() && runKind(s, i) == RunKind::Blank)
        i += static_cast<std::size_t>(unitLength(s, i));
    return start + static_cast<int64_t>(i);
}

int64_t TextModel::prevWordPos(int64_t pos) const {
    pos = snap(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const auto off = static_cast<std::size_t>(pos - start);
    if (off == 0)
        return prevPos(pos);
    return start + static_cast<int64_t>(d->runStartBefore(line, off, true));
}

std::pair<int64_t, int64_t> TextModel::wordAt(int64_t pos) const {
    pos = snap(pos);
    int64_t start = 0;
    const std::size_t line = d->lineOf(pos, start);
    const std::string_view s = d->lines[line];
    if (s.empty())
        return {pos, pos};
    auto off = static_cast<std::size_t>(pos - start);
    if (off >= s.size())
        off = d->unitStart(line, s.size() - 1);
    const RunKind k = runKind(s, off);
    const std::size_t from =
        d->runStartBefore(line, off + static_cast<std::size_t>(unitLength(s, off)), false);
    std::size_t to = off;
    while (to < s.size() && runKind(s, to) == k)
        to += static_cast<std::size_t>(unitLength(s, to));
    return {start + static_cast<int64_t>(from), start + static_cast<int64_t>(to)};
}

int64_t TextModel::find(std::string_view pattern, int64_t start, int64_t range, bool matchCase,
                        bool wholeWord) const {
    if (pattern.empty() || range <= 0)
        return -1;
    start = std::max<int64_t>(start, 0);
    const int64_t total = length();
    if (start > total)
        return -1;
    const int64_t windowEnd = start + std::min(range, total + 1 - start);

    const std::string pat = matchCase ? std::string(pattern) : upperCaseKeepLength(pattern);
    const auto segs = splitEdited(pat);
    const std::size_t k = segs.size() - 1;
    const std::string_view first = segs.front();

    auto folded = [&](std::size_t line, std::string& buf) -> std::string_view {
        if (matchCase)
            return d->lines[line];
        buf = upperCaseKeepLength(d->lines[line]);
        return buf;
    };

    int64_t lineStart = 0;
    std::size_t line = d->lineOf(start, lineStart);
    std::string buf;
    std::string buf2;
    for (; line < d->lines.size() && lineStart < windowEnd; ++line) {
        const std::string_view orig = d->lines[line];
        const std::string_view hay = folded(line, buf);
        const std::size_t size = hay.size();
        std::size_t prev = SIZE_MAX; // start of the unit before o
        for (std::size_t o = 0; o <= size;) {
            const int64_t g = lineStart + static_cast<int64_t>(o);
            if (g >= windowEnd)
                return -1;
            bool hit = false;
            std::size_t endLine = line;
            std::size_t endOff = 0;
            if (g >= start) {
                if (k == 0) {
                    hit = size - o >= first.size() &&
                          std::memcmp(hay.data() + o, first.data(), first.size()) == 0;
                    endOff = o + first.size();
                } else if (size - o == first.size() && line + k < d->lines.size() &&
                           std::memcmp(hay.data() + o, first.data(), first.size()) == 0) {
                    hit = true;
                    for (std::size_t j = 1; hit && j < k; ++j)
                        hit = folded(line + j, buf2) == segs[j];
                    if (hit) {
                        const std::string_view last = folded(line + k, buf2);
                        hit = last.substr(0, segs[k].size()) == segs[k];
                        endLine = line + k;
                        endOff = segs[k].size();
                    }
                }
            }
            if (hit && wholeWord) {
                const std::string_view tail = d->lines[endLine];
                const bool wordBefore = prev != SIZE_MAX && isWordUnit(orig, prev);
                const bool wordAfter = endOff < tail.size() && isWordUnit(tail, endOff);
                hit = !wordBefore && !wordAfter;
            }
            if (hit)
                return g;
            if (o == size)
                break;
            prev = o;
            o += static_cast<std::size_t>(unitLength(orig, o));
        }
        lineStart += static_cast<int64_t>(size) + 2;
    }
    return -1;
}

int64_t TextModel::firstForeignPos() const {
    int64_t start = 0;
    for (const std::string_view s : d->lines) {
        // Lines hold no CR of their own and CR is never a trail byte, so the first CR in a
        // line begins an escape.
        if (const void* cr = std::memchr(s.data(), kForeignEscape, s.size()))
            return start + (static_cast<const char*>(cr) - s.data());
        start += static_cast<int64_t>(s.size()) + 2;
    }
    return -1;
}

} // namespace korin
