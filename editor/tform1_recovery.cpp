// What a crash, a kill or a power cut left behind, offered back at start: saves in place
// that did not finish, and the unsaved text of editors that are gone.
#include "editor/tform1.h"

#include "editor/editor_state.h"
#include "editor/recovery.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/savefile.h"

#include <QFileInfo>

namespace korin {

namespace {

QString nameOf(const QString& path) {
    return path.isEmpty() ? QStringLiteral("新規文書") : QFileInfo(path).fileName();
}

// Date and time joined by a no-break space: a message box wraps the line elsewhere.
QString timeOf(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy/MM/dd\u00A0HH:mm:ss"));
}

} // namespace

void TForm1::OfferRecovery() {
    // Once a text has come back into the editor, the rest waits for the next start: the
    // editor holds one document, and nothing left behind is given up unasked.
    bool opened = false;
    for (const SaveJournal& j : leftoverSaveJournals()) {
        if (opened)
            break;
        const int answer = dialogs().messageDlg(
            this,
            QStringLiteral("次のファイルの保存が途中で中断されていました（%1）。\n%2\n"
                           "保存前の内容に戻すか、今の内容のままにするか、"
                           "保存前の内容を開いて確かめるかを選んでください。")
                .arg(timeOf(j.written), j.target),
            MsgType::Warning, MbRestore | MbKeep | MbOpenCopy);
        if (answer == MbRestore) {
            try {
                restoreSaveJournal(j);
            } catch (const AppError& e) {
                dialogs().messageDlg(this, e.message(), MsgType::Error, MbOk);
            }
        } else if (answer == MbKeep) {
            removeSaveJournal(j);
        } else if (answer == MbOpenCopy) {
            std::string old;
            try {
                old = journalOldBytes(j);
            } catch (const AppError& e) {
                dialogs().messageDlg(this, e.message(), MsgType::Error, MbOk);
                continue;
            }
            RestoreUnsavedText(j.target, old, 0);
            // The text is safe in this editor's own recovery copy before the journal goes.
            Recovery->writeNow();
            removeSaveJournal(j);
            opened = true;
        }
    }

    for (DocumentRecovery::Leftover& l : DocumentRecovery::leftovers()) {
        if (opened)
            break;
        // A file saved after the copy was made holds the newer text.
        const QFileInfo doc(l.text.path);
        if (!l.text.path.isEmpty() && doc.exists() && doc.lastModified() > l.written) {
            DocumentRecovery::remove(l.file);
            continue;
        }
        const int answer = dialogs().messageDlg(
            this,
            QStringLiteral("保存されていない編集内容が残っています。\n%1（%2）\n復元しますか？")
                .arg(nameOf(l.text.path), timeOf(l.written)),
            MsgType::Confirmation, MbYes | MbNo);
        if (answer == MbYes) {
            RestoreUnsavedText(l.text.path, l.text.bytes, l.text.caret);
            Recovery->writeNow();
            opened = true;
        } else if (answer != MbNo) {
            continue; // the box closed unanswered: asked again next time
        }
        DocumentRecovery::remove(l.file);
    }
}

// A text that came back from a copy: the document it belongs to, unsaved and modified.
void TForm1::RestoreUnsavedText(const QString& path, const std::string& bytes, int64_t caret) {
    DocumentState& doc = documentState();
    RichEdit1->loadBytes(bytes);
    doc.CurrentFileName = path.isEmpty() ? QStringLiteral("新規文書") : path;
    doc.SaveTarget = path;
    doc.DocumentTitle = nameOf(path);
    setWindowTitle(doc.DocumentTitle);
    Panels[3]->setText(QLatin1Char(' ') + doc.CurrentFileName);
    StampFile(path);
    RichEdit1->setSelStart(RichEdit1->model().snap(caret));
    RichEdit1->setModified(true);
    RichEdit1Change();
}

} // namespace korin
