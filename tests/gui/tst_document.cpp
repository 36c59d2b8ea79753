// The document commands: their states, questions, dialogs and messages, with the dialogs
// answered by the fake.
#include "platform/errors.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

using namespace korin;
using namespace korin::test;

namespace {
// Expected window title of a document with no file; after New it is also the CurrentFileName and
// follows a space in the status panel, while a freshly built window leaves both of those empty.
const QString kUntitled = QStringLiteral("新規文書");
// Kept as the raw bytes the editor stores and saves for these two characters, as
// saveUntitledAsksForANameAndWritesIt shows by typing them and reading the written file back.
const std::string kKanji = "\x8a\xbf\x8e\x9a"; // 漢字
} // namespace

// Qt Test runs init before and cleanup after every slot, so each test starts with a new temporary
// folder, a new fake and a new window and leaves nothing behind for the next.
class TestDocument : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // The fake answers each dialog from the files, buttons and formats queued before a command and
    // records every call; with nothing queued for a file dialog it comes back cancelled, which
    // several tests rely on.
    std::unique_ptr<FakeDialogs> fake;
    std::unique_ptr<TForm1> w;

    // Only joins the name onto the temporary folder; no file is created, so it also serves for
    // names that must stay missing.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Writes the bytes first and then hands back the same path, so a test can open a file in one
    // expression; writing again to a name replaces the earlier content.
    QString file(const QString& name, std::string_view bytes) const {
        writeAll(path(name), bytes);
        return path(name);
    }
    // Tests expect either an empty string or a space followed by the full path of the document, or
    // a notice about how the file was read.
    QString panel() const { return w->Panels[3]->text(); }
    // Text goes in at the caret, which an opened document leaves at the start: typing "x" into
    // "abc" gives "xabc".
    void typeText(const QString& t) { w->RichEdit1->insertText(t); }

