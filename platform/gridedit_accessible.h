// The grid edit control as assistive technology sees it: an editable, multi-line text with
// its caret and selection, offsets in UTF-16 units of the control's text(), lines as the
// control shows them.
#pragma once

#include <QAccessibleWidget>

namespace korin {

class GridEdit;

// Registers the factory that gives every GridEdit this interface; once per run.
void installGridEditAccessibility();

class GridEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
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

    // Tell assistive technology, when one listens, what changed in the text, and where
    // the caret and the selection now are.
    static void textChanged(GridEdit& edit);
    static void caretMoved(GridEdit& edit);

private:
    GridEdit* edit() const;
    const QString& currentText() const;
    // The shown row holding a UTF-16 offset, as offsets [from, to) with its line break.
    QString rowAround(int offset, int rowDelta, int* startOffset, int* endOffset) const;
};

} // namespace korin
