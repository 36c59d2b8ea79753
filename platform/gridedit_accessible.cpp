#include "platform/gridedit_accessible.h"

#include "platform/gridedit.h"
#include "platform/gridedit_ime.h"

#include <QAccessible>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace korin {

namespace {

QAccessibleInterface* gridEditFactory(const QString&, QObject* object) {
    if (auto* edit = qobject_cast<GridEdit*>(object))
        return new GridEditAccessible(edit);
    return nullptr;
}

int toInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

} // namespace

void installGridEditAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(gridEditFactory);
        return true;
    }();
    (void)installed;
}

GridEditAccessible::GridEditAccessible(GridEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {
    GridEdit::ImeState& s = *edit->ime_;
    s.accessibleText = edit->text();
    s.accessibleSeen = true;
    s.accessibleSelFrom = edit->selStart();
    s.accessibleSelTo = edit->selStart() + edit->selLength();
}

GridEdit* GridEditAccessible::edit() const {
    return static_cast<GridEdit*>(widget());
}

const QString& GridEditAccessible::currentText() const {
    GridEdit::ImeState& s = *edit()->ime_;
    if (!s.accessibleSeen) {
        s.accessibleText = edit()->text();
        s.accessibleSeen = true;
    }
    return s.accessibleText;
}

void* GridEditAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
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
    if (t == QAccessible::Value)
        return currentText();
    return QAccessibleWidget::text(t);
}

// ---- selection and caret ------------------------------------------------------------------

void GridEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || edit()->selLength() == 0)
        return;
    *startOffset = toInt(edit()->utf16Offset(edit()->selStart()));
    *endOffset = toInt(edit()->utf16Offset(edit()->selStart() + edit()->selLength()));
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
    edit()->setSelection(edit()->posOfUtf16(startOffset), edit()->posOfUtf16(endOffset));
}

int GridEditAccessible::cursorPosition() const {
    return toInt(edit()->utf16Offset(edit()->caretPos()));
}

void GridEditAccessible::setCursorPosition(int position) {
    edit()->setSelStart(edit()->posOfUtf16(position));
}

// ---- text -----------------------------------------------------------------------------------

QString GridEditAccessible::text(int startOffset, int endOffset) const {
    const QString& t = currentText();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(t.size()));
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(t.size()));
    return t.mid(startOffset, endOffset - startOffset);
}

int GridEditAccessible::characterCount() const {
    return static_cast<int>(currentText().size());
}

QString GridEditAccessible::rowAround(int offset, int rowDelta, int* startOffset,
                                      int* endOffset) const {
    GridEdit* e = edit();
    const int64_t row = e->lineFromChar(e->posOfUtf16(offset)) + rowDelta;
    *startOffset = *endOffset = -1;
    if (row < 0 || row >= e->lineCount())
        return {};
    const int64_t next = e->lineIndex(row + 1);
    *startOffset = toInt(e->utf16Offset(e->lineIndex(row)));
    *endOffset = toInt(e->utf16Offset(next < 0 ? e->textLength() : next));
    return text(*startOffset, *endOffset);
}

// Lines are the rows the grid shows; words, sentences and the rest as Qt finds them.
QString GridEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                             int* startOffset, int* endOffset) const {
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, -1, startOffset, endOffset);
    return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
}

QString GridEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const {
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, 1, startOffset, endOffset);
    return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
}

QString GridEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                         int* startOffset, int* endOffset) const {
    if (type == QAccessible::LineBoundary)
        return rowAround(offset, 0, startOffset, endOffset);
    return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
}

// ---- geometry -------------------------------------------------------------------------------

QRect GridEditAccessible::characterRect(int offset) const {
    GridEdit* e = edit();
    const int64_t pos = e->posOfUtf16(offset);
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
    return toInt(e->utf16Offset(e->posAtPoint(at, atRowEnd, true)));
}

void GridEditAccessible::scrollToSubstring(int startIndex, int) {
    GridEdit* e = edit();
    const int64_t row = e->lineFromChar(e->posOfUtf16(startIndex));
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

void GridEditAccessible::textChanged(GridEdit& edit) {
    GridEdit::ImeState& s = *edit.ime_;
    if (!QAccessible::isActive()) {
        s.accessibleSeen = false;
        s.accessibleText.clear();
        return;
    }
    const QString now = edit.text();
    if (!s.accessibleSeen) {
        s.accessibleText = now;
        s.accessibleSeen = true;
        return;
    }
    // The changed middle: what the old and the new text do not share at either end.
    const QString& was = s.accessibleText;
    qsizetype head = 0;
    const qsizetype shorter = std::min(was.size(), now.size());
    while (head < shorter && was.at(head) == now.at(head))
        ++head;
    if (head > 0 && now.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head && was.at(was.size() - 1 - tail) == now.at(now.size() - 1 - tail))
        ++tail;
    if (head == was.size() && head == now.size())
        return;
    QAccessibleTextUpdateEvent ev(&edit, static_cast<int>(head),
                                  was.mid(head, was.size() - head - tail),
                                  now.mid(head, now.size() - head - tail));
    s.accessibleText = now;
    QAccessible::updateAccessibility(&ev);
}

void GridEditAccessible::caretMoved(GridEdit& edit) {
    if (!QAccessible::isActive())
        return;
    GridEdit::ImeState& s = *edit.ime_;
    QAccessibleTextCursorEvent cursor(&edit, toInt(edit.utf16Offset(edit.caretPos())));
    QAccessible::updateAccessibility(&cursor);
    const int64_t from = edit.selStart();
    const int64_t to = from + edit.selLength();
    if (from == s.accessibleSelFrom && to == s.accessibleSelTo)
        return;
    s.accessibleSelFrom = from;
    s.accessibleSelTo = to;
    QAccessibleTextSelectionEvent sel(&edit, toInt(edit.utf16Offset(from)),
                                      toInt(edit.utf16Offset(to)));
    QAccessible::updateAccessibility(&sel);
}

} // namespace korin
