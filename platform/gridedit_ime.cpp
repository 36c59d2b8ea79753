// The grid edit control and input methods: uncommitted text laid out in the grid as its
// commit will leave the text, drawn in the formats the method gives, and the queries a
// method asks of a text widget to place its candidate list and to convert in context.
#include "platform/gridedit_ime.h"

#include "core/cp932.h"
#include "platform/gridedit_accessible.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace korin {

namespace {

// How far from the caret the surrounding text handed to an input method reaches, in bytes
// each way: context enough for conversion, however long the line.
constexpr int64_t kSurroundingReach = 2048;

int utf16Units(const cp932::Unit& u) {
    return u.cp > 0xFFFF ? 2 : 1;
}

// UTF-16 units of bytes[0, upto).
int64_t utf16Length(std::string_view bytes, std::size_t upto) {
    int64_t n = 0;
    for (std::size_t i = 0; i < upto && i < bytes.size();) {
        const cp932::Unit u = cp932::decodeAt(bytes, i);
        n += utf16Units(u);
        i += static_cast<std::size_t>(std::max(1, u.length));
    }
    return n;
}

// The byte offset of the unit boundary at UTF-16 offset `units`; an offset inside a
// surrogate pair gives the start of its character.
std::size_t byteAtUtf16(std::string_view bytes, int64_t units) {
    std::size_t i = 0;
    int64_t n = 0;
    while (i < bytes.size()) {
        const cp932::Unit u = cp932::decodeAt(bytes, i);
        if (n + utf16Units(u) > units)
            break;
        n += utf16Units(u);
        i += static_cast<std::size_t>(std::max(1, u.length));
    }
    return i;
}

QString toQString(std::string_view bytes) {
    return QString::fromStdU16String(cp932::toUtf16(bytes));
}

// The part of the caret's text line handed to an input method as surrounding text.
struct Surrounding {
    int64_t start = 0;
    std::string bytes;
};

Surrounding surroundingOf(const TextModel& m, int64_t caret) {
    const int64_t row = m.rowOfPos(caret);
    const int64_t line = m.textLineOfRow(row);
    int64_t a = row;
    while (a > 0 && m.textLineOfRow(a - 1) == line && m.posOfRow(a) > caret - kSurroundingReach)
        --a;
    int64_t b = row;
    while (b + 1 < m.rowCount() && m.textLineOfRow(b + 1) == line &&
           m.posOfRow(b) + m.rowLength(b) < caret + kSurroundingReach)
        ++b;
    Surrounding s;
    s.start = m.posOfRow(a);
    s.bytes = m.textRange(s.start, m.posOfRow(b) + m.rowLength(b) - s.start);
    return s;
}

int64_t offsetIn(const Surrounding& s, int64_t pos) {
    const auto at = static_cast<std::size_t>(
        std::clamp<int64_t>(pos - s.start, 0, static_cast<int64_t>(s.bytes.size())));
    return utf16Length(s.bytes, at);
}

} // namespace

// ---- state --------------------------------------------------------------------------------

void GridEdit::setTypingOverwrites(bool on) {
    if (ime_->typingOverwrites == on)
        return;
    ime_->typingOverwrites = on;
    if (composing()) {
        layoutComposition();
        viewport()->update();
        updateMicroFocus(Qt::ImQueryInput);
    }
}

QString GridEdit::preeditText() const {
    return ime_->text;
}

bool GridEdit::composing() const {
    return !ime_->text.isEmpty();
}

int64_t GridEdit::rowsShown() const {
    return model_.rowCount() + ime_->extraRows();
}

QString GridEdit::rowShown(int64_t row) const {
    PaintRow r;
    if (!paintRowAt(row, r))
        return {};
    const ImeState& s = *ime_;
    QString out;
    for (std::size_t i = 0; i < r.bytes.size();) {
        if (i >= r.composedFrom && i < r.composedTo) {
            // The composed characters whose bytes lie on this row.
            const std::size_t rowBase =
                static_cast<std::size_t>(r.start - model_.posOfRow(s.firstRow));
            for (std::size_t k = 0; k + 1 < s.layout.charOffsets.size(); ++k) {
                const std::size_t o = s.layout.charOffsets[k];
                if (o >= rowBase + r.composedFrom && o < rowBase + r.composedTo &&
                    s.layout.charOffsets[k + 1] > o)
                    out += s.text.mid(s.indexOfChar[k], s.indexOfChar[k + 1] - s.indexOfChar[k]);
            }
            i = r.composedTo;
            continue;
        }
        const cp932::Unit u = cp932::decodeAt(r.bytes, i);
        out += QString::fromUcs4(&u.cp, 1);
        i += static_cast<std::size_t>(std::max(1, u.length));
    }
    return out;
}

