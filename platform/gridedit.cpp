/*
 * The editing grid: a vertically scrolling view that lays a CP932 byte text out in fixed cells,
 * one column per byte, so a double-byte character covers two cells. The text, its breaking into
 * rows, snapping to character boundaries and undo live in model_, while this class keeps the caret
 * and anchor as byte positions into it. Edits pass through replaceSelection or replaceAll, which
 * report the changed range to GridEditAccessible before and after, then call textChanged.
 * textChanged refreshes the scroll range, then runs caretMoved, the shared tail of every caret
 * move that re-lays the composition, restarts the blink and scrolls the caret into view. The
 * scroll bar's value is the first row shown.
 */
#include "platform/gridedit.h"

#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/sjis.h"
#include "platform/gridedit_accessible.h"
#include "platform/gridedit_ime.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

namespace korin {

namespace {

// Colours of the marks. Kept light so that the text around a mark stays the eye's target.
const QColor kMarkGrey(150, 150, 150);
// Bytes that decode to no character get a pink cell with a red question mark; units of kind
// Foreign get an amber cell behind their glyph.
const QColor kInvalidTint(255, 200, 200);
const QColor kInvalidInk(200, 0, 0);
const QColor kForeignTint(255, 225, 150);

// A code point above U+FFFF becomes a surrogate pair, which is why glyph lookup in paintEvent
// passes s.size() rather than 1.
QString fromCodePoint(char32_t cp) {
    return QString::fromUcs4(&cp, 1);
}

} // namespace

// Only the vertical bar exists, counted in rows with a single step of one row. The model breaks
// text into rows at the column count, so nothing scrolls sideways. setGridFont(font()) gives a raw
// font and baseline from the widget's font until the owner sets another.
GridEdit::GridEdit(QWidget* parent)
    : QAbstractScrollArea(parent), ime_(std::make_unique<ImeState>()) {
    installAccessibility();
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(kBorderPx);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    setGridFont(font());
    updateScrollRange();
}

GridEdit::~GridEdit() = default;

// ---- grid -------------------------------------------------------------------------------

void GridEdit::setGrid(int columns, int charWidthPx, int lineHeightPx) {
    // Every size is held to at least 1, since lineHeight_ is a divisor in visibleRows and
    // posAtPoint. A new column count rewraps the text, so a caret kept at the end of a wrapped row
    // may no longer sit on a wrap boundary, and the flag is dropped.
    columns = std::max(1, columns);
    charWidth_ = std::max(1, charWidthPx);
    lineHeight_ = std::max(1, lineHeightPx);
    if (columns != model_.columns()) {
        model_.setColumns(columns);
        caretAtRowEnd_ = false;
    }
    // The baseline follows the line height, and the IME layout, scroll range and visible caret row
    // follow the new cells, so these run after the model is updated.
    computeBaseline();
    imeLayoutChanged();
    updateScrollRange();
    ensureCaretVisible();
    updateGeometry();
    viewport()->update();
}

void GridEdit::setHanging(bool hang) {
    if (hang == model_.hanging())
        return;
    // Hanging moves row breaks just as a column change does, so the end-of-row choice is reset in
    // the same way.
    model_.setHanging(hang);
    caretAtRowEnd_ = false;
    imeLayoutChanged();
    updateScrollRange();
    ensureCaretVisible();
    viewport()->update();
}

void GridEdit::setGridFont(const QFont& f) {
    font_ = f;
    // The grid's own glyphs come from the face alone; only a character it lacks is drawn
    // through font_, whose fallback fonts are looked for when one is first needed.
    QFont face = f;
    face.setStyleStrategy(QFont::NoFontMerging);
    // If no raw font comes from the face, rawFont_ is invalid: computeBaseline then uses font_'s
    // metrics and paintEvent draws every character through the fallback path.
    rawFont_ = QRawFont::fromFont(face);
    computeBaseline();
    imeLayoutChanged();
    viewport()->update();
}

void GridEdit::computeBaseline() {
    // The glyphs sit vertically centred in their row, on one baseline for the whole row.
    const qreal ascent = rawFont_.isValid() ? rawFont_.ascent() : QFontMetricsF(font_).ascent();
    const qreal descent = rawFont_.isValid() ? rawFont_.descent() : QFontMetricsF(font_).descent();
    // Example: line height 20, ascent 13 and descent 3 leave 4 spare, so the baseline lies 2 + 13
    // = 15 px below the row's top; a font taller than its row gets no spare and sits on its
    // ascent.
    const qreal spare = std::max<qreal>(0, lineHeight_ - ascent - descent);
    baseline_ = qRound(spare / 2 + ascent);
}

// ---- text -------------------------------------------------------------------------------

void GridEdit::loadBytes(std::string_view fileBytes, TextModel::LoadForm form) {
    replaceAll([&] { model_.load(fileBytes, form); });
}

void GridEdit::loadFile(FileBytes&& bytes) {
    replaceAll([&] { model_.load(std::move(bytes)); });
}

// Any composition is dropped first so no preedit refers to the old text. Accessibility is told the
// old length before the load and the new length after, and the caret goes back to the start with
// the view at the top.
void GridEdit::replaceAll(const std::function<void()>& load) {
    cancelComposition();
    GridEditAccessible::aboutToChange(*this, 0, model_.length());
    load();
    GridEditAccessible::changed(*this, 0, model_.length());
    caret_ = anchor_ = 0;
    goalColumn_ = -1;
    verticalScrollBar()->setValue(0);
    textChanged();
}

// Unlike replaceAll this leaves composition and the scroll bar alone; ensureCaretVisible, reached
// through textChanged, brings row 0 back into view.
void GridEdit::setTextBytes(std::string_view bytes) {
    GridEditAccessible::aboutToChange(*this, 0, model_.length());
    model_.setText(bytes);
    GridEditAccessible::changed(*this, 0, model_.length());
    caret_ = anchor_ = 0;
    goalColumn_ = -1;
    textChanged();
}

QString GridEdit::text() const {
    return QString::fromStdU16String(cp932::toUtf16(model_.text()));
}

void GridEdit::setText(const QString& text) {
    setTextBytes(cp932::fromUtf16(text.toStdU16String()));
}

void GridEdit::clear() {
    cancelComposition();
    GridEditAccessible::aboutToChange(*this, 0, model_.length());
    model_.clear();
    // The text is now empty, so the reported new range is empty too.
    GridEditAccessible::changed(*this, 0, 0);
    caret_ = anchor_ = 0;
    goalColumn_ = -1;
    verticalScrollBar()->setValue(0);
    textChanged();
}

void GridEdit::setModified(bool m) {
    model_.setModified(m);
}

// ---- caret and selection ----------------------------------------------------------------

int64_t GridEdit::selStart() const {
    // The selection lies between anchor_ and caret_ in either order: anchor 10 with caret 4 gives
    // start 4 and length 6.
    return std::min(anchor_, caret_);
}

int64_t GridEdit::selLength() const {
    return anchor_ > caret_ ? anchor_ - caret_ : caret_ - anchor_;
}

void GridEdit::setSelStart(int64_t pos) {
    setSelection(pos, pos);
}

void GridEdit::setSelection(int64_t anchor, int64_t caret) {
    // Both ends are clamped into the text and snapped by the model, so an offset inside a
    // double-byte character is not kept as a selection end.
    anchor_ = model_.snap(std::clamp<int64_t>(anchor, 0, model_.length()));
    caret_ = model_.snap(std::clamp<int64_t>(caret, 0, model_.length()));
    goalColumn_ = -1;
    // closeTyping is called on each caret placement here, in moveCaret and in selectAll, so a run
    // of typing ends once the caret is placed elsewhere.
    model_.closeTyping();
    caretMoved();
}

void GridEdit::setCaretShape(int widthPx, int heightPx) {
    widthPx = std::max(1, widthPx);
    heightPx = std::max(1, heightPx);
    // The window sets the shape on every mouse move; repainting and restarting the blink
    // each time would make the caret flicker and stop blinking while the mouse moves.
    if (widthPx == caretW_ && heightPx == caretH_)
        return;
    // The old rectangle is repainted before the size changes and the new one after, so no part of
    // either caret shape is left stale on screen.
    viewport()->update(caretRect());
    caretW_ = widthPx;
    caretH_ = heightPx;
    // A new shape shows at once and its blink starts over.
    caretOn_ = true;
    restartBlink();
    viewport()->update(caretRect());
}

int64_t GridEdit::caretRow() const {
    // A caret at a wrap boundary belongs to both the end of the upper row and the start of the
    // lower; caretAtRowEnd_ picks the upper, as after End on a wrapped row, so the caret shows
    // after the last cell instead of at the next row's start.
    const int64_t row = model_.rowOfPos(caret_);
    return caretAtRowEnd_ && row > 0 ? row - 1 : row;
}

int64_t GridEdit::selStartRow() const {
    const int64_t start = selStart();
    // The row-end choice belongs to the caret alone; a selection start that is the anchor is
    // placed by rowOfPos.
    return start == caret_ ? caretRow() : model_.rowOfPos(start);
}

bool GridEdit::caretPoint(QPoint& out) const {
    const int64_t row = caretRow();
    const int64_t first = firstVisibleRow();
    if (row < first || row >= first + paintedRows())
        return false;
    const int64_t col = caret_ - model_.posOfRow(row);
    // Top-left of the caret in viewport pixels: byte column times cell width, visible row times
    // line height. When the caret row is out of view false is returned and out stays untouched.
    out = QPoint(static_cast<int>(col) * charWidth_, static_cast<int>(row - first) * lineHeight_);
    return true;
}

int64_t GridEdit::firstVisibleRow() const {
    return verticalScrollBar()->value();
}

void GridEdit::scrollToRow(int64_t row) {
    // Rows past the bar's maximum, which updateScrollRange fixes, or below 0 are clamped, so any
    // row may be asked for.
    verticalScrollBar()->setValue(
        static_cast<int>(std::clamp<int64_t>(row, 0, verticalScrollBar()->maximum())));
}

// ---- commands ---------------------------------------------------------------------------

void GridEdit::undo() {
    cancelComposition();
    // The span is read before undoing: current is the length about to be removed from span.pos and
    // restored the length put back there. A negative result from undo means nothing was undone,
    // and nothing further happens.
    const TextModel::Span span = model_.undoSpan();
    if (model_.canUndo())
        GridEditAccessible::aboutToChange(*this, span.pos, span.pos + span.current);
    const int64_t pos = model_.undo();
    if (pos < 0)
        return;
    GridEditAccessible::changed(*this, span.pos, span.pos + span.restored);
    // The caret lands, without a selection, where undo reports, clamped and snapped.
    caret_ = anchor_ = model_.snap(std::clamp<int64_t>(pos, 0, model_.length()));
    goalColumn_ = -1;
    textChanged();
}

void GridEdit::copy() {
    if (selLength() == 0)
        return;
    // The selected bytes go to the clipboard as text, converted through UTF-16.
    const std::string bytes = model_.textRange(selStart(), selLength());
    QApplication::clipboard()->setText(QString::fromStdU16String(cp932::toUtf16(bytes)));
}

void GridEdit::cut() {
    if (selLength() == 0)
        return;
    // Cut is a copy followed by replacing the selection with nothing.
    copy();
    clearSelection();
}

void GridEdit::paste() {
    const QString t = QApplication::clipboard()->text();
    if (t.isEmpty())
        return;
    // Clipboard text is converted to CP932 bytes and replaces the selection; an empty clipboard
    // changes nothing.
    replaceSelection(cp932::fromUtf16(t.toStdU16String()));
}

void GridEdit::clearSelection() {
    if (selLength() == 0)
        return;
    replaceSelection({});
}

void GridEdit::selectAll() {
    anchor_ = 0;
    caret_ = model_.length();
    goalColumn_ = -1;
    model_.closeTyping();
    caretMoved();
}

void GridEdit::deleteForward() {
    if (selLength() > 0) {
        replaceSelection({});
        return;
    }
    if (caret_ >= model_.length())
        return;
    // With no selection the anchor moves one character ahead, nextPos stepping over both bytes of
    // a double-byte character, and that character is deleted as a selection. Ctrl+Delete arrives
    // with the anchor already at the next word, so the first branch deletes the word.
    anchor_ = model_.nextPos(caret_);
    replaceSelection({});
}

void GridEdit::insertText(const QString& text) {
    replaceSelection(cp932::fromUtf16(text.toStdU16String()));
}

int64_t GridEdit::findText(const QString& pattern, int64_t start, int64_t range, bool matchCase,
                           bool wholeWord) const {
    // An empty pattern finds nothing. The pattern becomes CP932 bytes, so start, range and the
    // result are byte positions in the model's text.
    if (pattern.isEmpty())
        return -1;
    const std::string bytes = cp932::fromUtf16(pattern.toStdU16String());
    return model_.find(bytes, start, range, matchCase, wholeWord);
}

void GridEdit::replaceSelection(std::string_view bytes) {
    const int64_t start = selStart();
    const int64_t len = selLength();
    // Nothing to remove and nothing to insert leaves everything as it was: no accessibility events
    // and no onChange.
    if (len == 0 && bytes.empty())
        return;
    // The range the model will replace: the selection grown to whole characters.
    const int64_t from = model_.snap(start);
    // An empty selection reports an empty range at from; otherwise the end is the snapped
    // selection end, never below from.
    GridEditAccessible::aboutToChange(
        *this, from, len > 0 ? std::max(from, model_.snap(start + len, true)) : from);
    // The model returns the position after the inserted bytes; it becomes the caret with no
    // selection, and the change is reported from from up to it.
    caret_ = anchor_ = model_.replace(start, len, bytes);
    GridEditAccessible::changed(*this, from, caret_);
    goalColumn_ = -1;
    textChanged();
}

void GridEdit::typeText(const QString& text) {
    // A commit of several characters is one insertion to assistive technology.
    const GridEditAccessible::Batch told(*this);
    for (const char32_t cp : text.toUcs4()) {
        // Control codes arrive as keys of their own (Tab, Enter) or not at all.
        if (cp < 0x20 || cp == 0x7F)
            continue;
        // What the hook removes (overwrite typing) undoes together with the character.
        model_.beginTyping();
        if (onKeyPress)
            onKeyPress(cp);
        // Each code point is converted and inserted on its own, so onKeyPress sees every character
        // just before it goes in.
        replaceSelection(cp932::fromUtf16(fromCodePoint(cp).toStdU16String()));
        model_.endTyping();
    }
}

// ---- state upkeep -----------------------------------------------------------------------

void GridEdit::textChanged() {
    // The range is set first because the caret may now lie beyond the old range, which scrollToRow
    // would clamp to; onChange runs last, when caret and view are current.
    updateScrollRange();
    caretMoved();
    if (onChange)
        onChange();
}

void GridEdit::caretMoved(bool atRowEnd) {
    // The end-of-row request survives only where the caret really sits on a wrap boundary;
    // elsewhere there is only one row to choose.
    caretAtRowEnd_ = atRowEnd && isWrapBoundary(caret_);
    // The composition is laid out before scrolling because ensureCaretVisible follows the
    // composition's caret row while composing.
    layoutComposition();
    caretOn_ = true;
    restartBlink();
    ensureCaretVisible();
    viewport()->update();
    imeCaretMoved();
}

int GridEdit::visibleRows() const {
    // Only whole rows count, and at least one: a 250 px viewport with 20 px rows gives 12.
    return std::max(1, viewport()->height() / lineHeight_);
}

int GridEdit::paintedRows() const {
    return visibleRows();
}

void GridEdit::updateScrollRange() {
    // The largest first row puts the last row at the bottom: 100 rows with 12 visible give a range
    // of 0 to 88, capped at INT_MAX for the bar.
    const int64_t maxFirst = std::max<int64_t>(0, rowsShown() - visibleRows());
    QScrollBar* sb = verticalScrollBar();
    sb->setRange(0, static_cast<int>(std::min<int64_t>(maxFirst, INT_MAX)));
    sb->setPageStep(visibleRows());
}

void GridEdit::ensureCaretVisible() {
    // The view moves as little as possible: a row above becomes the top row, a row below becomes
    // the bottom row. With first row 10 and 12 visible, row 25 scrolls to first row 14.
    const int64_t row = composing() ? compositionCaretRow() : caretRow();
    const int64_t first = firstVisibleRow();
    if (row < first)
        scrollToRow(row);
    else if (row >= first + visibleRows())
        scrollToRow(row - visibleRows() + 1);
}

void GridEdit::restartBlink() {
    // Toggling every half flash time makes one on-off cycle per flash time; without focus, or with
    // a flash time of 0, the blink stops.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

QRect GridEdit::caretRect() const {
    if (composing())
        return compositionCaretRect();
    QPoint p;
    if (!caretPoint(p))
        return {};
    return QRect(p, QSize(caretW_, caretH_));
}

// ---- rows and columns -------------------------------------------------------------------

int64_t GridEdit::rowEnd(int64_t row) const {
    // The position just after the row's last byte.
    return model_.posOfRow(row) + model_.rowLength(row);
}

bool GridEdit::isWrapBoundary(int64_t pos) const {
    // True only where a row begins inside the same text line as the row before; the text's start
    // and a line's start after a line break are not boundaries.
    const int64_t row = model_.rowOfPos(pos);
    return row > 0 && model_.posOfRow(row) == pos &&
           model_.textLineOfRow(row - 1) == model_.textLineOfRow(row);
}

int64_t GridEdit::posAtColumn(int64_t row, int column, bool& atRowEnd) const {
    const int64_t start = model_.posOfRow(row);
    const std::string bytes = model_.rowText(row);
    std::size_t c = 0;
    // Stops before the first unit that would reach past column, so a goal inside a double-byte
    // character lands before it. Example: 'a' then two double-byte characters, column 4: c goes 0,
    // 1, 3 and stops, since 3 + 2 > 4. An empty row never counts as at its end.
    while (c < bytes.size()) {
        const std::size_t len = static_cast<std::size_t>(unitLength(bytes, c));
        if (c + len > static_cast<std::size_t>(column))
            break;
        c += len;
    }
    atRowEnd = c > 0 && c == bytes.size();
    return start + static_cast<int64_t>(c);
}

int64_t GridEdit::posAtPoint(const QPoint& p, bool& atRowEnd, bool underPointer) const {
    // A point above the viewport maps to the row before the first shown and one below to a row
    // past the last, clamped into the text; the caret then lands outside the view and
    // ensureCaretVisible scrolls, which is how a drag past an edge scrolls.
    int64_t row = firstVisibleRow() + (p.y() >= 0 ? p.y() / lineHeight_ : -1);
    row = std::clamp<int64_t>(row, 0, model_.rowCount() - 1);
    const int64_t start = model_.posOfRow(row);
    const std::string bytes = model_.rowText(row);
    std::size_t c = 0;
    while (c < bytes.size()) {
        const int len = unitLength(bytes, c);
        // Past the middle of a unit its end is the nearer boundary; the pointer is over it
        // up to its right edge.
        const int edge =
            underPointer ? 2 * (static_cast<int>(c) + len) : 2 * static_cast<int>(c) + len;
        // Doubled to stay in integers. With 8 px cells and a double-byte unit at column 2,
        // placement gives edge 6, so x below 24, the unit's middle, stays before it; under the
        // pointer edge is 8, so x below 32, its right edge.
        if (2 * p.x() < edge * charWidth_)
            break;
        c += static_cast<std::size_t>(len);
    }
    atRowEnd = c > 0 && c == bytes.size();
    return start + static_cast<int64_t>(c);
}

int GridEdit::caretColumn() const {
    // Byte offset of the caret in its own row, which is its column.
    return static_cast<int>(caret_ - model_.posOfRow(caretRow()));
}

void GridEdit::moveCaret(int64_t pos, bool extend, bool keepGoal, bool atRowEnd) {
    // extend keeps the anchor so the selection grows; keepGoal keeps the column kept for Up and
    // Down; atRowEnd asks for the upper row at a wrap boundary.
    caret_ = model_.snap(std::clamp<int64_t>(pos, 0, model_.length()));
    if (!extend)
        anchor_ = caret_;
    if (!keepGoal)
        goalColumn_ = -1;
    model_.closeTyping();
    caretMoved(atRowEnd);
}

void GridEdit::moveVertically(int64_t rows, bool extend) {
    // The goal column is taken on the first vertical move and kept through the next, so a short
    // row does not pull the caret left for good: at column 30, Down onto a 10-byte row puts it at
    // that row's end, and the next Down returns to column 30 if that row is long enough.
    if (goalColumn_ < 0)
        goalColumn_ = caretColumn();
    const int64_t row = caretRow();
    const int64_t target = std::clamp<int64_t>(row + rows, 0, model_.rowCount() - 1);
    // At the first or last row the key does nothing, and any selection stays as it is.
    if (target == row)
        return;
    bool atRowEnd = false;
    const int64_t pos = posAtColumn(target, goalColumn_, atRowEnd);
    moveCaret(pos, extend, true, atRowEnd);
}

// ---- painting ---------------------------------------------------------------------------

void GridEdit::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.fillRect(e->rect(), Qt::white);
    p.setFont(font_);

    const QPalette& pal = palette();
    const QColor selBack = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor selInk = pal.color(QPalette::Active, QPalette::HighlightedText);
    const int64_t selFrom = selStart();
    const int64_t selTo = selFrom + selLength();

    const int64_t first = firstVisibleRow();
    const int64_t rows = rowsShown();
    // At most the painted rows and at most the rows left after first; the loop also stops where
    // paintRowAt gives no row.
    const int lastVisible = std::min<int64_t>(paintedRows(), rows - first);
    const int cw = charWidth_;
    const int lh = lineHeight_;

    // One glyph run per ink colour: the grid positions are set glyph by glyph, so the
    // font's own advances never move a character out of its cell.
    QList<quint32> inkGlyphs, selGlyphs;
    QList<QPointF> inkPos, selPos;
    // Characters the raw font has no glyph for wait here with pen position and selection state,
    // drawn with drawText after the glyph runs.
    struct Fallback {
        QPointF at;
        QString text;
        bool selected;
    };
    QList<Fallback> fallbacks;

    PaintRow shown;
    for (int r = 0; r < lastVisible && paintRowAt(first + r, shown); ++r) {
        const std::string& bytes = shown.bytes;
        const int64_t nextStart = shown.nextStart;
        const int top = r * lh;
        const qreal baseline = top + baseline_;

        // The selected line break: half a cell after the row's end.
        const int64_t rowEnd = shown.posAt(bytes.size());
        // Bytes between a row's end and the next row's start are a line break; when that break
        // lies in the selection a half-cell strip after the last byte shows it, e.g. 4 px at x 80
        // for 8 px cells and 10 bytes.
        if (nextStart > rowEnd && rowEnd >= selFrom && rowEnd < selTo)
            p.fillRect(QRect(static_cast<int>(bytes.size()) * cw, top, std::max(1, cw / 2), lh),
                       selBack);

        for (std::size_t i = 0; i < bytes.size();) {
            // Uncommitted text is drawn by paintPreedit, in the formats its method gives.
            if (i >= shown.composedFrom && i < shown.composedTo) {
                i = shown.composedTo;
                continue;
            }
            const cp932::Unit u = cp932::decodeAt(bytes, i);
            // A unit is at least one byte, so the loop always advances; its cell covers one column
            // per byte.
            const int len = std::max(1, u.length);
            const int x = static_cast<int>(i) * cw;
            const QRect cell(x, top, len * cw, lh);
            const int64_t pos = shown.posAt(i);
            const bool selected = pos >= selFrom && pos < selTo;
            if (selected)
                p.fillRect(cell, selBack);

            switch (u.kind) {
            case cp932::UnitKind::Control: {
                p.setPen(QPen(kMarkGrey, 1));
                const int midY = top + lh / 2;
                const int x0 = x + 1, x1 = x + cw - 2;
                // A tab is an arrow whose head is a quarter of the smaller cell side; any other
                // control is an outlined square of at least 2 px, all within the first cell.
                if (static_cast<unsigned char>(bytes[i]) == '\t') {
                    const int head = std::max(1, std::min(cw, lh) / 4);
                    p.drawLine(x0, midY, x1, midY);
                    p.drawLine(x1 - head, midY - head, x1, midY);
                    p.drawLine(x1 - head, midY + head, x1, midY);
                } else {
                    const int side = std::max(2, std::min(cw - 3, lh / 3));
                    p.drawRect(x0, midY - side / 2, side, side);
                }
                break;
            }
            case cp932::UnitKind::Invalid:
                // Inset by a pixel so adjacent invalid bytes show as separate cells; in a
                // selection the tint is a darker highlight.
                p.fillRect(cell.adjusted(0, 1, -1, -1),
                           selected ? selBack.darker(130) : kInvalidTint);
                p.setPen(kInvalidInk);
                p.drawText(cell, Qt::AlignCenter, QStringLiteral("?"));
                break;
            case cp932::UnitKind::Foreign:
                if (!selected)
                    p.fillRect(cell, kForeignTint);
                [[fallthrough]];
            case cp932::UnitKind::Char: {
                // Half-width and ideographic spaces draw nothing; a selected one keeps its
                // highlight.
                if (u.cp == U' ' || u.cp == 0x3000)
                    break;
                const QString s = fromCodePoint(u.cp);
                quint32 glyph = 0;
                int n = 1;
                // A glyph counts only when the raw font gives exactly one glyph and not index 0,
                // the missing glyph; anything else falls back.
                const bool mapped =
                    rawFont_.isValid() &&
                    rawFont_.glyphIndexesForChars(s.constData(), s.size(), &glyph, &n) && n == 1 &&
                    glyph != 0;
                if (mapped) {
                    (selected ? selGlyphs : inkGlyphs).append(glyph);
                    (selected ? selPos : inkPos).append(QPointF(x, baseline));
                } else {
                    fallbacks.append({QPointF(x, baseline), s, selected});
                }
                break;
            }
            }
            i += static_cast<std::size_t>(len);
        }
    }

    auto drawRun = [&](const QList<quint32>& glyphs, const QList<QPointF>& positions,
                       const QColor& ink) {
        if (glyphs.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(rawFont_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p.setPen(ink);
        // Positions are absolute viewport points, so the run is drawn from the origin.
        p.drawGlyphRun(QPointF(0, 0), run);
    };
    // Runs go after every cell background, so no fill covers a glyph.
    drawRun(inkGlyphs, inkPos, Qt::black);
    drawRun(selGlyphs, selPos, selInk);
    // Characters the grid font lacks come from whatever font Qt falls back to.
    for (const Fallback& f : fallbacks) {
        p.setPen(f.selected ? selInk : QColor(Qt::black));
        p.drawText(f.at, f.text);
    }

    // Preedit comes after the committed text and before the caret, so the caret shows over it.
    paintPreedit(p);

    if (hasFocus() && caretOn_) {
        const QRect c = caretRect();
        if (!c.isEmpty()) {
            // Difference with white inverts what lies under the caret, so it shows on white, on
            // the highlight and over glyphs.
            p.setCompositionMode(QPainter::CompositionMode_Difference);
            p.fillRect(c, Qt::white);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
}

// ---- keys -------------------------------------------------------------------------------

bool GridEdit::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Plain typing and editing keys belong to the control; anything with Ctrl, Alt or
        // Meta, function keys and Insert stay free for the window's shortcuts.
        auto* k = static_cast<QKeyEvent*>(e);
        // Shift, keypad and group-switch bits are ignored, so Shift with an arrow or a keypad
        // digit still counts as plain.
        const auto mods =
            k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
        const int key = k->key();
        const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
        if (mods == Qt::NoModifier && !functionKey && key != Qt::Key_Insert &&
            key != Qt::Key_Escape && (isEditingKey(key) || !k->text().isEmpty())) {
            // Accepting the override makes Qt deliver the key to keyPressEvent instead of firing a
            // shortcut bound to it.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// These are claimed from shortcuts even though most carry no text, since keyPressEvent's switch
// handles them.
bool GridEdit::isEditingKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        return false;
    }
}

void GridEdit::keyPressEvent(QKeyEvent* e) {
    // The hook sees every key first, including those handled below and those ignored.
    if (onKeyDown)
        onKeyDown(e->key(), e->modifiers());

    const int key = e->key();
    // Plain Insert is the window's overwrite switch (the control keeps no overtype state
    // of its own); with Shift or Ctrl it is the older paste and copy key everywhere.
    if (key == Qt::Key_Insert) {
        const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                            Qt::AltModifier | Qt::MetaModifier);
        if (mods == Qt::ShiftModifier)
            paste();
        else if (mods == Qt::ControlModifier)
            copy();
        else
            e->ignore();
        return;
    }
    // These sequences carry Ctrl, so they reach here only when no window shortcut took the key.
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }

    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Left:
        // With a selection and no Shift, Left only collapses to the selection's start; at position
        // 0 the caret stays.
        if (ctrl)
            moveCaret(model_.prevWordPos(caret_), shift);
        else if (!shift && selLength() > 0)
            moveCaret(selStart(), false);
        else
            moveCaret(caret_ > 0 ? model_.prevPos(caret_) : 0, shift);
        return;
    case Qt::Key_Right:
        if (ctrl)
            moveCaret(model_.nextWordPos(caret_), shift);
        else if (!shift && selLength() > 0)
            moveCaret(selStart() + selLength(), false);
        else
            moveCaret(caret_ < model_.length() ? model_.nextPos(caret_) : caret_, shift);
        return;
    case Qt::Key_Up:
        moveVertically(-1, shift);
        return;
    case Qt::Key_Down:
        moveVertically(1, shift);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The view moves a page first and the caret the same number of rows after, so it keeps its
        // place on screen; both moves clamp at the text's ends.
        const int64_t page = key == Qt::Key_PageDown ? visibleRows() : -visibleRows();
        scrollToRow(firstVisibleRow() + page);
        moveVertically(page, shift);
        return;
    }
    case Qt::Key_Home:
        moveCaret(ctrl ? 0 : model_.posOfRow(caretRow()), shift);
        return;
    case Qt::Key_End:
        if (ctrl)
            moveCaret(model_.length(), shift);
        else
            moveCaret(rowEnd(caretRow()), shift, false, true);
        return;
    case Qt::Key_Backspace:
        // With no selection, one character back, or one word with Ctrl, is selected first and
        // deleted like any selection.
        if (selLength() == 0 && caret_ > 0)
            anchor_ = ctrl ? model_.prevWordPos(caret_) : model_.prevPos(caret_);
        replaceSelection({});
        return;
    case Qt::Key_Delete:
        if (shift) {
            cut();
            return;
        }
        // Ctrl+Delete selects to the next word first; deleteForward then deletes that selection.
        if (ctrl && selLength() == 0)
            anchor_ = model_.nextWordPos(caret_);
        deleteForward();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        replaceSelection("\r\n");
        return;
    case Qt::Key_Tab:
        // Ctrl+Tab falls to the text check below, which ignores it, so the parent may use it.
        if (ctrl)
            break;
        model_.beginTyping();
        replaceSelection("\t");
        model_.endTyping();
        return;
    default:
        break;
    }

