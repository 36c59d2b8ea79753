/*
 * Shows the program's HTML help in a window of its own and gives screen readers a text interface
 * over it. On first use, showAt builds the window and its QTextBrowser and installs the
 * accessibility factory, which it does only once. Each call then loads the file at a topic anchor
 * and fits the window on screen. helpTextFactory hands out HelpTextAccessible only for the browser
 * carrying the help mark. help() returns the viewer given to setHelp, or else the built-in one.
 * Topic numbers live in a widget property and are looked up from a widget through its parents,
 * stopping at the first window.
 */
#include "platform/help.h"

#include "platform/errors.h"
#include "platform/gridedit_accessible.h"
#include "platform/onscreen.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace korin {

namespace {

// Dynamic property holding a widget's topic number; a widget without it reads as 0, which means no
// topic.
const char* const kContextProperty = "korinHelpContext";
// Marks the help browser, so the factory replaces the interface of that one QTextBrowser and
// leaves every other text browser to Qt.
const char* const kHelpBrowserProperty = "korinHelpBrowser";

// The help text as a reader walks it: a read-only, multi-line text named after the window,
// read by characters, words, sentences, the lines as shown and the paragraphs. Its text is
// the document's plain text, one unit for one position, where the frame marks Qt keeps in
// the document (U+FDD0, U+FDD1) are line breaks, as they look, and never said.
class HelpTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The EditableText role lets readers offer caret movement, while state() still reports the
    // text as read-only.
    explicit HelpTextAccessible(QTextBrowser* b)
        : QAccessibleWidget(b, QAccessible::EditableText) {}