// ---- UTF-16 offsets -----------------------------------------------------------------------

int64_t GridEdit::utf16Offset(int64_t pos) const {
    return model_.utf16Offset(pos);
}

int64_t GridEdit::posOfUtf16(int64_t offset) const {
    return model_.posOfUtf16(offset);
}

// ---- layout -------------------------------------------------------------------------------

void GridEdit::layoutComposition() {
    ImeState& s = *ime_;
    if (s.text.isEmpty()) {
        const bool hadRows = s.textRows != 0;
        s.layout = {};
        s.textRows = 0;
        s.formats.clear();
        if (hadRows)
            updateScrollRange();
        return;
    }
    // The characters as typeText will take them: by code point, control codes skipped.
    std::vector<std::string> chars;
    s.charOfIndex.assign(static_cast<std::size_t>(s.text.size()) + 1, 0);
    s.indexOfChar.clear();
    int typed = 0;
    for (int i = 0; i < s.text.size();) {
        char32_t cp = s.text.at(i).unicode();
        int n = 1;
        if (s.text.at(i).isHighSurrogate() && i + 1 < s.text.size() &&
            s.text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s.text.at(i), s.text.at(i + 1));
            n = 2;
        }
        for (int j = i; j < i + n; ++j)
            s.charOfIndex[static_cast<std::size_t>(j)] = static_cast<int>(chars.size());
        s.indexOfChar.push_back(i);
        if (cp < 0x20 || cp == 0x7F) {
            chars.emplace_back();
        } else {
            chars.push_back(composedCharBytes(cp));
            ++typed;
        }
        i += n;
    }
    s.charOfIndex.back() = static_cast<int>(chars.size());
    s.indexOfChar.push_back(static_cast<int>(s.text.size()));

    // What the commit removes: the selection, and in overwrite typing what Delete removes
    // before each further character (the next one, or the line break, joining the lines).
    s.from = selStart();
    s.to = typed > 0 ? s.from + selLength() : s.from;
    if (s.typingOverwrites) {
        int more = s.to > s.from ? typed - 1 : typed;
        while (more-- > 0 && s.to < model_.length())
            s.to = model_.nextPos(s.to);
    }

    // From the row the insertion point ends (a narrower character may still fit there) to
    // the end of the text line the removal ends in.
    int64_t first = model_.rowOfPos(s.from);
    if (isWrapBoundary(s.from))
        --first;
    int64_t last = model_.rowOfPos(s.to);
    const int64_t line = model_.textLineOfRow(last);
    while (last + 1 < model_.rowCount() && model_.textLineOfRow(last + 1) == line)
        ++last;
    const int64_t headStart = model_.posOfRow(first);
    const std::string head = model_.textRange(headStart, s.from - headStart);
    const std::string tail = model_.textRange(s.to, rowEnd(last) - s.to);
    s.layout = layoutPreedit(head, chars, tail, columns());
    s.firstRow = first;
    s.textRows = last - first + 1;
    updateScrollRange();
}

