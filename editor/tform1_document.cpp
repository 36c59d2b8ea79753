// The document's files: open, reopen, drop, new, save and save as, and the question that
// protects unsaved text.
#include "editor/tform1.h"

#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/text_encoding.h"
#include "editor/editor_state.h"
#include "editor/recovery.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "settings/app_settings.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace korin {

namespace {

const QString kUntitled = QStringLiteral("新規文書");
const QString kOpenFilter = QStringLiteral(
    "テキスト(txt)|*.txt|テキスト(dat)|*.dat|テキスト(doc)|*.doc|全てのファイル|*.*");
const QString kSaveFilter =
    QStringLiteral("テキスト(txt)|*.txt|テキスト(dat)|*.dat|テキスト(doc)|*.doc|全てのファイル");

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extensionOf(const QString& path) {
    const QString name = fileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

bool isRejectedDrop(const QString& path) {
    static const QStringList rejected = {
        QStringLiteral(".exe"), QStringLiteral(".dll"), QStringLiteral(".bmp"),
        QStringLiteral(".ico"), QStringLiteral(".jpg"), QStringLiteral(".hlp"),
        QStringLiteral(".gif"), QStringLiteral(".com"), QStringLiteral(".cab"),
        QStringLiteral(".lzh"), QStringLiteral(".zip"), QStringLiteral(".wav"),
        QStringLiteral(".xls"), QStringLiteral(".jbw"), QStringLiteral(".mdb"),
        QStringLiteral(".ocx")};
    return rejected.contains(extensionOf(path), Qt::CaseInsensitive);
}

const QString kTooLarge = QStringLiteral("ファイルが大きすぎます（%1 MiB まで読み込めます）。")
                              .arg(FileBytes::kMaxFileBytes >> 20);

FileBytes readFileBytes(const QString& path) {
    if (QFileInfo(path).isDir())
        throw AppError(QStringLiteral("ファイルが読み込めません。\n%1\nフォルダです。").arg(path));
    int error = 0;
    FileBytes bytes = FileBytes::read(QFile::encodeName(path).constData(), error);
    if (error != 0)
        throw AppError(QStringLiteral("ファイルが読み込めません。\n%1\n%2")
                           .arg(path, error == EFBIG
                                          ? kTooLarge
                                          : QString::fromLocal8Bit(std::strerror(error))));
    return bytes;
}

// A character of the last file read that found no room in the editor (see notKept).
std::optional<CharNotInCp932>& unkeptCharacter() {
    static std::optional<CharNotInCp932> c;
    return c;
}

// A file's text into the editor, read as what it was written in (the rule korin-print
// reads by); the way it was written is kept for the save. The buffer is handed over: a
// Shift-JIS file's pages go back to the system as its lines are taken, and a converted
// file's bytes go before the text is taken in, so that no file is held twice.
void loadFileText(GridEdit& edit, FileBytes&& fileBytes) {
    FileBytes held = std::move(fileBytes);
    DocumentText text = toDocumentText(held.view());
    if (text.converted) {
        held = FileBytes();
        edit.loadBytes(text.bytes, TextModel::LoadForm::Converted);
        text.bytes = std::string();
    } else {
        edit.loadFile(std::move(held));
    }
    documentState().Format = text.format;
    unkeptCharacter() = text.notKept;
}

const FileFormat kShiftJis{};

QString encodingName(const FileFormat& f) {
    switch (f.encoding) {
    case TextEncoding::Utf8:
        return f.byteOrderMark ? QStringLiteral("UTF-8（BOM 付き）") : QStringLiteral("UTF-8");
    case TextEncoding::EucJp:
        return QStringLiteral("EUC-JP");
    default:
        return QStringLiteral("Shift-JIS");
    }
}

QString formatName(const FileFormat& f) {
    const QString breaks = f.lineBreak == LineBreak::Lf   ? QStringLiteral("LF")
                           : f.lineBreak == LineBreak::Cr ? QStringLiteral("CR")
                                                          : QStringLiteral("CR LF");
    return encodingName(f) + QStringLiteral("・") + breaks;
}

// Bytes that are no Shift-JIS are kept as they are; the user hears of them once, when the
// file comes in, so that marks on the screen are not taken for damage done by the editor.
// A file that is not Shift-JIS with CR LF says what it was read as beside its name, where
// the name stands until the next save.
void noteLoadedText(TForm1* form) {
    const GridEdit& edit = *form->RichEdit1;
    const FileFormat& format = documentState().Format;
    if (!(format == kShiftJis))
        form->Panels[3]->setText(
            form->Panels[3]->text() +
            QStringLiteral("　（%1 として読み込みました）").arg(formatName(format)));
    if (const std::optional<CharNotInCp932> c = std::exchange(unkeptCharacter(), std::nullopt))
        dialogs().messageDlg(
            form,
            QStringLiteral("このファイルには Shift-JIS にない文字が多すぎます。\n"
                           "「%1」（%2 行 %3 文字目）から先のいくつかは「\uFFFD」として"
                           "読み込みました。\nこの文書はそのままでは保存できません。")
                .arg(QString::fromUcs4(&c->cp, 1))
                .arg(c->first.line)
                .arg(c->first.column),
            MsgType::Warning, MbOk);
    if (edit.model().loadedInvalidBytes())
        dialogs().messageDlg(
            form,
            QStringLiteral(
                "このファイルには Shift-JIS として解釈できないバイトが含まれています。\n"
                "それらは記号で表示し、その部分を編集しなければ保存時もそのまま書き戻します。"),
            MsgType::Information, MbOk);
}

// Runs SaveSettings when a save command ends, whichever way it ends.
struct SettingsAtEnd {
    TForm1* form;
    void run(auto&& body) {
        try {
            body();
        } catch (...) {
            form->SaveSettings();
            throw;
        }
        form->SaveSettings();
    }
};

} // namespace

void TForm1::OpenDocument(const QString& name) {
    DocumentState& doc = documentState();
    doc.CurrentFileName = name;
    if (name.isEmpty()) {
        dialogs().showMessage(this, QStringLiteral("ファイル名が不正です。"));
        return;
    }
    // The file is read before the text is replaced: a recent entry whose file has gone
    // must not cost the text in the editor, which the save target still points to.
    int error = 0;
    FileBytes bytes = FileBytes::read(QFile::encodeName(name).constData(), error);
    if (error != 0) {
        // An input past the limit is not simply missing: the user is told why.
        dialogs().showMessage(this, error == EFBIG
                                        ? QStringLiteral("ファイルが開けません。\n") + kTooLarge
                                        : QStringLiteral("ファイルが開けません。"));
        return;
    }
    loadFileText(*RichEdit1, std::move(bytes));
    EnterNamedState(name);
    OfferRecoveryOf(name);
}

// The state a document is in once it came from a file by name (open, reopen, drop).
void TForm1::EnterNamedState(const QString& name) {
    DocumentState& doc = documentState();
    doc.CurrentFileName = name;
    doc.SaveTarget = name;
    doc.DocumentTitle = fileNamePart(name);
    Panels[3]->setText(QLatin1Char(' ') + name);
    setWindowTitle(doc.DocumentTitle);
    RichEdit1->setModified(false);
    StampFile(name);
    DocumentSafe();
    noteLoadedText(this);
}

void TForm1::StampFile(const QString& path) {
    DocumentState& doc = documentState();
    doc.StampedPath = path;
    doc.DiskStamp = fileStamp(path);
}

void TForm1::DocumentSafe() {
    if (Recovery)
        Recovery->discard();
}

void TForm1::Open1Click() {
    ConfirmSaveChanges();
    FileDialogRequest r;
    r.title = QStringLiteral("テキスト・ファイルを開く");
    r.filter = kOpenFilter;
    r.initialDir = folderPart(QString::fromStdString(appSettings().RecentFiles[0]));
    const std::optional<QString> chosen = dialogs().openFile(this, r);
    if (!chosen)
        return;
    DocumentState& doc = documentState();
    doc.CurrentFileName = *chosen;
    loadFileText(*RichEdit1, readFileBytes(*chosen));
    doc.SaveTarget = doc.CurrentFileName;
    StampFile(*chosen);
    DpCaption();
    noteLoadedText(this);
    OfferRecoveryOf(*chosen);
}

void TForm1::New1Click() {
    ConfirmSaveChanges();
    DocumentState& doc = documentState();
    RichEdit1->clear();
    doc.SaveTarget.clear();
    doc.Format = kShiftJis;
    RichEdit1->setModified(false);
    doc.DocumentTitle = kUntitled;
    setWindowTitle(doc.DocumentTitle);
    Panels[3]->setText(QLatin1Char(' ') + doc.DocumentTitle);
    doc.CurrentFileName = doc.DocumentTitle;
    StampFile(QString());
    DocumentSafe();
}

namespace {

// The editor's text to a file, written as `format` says. A character the file's encoding
// cannot hold is never replaced behind the user's back: the save is refused, naming it
// with its line and column as the status bar counts them, and nothing is written. Neither
// is a change another program made to the file since it was read: the user is asked
// first, and a cancel ends the command silently.
void writeDocument(TForm1* form, const QString& path, const FileFormat& format) {
    GridEdit* edit = form->RichEdit1;
    const TextModel& model = edit->model();
    std::string bytes;
    int64_t refused = -1;
    if (format == kShiftJis) {
        // The program's own format is the text as held, once no unit is foreign.
        refused = model.firstForeignPos();
        if (refused < 0)
            bytes = edit->textBytes();
    } else {
        EncodedFile file = fromDocumentText(edit->textBytes(), format);
        refused = file.refusedAt;
        bytes = std::move(file.bytes);
    }
    if (refused >= 0) {
        const std::string unit = model.textRange(refused, model.nextPos(refused) - refused);
        const char32_t cp = unit.empty() ? U'\uFFFD' : cp932::decodeAt(unit, 0).cp;
        const int64_t row = edit->lineFromChar(refused);
        throw AppError(
            QStringLiteral(
                "「%1」（%2 行目、%3 桁目）は %4 で保存できない文字です。\n保存を中止しました。")
                .arg(QString::fromUcs4(&cp, 1))
                .arg(row + 1)
                .arg(refused - edit->lineIndex(row) + 1)
                .arg(format.encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8")
                                                           : encodingName(format)));
    }
    const DocumentState& doc = documentState();
    if (!doc.StampedPath.isEmpty() &&
        (path == doc.StampedPath || isSameFile(path, doc.StampedPath)) &&
        !(fileStamp(path) == doc.DiskStamp)) {
        const int answer = dialogs().messageDlg(
            form,
            QStringLiteral("このファイルは読み込んだ後に他のプログラムで変更されています。\n%1\n"
                           "上書きしますか？")
                .arg(path),
            MsgType::Warning, MbOverwrite | MbCancel);
        if (answer != MbOverwrite)
            throw Abort();
    }
    saveFileSafely(path, bytes);
    DocumentState& saved = documentState();
    if (!saved.PendingJournal.isEmpty() && isSameFile(path, saved.PendingJournalTarget)) {
        QFile::remove(saved.PendingJournal);
        saved.PendingJournal.clear();
    }
    form->StampFile(path);
}

} // namespace

void TForm1::Save1Click() {
    SettingsAtEnd{this}.run([this] {
        DocumentState& doc = documentState();
        if (RichEdit1->textLength() == 0) {
            dialogs().messageDlg(this, QStringLiteral("編集ファイルはありません。"),
                                 MsgType::Warning, MbCancel);
        } else if (doc.SaveTarget.isEmpty()) {
            SaveAs1Click();
        } else {
            doc.CurrentFileName = doc.SaveTarget;
            writeDocument(this, doc.SaveTarget, doc.Format);
            DpCaption();
        }
    });
}

void TForm1::SaveAs1Click() {
    SettingsAtEnd{this}.run([this] {
        if (RichEdit1->textLength() == 0) {
            dialogs().messageDlg(this, QStringLiteral("編集ファイルはありません。"),
                                 MsgType::Warning, MbCancel);
            return;
        }
        DocumentState& doc = documentState();
        FileDialogRequest r;
        r.title = QStringLiteral("名前を付けて保存(デフォルト拡張子：txt)");
        r.filter = kSaveFilter;
        r.fileName = doc.SaveTarget;
        r.defaultExt = QStringLiteral("txt");
        r.overwritePrompt = true;
        r.noReadOnlyReturn = true;
        // A file read as anything but Shift-JIS with CR LF is written back that way unless
        // the user picks Shift-JIS here.
        int choice = 0;
        if (!(doc.Format == kShiftJis)) {
            r.formats = {formatName(doc.Format), formatName(kShiftJis)};
            r.format = &choice;
        }
        const std::optional<QString> chosen = dialogs().saveFile(this, r);
        if (!chosen)
            return;
        const FileFormat format = choice == 1 ? kShiftJis : doc.Format;
        // The dialog keeps the chosen name: it is the save target from here on.
        doc.SaveTarget = *chosen;
        doc.CurrentFileName = *chosen;
        writeDocument(this, *chosen, format);
        doc.Format = format;
        DpCaption();
    });
}

void TForm1::DpCaption() {
    DocumentState& doc = documentState();
    Panels[3]->setText(QLatin1Char(' ') + doc.CurrentFileName);
    doc.DocumentTitle = fileNamePart(doc.CurrentFileName);
    setWindowTitle(doc.DocumentTitle);
    RichEdit1->setModified(false);
    DocumentSafe();
    RichEdit1Change();
}

void TForm1::ConfirmSaveChanges() {
    if (!RichEdit1->modified())
        return;
    const int answer =
        dialogs().messageDlg(this, QStringLiteral("テキストは変更されています。保存しますか？"),
                             MsgType::Confirmation, MbYes | MbNo | MbCancel);
    if (answer == MbYes) {
        SaveAs1Click();
        // The user asked for the text to be kept; when it reached no file (the dialog
        // was cancelled), going on would throw it away. An empty text has nothing to
        // keep: after the warning the command goes on.
        if (RichEdit1->modified() && RichEdit1->textLength() > 0)
            throw Abort();
        return;
    }
    if (answer == MbNo)
        return;
    throw Abort();
}

void TForm1::AcceptDroppedFile(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const QString name = paths.first();
    if (isRejectedDrop(name))
        return;
    loadFileText(*RichEdit1, readFileBytes(name));
    EnterNamedState(name);
    OfferRecoveryOf(name);
}

void TForm1::RichEdit1Change() {
    UpdateCaretStatus();
    if (!Recovery)
        return;
    // Undone back to the text of the file, the text is safe again.
    if (RichEdit1->modified())
        Recovery->textChanged();
    else
        Recovery->discard();
}

} // namespace korin