    // The text interface is this same object; every other interface type falls through to the
    // widget's own.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.readOnly = true;
        st.multiLine = true;
        st.selectableText = true;
        st.focusable = true;
        return st;
    }
    // Value is the whole plain text, the same string that every offset below counts in.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return plain();
        return QAccessibleWidget::text(t);
    }

    // There is at most one selection, index 0, taken from the browser's cursor; any other index,
    // or no selection, gives 0..0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QTextCursor c = browser()->textCursor();
        if (index == 0 && c.hasSelection()) {
            *start = c.selectionStart();
            *end = c.selectionEnd();
        }
    }
    int selectionCount() const override { return browser()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0)
            return;
        QTextCursor c = browser()->textCursor();
        c.clearSelection();
        browser()->setTextCursor(c);
    }
    // Both ends are clamped into 0..characterCount before reaching the cursor, so an offset past
    // the end selects up to the end.
    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        QTextCursor c = browser()->textCursor();
        c.setPosition(clampOffset(start));
        c.setPosition(clampOffset(end), QTextCursor::KeepAnchor);
        browser()->setTextCursor(c);
    }
    int cursorPosition() const override { return browser()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor c = browser()->textCursor();
        c.setPosition(clampOffset(position));
        browser()->setTextCursor(c);
    }
    // An end below 0 or past the text means the end, and start is clamped into 0..end: on a
    // 10-character text, start -5 and end 3 give characters 0..3.
    QString text(int start, int end) const override {
        const QString all = plain();
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(plain().size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return pieceAt(offset, type, start, end);
    }
    // Finds the piece holding offset, then returns the piece holding the character just before it
    // starts. An offset past the end is taken as characterCount; pieceAt gives -1 there, so from
    // becomes that count. For a 10-character text and offset 12, from is 10 and the piece at 9
    // comes back. A piece that starts at 0 has nothing before it.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        int from = 0, to = 0;
        pieceAt(std::min(offset, characterCount()), type, &from, &to);
        if (from < 0)
            from = std::min(offset, characterCount());
        *start = *end = -1;
        return from <= 0 ? QString() : pieceAt(from - 1, type, start, end);
    }
    // The next piece is the one starting where the current one ends; an offset outside the text,
    // or a piece reaching the end, gives an empty string with -1 bounds.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        int from = 0, to = 0;
        pieceAt(offset, type, &from, &to);
        *start = *end = -1;
        return to < 0 || to >= characterCount() ? QString() : pieceAt(to, type, start, end);
    }

    // The caret rectangle at the offset, widened to at least an average character so a zero-width
    // caret still gives readers a box, then mapped from viewport to global coordinates.
    QRect characterRect(int offset) const override {
        QTextCursor c(browser()->document());
        c.setPosition(clampOffset(offset));
        QRect r = browser()->cursorRect(c);
        r.setWidth(std::max(r.width(), browser()->fontMetrics().averageCharWidth()));
        return QRect(browser()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // A point outside the visible viewport gives -1.
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = browser()->viewport()->mapFromGlobal(point);
        if (!browser()->viewport()->rect().contains(at))
            return -1;
        return browser()->cursorForPosition(at).position();
    }
    // ensureCursorVisible works only on the browser's own cursor, so the cursor moves to start for
    // the scroll and the user's cursor and selection are put back afterwards.
    void scrollToSubstring(int start, int) override {
        QTextCursor c(browser()->document());
        c.setPosition(clampOffset(start));
        const QTextCursor kept = browser()->textCursor();
        browser()->setTextCursor(c);
        browser()->ensureCursorVisible();
        browser()->setTextCursor(kept);
    }
    // No formatting is reported: one empty attribute run covers the whole text.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QTextBrowser* browser() const { return static_cast<QTextBrowser*>(widget()); }
    // Rebuilt on every call, so offsets always match the document as currently loaded.
    QString plain() const { return browser()->document()->toPlainText(); }
    int clampOffset(int offset) const { return std::clamp(offset, 0, characterCount()); }

    // Common core of the at, before and after calls. It returns the unit of the given type that
    // holds offset, with its bounds, or an empty string with -1 bounds when offset lies outside
    // the text. All units are found within the text block holding offset. block.length() counts
    // the block's trailing separator, clipped to the text size for the last block.
    QString pieceAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
        const QString all = plain();
        *start = *end = -1;
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = int(all.size());
            return all;
        }
        if (offset < 0 || offset >= all.size())
            return {};
        const QTextBlock block = browser()->document()->findBlock(offset);
        const int blockFrom = block.position();
        const int blockTo = std::min<int>(int(all.size()), blockFrom + block.length());
        // Character is the default: the unit is offset..offset+1.
        int from = offset, to = offset + 1;
        if (type == QAccessible::ParagraphBoundary) {
            from = blockFrom;
            to = blockTo;
        } else if (type == QAccessible::LineBoundary) {
            // The line as the window shows it, its break with it when it ends the paragraph.
            const QTextLayout* layout = block.layout();
            const QTextLine line =
                layout ? layout->lineForTextPosition(offset - blockFrom) : QTextLine();
            if (line.isValid()) {
                from = blockFrom + line.textStart();
                to = from + line.textLength();
                // Only a block's last line takes the separator, so line by line every character is
                // read once. For example, a block at 100 of length 31 whose last line starts at 20
                // gives 120..131.
                if (line.lineNumber() == layout->lineCount() - 1)
                    to = blockTo;
            } else {
                // A block with no laid-out line stands whole for its line.
                from = blockFrom;
                to = blockTo;
            }
        } else if (type != QAccessible::CharBoundary) {
            // Words and sentences are found in the paragraph alone, so neither ever runs across a
            // paragraph break.
            const QString para = all.mid(blockFrom, blockTo - blockFrom);
            QTextBoundaryFinder finder(type == QAccessible::SentenceBoundary
                                           ? QTextBoundaryFinder::Sentence
                                           : QTextBoundaryFinder::Word,
                                       para);
            finder.setPosition(offset - blockFrom);
            const auto item = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
            // Walks back from offset to a boundary that starts or ends an item, skipping
            // boundaries that do neither; a result of 0 or less stops the walk, and a negative
            // position is taken as 0.
            while (!(finder.boundaryReasons() & item) && finder.toPreviousBoundary() > 0) {
            }
            const qsizetype s = std::max<qsizetype>(finder.position(), 0);
            // Then forward to the next start or end of an item, or to the paragraph end, which is
            // also used when the finder gives -1. For "ab cd" at offset 1, the walk goes back to 0
            // and forward to 2, giving "ab"; at offset 2 the space alone is the piece.
            qsizetype e = finder.toNextBoundary();
            while (e >= 0 && e < para.size() && !(finder.boundaryReasons() & item))
                e = finder.toNextBoundary();
            from = blockFrom + int(s);
            to = blockFrom + int(e < 0 ? para.size() : e);
        }
        *start = from;
        *end = to;
        return all.mid(from, to - from);
    }
};

// Qt asks this for every object needing an interface; nullptr for anything but the marked browser
// lets Qt's own factories answer.
QAccessibleInterface* helpTextFactory(const QString&, QObject* object) {
    auto* b = qobject_cast<QTextBrowser*>(object);
    if (b && b->property(kHelpBrowserProperty).toBool())
        return new HelpTextAccessible(b);
    return nullptr;
}

