#include "platform/gridedit_accessible.h"

#include "core/cp932.h"
#include "platform/gridedit.h"
#include "platform/gridedit_ime.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

namespace korin {

namespace {

QAccessibleInterface* gridEditFactory(const QString&, QObject* object) {
    if (auto* edit = qobject_cast<GridEdit*>(object))
        return new GridEditAccessible(edit);
    return nullptr;
}

// Asked for each class of an object's chain in turn, most derived first; Qt's own answers
// for QMainWindow, QDialog and the rest come before the chain reaches QWidget.
QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->isWindow() && className == QLatin1String("QWidget"))
        return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

const char* const kPanelNameProperty = "korinPanelName";

class StatusPanelAccessible : public QAccessibleWidget {
public:
    explicit StatusPanelAccessible(QLabel* l) : QAccessibleWidget(l, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        auto* l = static_cast<QLabel*>(widget());
        const QString name = l->property(kPanelNameProperty).toString();
        if (t == QAccessible::Name)
            return (name + QLatin1Char(' ') + l->text().trimmed()).trimmed();
        if (t == QAccessible::Value)
            return l->text().trimmed();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* statusPanelFactory(const QString&, QObject* object) {
    auto* l = qobject_cast<QLabel*>(object);
    if (l && l->property(kPanelNameProperty).isValid())
        return new StatusPanelAccessible(l);
    return nullptr;
}

int toInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

// Whether anyone hears what the control tells: the platform's bridge to assistive
// technology, or a handler of the updates installed in the process (as Qt's test tools and
// in-process inspectors install one). Telling nobody would cost a walk for nothing.
bool listening() {
    if (QAccessible::isActive())
        return true;
    const QAccessible::UpdateHandler h = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(h);
    return h != nullptr;
}

// How far either way of an offset words and sentences are looked for in a long line.
constexpr int64_t kPieceReach = 2048;

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        QAccessible::installFactory(gridEditFactory);
        QAccessible::installFactory(statusPanelFactory);
        return true;
    }();
    (void)installed;
}

void nameStatusPanel(QLabel* panel, const QString& name) {
    installAccessibility();
    panel->setProperty(kPanelNameProperty, name);
}

GridEditAccessible::GridEditAccessible(GridEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

GridEdit* GridEditAccessible::edit() const {
    return static_cast<GridEdit*>(widget());
}

int64_t GridEditAccessible::posOf(int offset) const {
    return edit()->model().posOfUtf16(offset);
}

int GridEditAccessible::offsetOf(int64_t pos) const {
    return toInt(edit()->model().utf16Offset(pos));
}

QString GridEditAccessible::textOf(int64_t from, int64_t to) const {
    if (to <= from)
        return {};
    return QString::fromStdU16String(cp932::toUtf16(edit()->model().textRange(from, to - from)));
}

void* GridEditAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State GridEditAccessible::state() const {
    QAccessible::State st = QAccessibleWidget::state();
    st.editable = true;
    st.multiLine = true;
    st.selectableText = true;
    st.focusable = true;
    return st;
}

QString GridEditAccessible::text(QAccessible::Text t) const {
    // The value is the whole text, read when asked; past the told-text size nobody is
    // helped by it and it would cost a copy of the document.
    if (t == QAccessible::Value) {
        const TextModel& m = edit()->model();
        // Bytes are never fewer than units: a long text is known to be long uncounted.
        if (m.length() > 2 * kToldTextUnits || m.utf16Length() > kToldTextUnits)
            return {};
        return text(0, characterCount());
    }
    return QAccessibleWidget::text(t);
}

// ---- selection and caret ------------------------------------------------------------------

void GridEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || edit()->selLength() == 0)
        return;
    *startOffset = offsetOf(edit()->selStart());
    *endOffset = offsetOf(edit()->selStart() + edit()->selLength());
}

int GridEditAccessible::selectionCount() const {
    return edit()->selLength() > 0 ? 1 : 0;
}

void GridEditAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void GridEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        edit()->setSelStart(edit()->caretPos());
}

void GridEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    edit()->setSelection(posOf(startOffset), posOf(endOffset));
}

int GridEditAccessible::cursorPosition() const {
    return offsetOf(edit()->caretPos());
}

