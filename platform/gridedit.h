// The character-grid edit control: shows a TextModel on a grid of fixed cells, every
// character drawn at x = column × cell width whatever the font's own advances, rows
// wrapped by the model. It offers what the editor window asks of its edit control: the
// whole text, rows ("lines") and positions, selection, modified flag, undo, clipboard,
// search, a caret whose shape the window sets, and key, character, mouse and change
// events that the window's handlers hook.
#pragma once

#include "core/text_model.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QRawFont>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QPainter;

namespace korin {

class GridEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit GridEdit(QWidget* parent = nullptr);
    ~GridEdit() override;

    TextModel& model() { return model_; }
    const TextModel& model() const { return model_; }

    // ---- grid ---------------------------------------------------------------------
    // Columns of the wrap (EditXmoji) and the cell in pixels (CharWidthPx, LineHeightPx).
    void setGrid(int columns, int charWidthPx, int lineHeightPx);
    int columns() const { return model_.columns(); }
    // ぶら下げ in the wrap (wrap.h): a 、 or 。 that would begin a row ends the row before,
    // drawn just past its last column, as on paper.
    void setHanging(bool hang);
    int charWidthPx() const { return charWidth_; }
    int lineHeightPx() const { return lineHeight_; }
    // The font the characters are drawn in (face and size only matter).
    void setGridFont(const QFont& f);

    // ---- text -------------------------------------------------------------------------
    // Replaces the text with a file's bytes (clears undo and the modified flag, caret 0).
    void loadBytes(std::string_view bytes,
                   TextModel::LoadForm form = TextModel::LoadForm::FileBytes);
    // The same for a file's own bytes, taking the buffer over (TextModel::load): empty
    // afterwards.
    void loadFile(FileBytes&& bytes);
    std::string textBytes() const { return model_.text(); } // CR LF breaks
    // Whole text replaced as one undoable change (modified flag set), caret at 0.
    void setTextBytes(std::string_view bytes);
    QString text() const;              // as UTF-16, CR LF breaks
    void setText(const QString& text); // as setTextBytes
    void clear();                      // empty, undo cleared, not modified
    bool modified() const { return model_.modified(); }
    void setModified(bool m);

    // ---- rows and positions (EM_LINEFROMCHAR, EM_LINEINDEX, line list) --------------
    int64_t lineCount() const { return model_.rowCount(); }
    int64_t lineListCount() const { return model_.lineListCount(); }
    int64_t lineFromChar(int64_t pos) const { return model_.rowOfPos(pos); }
    int64_t lineIndex(int64_t row) const { return model_.posOfRow(row); }
    std::string lineBytes(int64_t row) const { return model_.rowText(row); }
    int64_t textLength() const { return model_.length(); }

    // ---- caret and selection -----------------------------------------------------------
    int64_t selStart() const;
    int64_t selLength() const;
    // Caret at pos, nothing selected; scrolls it into view.
    void setSelStart(int64_t pos);
    void setSelection(int64_t anchor, int64_t caret);
    int64_t caretPos() const { return caret_; }
    // The row the caret is drawn on. A wrap boundary is both the end of one row and the
    // start of the next: End, a click past a row's end and Up or Down onto a row's end
    // leave the caret at the end of the earlier row, every other move at the later one.
    int64_t caretRow() const;
    // The row that holds the selection start, the one line number everything shows: the
    // caret's drawn row when the caret is the start, else the row the start begins.
    int64_t selStartRow() const;
    // Caret shape (DispCaret): width and height in pixels; the caret is drawn inverting.
    void setCaretShape(int widthPx, int heightPx);
    int caretWidth() const { return caretW_; }
    // The caret's top-left in viewport pixels (GetCaretPos); false when it is not shown.
    bool caretPoint(QPoint& out) const;
    int64_t firstVisibleRow() const;
    void scrollToRow(int64_t row);

    // ---- input-method composition -------------------------------------------------------
    // Whether the window's key-press hook makes each typed character take the place of what
    // Delete would remove (overwrite typing). The control never overwrites by itself; it
    // shows uncommitted input-method text as the hook will leave the text on commit.
    void setTypingOverwrites(bool on);
    // The uncommitted text, empty when nothing is being composed.
    QString preeditText() const;
    // Rows as the control shows them now: the text's rows, except that uncommitted text
    // takes its cells and pushes the rest along. The characters drawn on one such row.
    int64_t rowsShown() const;
    QString rowShown(int64_t row) const;
    // UTF-16 offset in text() of a position, and the position of an offset (snapped).
    int64_t utf16Offset(int64_t pos) const;
    int64_t posOfUtf16(int64_t offset) const;