// The help window: the HTML help file in a browser pane, topics reached by the anchors
// "context<number>".
class QtHelpViewer : public HelpViewer {
public:
    // Only records the path; the file is checked each time help is shown.
    void setHelpFile(const QString& path) override { file_ = path; }
    QString helpFile() const override { return file_; }
    // No anchor: showAt then scrolls to the anchor named contents.
    void contents() override { showAt(QString()); }
    // Topic 12 opens the anchor context12 in the same file.
    void showContext(int context) override { showAt(QStringLiteral("context%1").arg(context)); }
    // Closes without deleting (WA_DeleteOnClose is off), so the window and its browser are reused
    // by the next call.
    void quit() override {
        if (window_)
            window_->close();
    }

private:
    void showAt(const QString& anchor) {
        // A missing file throws before any window is made or changed.
        if (!QFileInfo(file_).isFile())
            throw AppError(QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(file_));
        // While a modal window runs, only its own windows take input: the help window
        // belongs to it for that time, or F1 there would show a help nobody can scroll.
        QWidget* owner = QApplication::activeModalWidget();
        // Reparenting with Qt::Window keeps it top-level; a null owner makes it an ownerless
        // window again.
        if (window_ && window_->parentWidget() != owner)
            window_->setParent(owner, Qt::Window);
        // window_ is null on the first call, and also after a modal owner has destroyed it; either
        // way the window and browser are built anew.
        const bool first = !window_;
        if (first) {
            installAccessibility(); // announced as a window with its caption
            // The static lets the factory be installed only once per process, even when the window
            // is rebuilt.
            static const bool registered = [] {
                QAccessible::installFactory(helpTextFactory);
                return true;
            }();
            (void)registered;
            window_ = new QWidget(owner, Qt::Window);
            // Closing help never ends the application.
            window_->setAttribute(Qt::WA_QuitOnClose, false);
            window_->setAttribute(Qt::WA_DeleteOnClose, false);
            window_->setWindowTitle(QStringLiteral("KORIN ヘルプ"));
            window_->resize(640, 560);
            browser_ = new QTextBrowser(window_);
            // The mark that helpTextFactory checks before replacing the interface.
            browser_->setProperty(kHelpBrowserProperty, true);
            browser_->setAccessibleName(window_->windowTitle());
            browser_->setOpenExternalLinks(true);
            // A caret the arrows move, so that a reader goes through the text line by line.
            browser_->setTextInteractionFlags(Qt::TextBrowserInteraction |
                                              Qt::TextSelectableByKeyboard);
            auto* layout = new QVBoxLayout(window_);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(browser_);
            // Escape closes the window from anywhere inside it.
            auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
            QObject::connect(esc, &QShortcut::activated, window_, &QWidget::close);
        }
        QUrl url = QUrl::fromLocalFile(file_);
        // The fragment selects the topic within the one file.
        if (!anchor.isEmpty())
            url.setFragment(anchor);
        browser_->setSource(url, QTextDocument::HtmlResource);
        // With no fragment, contents are reached by scrolling to that anchor explicitly.
        if (anchor.isEmpty())
            browser_->scrollToAnchor(QStringLiteral("contents"));
        // The window is placed only when it first appears or has been closed, so a window the user
        // moved stays put for later topics.
        if (first || !window_->isVisible())
            fitOnScreen(window_, owner ? owner : QApplication::activeWindow());
        window_->show();
        // raise and activateWindow bring an already open help window to the front with keyboard
        // focus.
        window_->raise();
        window_->activateWindow();
    }

    QString file_;
    // QPointer, so a window destroyed along with its modal owner reads as null and is rebuilt.
    QPointer<QWidget> window_;
    // A child of window_, destroyed with it.
    QTextBrowser* browser_ = nullptr;
};

// Replacement viewer set by setHelp; not owned here.
HelpViewer*& current() {
    static HelpViewer* h = nullptr;
    return h;
}

} // namespace

// The Qt viewer is a function-local static built on first call; a replacement, while set, takes
// its place.
HelpViewer& help() {
    static QtHelpViewer real;
    return current() ? *current() : real;
}

// nullptr restores the built-in viewer.
void setHelp(HelpViewer* h) {
    current() = h;
}

void setHelpContext(QWidget* w, int context) {
    w->setProperty(kContextProperty, context);
}

int helpContext(const QWidget* w) {
    // A null widget, or one without the property, gives 0.
    return w ? w->property(kContextProperty).toInt() : 0;
}

// Nearest topic from w up through its parents, stopping after the first top-level window. A button
// with no topic inside a dialog with topic 5 gives 5, but the dialog's owner is never asked; 0
// when none has a topic.
int findHelpContext(const QWidget* w) {
    // A dialog's owner window is no enclosing control: its topic is not the dialog's.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (const int n = helpContext(w))
            return n;
    return 0;
}

} // namespace korin
