// The grid edit control as assistive technology sees it: an editable, multi-line text with
// its caret and selection, offsets in UTF-16 units of the control's text(), lines as the
// control shows them. It keeps no copy of the text: every answer is read from the model
// when asked, in time that follows the size of the answer and its line, not the document.
#pragma once

#include <QAccessibleWidget>
#include <cstdint>

class QLabel;

namespace korin {

class GridEdit;

// Registers, once per run, the factories that give every GridEdit the interface below and
// every top-level window made of a plain QWidget the role of a window with its caption
// (Qt would present it as an unnamed filler).
void installAccessibility();

// A status panel read as its name followed by its text ("行 12"), whatever text the
// window puts in it later.
void nameStatusPanel(QLabel* panel, const QString& name);

class GridEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit GridEditAccessible(GridEdit* edit);

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // Edits asked for by assistive technology (dictation, voice control) go through the
    // control's own edit path: undoable, with the window's change handler run, as typing.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

    // The control tells assistive technology, when one listens, of each change of its text:
    // [from, to) of the text (positions) is about to be replaced, then the replacement ends
    // at insertedEnd. Changes made between the two calls of a Batch are told as one, and
    // the caret's moves inside it after that change.
    static void aboutToChange(GridEdit& edit, int64_t from, int64_t to);
    static void changed(GridEdit& edit, int64_t from, int64_t insertedEnd);
    class Batch {
    public:
        explicit Batch(GridEdit& edit);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        GridEdit& edit_;
    };
    // The caret moved or the selection changed.
    static void caretMoved(GridEdit& edit);

    // Changes longer than this (UTF-16 units) are told without their text, as a removal
    // and an insertion of their lengths: saying a whole opened file would cost more than
    // the file. A length beyond kToldLengthUnits (an 8 MB string in one event) is not told.
    static constexpr int64_t kToldTextUnits = 1 << 16;
    static constexpr int64_t kToldLengthUnits = 1 << 22;

private:
    GridEdit* edit() const;
    int64_t posOf(int offset) const;
    int offsetOf(int64_t pos) const;
    QString textOf(int64_t from, int64_t to) const; // positions
    // [start, end) in UTF-16 units of the piece of the given kind holding offset.
    QString pieceAt(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                    int* endOffset) const;
    // The shown row holding a UTF-16 offset, as offsets [from, to) with its line break.
    QString rowAround(int offset, int rowDelta, int* startOffset, int* endOffset) const;
    static void flush(GridEdit& edit);
};

} // namespace korin