    const QString t = e->text();
    // Text with Ctrl or Alt, or starting with a control code, is not typed; ignoring the event
    // lets it reach the parent.
    if (!t.isEmpty() && !ctrl && !(e->modifiers() & Qt::AltModifier) && t.at(0) >= QChar(0x20)) {
        typeText(t);
        return;
    }
    e->ignore();
}

void GridEdit::keyReleaseEvent(QKeyEvent* e) {
    if (onKeyUp)
        onKeyUp(e->key(), e->modifiers());
    // Release events are always passed on after the hook.
    e->ignore();
}

// ---- mouse ------------------------------------------------------------------------------

void GridEdit::mousePressEvent(QMouseEvent* e) {
    // Uncommitted text goes in where it stands; the press then acts on the text as it is.
    commitComposition();
    const QPoint at = e->position().toPoint();
    // Only the left button places the caret: the context menu of a right click acts on
    // the selection the user made, wherever the pointer is.
    if (e->button() == Qt::LeftButton) {
        bool atRowEnd = false;
        const int64_t pos = posAtPoint(at, atRowEnd);
        // Shift with the click extends the selection from the old anchor.
        moveCaret(pos, e->modifiers() & Qt::ShiftModifier, false, atRowEnd);
        dragging_ = true;
    }
    if (onMouseDown)
        onMouseDown(e->button(), at.x(), at.y());
}

