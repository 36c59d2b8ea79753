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

// Whether what was left behind for `path` is for the document `only` (any, when empty).
bool belongsTo(const QString& path, const QString& only) {
    return only.isEmpty() || (!path.isEmpty() && (path == only || isSameFile(path, only)));
}

// The file was written after the copy was made: the copy is not simply outdated, it is
// text the user typed and never saved, so it is offered with both times.
bool fileChangedSince(const DocumentRecovery::Leftover& l) {
    const QFileInfo doc(l.text.path);
    return !l.text.path.isEmpty() && doc.exists() && doc.lastModified() > l.written;
}

QString describe(const DocumentRecovery::Leftover& l) {
    QString out = QStringLiteral("%1（%2）").arg(nameOf(l.text.path), timeOf(l.written));
    if (fileChangedSince(l))
        out += QStringLiteral("\nこのファイルは控えの後に変更されています。\n"
                              "　ファイル: %1（%2）\n　控え: %3（%4）")
                   .arg(l.text.path, timeOf(QFileInfo(l.text.path).lastModified()), l.file,
                        timeOf(l.written));
    return out;
}

} // namespace

void TForm1::OfferRecovery() {
    offerLeftovers(startFile_);
    recoveryOffered_ = true;
}

void TForm1::OfferRecoveryOf(const QString& path) {
    if (recoveryOffered_)
        offerLeftovers(path);
}

// Restores one copy without asking: the editor was started for it by another that was
// told to restore several.
void TForm1::RestoreLeftover(const QString& copy) {
    recoveryOffered_ = true;
    for (const DocumentRecovery::Leftover& l : DocumentRecovery::leftovers())
        if (l.file == copy) {
            RestoreUnsavedText(l.text.path, l.text.bytes, l.text.caret, fileChangedSince(l));
            Recovery->writeNow();
            DocumentRecovery::remove(l.file);
        }
}

// With a document named (at start or opened), only what belongs to that file is offered;
// the rest waits for a start without one.
void TForm1::offerLeftovers(const QString& only) {
    // Once a text has come back into the editor, the rest waits for the next start: the
    // editor holds one document, and nothing left behind is given up unasked.
    bool opened = false;
    for (const SaveJournal& j : leftoverSaveJournals()) {
        if (opened)
            break;
        if (!belongsTo(j.target, only))
            continue;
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

    if (opened)
        return;
    std::vector<DocumentRecovery::Leftover> copies;
    for (DocumentRecovery::Leftover& l : DocumentRecovery::leftovers())
        if (belongsTo(l.text.path, only))
            copies.push_back(std::move(l));
    if (copies.empty())
        return;
    // Several copies: one question listing them all; yes brings the newest back here and
    // each of the others in an editor of its own.
    QString text;
    if (copies.size() == 1) {
        text = QStringLiteral("保存されていない編集内容が残っています。\n%1\n復元しますか？")
                   .arg(describe(copies[0]));
    } else {
        text =
            QStringLiteral("保存されていない編集内容が %1 件残っています。\n").arg(copies.size());
        for (std::size_t i = 0; i < copies.size(); ++i)
            text += QStringLiteral("%1. %2\n").arg(i + 1).arg(describe(copies[i]));
        text += QStringLiteral("すべて復元しますか？（1 件目をこのウィンドウに、"
                               "ほかはそれぞれ新しいウィンドウに開きます）");
    }
    const int answer = dialogs().messageDlg(this, text, MsgType::Confirmation, MbYes | MbNo);
    if (answer != MbYes && answer != MbNo)
        return; // the box closed unanswered: asked again next time
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const DocumentRecovery::Leftover& l = copies[i];
        if (answer == MbYes && i == 0) {
            RestoreUnsavedText(l.text.path, l.text.bytes, l.text.caret, fileChangedSince(l));
            Recovery->writeNow();
        } else if (answer == MbYes) {
            // The other editor takes the copy over; one that did not start leaves it for
            // the next start.
            DocumentRecovery::openElsewhere(l.file);
            continue;
        }
        DocumentRecovery::remove(l.file);
    }
}

// A text that came back from a copy: the document it belongs to, unsaved and modified.
void TForm1::RestoreUnsavedText(const QString& path, const std::string& bytes, int64_t caret,
                                bool fileChanged) {
    DocumentState& doc = documentState();
    RichEdit1->loadBytes(bytes);
    doc.CurrentFileName = path.isEmpty() ? QStringLiteral("新規文書") : path;
    doc.SaveTarget = path;
    doc.DocumentTitle = nameOf(path);
    setWindowTitle(doc.DocumentTitle);
    Panels[3]->setText(QLatin1Char(' ') + doc.CurrentFileName);
    StampFile(path);
    // A file written after the text was left is not overwritten unasked either.
    if (fileChanged)
        documentState().DiskStamp = FileStamp{};
    RichEdit1->setSelStart(RichEdit1->model().snap(caret));
    RichEdit1->setModified(true);
    RichEdit1Change();
}

} // namespace korin