void GridEditAccessible::setCursorPosition(int position) {
    edit()->setSelStart(posOf(position));
}

// ---- text -----------------------------------------------------------------------------------

QString GridEditAccessible::text(int startOffset, int endOffset) const {
    if (endOffset < 0) // -1: to the end
        endOffset = characterCount();
    return textOf(posOf(startOffset), posOf(std::max(startOffset, endOffset)));
}

int GridEditAccessible::characterCount() const {
    return toInt(edit()->model().utf16Length());
}

QString GridEditAccessible::rowAround(int offset, int rowDelta, int* startOffset,
                                      int* endOffset) const {
    GridEdit* e = edit();
    const int64_t row = e->lineFromChar(posOf(offset)) + rowDelta;
    *startOffset = *endOffset = -1;
    if (row < 0 || row >= e->lineCount())
        return {};
    const int64_t from = e->lineIndex(row);
    const int64_t next = e->lineIndex(row + 1);
    const int64_t to = next < 0 ? e->textLength() : next;
    *startOffset = offsetOf(from);
    *endOffset = offsetOf(to);
    return textOf(from, to);
}

// Characters, words and sentences are looked for in the text line that holds the offset
// (a stretch of it around the offset when the line is long), so none of them crosses a
// line break; a line break is a piece of its own. Lines are the rows the grid shows,
// paragraphs the text lines with their breaks.
QString GridEditAccessible::pieceAt(int offset, QAccessible::TextBoundaryType type,
                                    int* startOffset, int* endOffset) const {
    const TextModel& m = edit()->model();
    *startOffset = *endOffset = -1;
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, 0, startOffset, endOffset);
    if (type == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = characterCount();
        return text(0, *endOffset);
    }
    const int64_t pos = posOf(offset);
    if (offset < 0 || pos >= m.length())
        return {};
    const auto [lineStart, lineEnd] = m.lineSpan(pos);
    int64_t from = pos, to = pos;
    if (type == QAccessible::ParagraphBoundary) {
        from = lineStart;
        to = lineEnd < m.length() ? lineEnd + 2 : lineEnd;
    } else if (pos >= lineEnd) {
        to = pos + 2; // the break
    } else if (type == QAccessible::CharBoundary) {
        to = m.nextPos(pos);
    } else {
        const int64_t stretchFrom =
            pos - lineStart > kPieceReach ? m.snap(pos - kPieceReach, true) : lineStart;
        const int64_t stretchTo = lineEnd - pos > kPieceReach ? m.snap(pos + kPieceReach) : lineEnd;
        const QString stretch = textOf(stretchFrom, stretchTo);
        const int base = offsetOf(stretchFrom);
        QTextBoundaryFinder finder(type == QAccessible::SentenceBoundary
                                       ? QTextBoundaryFinder::Sentence
                                       : QTextBoundaryFinder::Word,
                                   stretch);
        const auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
        finder.setPosition(offset - base);
        while (!(finder.boundaryReasons() & item) && finder.toPreviousBoundary() > 0) {
        }
        const qsizetype start = std::max<qsizetype>(finder.position(), 0);
        qsizetype end = finder.toNextBoundary();
        while (end >= 0 && end < stretch.size() && !(finder.boundaryReasons() & item))
            end = finder.toNextBoundary();
        if (end < 0)
            end = stretch.size();
        *startOffset = base + static_cast<int>(start);
        *endOffset = base + static_cast<int>(end);
        return stretch.mid(start, end - start);
    }
    *startOffset = offsetOf(from);
    *endOffset = offsetOf(to);
    return textOf(from, to);
}

QString GridEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                         int* startOffset, int* endOffset) const {
    return pieceAt(offset, type, startOffset, endOffset);
}

QString GridEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                             int* startOffset, int* endOffset) const {
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, -1, startOffset, endOffset);
    int from = 0, to = 0;
    pieceAt(std::min(offset, characterCount()), type, &from, &to);
    if (from < 0) // at the end: the piece before it is the one holding the last character
        from = std::min(offset, characterCount());
    *startOffset = *endOffset = -1;
    if (from <= 0)
        return {};
    return pieceAt(from - 1, type, startOffset, endOffset);
}

