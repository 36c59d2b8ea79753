// The editor window's editing commands, typing mode, search, navigation and mark, driven
// through the window's real routes (keys, the find dialog's buttons) where they matter.
#include "core/cp932.h"
#include "editor/finddialog.h"
#include "editor/tform1.h"
#include "settings/app_settings.h"
#include "support/fakedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace korin;
using korin::test::DialogCall;
using korin::test::FakeDialogs;

// Checks the editor window's commands by building one FakeDialogs and one TForm1 for the whole
// run, with settings redirected to an ini file in a temporary directory. init() resets the shared
// window before each test: insert mode, empty text, empty clipboard and a cleared fake. Tests load
// text as CP932 bytes, place the caret or selection, then fire a command by key, dialog button or
// the window's click handler, and check text, caret, status panels, clipboard and the fake's
// recorded calls. The metatype declaration here lets std::optional<QString> serve as a QTest data
// column, which goLine_data needs.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Converts UTF-16 text into the CP932 byte string that loadBytes expects, so tables can be written
// as ordinary QStrings, Japanese included.
std::string bytesOf(const QString& s) {
    return cp932::fromUtf16(s.toStdU16String());
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the ini file it holds stays valid until cleanupTestCase
    // clears the override.
    QTemporaryDir dir_;
    // Made before the window and destroyed after it.
    std::unique_ptr<FakeDialogs> fake_;
    std::unique_ptr<TForm1> w_;

    GridEdit* edit() { return w_->RichEdit1; }
    // Replaces the whole text, then puts an empty selection at caret.
    void load(const QString& text, int64_t caret = 0) {
        edit()->loadBytes(bytesOf(text));
        edit()->setSelStart(caret);
    }
    // Key events from QTest reach the editor only while the window is active and the editor has
    // focus. Tests that send keys call this again rather than relying on the state initTestCase
    // left. A failed wait records a failure.
    void showActive() {
        w_->show();
        QApplication::setActiveWindow(w_.get());
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        edit()->setFocus();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Set before the window exists, so the window reads and writes the temporary ini file and
        // not the user's settings.
        setSettingsFilePathOverride(dir_.filePath("korin.ini"));
        fake_ = std::make_unique<FakeDialogs>();
        w_ = std::make_unique<TForm1>();
        showActive();
    }
    void cleanupTestCase() {
        // The window goes first, the fake second, and only then is the settings path override
        // cleared with an empty value.
        w_.reset();
        fake_.reset();
        setSettingsFilePathOverride({});
    }
    void init() {
        fake_->clear();
        // O1Click toggles the mode, so it is called only when overwrite is on; every test then
        // starts in insert mode.
        if (w_->OverwriteMode)
            w_->O1Click();
        edit()->clear();
        // Clipboard tests compare exact contents, so nothing may carry over from an earlier test.
        QApplication::clipboard()->clear();
    }

    void overwriteTyping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("viaInputMethod");
        QTest::addColumn<QString>("expected");
        // In overwrite mode each typed character replaces the one after the caret. At a line end,
        // the X in "ab|\r\ncd" replaces the whole break and gives "abXcd". A selection such as
        // 1..3 in "abcd" is replaced by the typed text, giving "aXd".
        QTest::newRow("X before abc") << "abc" << 0 << 0 << true << "X" << false << "Xbc";
        QTest::newRow("XY over abc") << "abc" << 0 << 0 << true << "XY" << false << "XYc";
        QTest::newRow("end of line joins the next")
            << "ab\r\ncd" << 2 << 2 << true << "X" << false << "abXcd";
        QTest::newRow("selection bc in abcd") << "abcd" << 1 << 3 << true << "X" << false << "aXd";
        QTest::newRow("at the very end") << "ab" << 2 << 2 << true << "X" << false << "abX";
        QTest::newRow("insert mode keeps abc")
            << "abc" << 0 << 0 << false << "X" << false << "Xabc";
        QTest::newRow("IME commit of two characters")
            << "abcd" << 0 << 0 << true << "漢字" << true << "漢字cd";
        QTest::newRow("full-width over full-width")
            << "あいう" << 0 << 0 << true << "漢" << true << "漢いう";
    }
    // Overwrite is switched on after the selection is set, so the selection is in place before any
    // typing arrives.
    void overwriteTyping() {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(bool, overwrite);
        QFETCH(QString, typed);
        QFETCH(bool, viaInputMethod);
        QFETCH(QString, expected);
        load(text);
        edit()->setSelection(anchor, caret);
        if (overwrite)
            w_->O1Click();
        // A committed input-method string goes through the same overwrite path as keystrokes. This
        // is how multi-character and full-width input is tested.
        if (viaInputMethod) {
            QInputMethodEvent e;
            e.setCommitString(typed);
            QApplication::sendEvent(edit(), &e);
        } else {
            QTest::keyClicks(edit(), typed);
        }
        QCOMPARE(edit()->text(), expected);
        // One undo takes back the whole typing, what it overwrote included.
        w_->Undo1Click();
        QCOMPARE(edit()->text(), text);
    }

    // Control characters insert without deleting first, even in overwrite mode.
    void overwriteEnterDeletesNothing() {
        // With the caret after "a", Return inserts CRLF, and the following "b" is kept.
        load("abc", 1);
        w_->O1Click();
        QTest::keyClick(edit(), Qt::Key_Return);
        QCOMPARE(edit()->text(), QString("a\r\nbc"));
    }

    // Insert reaches the window's shortcut, never the control: mode, check mark, label and
    // caret shape change together and the text stays as it was.
    void insertKeyTogglesMode() {
        showActive();
        load("abc", 1);
        // Taken while in insert mode, as the reference for the width check after switching back.
        const int insertCaret = edit()->caretWidth();
        QTest::keyClick(edit(), Qt::Key_Insert);
        QVERIFY(w_->OverwriteMode);
        QVERIFY(w_->O1->isChecked());
        QCOMPARE(w_->Label1->text(), QString(" 上書"));
        // In overwrite mode the caret is exactly one character cell wide.
        QCOMPARE(edit()->caretWidth(), edit()->charWidthPx());
        QVERIFY(edit()->caretWidth() != insertCaret);
        QCOMPARE(edit()->text(), QString("abc"));
        QCOMPARE(edit()->selStart(), int64_t(1));

        QTest::keyClick(edit(), Qt::Key_Insert);
        QVERIFY(!w_->OverwriteMode);
        QVERIFY(!w_->O1->isChecked());
        QCOMPARE(w_->Label1->text(), QString(" 挿入"));
        QCOMPARE(edit()->caretWidth(), insertCaret);
        QCOMPARE(edit()->text(), QString("abc"));
    }

    // Only the plain Insert key switches the mode: Ctrl+Insert copies, Shift+Insert pastes.
    void insertWithCtrlCopiesWithShiftPastes() {
        showActive();
        load("abcd");
        edit()->setSelection(1, 3);
        QTest::keyClick(edit(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("bc"));
        edit()->setSelStart(4);
        QTest::keyClick(edit(), Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(edit()->text(), QString("abcdbc"));
        QVERIFY(!w_->OverwriteMode);
    }

    void setOverwriteModeLeavesLabelAlone() {
        // Unlike the Insert key, this setter changes the mode and check mark but leaves the label
        // showing the insert text that init's reset left there.
        w_->SetOverwriteMode(true);
        QVERIFY(w_->O1->isChecked());
        QCOMPARE(w_->Label1->text(), QString(" 挿入"));
        w_->SetOverwriteMode(true); // unchanged value: nothing happens
        QVERIFY(w_->O1->isChecked());
        w_->SetOverwriteMode(false);
        QVERIFY(!w_->O1->isChecked());
    }

    // The menu shortcuts run the commands before the control sees the keys.
    void clipboardShortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("clipboardBefore");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("expectedClipboard");
        // abcd with bc selected
        QTest::newRow("Ctrl+X cut") << int(Qt::Key_X) << ""
                                    << "ad"
                                    << "bc";
        QTest::newRow("Ctrl+C copy") << int(Qt::Key_C) << ""
                                     << "abcd"
                                     << "bc";
        QTest::newRow("Ctrl+V paste") << int(Qt::Key_V) << "Z"
                                      << "aZd"
                                      << "Z";
        QTest::newRow("Ctrl+D delete keeps clipboard") << int(Qt::Key_D) << "Q"
                                                       << "ad"
                                                       << "Q";
        QTest::newRow("Ctrl+L select all copies all") << int(Qt::Key_L) << ""
                                                      << "abcd"
                                                      << "abcd";
    }
    // The clipboard is filled before loading, so the paste and delete rows can tell whether a
    // command used it or left it alone.
    void clipboardShortcuts() {
        QFETCH(int, key);
        QFETCH(QString, clipboardBefore);
        QFETCH(QString, expectedText);
        QFETCH(QString, expectedClipboard);
        showActive();
        QApplication::clipboard()->setText(clipboardBefore);
        load("abcd");
        edit()->setSelection(1, 3);
        QTest::keyClick(edit(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(edit()->text(), expectedText);
        QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
    }

    // At the end of a wrapped row the status shows that row and the column right of its
    // last character; a Shift+End selection copies the row to its last character.
    void statusAndCopyAtAWrappedRowEnd() {
        showActive();
        const int cols = edit()->columns();
        // One line of cols + 3 'a's wraps into a full row of cols characters and a second row of
        // 3. Panel 1 shows the row and panel 0 the offset in that row.
        load(QString(cols + 3, QChar('a')), 2);
        QTest::keyClick(edit(), Qt::Key_End);
        QCOMPARE(w_->Panels[1]->text(), QString("1"));
        QCOMPARE(w_->Panels[0]->text(), QString::number(cols));
        // Position cols + 1 is one character into row 2, so the panels read row 2, offset 1.
        QTest::keyClick(edit(), Qt::Key_Right);
        QCOMPARE(w_->Panels[1]->text(), QString("2"));
        QCOMPARE(w_->Panels[0]->text(), QString("1"));

        // Shift+End from 2 selects to position cols, so the copy holds cols - 2 characters. The
        // panels then read row 1, offset 2, which is where the selection starts.
        edit()->setSelStart(2);
        QTest::keyClick(edit(), Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(edit(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString(cols - 2, QChar('a')));
        QCOMPARE(w_->Panels[1]->text(), QString("1"));
        QCOMPARE(w_->Panels[0]->text(), QString("2"));
    }

    void selectAllCopiesWholeText() {
        load("一行目\r\ntwo\r\n", 3);
        // Select all also copies, so the clipboard must equal the whole text, line breaks
        // included.
        w_->A1Click();
        QCOMPARE(edit()->selStart(), int64_t(0));
        QCOMPARE(edit()->selLength(), edit()->textLength());
        QCOMPARE(QApplication::clipboard()->text(), edit()->text());
    }

    void undoAfterCut() {
        load("abcd");
        edit()->setSelection(1, 3);
        w_->Cut1Click();
        w_->Undo1Click();
        QCOMPARE(edit()->text(), QString("abcd"));
    }

    // Each step: the caret after the search, or -1 for "not found" (caret unchanged).
    void findNext_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<QList<int>>("steps");
        // Matching starts after the caret: from 0 in "ab ab ab" the hits are 3 and then 6, and a
        // third search finds nothing. A match only at 0 is never found. Across "xy\r\n" the match
        // starts at 4.
        QTest::newRow("ab ab ab from 0") << "ab ab ab"
                                         << "ab" << false << false << QList<int>{3, 6, -1};
        QTest::newRow("match case Ab in ab ab") << "ab ab"
                                                << "Ab" << true << false << QList<int>{-1};
        QTest::newRow("no match case AB in ab ab") << "ab ab"
                                                   << "AB" << false << false << QList<int>{3, -1};
        QTest::newRow("whole word skips abc") << "abc ab"
                                              << "ab" << false << true << QList<int>{4, -1};
        QTest::newRow("only at 0 is never found") << "abc"
                                                  << "ab" << false << false << QList<int>{-1};
        QTest::newRow("across a line break") << "xy\r\nab"
                                             << "ab" << false << false << QList<int>{4};
        QTest::newRow("empty search text") << "abc"
                                           << "" << false << false << QList<int>{-1};
    }
    // The caret is tracked across steps: a found step moves it to the match start with no
    // selection, and a "not found" step must leave it where the previous step put it.
    void findNext() {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(QList<int>, steps);
        load(text, 0);
        w_->Find2Click();
        FindDialog* dlg = w_->FindDialog1;
        QVERIFY(dlg && dlg->isVisible());
        dlg->searchField()->setText(pattern);
        dlg->matchCaseBox()->setChecked(matchCase);
        dlg->wholeWordBox()->setChecked(wholeWord);

        int64_t caret = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Cleared per step, so each step's message check sees only that step's messages.
            fake_->clear();
            // An empty pattern is never sent through the find button; that case goes through
            // FindNext1Click.
            if (i == 0 && !pattern.isEmpty()) {
                QTest::mouseClick(dlg->findButton(), Qt::LeftButton);
            } else {
                w_->FindNext1Click();
            }
            if (steps[i] >= 0) {
                caret = steps[i];
                QVERIFY(fake_->messages().isEmpty());
            } else {
                QCOMPARE(fake_->messages(), QStringList{"見つかりませんでした"});
            }
            QCOMPARE(edit()->selStart(), caret);
            QCOMPARE(edit()->selLength(), int64_t(0));
            // Every search closes the dialog; its entries stay.
            QVERIFY(!dlg->isVisible());
        }
        // Reopening the dialog shows that search text and both options survived every search.
        w_->Find2Click();
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->FindText(), pattern);
        QCOMPARE(dlg->matchCase(), matchCase);
        QCOMPARE(dlg->wholeWord(), wholeWord);
        dlg->close();
    }

    // The search looks 1,000,000 positions ahead of caret + 1 and no further.
    void findNextWindow_data() {
        QTest::addColumn<int>("matchAt");
        QTest::addColumn<int>("expected");
        QTest::newRow("last start inside") << 1000000 << 1000000;
        QTest::newRow("first start outside") << 1000001 << 0;
    }
    void findNextWindow() {
        QFETCH(int, matchAt);
        QFETCH(int, expected);
        // Plain ASCII bytes, so each match position is also a character position. From caret 0 the
        // search starts at 1, so a start at 1000000 is the last one inside the window. A start at
        // 1000001 is not found: the caret stays 0 and exactly one message is shown.
        std::string text(1000010, '.');
        text.replace(static_cast<std::size_t>(matchAt), 2, "ab");
        edit()->loadBytes(text);
        edit()->setSelStart(0);
        w_->Find2Click();
        // The dialog's setters are used here instead of its fields and button, and the search runs
        // through FindNext1Click.
        w_->FindDialog1->setFindText("ab");
        w_->FindDialog1->setMatchCase(false);
        w_->FindDialog1->setWholeWord(false);
        w_->FindNext1Click();
        QCOMPARE(edit()->selStart(), int64_t(expected));
        QCOMPARE(fake_->messages().size(), expected == 0 ? 1 : 0);
    }

    void goTopAndBottom_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bottom");
        // "ab\r\ncd" has length 6, and bottom puts the caret at 5, before the final "d". In
        // "abc\r\n" the bottom lands at 3, the start of the break, not inside it. Empty text gives
        // 0.
        QTest::newRow("no final break: before the last character") << "ab\r\ncd" << 5;
        QTest::newRow("final break: snapped out of the break") << "abc\r\n" << 3;
        QTest::newRow("empty text") << "" << 0;
    }
    void goTopAndBottom() {
        QFETCH(QString, text);
        QFETCH(int, bottom);
        // The caret starts at 1, so the 0 after GoTopClick shows an actual move.
        load(text, 1);
        w_->GoBottomClick();
        QCOMPARE(edit()->selStart(), int64_t(bottom));
        w_->GoTopClick();
        QCOMPARE(edit()->selStart(), int64_t(0));
    }

    // Lines l0..l4, caret inside line 2 ("l2", which starts at 8).
    void goLine_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("1: start of text") << std::optional<QString>("1") << 0 << "";
        QTest::newRow("4: line 3") << std::optional<QString>("4") << 12 << "";
        QTest::newRow("last line") << std::optional<QString>("5") << 16 << "";
        QTest::newRow("0: start of the caret's line") << std::optional<QString>("0") << 8 << "";
        QTest::newRow("no such line") << std::optional<QString>("99") << 9 << "";
        QTest::newRow("negative") << std::optional<QString>("-3") << 9 << "";
        QTest::newRow("not an integer")
            << std::optional<QString>("abc") << 9 << "入力値が正しくありません";
        QTest::newRow("cancel") << std::optional<QString>() << 9 << "";
    }
    void goLine() {
        QFETCH(std::optional<QString>, answer);
        QFETCH(int, expected);
        QFETCH(QString, message);
        load("l0\r\nl1\r\nl2\r\nl3\r\nl4", 9);
        // The queued answer is returned by the next InputQuery; an empty optional stands for
        // cancel.
        fake_->texts.push_back(answer);
        w_->GoLineClick();
        const auto asked = fake_->callsOf(DialogCall::InputQuery);
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0].caption, QString("Korin"));
        QCOMPARE(asked[0].text, QString("指定行番号"));
        // The default offered is the caret's 1-based line: position 9 lies in the third line.
        QCOMPARE(asked[0].defaultText, QString("3"));
        QCOMPARE(edit()->selStart(), int64_t(expected));
        QCOMPARE(fake_->messages(), message.isEmpty() ? QStringList{} : QStringList{message});
    }

    // At the end of a wrapped row the caret is drawn on that row, and go-to-line counts
    // it there as the status panel does: it offers that line, and 0 means its start.
    void goLineAtAWrappedRowEnd() {
        showActive();
        const int cols = edit()->columns();
        load(QString(cols + 3, QChar('a')), 2);
        // End puts the caret at position cols, which is both the end of row 1 and the start of row
        // 2; the status counts it on row 1.
        QTest::keyClick(edit(), Qt::Key_End);
        QCOMPARE(edit()->caretPos(), int64_t(cols));
        QCOMPARE(w_->Panels[1]->text(), QString("1"));
        fake_->texts.push_back(QString("0"));
        w_->GoLineClick();
        // The default offered is "1", matching the panel, and the answer 0 moves to 0, the start
        // of row 1, not to cols.
        QCOMPARE(fake_->callsOf(DialogCall::InputQuery).at(0).defaultText, QString("1"));
        QCOMPARE(edit()->selStart(), int64_t(0));
        QCOMPARE(w_->Panels[1]->text(), QString("1"));
    }

    // The status panels follow the caret even when the entry was refused.
    void goLineRefreshesStatus() {
        load("l0\r\nl1\r\nl2\r\nl3\r\nl4", 0);
        // The panels are captured at caret 0, then the caret is moved to 12 without a refresh. The
        // entry "abc" is refused, yet the panels afterwards must differ from the old ones and
        // equal a fresh UpdateCaretStatus.
        w_->UpdateCaretStatus();
        QStringList before;
        for (QLabel* p : w_->Panels)
            before << (p ? p->text() : QString());
        edit()->setSelStart(12); // moved without a refresh
        fake_->texts.push_back(QString("abc"));
        w_->GoLineClick();
        QStringList after;
        for (QLabel* p : w_->Panels)
            after << (p ? p->text() : QString());
        QVERIFY(after != before);
        w_->UpdateCaretStatus();
        QStringList refreshed;
        for (QLabel* p : w_->Panels)
            refreshed << (p ? p->text() : QString());
        QCOMPARE(after, refreshed);
    }

    // The mark is a plain position: edits before it do not move it.
    void markIsAPlainPosition() {
        // Mark at 120 in 200 characters; deleting 10..20 shortens the text to 190. GoMark still
        // returns 120, not the 110 the mark's text moved to.
        load(QString(200, QChar('x')), 120);
        w_->MarkHereClick();
        edit()->setSelection(10, 20);
        w_->Delete1Click();
        QCOMPARE(edit()->textLength(), int64_t(190));
        edit()->setSelStart(3);
        w_->GoMarkClick();
        QCOMPARE(edit()->selStart(), int64_t(120));
        QCOMPARE(edit()->selLength(), int64_t(0));
    }

    // A right click opens the context menu at the pointer and leaves caret and selection
    // alone, so Cut acts on what the user selected; a left click only moves the caret.
    void rightClickOpensContextMenu() {
        showActive();
        load("abc\r\ndef");
        QWidget* vp = edit()->viewport();
        // A left click must not open the menu.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(10, 20));
        QVERIFY(!w_->PopupMenu1->isVisible());
        edit()->setSelection(1, 3);
        // The pointer is two pixels into the row below the selection, so a caret move on press
        // would show up as row 2 in the panel.
        const QPoint away(10, edit()->lineHeightPx() + 2); // on the next row
        QTest::mousePress(vp, Qt::RightButton, {}, away);
        // The popup may only appear after events are processed, so this polls until it is visible.
        // Its position must be within 2 pixels of the press point in screen coordinates.
        QTRY_VERIFY(w_->PopupMenu1->isVisible());
        const QPoint expected = vp->mapToGlobal(away);
        QVERIFY((w_->PopupMenu1->pos() - expected).manhattanLength() <= 2);
        QCOMPARE(edit()->selStart(), int64_t(1));
        QCOMPARE(edit()->selLength(), int64_t(2));
        QCOMPARE(w_->Panels[1]->text(), QString("1"));
        // The menu is hidden before the release, and Cut1Click is called directly on the untouched
        // selection 1..3. This leaves "a\r\ndef" with "bc" on the clipboard.
        w_->PopupMenu1->hide();
        QTest::mouseRelease(vp, Qt::RightButton, {}, away);
        w_->Cut1Click();
        QCOMPARE(edit()->text(), QString("a\r\ndef"));
        QCOMPARE(QApplication::clipboard()->text(), QString("bc"));
    }
};

// Creates the QApplication and runs each private slot, with init before each test. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