bool GridEdit::paintRowAt(int64_t row, PaintRow& out) const {
    const ImeState& s = *ime_;
    const int64_t composedRows = composing() ? static_cast<int64_t>(s.layout.rowStarts.size()) : 0;
    if (composedRows > 0 && row >= s.firstRow && row < s.firstRow + composedRows) {
        const PreeditLayout& l = s.layout;
        const auto k = static_cast<std::size_t>(row - s.firstRow);
        const std::size_t b = l.rowStarts[k];
        const std::size_t e = k + 1 < l.rowStarts.size() ? l.rowStarts[k + 1] : l.bytes.size();
        out.bytes.assign(l.bytes, b, e - b);
        auto clip = [&](std::size_t at) { return std::clamp(at, b, e) - b; };
        out.composedFrom = clip(l.composedFrom);
        out.composedTo = clip(l.composedTo);
        out.start = model_.posOfRow(s.firstRow) + static_cast<int64_t>(b);
        out.resume =
            s.to + static_cast<int64_t>(b + out.composedTo) - static_cast<int64_t>(l.composedTo);
        out.nextStart = k + 1 < l.rowStarts.size() ? out.posAt(out.bytes.size())
                                                   : model_.posOfRow(s.firstRow + s.textRows);
        return true;
    }
    if (composedRows > 0 && row >= s.firstRow)
        row -= s.extraRows();
    if (row < 0 || row >= model_.rowCount())
        return false;
    out.bytes = model_.rowText(row);
    out.composedFrom = out.composedTo = out.bytes.size();
    out.start = model_.posOfRow(row);
    out.resume = out.start + static_cast<int64_t>(out.bytes.size());
    out.nextStart = model_.posOfRow(row + 1);
    return true;
}

int64_t GridEdit::compositionCaretRow() const {
    const ImeState& s = *ime_;
    const auto k = static_cast<std::size_t>(s.charOfIndex[static_cast<std::size_t>(s.focus())]);
    return s.firstRow + static_cast<int64_t>(s.layout.rowOf(s.layout.charOffsets[k]));
}

QRect GridEdit::compositionCaretRect(bool evenHidden) const {
    const ImeState& s = *ime_;
    if (!evenHidden && !s.cursorVisible)
        return {};
    const auto k = static_cast<std::size_t>(s.charOfIndex[static_cast<std::size_t>(s.focus())]);
    const std::size_t offset = s.layout.charOffsets[k];
    const std::size_t row = s.layout.rowOf(offset);
    const int64_t screenRow = s.firstRow + static_cast<int64_t>(row) - firstVisibleRow();
    if (!evenHidden && (screenRow < 0 || screenRow >= paintedRows()))
        return {};
    const auto col = static_cast<int>(offset - s.layout.rowStarts[row]);
    return QRect(col * charWidth_, static_cast<int>(screenRow) * lineHeight_, caretW_, caretH_);
}

// A position's cell in viewport pixels, whether in view or not; the caret's own row when
// it stands at a wrapped row's end.
QRect GridEdit::rectOfPos(int64_t pos) const {
    const int64_t row = pos == caret_ ? caretRow() : model_.rowOfPos(pos);
    const auto col = static_cast<int>(pos - model_.posOfRow(row));
    return QRect(col * charWidth_, static_cast<int>(row - firstVisibleRow()) * lineHeight_, caretW_,
                 lineHeight_);
}

// ---- painting -----------------------------------------------------------------------------