private slots:
    // The folder must exist before the window is built from it, and the fake is cleared last so
    // the checks only see calls made by the test itself.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = std::make_unique<FakeDialogs>();
        w = freshWindow(*dir);
        fake->clear();
    }
    // Torn down in the reverse order of init, so the window never outlives the fake or the folder
    // it may still use while closing.
    void cleanup() {
        w.reset();
        fake.reset();
        dir.reset();
    }

    // A fresh window shows the untitled title yet leaves the file name empty, unlike the New
    // command.
    void startsUntitled() {
        QCOMPARE(w->windowTitle(), kUntitled);
        QCOMPARE(panel(), QString());
        QCOMPARE(documentState().CurrentFileName, QString());
        QVERIFY(documentState().SaveTarget.isEmpty());
    }

    // The opened text is unmodified, so New asks nothing and simply empties the editor and drops
    // the save target.
    void newCommandEntersUntitledState() {
        w->OpenDocument(file("a.txt", "abc"));
        w->New1Click();
        QCOMPARE(w->windowTitle(), kUntitled);
        QCOMPARE(panel(), QStringLiteral(" 新規文書"));
        QCOMPARE(documentState().CurrentFileName, kUntitled);
        QVERIFY(documentState().SaveTarget.isEmpty());
        QCOMPARE(w->RichEdit1->textLength(), 0);
        QVERIFY(!w->RichEdit1->modified());
    }

    void openThroughDialog() {
        // The first recent file's folder, with its trailing separator, becomes the dialog's
        // starting folder even though that folder was never created.
        appSettings().RecentFiles[0] = dir->filePath("sub/last.txt").toStdString();
        const QString p = file("doc.txt", "abc\r\n" + kKanji);
        fake->files.push_back(p);
        w->Open1Click();

        const auto opens = fake->callsOf(DialogCall::OpenFile);
        QCOMPARE(opens.size(), std::size_t(1));
        QCOMPARE(opens[0].file.title, QStringLiteral("テキスト・ファイルを開く"));
        QCOMPARE(
            opens[0].file.filter,
            QStringLiteral(
                "テキスト(txt)|*.txt|テキスト(dat)|*.dat|テキスト(doc)|*.doc|全てのファイル|*.*"));
        QCOMPARE(opens[0].file.initialDir, dir->filePath("sub/"));
        QCOMPARE(w->windowTitle(), QStringLiteral("doc.txt"));
        QCOMPARE(panel(), QLatin1Char(' ') + p);
        QCOMPARE(documentState().SaveTarget, p);
        // The bytes arrive unchanged, CR LF included, and opening leaves the text unmodified.
        QCOMPARE(w->RichEdit1->textBytes(), "abc\r\n" + kKanji);
        QVERIFY(!w->RichEdit1->modified());
        QVERIFY(fake->messages().isEmpty());
    }

    // Nothing is queued, so the dialog returns cancelled and the document stays untitled; with no
    // recent file no starting folder is passed.
    void openDialogStartsInDefaultFolderWithoutRecentFile() {
        w->Open1Click(); // cancelled
        QCOMPARE(fake->callsOf(DialogCall::OpenFile).at(0).file.initialDir, QString());
        QCOMPARE(w->windowTitle(), kUntitled);
    }

    // Through the dialog a file that cannot be read raises AppError instead of a message, and only
    // the current file name has moved on: title, save target and text still belong to a.txt.
    void openDialogUnreadableFileIsAnErrorAndKeepsTheDocument() {
        const QString p = file("a.txt", "keep");
        w->OpenDocument(p);
        fake->files.push_back(path("missing.txt"));
        QVERIFY_THROWS_EXCEPTION(AppError, w->Open1Click());
        QCOMPARE(documentState().CurrentFileName, path("missing.txt"));
        QCOMPARE(w->windowTitle(), QStringLiteral("a.txt"));
        QCOMPARE(documentState().SaveTarget, p);
        QCOMPARE(w->RichEdit1->textBytes(), std::string("keep"));
    }

    // Called directly, a failed open reports through a message box and no exception, and the
    // attempted name is still recorded as the current file name.
    void openDocumentFailures() {
        const QString missing = path("nope.txt");
        w->OpenDocument(missing);
        QCOMPARE(fake->messages(), QStringList{QStringLiteral("ファイルが開けません。")});
        QCOMPARE(documentState().CurrentFileName, missing);
        QCOMPARE(w->windowTitle(), kUntitled);
        QCOMPARE(panel(), QString());

        // A failed reopen keeps the edited text of the document that is still the save
        // target, rather than leave an empty editor that a save would write over it.
        const QString a = file("a.txt", "abc");
        w->OpenDocument(a);
        w->RichEdit1->insertText(QStringLiteral("x"));
        fake->clear();
        w->OpenDocument(missing);
        QCOMPARE(fake->messages(), QStringList{QStringLiteral("ファイルが開けません。")});
        QCOMPARE(w->RichEdit1->textBytes(), std::string("xabc"));
        QVERIFY(w->RichEdit1->modified());
        QCOMPARE(documentState().SaveTarget, a);

        fake->clear();
        // An empty name gets its own message and clears the recorded file name.
        w->OpenDocument(QString());
        QCOMPARE(fake->messages(), QStringList{QStringLiteral("ファイル名が不正です。")});
        QCOMPARE(documentState().CurrentFileName, QString());
    }

    // Each row gives the answer to the unsaved-text question and whether Save As and then the open
    // dialog should be reached.
    void unsavedTextQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveAsAsked");
        QTest::addColumn<bool>("openAsked");
        // Yes, then a cancelled Save As: the text the user wanted kept reached no file,
        // so the command stops rather than go on to replace it.
        QTest::newRow("yes, save as cancelled: stop") << int(MbYes) << true << false;
        QTest::newRow("no: go on") << int(MbNo) << false << true;
        QTest::newRow("cancel: stop") << int(MbCancel) << false << false;
    }
    void unsavedTextQuestion() {
        QFETCH(int, answer);
        QFETCH(bool, saveAsAsked);
        QFETCH(bool, openAsked);
        w->OpenDocument(file("a.txt", "abc"));
        typeText(QStringLiteral("x"));
        fake->buttons.push_back(answer);
        // The rows that stop must raise Abort; the No row goes on to the open dialog, which the
        // fake cancels.
        if (!openAsked)
            QVERIFY_THROWS_EXCEPTION(Abort, w->Open1Click());
        else
            w->Open1Click(); // the open dialog is cancelled
        const auto asked = fake->callsOf(DialogCall::MessageDlg);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].text, QStringLiteral("テキストは変更されています。保存しますか？"));
        QCOMPARE(asked[0].type, MsgType::Confirmation);
        QCOMPARE(asked[0].buttons, MbYes | MbNo | MbCancel);
        QCOMPARE(fake->callsOf(DialogCall::SaveFile).size(), std::size_t(saveAsAsked));
        QCOMPARE(fake->callsOf(DialogCall::OpenFile).size(), std::size_t(openAsked));
        // No row saves anything, so in all three the text is still modified.
        QVERIFY(w->RichEdit1->modified());
    }

    // Yes with a file queued for Save As writes the edited text there, and only then does New
    // empty the editor.
    void yesThenSavedGoesOn() {
        w->OpenDocument(file("a.txt", "abc"));
        typeText(QStringLiteral("x"));
        fake->buttons.push_back(MbYes);
        fake->files.push_back(path("saved.txt")); // the Save As answer
        w->New1Click();
        QCOMPARE(readAll(path("saved.txt")), std::string("xabc"));
        QCOMPARE(w->RichEdit1->textLength(), int64_t(0));
        QCOMPARE(w->windowTitle(), kUntitled);
    }

    // Yes with an empty text: nothing to save, so after the warning the command goes on.
    void yesWithEmptyTextGoesOn_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("New") << "new";
        QTest::newRow("Open") << "open";
        QTest::newRow("Exit") << "exit";
    }
    // Select all then clear leaves an empty but modified text, so the question is still asked; Yes
    // then meets the no-file warning and no save dialog, for each of the three commands.
    void yesWithEmptyTextGoesOn() {
        QFETCH(QString, command);
        // Shown first so that Exit can be checked by the window becoming hidden.
        w->show();
        w->OpenDocument(file("a.txt", "abc"));
        w->RichEdit1->selectAll();
        w->RichEdit1->clearSelection();
        QVERIFY(w->RichEdit1->modified());
        fake->buttons.push_back(MbYes);
        if (command == "new") {
            w->New1Click();
            QCOMPARE(w->windowTitle(), kUntitled);
        } else if (command == "open") {
            w->Open1Click(); // the open dialog, cancelled
            QCOMPARE(fake->callsOf(DialogCall::OpenFile).size(), std::size_t(1));
        } else {
            w->Exit1Click();
            QVERIFY(!w->isVisible());
        }
        const QStringList shown = fake->messages();
        // Only the first two messages are checked, so more may follow; the joined list is printed
        // if there are fewer.
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join('|')));
        QCOMPARE(shown[0], QStringLiteral("テキストは変更されています。保存しますか？"));
        QCOMPARE(shown[1], QStringLiteral("編集ファイルはありません。"));
        QVERIFY(fake->callsOf(DialogCall::SaveFile).empty());
    }

    // A file name is shown as it is spelt, never read as markup.
    void fileNamesShowAsPlainText() {
        // The name holds characters that rich text would treat as a tag, so the panel must show
        // them literally.
        const QString p = file("q<b>bold.txt", "abc");
        w->OpenDocument(p);
        QCOMPARE(panel(), QLatin1Char(' ') + p);
        QCOMPARE(w->Panels[3]->textFormat(), Qt::PlainText);

        // The real message box too: the error that names the file.
        fake.reset();
        QString shownText;
        Qt::TextFormat shownFormat = Qt::AutoText;
        // The box runs its own modal loop, so a timer polling every 10 ms reads the visible box's
        // text and format and clicks its first button to end the loop.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (box && box->isVisible()) {
                    shownText = box->text();
                    shownFormat = box->textFormat();
                    box->buttons().first()->click();
                }
            }
        });
        answer.start(10);
        // Blocks until the timer above closes the box.
        dialogs().messageDlg(w.get(), p, MsgType::Error, MbOk);
        answer.stop();
        QCOMPARE(shownText, p);
        QCOMPARE(shownFormat, Qt::PlainText);
    }

    // Yes followed by a cancelled Save As must refuse the close, leaving the window shown and the
    // text still modified.
    void closeWithYesAndCancelledSaveAsKeepsTheWindow() {
        w->show();
        w->OpenDocument(file("a.txt", "abc"));
        typeText(QStringLiteral("x"));
        fake->buttons.push_back(MbYes); // then the Save As dialog is cancelled
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(w->RichEdit1->modified());
    }

    void unmodifiedTextIsNotQuestioned() {
        w->OpenDocument(file("a.txt", "abc"));
        w->New1Click();
        QVERIFY(fake->callsOf(DialogCall::MessageDlg).empty());
    }

    // The settings file is removed before each command, so finding it again proves that each of
    // the two commands writes it even though it saves no text.
    void saveEmptyEditorWarnsAndStillSavesSettings() {
        const QString ini = path("korin.ini");
        for (auto cmd : {&TForm1::Save1Click, &TForm1::SaveAs1Click}) {
            fake->clear();
            QFile::remove(ini);
            (w.get()->*cmd)();
            const auto msgs = fake->callsOf(DialogCall::MessageDlg);
            QCOMPARE(msgs.size(), std::size_t(1));
            QCOMPARE(msgs[0].text, QStringLiteral("編集ファイルはありません。"));
            QCOMPARE(msgs[0].type, MsgType::Warning);
            QCOMPARE(msgs[0].buttons, int(MbCancel));
            QVERIFY(fake->callsOf(DialogCall::SaveFile).empty());
            QVERIFY(QFile::exists(ini));
        }
    }

    // An untitled document has no save target, so Save goes through the Save As dialog; the typed
    // characters are written as kKanji's bytes.
    void saveUntitledAsksForANameAndWritesIt() {
        typeText(QStringLiteral("漢字"));
        const QString target = path("out.txt");
        fake->files.push_back(target);
        w->Save1Click();
        const auto req = fake->callsOf(DialogCall::SaveFile);
        QCOMPARE(req.size(), std::size_t(1));
        QCOMPARE(req[0].file.title, QStringLiteral("名前を付けて保存(デフォルト拡張子：txt)"));
        QCOMPARE(req[0].file.filter,
                 QStringLiteral(
                     "テキスト(txt)|*.txt|テキスト(dat)|*.dat|テキスト(doc)|*.doc|全てのファイル"));
        QCOMPARE(req[0].file.defaultExt, QStringLiteral("txt"));
        QVERIFY(req[0].file.overwritePrompt);
        QVERIFY(req[0].file.noReadOnlyReturn);
        QCOMPARE(readAll(target), kKanji);
        QCOMPARE(w->windowTitle(), QStringLiteral("out.txt"));
        QCOMPARE(panel(), QLatin1Char(' ') + target);
        QCOMPARE(documentState().SaveTarget, target);
        QVERIFY(!w->RichEdit1->modified());

        // Named now: the next save writes without asking, and Save As offers the name.
        typeText(QStringLiteral("a"));
        w->Save1Click();
        // Still one dialog call, proving the second save wrote straight to the named file.
        QCOMPARE(fake->callsOf(DialogCall::SaveFile).size(), std::size_t(1));
        QCOMPARE(readAll(target), kKanji + "a");
        w->SaveAs1Click();
        // The second dialog call comes from this Save As and offers the current file name.
        QCOMPARE(fake->callsOf(DialogCall::SaveFile).at(1).file.fileName, target);
    }

    // Blocked extensions match in any letter case; one blocked name refuses the whole drop even
    // beside an acceptable one, a name with no extension loads, and of several files only the
    // first is loaded.
    void drop_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("loaded"); // empty: nothing happens
        QTest::newRow("EXE in capitals") << QStringList{"prog.EXE"} << QString();
        QTest::newRow("Jpg mixed case") << QStringList{"pic.Jpg"} << QString();
        QTest::newRow("zIp") << QStringList{"a.zIp", "b.txt"} << QString();
        QTest::newRow("no extension") << QStringList{"README"} << QStringLiteral("README");
        QTest::newRow("first of three")
            << QStringList{"b.txt", "c.txt", "d.txt"} << QStringLiteral("b.txt");
    }
    void drop() {
        QFETCH(QStringList, names);
        QFETCH(QString, loaded);
        QStringList paths;
        for (const QString& n : names)
            paths << file(n, n.toStdString());
        typeText(QStringLiteral("unsaved"));
        // The editor holds unsaved text, yet the drop asks nothing and records no dialog call.
        w->AcceptDroppedFile(paths);
        QVERIFY(fake->calls.empty()); // a drop never asks
        if (loaded.isEmpty()) {
            QCOMPARE(w->windowTitle(), kUntitled);
            QCOMPARE(w->RichEdit1->textBytes(), std::string("unsaved"));
        } else {
            QCOMPARE(w->windowTitle(), loaded);
            QCOMPARE(w->RichEdit1->textBytes(), loaded.toStdString());
            QCOMPARE(documentState().SaveTarget, path(loaded));
            QCOMPARE(panel(), QLatin1Char(' ') + path(loaded));
            QVERIFY(!w->RichEdit1->modified());
        }
    }

    // Dropping a folder raises AppError and leaves the open document and its name as they were.
    void dropFolderIsAnError() {
        QDir(dir->path()).mkdir("folder");
        w->OpenDocument(file("a.txt", "abc"));
        QVERIFY_THROWS_EXCEPTION(AppError, w->AcceptDroppedFile({path("folder")}));
        QCOMPARE(w->windowTitle(), QStringLiteral("a.txt"));
        QCOMPARE(documentState().CurrentFileName, path("a.txt"));
    }

    // ---- text through the codec ---------------------------------------------------------

    void invalidBytesOpenWithOneNoticeAndSaveBackUnchanged() {
        // Bytes the codec cannot read are mixed with valid text and breaks, which must produce one
        // information notice naming Shift-JIS.
        const std::string bytes = "ab\x80\r\n\xfd\xfe" + kKanji + "\r\n\x82";
        const QString p = file("odd.txt", bytes);
        w->OpenDocument(p);
        const auto msgs = fake->callsOf(DialogCall::MessageDlg);
        QCOMPARE(msgs.size(), std::size_t(1));
        QCOMPARE(msgs[0].type, MsgType::Information);
        QVERIFY(msgs[0].text.contains(QStringLiteral("Shift-JIS")));
        // The disk content is changed so the save asks first; with Overwrite queued the file must
        // come back exactly as it was opened, unreadable bytes included.
        writeAll(p, "changed on disk");
        fake->buttons = {MbOverwrite}; // (the change on disk is asked about)
        w->Save1Click();
        QCOMPARE(readAll(p), bytes);
    }

    // A file another program changed after it was read is not overwritten unasked: the
    // content, the size, the time or the file itself (replaced by a rename) differing.
    void changeOnDiskIsAskedAbout_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("answer");
        // The Cancel queued here is never used, since an unchanged file raises no question.
        QTest::newRow("unchanged: no question") << "none" << int(MbCancel);
        QTest::newRow("rewritten, overwrite") << "rewrite" << int(MbOverwrite);
        QTest::newRow("rewritten, cancel") << "rewrite" << int(MbCancel);
        QTest::newRow("same bytes and time, another file: cancel") << "replace" << int(MbCancel);
        QTest::newRow("deleted: cancel") << "delete" << int(MbCancel);
    }
    void changeOnDiskIsAskedAbout() {
        QFETCH(QString, change);
        QFETCH(int, answer);
        const QString p = file("a.txt", "abc");
        w->OpenDocument(p);
        typeText(QStringLiteral("x"));
        std::string onDisk = "abc";
        if (change == "rewrite") {
            onDisk = "theirs";
            writeAll(p, onDisk);
        } else if (change == "replace") {
            // Same bytes and modification time, but a new file renamed into place.
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(p).constData(), &st) == 0);
            const QString other = path("other.txt");
            writeAll(other, onDisk);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0) == 0);
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(p).constData()) == 0);
        } else if (change == "delete") {
            QVERIFY(QFile::remove(p));
            onDisk = "<missing>";
        }
        fake->clear();
        fake->buttons = {answer};
        // A cancelled overwrite shows up as Abort from Save.
        bool cancelled = false;
        try {
            w->Save1Click();
        } catch (const Abort&) {
            cancelled = true;
        }
        const auto asked = fake->callsOf(DialogCall::MessageDlg);
        if (change == "none") {
            QCOMPARE(asked.size(), std::size_t(0));
        } else {
            QCOMPARE(asked.size(), std::size_t(1));
            QCOMPARE(asked[0].buttons, int(MbOverwrite | MbCancel));
            QVERIFY2(asked[0].text.contains(p), qPrintable(asked[0].text));
        }
        // Written only when the file was unchanged or Overwrite was chosen; for example rewrite
        // with Cancel gives cancelled true, "theirs" left on disk and the text still modified.
        const bool written = change == "none" || answer == MbOverwrite;
        QCOMPARE(cancelled, !written);
        QCOMPARE(readAll(p), written ? std::string("xabc") : onDisk);
        QCOMPARE(w->RichEdit1->modified(), !written);
        // After a written save the new file is the baseline, so a further edit and save raise no
        // question.
        if (written) { // the file as saved is the one the text belongs to now
            fake->clear();
            typeText(QStringLiteral("y"));
            w->Save1Click();
            QCOMPARE(fake->callsOf(DialogCall::MessageDlg).size(), std::size_t(0));
        }
    }

    // Enter in the question about another program's change never overwrites it: the
    // real box has キャンセル as its default button.
    void enterKeepsTheChangeOnDisk() {
        const QString p = file("a.txt", "abc");
        w->OpenDocument(p);
        typeText(QStringLiteral("x"));
        writeAll(p, "theirs");
        fake.reset(); // the real box
        QString shown;
        // A zero timer fires once the box's modal loop is running, records the default button's
        // text and presses Return on it.
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        // Return picked Cancel, so the save stops with Abort and the other program's content stays
        // on disk.
        QVERIFY_THROWS_EXCEPTION(Abort, w->Save1Click());
        QCOMPARE(shown, QStringLiteral("キャンセル"));
        QCOMPARE(readAll(p), std::string("theirs"));
        QVERIFY(w->RichEdit1->modified());
        fake = std::make_unique<FakeDialogs>();
    }

    // An input that never ends is refused at the size limit, with the reason.
    void endlessInputIsRefusedAtTheLimit() {
        // A device that never ends must be refused with one message naming the size, leaving the
        // editor empty.
        w->OpenDocument(QStringLiteral("/dev/zero"));
        const QStringList shown = fake->messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(QStringLiteral("ファイルが開けません。")) &&
                     shown[0].contains(QStringLiteral("大きすぎます")),
                 qPrintable(shown[0]));
        QCOMPARE(w->RichEdit1->textLength(), 0);
    }

    // A file is written back with the breaks it came with (the first one tells).
    void cleanFileSavesByteIdenticalInItsOwnBreaks_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("CR LF with final break")
            << QByteArray("a\r\n" + QByteArray::fromStdString(kKanji) + "\r\n")
            << QByteArray("a\r\n" + QByteArray::fromStdString(kKanji) + "\r\n");
        QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\rb");
        // The first break decides the format: "a\nb\r\nc" starts with LF, so the CR LF is written
        // back as LF, giving "a\nb\nc".
        QTest::newRow("mixed: the first break") << QByteArray("a\nb\r\nc") << QByteArray("a\nb\nc");
    }
    void cleanFileSavesByteIdenticalInItsOwnBreaks() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, saved);
        const QString p = file("t.txt", input.toStdString());
        w->OpenDocument(p);
        // Saved with no edit, the file must come back identical and no message may be shown.
        w->Save1Click();
        QCOMPARE(QByteArray::fromStdString(readAll(p)), saved);
        QVERIFY(fake->messages().isEmpty());
    }

    // A UTF-8 (with or without its mark) or EUC-JP file opens as its text, which the grid
    // holds as the same characters in Shift-JIS; the status bar says once what it was read
    // as, and a save writes it back as it came, characters Shift-JIS lacks included.
    void otherEncodingsOpenAsTextAndSaveBackAsTheyCame_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("readAs");
        const QByteArray nihongo("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
        // Besides three common characters this row carries characters that Shift-JIS cannot hold,
        // which must still survive the save.
        QTest::newRow("UTF-8, LF")
            << (nihongo + "\n\xF0\x9F\x98\x80\xF0\xA0\xAE\x9F\n") << QStringLiteral("UTF-8・LF");
        QTest::newRow("UTF-8 with its mark, CR LF")
            << ("\xEF\xBB\xBF" + nihongo + "\r\n") << QStringLiteral("UTF-8（BOM 付き）・CR LF");
        QTest::newRow("EUC-JP, LF")
            << QByteArray("\xC6\xFC\xCB\xDC\xB8\xEC\n") << QStringLiteral("EUC-JP・LF");
    }
    void otherEncodingsOpenAsTextAndSaveBackAsTheyCame() {
        QFETCH(QByteArray, input);
        QFETCH(QString, readAs);
        const QString p = file("u.txt", input.toStdString());
        w->OpenDocument(p);
        QVERIFY(fake->messages().isEmpty());
        // Whatever the file's encoding, the first six bytes the editor holds must be the same
        // three characters in its own form.
        QCOMPARE(w->RichEdit1->model().textRange(0, 6), std::string("\x93\xFA\x96\x7B\x8C\xEA"));
        QVERIFY2(panel().contains(readAs + QStringLiteral(" として読み込みました")),
                 qPrintable(panel()));
        // The caret goes after those six bytes, after the third character, before typing.
        w->RichEdit1->setSelStart(6);
        typeText(QStringLiteral("x"));
        w->Save1Click();
        QByteArray want = input;
        // The expected file has "x" after the third character's bytes: the UTF-8 rows find its
        // three-byte sequence at 6 or, after the mark, at 9, giving 9 or 12; the EUC-JP row lacks
        // it and uses 6.
        want.insert(input.indexOf("\xE8\xAA\x9E") >= 0 ? input.indexOf("\xE8\xAA\x9E") + 3 : 6,
                    "x");
        QCOMPARE(QByteArray::fromStdString(readAll(p)), want);
        QVERIFY(fake->messages().isEmpty());
        // The notice about how the file was read is gone from the panel after the save.
        QVERIFY(!panel().contains(QStringLiteral("読み込みました"))); // said once
    }

    // Save As offers the file's own encoding (kept unless changed) and Shift-JIS; a
    // character Shift-JIS lacks is then named with its line and column and nothing is
    // written.
    void saveAsShiftJisNamesWhatItCannotHold() {
        const std::string utf8 = "ab\n\xE3\x81\x82\xF0\xA0\xAE\x9F\n";
        const QString p = file("u.txt", utf8);
        w->OpenDocument(p);
        const QString sjisPath = path("s.txt");
        fake->files = {sjisPath};
        // Picks the second offered format, Shift-JIS, for a text holding a character it lacks.
        fake->formats = {1};
        try {
            w->SaveAs1Click();
            QFAIL("the save went through");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("「𠮟」（2 行目、3 桁目）は Shift-JIS")),
                     qPrintable(e.message()));
        }
        const auto asked = fake->callsOf(DialogCall::SaveFile);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].file.formats,
                 QStringList({QStringLiteral("UTF-8・LF"), QStringLiteral("Shift-JIS・CR LF")}));
        // The refused save leaves no file behind.
        QVERIFY(!QFile::exists(sjisPath));
        // Left as offered, it is written as it came.
        fake->files = {sjisPath};
        w->SaveAs1Click();
        QCOMPARE(readAll(sjisPath), utf8);
        // Without the character, Shift-JIS with CR LF, and from then on.
        w->RichEdit1->setSelection(6, 8);
        w->RichEdit1->clearSelection();
        fake->files = {sjisPath};
        fake->formats = {1};
        w->SaveAs1Click();
        QCOMPARE(readAll(sjisPath), std::string("ab\r\n\x82\xA0\r\n"));
        typeText(QStringLiteral("c"));
        // A plain Save keeps the Shift-JIS and CR LF chosen by the last Save As.
        w->Save1Click();
        QCOMPARE(readAll(sjisPath), std::string("ab\r\n\x82\xA0"
                                                "c\r\n"));
    }

    // The real Save As dialog shows the formats under the file type, named and in the Tab
    // order, and reports the one left selected.
    void saveDialogOffersTheFormats() {
        // With no dialogs object set the real file dialog is used until the fake is put back
        // below.
        setDialogs(nullptr);
        FileDialogRequest r;
        r.title = QStringLiteral("保存");
        r.filter = QStringLiteral("テキスト(txt)|*.txt");
        r.initialDir = dir->path();
        r.formats = {QStringLiteral("UTF-8・LF"), QStringLiteral("Shift-JIS・CR LF")};
        int choice = 0;
        // The dialog writes the index of the format left selected here.
        r.format = &choice;
        QStringList seen;
        bool reachable = false;
        QTimer poll;
        int tries = 0;
        // Polls every 10 ms for the modal file dialog; after 200 misses, about two seconds, it
        // rejects any open dialog so the test cannot hang.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) {
                if (++tries > 200) // never wait without end: close whatever is open
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* other = qobject_cast<QDialog*>(w))
                            other->reject();
                return;
            }
            poll.stop();
            for (auto* box : d->findChildren<QComboBox*>())
                if (box->accessibleName() == QStringLiteral("文字コード")) {
                    for (int i = 0; i < box->count(); ++i)
                        seen << box->itemText(i);
                    // The encoding box must take Tab focus to be reachable from the keyboard.
                    reachable = box->focusPolicy() & Qt::TabFocus;
                    // Moving to the second entry checks that the choice reaches the caller through
                    // the format pointer.
                    box->setCurrentIndex(1);
                }
            d->selectFile(path("x.txt"));
            static_cast<QDialog*>(d)->accept(); // the dialog's own Save
        });
        poll.start(10);
        const std::optional<QString> chosen = dialogs().saveFile(nullptr, r);
        // Puts the fake back before the checks, so a failed check leaves the later tests on the
        // fake.
        setDialogs(fake.get());
        QCOMPARE(seen, r.formats);
        QVERIFY(reachable);
        QCOMPARE(choice, 1);
        QCOMPARE(chosen.value_or(QString()), path("x.txt"));
    }

    void characterShiftJisCannotHoldRefusesTheSave() {
        const QString p = file("e.txt", "line1\r\nline2");
        w->OpenDocument(p);
        w->RichEdit1->setSelStart(w->RichEdit1->textLength());
        typeText(QStringLiteral("😀"));
        try {
            w->Save1Click();
            QFAIL("the save went through");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("「😀」")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("（2 行目、6 桁目）")),
                     qPrintable(e.message()));
        }
        // The refused save leaves the file as it was and the text still modified.
        QCOMPARE(readAll(p), std::string("line1\r\nline2"));
        QVERIFY(w->RichEdit1->modified());
        // Nothing else is left in the folder, such as a partly written copy.
        QCOMPARE(entriesExcept(dir->path(), {"e.txt", "korin.ini"}), QStringList());
    }
};

KORIN_TEST_MAIN(TestDocument)
#include "tst_document.moc"
