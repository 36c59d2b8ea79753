// The editor window's editing commands, typing mode, search, navigation and mark, and the
// hooks that tie the edit control's events to the window.
#include "editor/finddialog.h"
#include "editor/tform1.h"
#include "editor/tform4.h"
#include "editor/tform6.h"
#include "platform/dialogs.h"
#include "platform/errors.h"

#include <algorithm>
#include <optional>

namespace korin {

namespace {
// How far past the caret a search looks.
constexpr int64_t kSearchRange = 1000000;
} // namespace

void TForm1::connectEditorEvents() {
    RichEdit1->onKeyDown = [this](int, Qt::KeyboardModifiers) { RichEdit1KeyDown(); };
    RichEdit1->onKeyPress = [this](char32_t ch) { RichEdit1KeyPress(ch); };
    RichEdit1->onKeyUp = [this](int, Qt::KeyboardModifiers) { RichEdit1KeyUp(); };
    RichEdit1->onMouseDown = [this](Qt::MouseButton b, int x, int y) {
        RichEdit1MouseDown(b, x, y);
    };
    RichEdit1->onMouseMove = [this](int, int) { RichEdit1MouseMove(); };
    RichEdit1->onChange = [this] { RichEdit1Change(); };
}

// ---- clipboard and undo ------------------------------------------------------------------

void TForm1::Undo1Click() {
    RichEdit1->undo();
}
void TForm1::Cut1Click() {
    RichEdit1->cut();
}
void TForm1::Copy1Click() {
    RichEdit1->copy();
}
void TForm1::P1Click() {
    RichEdit1->paste();
}
void TForm1::Delete1Click() {
    RichEdit1->clearSelection();
}

void TForm1::A1Click() {
    RichEdit1->selectAll();
    RichEdit1->copy();
}

// ---- typing mode -----------------------------------------------------------------------------

QString TForm1::modeDescription(bool overwrite) {
    return overwrite ? QStringLiteral("上書きモード") : QStringLiteral("挿入モード");
}

void TForm1::SetOverwriteMode(bool value) {
    if (value == OverwriteMode)
        return;
    OverwriteMode = value;
    // The control shows uncommitted input-method text as this mode will commit it.
    if (RichEdit1) {
        RichEdit1->setTypingOverwrites(value);
        // Told to assistive technology as a change of the text's description, which a
        // reader says when it happens to the control it is in.
        RichEdit1->setAccessibleDescription(modeDescription(value));
    }
    if (O1) {
        O1->setCheckable(true);
        O1->setChecked(value);
    }
}

void TForm1::O1Click() {
    SetOverwriteMode(!OverwriteMode);
    if (Label1)
        Label1->setText(OverwriteMode ? QStringLiteral(" 上書") : QStringLiteral(" 挿入"));
    DispCaret();
}

// The control inserts the character after this returns, so in overwrite mode it takes
// the place of whatever Delete would remove now.
void TForm1::RichEdit1KeyPress(char32_t ch) {
    if (OverwriteMode && ch >= 32)
        RichEdit1->deleteForward();
    DispCaret();
}

void TForm1::RichEdit1KeyDown() {
    UpdateCaretStatus();
}

void TForm1::RichEdit1MouseDown(Qt::MouseButton button, int x, int y) {
    UpdateCaretStatus();
    PaintLineNumbers(y);
    if (button == Qt::RightButton && PopupMenu1)
        PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(QPoint(x, y)));
}

// ---- search ----------------------------------------------------------------------------------

void TForm1::Find2Click() {
    if (!FindDialog1)
        FindDialog1 = new FindDialog(this);
    FindDialog1->Execute();
}

void TForm1::FindNext1Click() {
    if (!FindDialog1)
        FindDialog1 = new FindDialog(this);
    const bool wholeWord = FindDialog1->wholeWord();
    const bool matchCase = FindDialog1->matchCase();
    const int64_t start = RichEdit1->selStart() + 1;
    // An empty search text finds nothing.
    const int64_t p =
        RichEdit1->findText(FindDialog1->FindText(), start, kSearchRange, matchCase, wholeWord);
    if (p >= 1)
        RichEdit1->setSelStart(p);
    else
        dialogs().showMessage(this, QStringLiteral("見つかりませんでした"));
    if (FindDialog1->isVisible())
        FindDialog1->close();
}

// ---- navigation ------------------------------------------------------------------------------

void TForm1::GoTopClick() {
    RichEdit1->setSelStart(0);
    UpdateCaretStatus();
}

void TForm1::GoBottomClick() {
    // The last position before the end; in a final line break the control snaps it.
    RichEdit1->setSelStart(std::max<int64_t>(0, RichEdit1->textLength() - 1));
    UpdateCaretStatus();
}

void TForm1::GoLineClick() {
    // The line the status panel and the gutter show for the caret.
    const int64_t current = RichEdit1->selStartRow();
    const std::optional<QString> entered = dialogs().inputQuery(
        this, QStringLiteral("Korin"), QStringLiteral("指定行番号"), QString::number(current + 1));
    if (entered) {
        int n = 0;
        bool valid = true;
        try {
            n = strToInt(*entered);
        } catch (const AppError&) {
            valid = false;
        }
        if (!valid) {
            dialogs().showMessage(this, QStringLiteral("入力値が正しくありません"));
        } else {
            const int64_t row = int64_t{n} - 1;
            // Line 0 means the caret's own line, as the line-start query reads −1; a line
            // that does not exist leaves the caret where it is.
            const int64_t pos = RichEdit1->lineIndex(row == -1 ? current : row);
            if (pos >= 0)
                RichEdit1->setSelStart(pos);
        }
    }
    UpdateCaretStatus();
}

void TForm1::MarkHereClick() {
    MarkPosition = RichEdit1->selStart();
}

void TForm1::GoMarkClick() {
    RichEdit1->setSelStart(MarkPosition);
}

// ---- the two text-rewriting dialogs --------------------------------------------------------

void TForm1::ToolButton18Click() {
    RichEdit1->copy();
    TForm4* dialog = Form4();
    if (!dialog)
        dialog = new TForm4(this);
    if (dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog->show();
    dialog->activateWindow();
}

void TForm1::ShowControlCodeRemoval() {
    TForm6* dialog = Form6();
    if (!dialog)
        dialog = new TForm6(this);
    dialog->exec();
}

} // namespace korin