void GridEdit::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Only while the left button pressed on this control stays down.
    if (dragging_ && (e->buttons() & Qt::LeftButton)) {
        // Dragging past the top or bottom scrolls one row per move.
        bool atRowEnd = false;
        const int64_t pos = posAtPoint(at, atRowEnd);
        moveCaret(pos, true, false, atRowEnd);
    }
    if (onMouseMove)
        onMouseMove(at.x(), at.y());
}

void GridEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        dragging_ = false;
}

void GridEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    // Other buttons act as a single press.
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    commitComposition();
    const QPoint at = e->position().toPoint();
    bool atRowEnd = false;
    int64_t pos = posAtPoint(at, atRowEnd, true);
    // Right of a row's end the word is the one that ends the row.
    if (atRowEnd)
        pos = model_.prevPos(pos);
    const auto [from, to] = model_.wordAt(pos);
    setSelection(from, to);
    // The selection stays as picked until the next press.
    dragging_ = false;
    if (onMouseDown)
        onMouseDown(e->button(), at.x(), at.y());
}

void GridEdit::wheelEvent(QWheelEvent* e) {
    // High-resolution wheels send part-notches that gather in wheelRest_ until they reach a notch
    // of 120; each notch scrolls three rows. Deltas 60, 60, 130 give nothing, then 3 rows, then 3
    // rows with 10 left.
    wheelRest_ += e->angleDelta().y();
    const int notches = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        scrollToRow(firstVisibleRow() - int64_t{3} * notches);
    e->accept();
}