    // ---- commands ---------------------------------------------------------------------------
    void undo();
    void copy();           // selection to the clipboard as text; nothing when empty
    void cut();            // copy, then clear
    void paste();          // clipboard text at the selection
    void clearSelection(); // WM_CLEAR: deletes the selection
    void selectAll();
    // Delete key: the selection, else the next character, else the line break.
    void deleteForward();
    // Inserts text at the selection (replacing it) as a user edit.
    void insertText(const QString& text);
    // EM_FINDTEXT: see TextModel::find; pattern as UTF-16.
    int64_t findText(const QString& pattern, int64_t start, int64_t range, bool matchCase,
                     bool wholeWord) const;

    // ---- events the window hooks ------------------------------------------------------
    // Run before the control handles a key press / typed character / mouse press, and
    // after a release, move or change. A character hook runs once per character of typed
    // or committed text, before that character is inserted.
    std::function<void(int key, Qt::KeyboardModifiers)> onKeyDown;
    std::function<void(int key, Qt::KeyboardModifiers)> onKeyUp;
    std::function<void(char32_t ch)> onKeyPress;
    std::function<void(Qt::MouseButton, int x, int y)> onMouseDown; // after the caret moved
    std::function<void(int x, int y)> onMouseMove;
    std::function<void()> onChange; // after every change of the text

    QSize sizeHint() const override;

    // The control's border in pixels. Column c's left edge lies at x = kBorderPx + c ×
    // charWidthPx() in the control's own coordinates (at c × charWidthPx() in the
    // viewport's, which mouse positions and caretPoint use); row r's top at
    // kBorderPx + r × lineHeightPx() counting from the first visible row.
    static constexpr int kBorderPx = 1;

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery) const override;
    // As text widgets answer it: ImCursorPosition with a point asks for the text there.
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    TextModel model_;
    int charWidth_ = 8;
    int lineHeight_ = 16;
    int caretW_ = 3;
    int caretH_ = 16;
    int64_t caret_ = 0;
    int64_t anchor_ = 0;
    bool caretOn_ = true;
    QBasicTimer blink_;

    QFont font_;
    QRawFont rawFont_;
    int baseline_ = 12;   // from a row's top
    int goalColumn_ = -1; // column Up and Down aim at; -1 when the caret moved otherwise
    // The caret stands at a wrap boundary drawn at the end of the earlier row.
    bool caretAtRowEnd_ = false;
    bool dragging_ = false;
    int wheelRest_ = 0; // wheel delta short of a whole notch

    void computeBaseline();
    // Runs `load`, which replaces the whole text, as a load does (caret at 0, top row).
    void replaceAll(const std::function<void()>& load);
    void replaceSelection(std::string_view bytes);
    void typeText(const QString& text);
    void textChanged();
    void caretMoved(bool atRowEnd = false);
    int visibleRows() const; // whole rows in the viewport, at least 1
    // Rows drawn: the whole ones (at least one). A strip of the next row under the last
    // would read as a row of the grid that is not there.
    int paintedRows() const;
    void updateScrollRange();
    void ensureCaretVisible();
    void restartBlink();
    QRect caretRect() const;
    int64_t rowEnd(int64_t row) const;
    bool isWrapBoundary(int64_t pos) const;
    // Positions on a row; atRowEnd tells whether the result is the end of a non-empty row.
    int64_t posAtColumn(int64_t row, int column, bool& atRowEnd) const;
    // The nearest boundary, or with underPointer the start of the character under p.
    int64_t posAtPoint(const QPoint& p, bool& atRowEnd, bool underPointer = false) const;
    int caretColumn() const;
    void moveCaret(int64_t pos, bool extend, bool keepGoal = false, bool atRowEnd = false);
    void moveVertically(int64_t rows, bool extend);
    static bool isEditingKey(int key);

    // ---- input-method composition and assistive technology (gridedit_ime.cpp) -------------
    struct ImeState;
    std::unique_ptr<ImeState> ime_;
    friend class GridEditAccessible;
    // A row as painted: its bytes, where the uncommitted text sits in them, and the text
    // position of each of the others.
    struct PaintRow {
        std::string bytes;
        std::size_t composedFrom = 0, composedTo = 0;
        int64_t start = 0;      // position of bytes[0]
        int64_t resume = 0;     // position of bytes[composedTo]
        int64_t nextStart = -1; // position of the next row's first byte; -1 when none
        int64_t posAt(std::size_t i) const {
            return i < composedFrom ? start + static_cast<int64_t>(i)
                                    : resume + static_cast<int64_t>(i - composedTo);
        }
    };
    bool composing() const;
    bool paintRowAt(int64_t row, PaintRow& out) const;
    void layoutComposition();
    void cancelComposition();
    void commitComposition();
    QRect compositionCaretRect(bool evenHidden = false) const;
    int64_t compositionCaretRow() const;
    void paintPreedit(QPainter& p);
    void imeCaretMoved();
    void imeLayoutChanged();
    void applyInputMethodEdits(const QInputMethodEvent& e);
    QRect rectOfPos(int64_t pos) const;
};

} // namespace korin
