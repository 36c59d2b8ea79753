// What a crash, a kill or a power cut left behind, offered back at start: saves in place
// that did not finish, and the unsaved text of editors that are gone.
#include "editor/tform1.h"

#include "editor/editor_state.h"
#include "editor/recovery.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/savefile.h"

#include <QFile>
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
        if (OfferSaveJournal(j))
            opened = true;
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

// A save in place cut short: what the file holds now is said plainly, and a file left
// incomplete keeps its journal until it is whole again (put back, or saved anew from the
// editor). A name that stands for another file now is never written: the old bytes are
// offered through Save As. True when the old text was opened in the editor.
bool TForm1::OfferSaveJournal(const SaveJournal& j) {
    QString state;
    int buttons = MbRestore | MbKeep | MbOpenCopy;
    switch (j.state) {
    case JournalTarget::Incomplete:
        state = QStringLiteral("ファイルは途中までしか書き込まれておらず、不完全です"
                               "（新しい内容の後に古い内容が残っています）。\n"
                               "元に戻すか、保存前の内容を開いて保存し直してください。");
        buttons = MbRestore | MbOpenCopy;
        break;
    case JournalTarget::New:
        state = QStringLiteral("ファイルには新しい内容が最後まで書き込まれています。");
        break;
    case JournalTarget::Old:
        state = QStringLiteral("ファイルは保存前の内容のままです。");
        break;
    case JournalTarget::Missing:
        state = QStringLiteral("ファイルは削除されています。元に戻すと作り直します。");
        break;
    case JournalTarget::Replaced:
        state = QStringLiteral("ファイルは別のファイルに置き換えられているため、元に戻せません。\n"
                               "保存前の内容は「控えを開く」で開き、名前を付けて保存できます。");
        buttons = MbKeep | MbOpenCopy;
        break;
    case JournalTarget::Unknown:
        state = QStringLiteral("ファイルが完全かどうかは確かめられません。");
        break;
    }
    const int answer = dialogs().messageDlg(
        this,
        QStringLiteral("次のファイルの保存が途中で中断されていました（%1）。\n%2\n%3%4")
            .arg(timeOf(j.written), j.target, state,
                 buttons == (MbRestore | MbKeep | MbOpenCopy)
                     ? QStringLiteral("\n保存前の内容に戻すか、今の内容のままにするか、"
                                      "保存前の内容を開いて確かめるかを選んでください。")
                     : QString()),
        MsgType::Warning, buttons);
    if (!(answer & buttons))
        return false; // the box closed unanswered: asked again next time
    bool replaced = j.state == JournalTarget::Replaced;
    if (answer == MbRestore) {
        try {
            restoreSaveJournal(j);
            return false;
        } catch (const AppError& e) {
            dialogs().messageDlg(this, e.message(), MsgType::Error, MbOk);
            return false;
        } catch (const JournalReplaced&) {
            dialogs().messageDlg(
                this,
                QStringLiteral("%1\nファイルは別のファイルに置き換えられているため、"
                               "元に戻せません。保存前の内容を開きます。")
                    .arg(j.target),
                MsgType::Warning, MbOk);
            replaced = true;
        }
    } else if (answer == MbKeep) {
        removeSaveJournal(j);
        return false;
    }
    std::string old;
    try {
        old = journalOldBytes(j);
    } catch (const AppError& e) {
        dialogs().messageDlg(this, e.message(), MsgType::Error, MbOk);
        return false;
    }
    RestoreUnsavedText(replaced ? QString() : j.target, old, 0);
    // The text is safe in this editor's own recovery copy before the journal may go.
    Recovery->writeNow();
    if (j.state == JournalTarget::Incomplete && !replaced) {
        // Under a name of its own, which the next save of the file (in place, with a
        // journal of its own) leaves alone.
        QString kept = j.file;
        if (!kept.endsWith(QStringLiteral("-opened.journal"))) {
            kept.insert(kept.size() - 8, QStringLiteral("-opened"));
            if (!QFile::rename(j.file, kept))
                kept = j.file;
        }
        documentState().PendingJournal = kept;
        documentState().PendingJournalTarget = j.target;
    } else {
        removeSaveJournal(j);
    }
    if (replaced)
        SaveAs1Click();
    return true;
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