QString GridEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const {
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, 1, startOffset, endOffset);
    int from = 0, to = 0;
    pieceAt(offset, type, &from, &to);
    *startOffset = *endOffset = -1;
    if (to < 0 || to >= characterCount())
        return {};
    return pieceAt(to, type, startOffset, endOffset);
}

// ---- editing ------------------------------------------------------------------------------

void GridEditAccessible::deleteText(int startOffset, int endOffset) {
    edit()->setSelection(posOf(startOffset), posOf(endOffset));
    edit()->clearSelection();
}

void GridEditAccessible::insertText(int offset, const QString& text) {
    edit()->setSelStart(posOf(offset));
    edit()->insertText(text);
}

void GridEditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    edit()->setSelection(posOf(startOffset), posOf(endOffset));
    edit()->insertText(text);
}

// ---- geometry -------------------------------------------------------------------------------

QRect GridEditAccessible::characterRect(int offset) const {
    GridEdit* e = edit();
    const int64_t pos = posOf(offset);
    const int64_t row = e->lineFromChar(pos);
    const auto col = static_cast<int>(pos - e->lineIndex(row));
    const int64_t next = pos < e->textLength() ? e->model().nextPos(pos) : pos + 1;
    const int cells = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(next - pos, 2)));
    const QRect r(col * e->charWidthPx(),
                  static_cast<int>(row - e->firstVisibleRow()) * e->lineHeightPx(),
                  cells * e->charWidthPx(), e->lineHeightPx());
    return QRect(e->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int GridEditAccessible::offsetAtPoint(const QPoint& point) const {
    GridEdit* e = edit();
    const QPoint at = e->viewport()->mapFromGlobal(point);
    if (!e->viewport()->rect().contains(at))
        return -1;
    bool atRowEnd = false;
    return offsetOf(e->posAtPoint(at, atRowEnd, true));
}

void GridEditAccessible::scrollToSubstring(int startIndex, int) {
    GridEdit* e = edit();
    const int64_t row = e->lineFromChar(posOf(startIndex));
    const int64_t first = e->firstVisibleRow();
    if (row < first || row >= first + e->visibleRows())
        e->scrollToRow(row);
}

QString GridEditAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // One look for the whole text.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- telling assistive technology -------------------------------------------------------------

// A change is gathered in UTF-16 units: [lo, hi) of the text as it is now stands for
// `removedUnits` units of the text before the first change of the batch.
void GridEditAccessible::aboutToChange(GridEdit& edit, int64_t from, int64_t to) {
    GridEdit::ImeState::Told& c = edit.ime_->told;
    if (!listening())
        return;
    const TextModel& m = edit.model();
    c.pendingFrom = from;
    // Offsets cost a walk within a line at most; the text a copy of it, which a long
    // change (units are never fewer than half its bytes) is told without.
    c.pendingFrom16 = m.utf16Offset(from);
    c.pendingTo16 = m.utf16Offset(to);
    c.pendingBig = to - from > 2 * kToldTextUnits;
    if (!c.pendingBig)
        c.pendingRemoved = QString::fromStdU16String(cp932::toUtf16(m.textRange(from, to - from)));
}

void GridEditAccessible::changed(GridEdit& edit, int64_t from, int64_t insertedEnd) {
    GridEdit::ImeState::Told& c = edit.ime_->told;
    if (!listening())
        return;
    const TextModel& m = edit.model();
    const int64_t a = c.pendingFrom16, b = c.pendingTo16;
    const bool big = c.pendingBig || insertedEnd - from > 2 * kToldTextUnits;
    if (big && c.open) {
        // A long change inside a batch: what the batch tells can no longer be counted.
        c.big = true;
        c.counted = false;
    } else if (!c.open) {
        const int64_t r = m.utf16Offset(insertedEnd) - a;
        c.open = true;
        c.big = big;
        c.counted = true;
        c.lo = a;
        c.hi = a + r;
        c.removedUnits = b - a;
        c.removed = c.pendingRemoved;
        c.removedKnown = !c.pendingBig;
    } else if (!c.big) {
        const int64_t r = m.utf16Offset(insertedEnd) - a;
        const int64_t lo = std::min(c.lo, a), hi = std::max(c.hi, b);
        if (a == c.hi)
            c.removed += c.pendingRemoved; // on past what the batch has taken so far
        else if (a < c.lo || b > c.hi)
            c.removedKnown = false;
        c.removedUnits += (hi - lo) - (c.hi - c.lo);
        c.lo = lo;
        c.hi = hi + r - (b - a);
    }
    c.pendingRemoved.clear();
    if (c.depth == 0)
        flush(edit);
}

GridEditAccessible::Batch::Batch(GridEdit& edit) : edit_(edit) {
    ++edit_.ime_->told.depth;
}

GridEditAccessible::Batch::~Batch() {
    GridEdit::ImeState::Told& c = edit_.ime_->told;
    if (--c.depth > 0)
        return;
    flush(edit_);
    // The caret moved with the change: told after it, as it comes after it.
    if (c.caretPending) {
        c.caretPending = false;
        caretMoved(edit_);
    }
}

void GridEditAccessible::flush(GridEdit& edit) {
    GridEdit::ImeState::Told& c = edit.ime_->told;
    if (!c.open)
        return;
    c.open = false;
    const TextModel& m = edit.model();
    const int at = toInt(c.lo);
    const int64_t insertedUnits = c.hi - c.lo;
    if (!listening() || (c.big && !c.counted)) {
        c.removed.clear();
        return;
    }
    if (c.big || insertedUnits > kToldTextUnits || c.removedUnits > kToldTextUnits) {
        // Too long to tell with its text (an opened file): one removal and one insertion
        // by their lengths, so that a reader's offsets stay right and it reads afresh.
        const auto byLength = [](int64_t units) {
            return units <= kToldLengthUnits ? QString(static_cast<qsizetype>(units), u' ')
                                             : QString();
        };
        const QString removed = c.removedKnown && c.removedUnits <= kToldTextUnits
                                    ? c.removed
                                    : byLength(c.removedUnits);
        c.removed.clear();
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent ev(&edit, at, removed);
            QAccessible::updateAccessibility(&ev);
        }
        const QString inserted =
            insertedUnits <= kToldTextUnits
                ? QString::fromStdU16String(cp932::toUtf16(
                      m.textRange(m.posOfUtf16(c.lo), m.posOfUtf16(c.hi) - m.posOfUtf16(c.lo))))
                : byLength(insertedUnits);
        if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent ev(&edit, at, inserted);
            QAccessible::updateAccessibility(&ev);
        }
        return;
    }
    const QString inserted = QString::fromStdU16String(
        cp932::toUtf16(m.textRange(m.posOfUtf16(c.lo), m.posOfUtf16(c.hi) - m.posOfUtf16(c.lo))));
    // A removal the batch could not follow is told by its length, as Qt's own text
    // controls tell every removal.
    const QString removed =
        c.removedKnown ? c.removed : QString(static_cast<qsizetype>(c.removedUnits), u' ');
    c.removed.clear();
    if (removed == inserted)
        return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent ev(&edit, at, inserted);
        QAccessible::updateAccessibility(&ev);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent ev(&edit, at, removed);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextUpdateEvent ev(&edit, at, removed, inserted);
        QAccessible::updateAccessibility(&ev);
    }
}

void GridEditAccessible::caretMoved(GridEdit& edit) {
    if (!listening())
        return;
    GridEdit::ImeState::Told& c = edit.ime_->told;
    if (c.depth > 0) {
        c.caretPending = true; // told when the batch's change has been
        return;
    }
    const TextModel& m = edit.model();
    QAccessibleTextCursorEvent cursor(&edit, toInt(m.utf16Offset(edit.caretPos())));
    QAccessible::updateAccessibility(&cursor);
    // A caret moving with nothing selected changes no selection.
    const int64_t from = edit.selStart();
    const int64_t to = from + edit.selLength();
    const bool was = c.selFrom != c.selTo;
    if (from == to ? !was : (from == c.selFrom && to == c.selTo))
        return;
    c.selFrom = from;
    c.selTo = to;
    QAccessibleTextSelectionEvent sel(&edit, toInt(m.utf16Offset(from)), toInt(m.utf16Offset(to)));
    QAccessible::updateAccessibility(&sel);
}

} // namespace korin