// ---- geometry, focus, blinking ----------------------------------------------------------

void GridEdit::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // A new height changes the visible row count and so the scroll range.
    updateScrollRange();
    imeLayoutChanged();
}

void GridEdit::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret shows at once on focus instead of waiting half a blink.
    caretOn_ = true;
    restartBlink();
    viewport()->update();
}

void GridEdit::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // Without focus paintEvent draws no caret, so stopping the timer is enough.
    blink_.stop();
    viewport()->update();
}

void GridEdit::timerEvent(QTimerEvent* e) {
    // Timers other than the blink go to the base class.
    if (e->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    caretOn_ = !caretOn_;
    viewport()->update(caretRect());
}

void GridEdit::scrollContentsBy(int, int) {
    // Rows are laid out from firstVisibleRow, so the whole viewport is redrawn rather than
    // shifted, and the input method hears that the caret rectangle moved.
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle);
}

bool GridEdit::focusNextPrevChild(bool) {
    // Tab is a character of the text, never a move to the next control.
    return false;
}

QSize GridEdit::sizeHint() const {
    // Wide enough for every column plus scroll bar and frame, and tall enough for 25 rows.
    const int frame = 2 * frameWidth();
    return QSize(columns() * charWidth_ + verticalScrollBar()->sizeHint().width() + frame,
                 25 * lineHeight_ + frame);
}

} // namespace korin