void GridEdit::paintPreedit(QPainter& p) {
    if (!composing())
        return;
    const ImeState& s = *ime_;
    const PreeditLayout& l = s.layout;
    const int64_t first = firstVisibleRow();
    const int painted = paintedRows();
    auto formatAt = [&](int index) -> const ImeState::Format* {
        for (const ImeState::Format& f : s.formats)
            if (index >= f.from && index < f.to)
                return &f;
        return nullptr;
    };
    for (std::size_t k = 0; k + 1 < l.charOffsets.size(); ++k) {
        const std::size_t o = l.charOffsets[k];
        const std::size_t end = l.charOffsets[k + 1];
        if (end == o)
            continue;
        const std::size_t row = l.rowOf(o);
        const int64_t screenRow = s.firstRow + static_cast<int64_t>(row) - first;
        if (screenRow < 0 || screenRow >= painted)
            continue;
        const int index = s.indexOfChar[k];
        const QRect box(static_cast<int>(o - l.rowStarts[row]) * charWidth_,
                        static_cast<int>(screenRow) * lineHeight_,
                        static_cast<int>(end - o) * charWidth_, lineHeight_);
        const ImeState::Format* f = formatAt(index);
        QColor ink = Qt::black;
        if (f && f->format.background().style() != Qt::NoBrush)
            p.fillRect(box, f->format.background());
        if (f && f->format.foreground().style() != Qt::NoBrush)
            ink = f->format.foreground().color();

        const QString ch = s.text.mid(index, s.indexOfChar[k + 1] - index);
        const QPointF at(box.left(), box.top() + baseline_);
        const bool bold = f && f->format.hasProperty(QTextFormat::FontWeight) &&
                          f->format.fontWeight() > QFont::Normal;
        quint32 glyph = 0;
        int n = 1;
        if (ch.at(0) == u' ' || ch.at(0) == QChar(0x3000)) {
            // blank
        } else if (rawFont_.isValid() &&
                   rawFont_.glyphIndexesForChars(ch.constData(), static_cast<int>(ch.size()),
                                                 &glyph, &n) &&
                   n == 1 && glyph != 0) {
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(0, 0)});
            p.setPen(ink);
            p.drawGlyphRun(at, run);
            if (bold)
                p.drawGlyphRun(at + QPointF(1, 0), run);
        } else {
            p.setPen(ink);
            p.setFont(font_);
            p.drawText(at, ch);
        }

        // Without formats the whole text is underlined; with them, as each clause says.
        // A clause's underline stops a pixel short of its end, so clauses stand apart.
        const auto style = s.formats.isEmpty()
                               ? QTextCharFormat::SingleUnderline
                               : (f ? f->format.underlineStyle() : QTextCharFormat::NoUnderline);
        if (style != QTextCharFormat::NoUnderline) {
            const QColor lineColour =
                f && f->format.underlineColor().isValid() ? f->format.underlineColor() : ink;
            QPen pen(lineColour, 1);
            pen.setStyle(style == QTextCharFormat::DashUnderline ? Qt::DashLine
                         : style == QTextCharFormat::DotLine     ? Qt::DotLine
                                                                 : Qt::SolidLine);
            p.setPen(pen);
            const bool clauseEnds = f && s.indexOfChar[k + 1] >= f->to;
            const int y = std::min(box.bottom(), box.top() + baseline_ + 2);
            p.drawLine(box.left(), y, box.right() - (clauseEnds ? 1 : 0), y);
        }
        if (f && f->format.fontStrikeOut()) {
            p.setPen(QPen(ink, 1));
            const int y = box.top() + lineHeight_ / 2;
            p.drawLine(box.left(), y, box.right(), y);
        }
    }
}

// ---- keeping the input method and assistive technology informed --------------------------

// The caret's queries only: the absolute position would cost a walk over the whole text
// after every edit.
void GridEdit::imeCaretMoved() {
    updateMicroFocus(Qt::ImQueryInput);
    GridEditAccessible::caretMoved(*this);
}

void GridEdit::imeLayoutChanged() {
    layoutComposition();
    updateMicroFocus(Qt::ImQueryInput);
    updateMicroFocus(Qt::ImFont);
}

void GridEdit::cancelComposition() {
    if (!composing())
        return;
    ime_->text.clear();
    layoutComposition();
    viewport()->update();
    // The method still holds the text; it drops it without sending it again.
    if (QGuiApplication::focusObject() == this) {
        ime_->resetting = true;
        QGuiApplication::inputMethod()->reset();
        ime_->resetting = false;
    }
}

void GridEdit::commitComposition() {
    if (!composing())
        return;
    const QString text = ime_->text;
    const int commits = ime_->commits;
    if (QGuiApplication::focusObject() == this) {
        // Some methods commit when asked to, others (fcitx) when told to reset: either way
        // their text comes through inputMethodEvent, and they drop the composition.
        QGuiApplication::inputMethod()->commit();
        if (composing() && ime_->commits == commits)
            QGuiApplication::inputMethod()->reset();
    }
    if (ime_->commits != commits) {
        ime_->text.clear();
        layoutComposition();
        viewport()->update();
        return;
    }
    // Nothing came: the text goes in as shown.
    ime_->text.clear();
    layoutComposition();
    typeText(text);
    viewport()->update();
}

// ---- events -------------------------------------------------------------------------------

void GridEdit::applyInputMethodEdits(const QInputMethodEvent& e) {
    // Reconversion: the method replaces text around the caret, in UTF-16 units of the
    // surrounding text, by removing it here and sending what replaces it as the commit.
    if (e.replacementLength() > 0) {
        const Surrounding sur = surroundingOf(model_, caret_);
        const int64_t at = offsetIn(sur, caret_) + e.replacementStart();
        const int64_t from = sur.start + static_cast<int64_t>(byteAtUtf16(sur.bytes, at));
        const int64_t to =
            sur.start + static_cast<int64_t>(byteAtUtf16(sur.bytes, at + e.replacementLength()));
        if (to > from) {
            anchor_ = from;
            caret_ = to;
            replaceSelection({});
        }
    }
    const QString commit = e.commitString();
    ime_->text.clear();
    if (!commit.isEmpty())
        typeText(commit);
}

void GridEdit::inputMethodEvent(QInputMethodEvent* e) {
    e->accept();
    if (ime_->resetting)
        return;
    if (!e->commitString().isEmpty())
        ++ime_->commits;
    applyInputMethodEdits(*e);

    ImeState& s = *ime_;
    s.text = e->preeditString();
    s.cursor = static_cast<int>(s.text.size());
    s.cursorVisible = true;
    s.formats.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        switch (a.type) {
        case QInputMethodEvent::TextFormat: {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            const int from = std::clamp(a.start, 0, static_cast<int>(s.text.size()));
            const int to = std::clamp(a.start + a.length, from, static_cast<int>(s.text.size()));
            if (to > from)
                s.formats.append({from, to, f});
            break;
        }
        case QInputMethodEvent::Cursor:
            s.cursor = std::clamp(a.start, 0, static_cast<int>(s.text.size()));
            s.cursorVisible = a.length != 0;
            break;
        case QInputMethodEvent::Selection:
            // A selection in surrounding-text units, as the method may set with no text
            // being composed.
            if (s.text.isEmpty()) {
                const Surrounding sur = surroundingOf(model_, caret_);
                setSelection(sur.start + static_cast<int64_t>(byteAtUtf16(sur.bytes, a.start)),
                             sur.start +
                                 static_cast<int64_t>(byteAtUtf16(sur.bytes, a.start + a.length)));
            }
            break;
        default:
            break;
        }
    }
    layoutComposition();
    caretOn_ = true;
    restartBlink();
    ensureCaretVisible();
    viewport()->update();
    updateMicroFocus(Qt::ImQueryInput);
}

QVariant GridEdit::inputMethodQuery(Qt::InputMethodQuery q) const {
    return inputMethodQuery(q, QVariant());
}

QVariant GridEdit::inputMethodQuery(Qt::InputMethodQuery q, QVariant argument) const {
    const QPoint origin = viewport()->pos();
    switch (q) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImReadOnly:
        return false;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        // The whole row high, so that the candidate list opens below the row.
        QRect r = composing() ? compositionCaretRect(true)
                              : rectOfPos(q == Qt::ImCursorRectangle ? caret_ : anchor_);
        r.setHeight(lineHeight_);
        return r.translated(origin);
    }
    case Qt::ImFont:
        return font_;
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImInputItemClipRectangle:
        return viewport()->geometry();
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    case Qt::ImSurroundingText:
        return toQString(surroundingOf(model_, caret_).bytes);
    case Qt::ImCursorPosition: {
        const Surrounding sur = surroundingOf(model_, caret_);
        if (argument.canConvert<QPointF>() && !argument.toPointF().isNull()) {
            bool atRowEnd = false;
            return static_cast<int>(
                offsetIn(sur, posAtPoint(argument.toPointF().toPoint() - origin, atRowEnd)));
        }
        return static_cast<int>(offsetIn(sur, caret_));
    }
    case Qt::ImAnchorPosition: {
        const Surrounding sur = surroundingOf(model_, caret_);
        return static_cast<int>(offsetIn(sur, composing() ? caret_ : anchor_));
    }
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(utf16Offset(caret_));
    case Qt::ImCurrentSelection:
        return composing() ? QString() : toQString(model_.textRange(selStart(), selLength()));
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
        const int64_t max = argument.isValid() ? argument.toInt() : 1024;
        // At most two bytes per UTF-16 unit, so this many bytes hold enough.
        if (q == Qt::ImTextBeforeCursor) {
            const int64_t from = model_.snap(std::max<int64_t>(0, caret_ - 2 * max));
            const QString t = toQString(model_.textRange(from, caret_ - from));
            return t.right(static_cast<qsizetype>(max));
        }
        const QString t = toQString(model_.textRange(caret_, 2 * max));
        return t.left(static_cast<qsizetype>(max));
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(q);
    }
}

} // namespace korin
