// The replace dialog and the control-code removal dialog, each driven through its buttons
// against a real editor window.
#include "core/cp932.h"
#include "editor/tform1.h"
#include "editor/tform4.h"
#include "editor/tform6.h"
#include "settings/app_settings.h"
#include "support/fakedialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace korin;
using korin::test::DialogCall;
using korin::test::FakeDialogs;

namespace {

// Converts to the editor's byte encoding so each case is loaded as the bytes a file on disk would
// hold; full-width characters become two bytes, which the removal rows below depend on.
std::string bytesOf(const QString& s) {
    return cp932::fromUtf16(s.toStdU16String());
}

// Compared as whole strings against what the fake dialogs recorded, so any change to the wording
// or the line break fails the tests.
const QString kEmptySearch = QStringLiteral("置換前文字列を入力してください。");
const QString kEmptyReplacement =
    QStringLiteral("置換後文字列が入力されていません。\r\n空文字と置き換えますか？。");

} // namespace

// One editor window and both dialogs live for the whole run; init() puts the shared state back
// between test functions.
class TestReplace : public QObject {
    Q_OBJECT

private:
    // Holds the settings file the override points at, so the run never touches real settings.
    QTemporaryDir dir_;
    // Created before the windows and destroyed after them, so every dialog they raise goes to the
    // fake.
    std::unique_ptr<FakeDialogs> fake_;
    std::unique_ptr<TForm1> w_;
    std::unique_ptr<TForm4> f4_;
    std::unique_ptr<TForm6> f6_;

    GridEdit* edit() { return w_->RichEdit1; }
    void load(const QString& text) { edit()->loadBytes(bytesOf(text)); }

    // Opens the replace dialog as the Replace command does, with the given entries.
    void openReplace(const QString& search, const QString& replacement, bool all) {
        // With nothing selected the command fills the search field from the clipboard, so setting
        // the clipboard first is how the search text gets in; the QCOMPARE below checks it
        // arrived.
        QApplication::clipboard()->setText(search);
        w_->ToolButton18Click(); // nothing selected: the clipboard stays as it is
        QVERIFY(f4_->isVisible());
        QCOMPARE(f4_->Edit1->text(), search);
        f4_->Edit2->setText(replacement);
        (all ? f4_->RadioButton2 : f4_->RadioButton1)->setChecked(true);
    }

    // Runs the removal dialog modally and clicks `button` inside its wait.
    void runRemoval(int code, QPushButton* button) {
        // Index order matches the code column of removeControlCode_data: 0 is |, 1 ^, 2 #, 3 !, 4
        // $; code must be 0 to 4.
        std::array<QRadioButton*, 5> radios{f6_->RadioButton1, f6_->RadioButton2, f6_->RadioButton3,
                                            f6_->RadioButton4, f6_->RadioButton5};
        radios[static_cast<std::size_t>(code)]->setChecked(true);
        bool wasModal = false;
        // The zero-delay timer can only fire once an event loop runs, which here is the wait
        // inside ShowControlCodeRemoval, so the lambda sees the dialog already shown and closes it
        // from within.
        QTimer::singleShot(0, f6_.get(), [&] {
            wasModal = f6_->isVisible() && f6_->isModal();
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                f6_->close(); // the title bar's close box
        });
        // Returns only after the dialog has been closed by the queued click or close.
        w_->ShowControlCodeRemoval();
        // Stays false if the lambda ran while the dialog was not showing, or was not modal.
        QVERIFY(wasModal);
        QVERIFY(!f6_->isVisible());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Must come before TForm1 is built so the window's settings go to the temporary ini.
        setSettingsFilePathOverride(dir_.filePath("korin.ini"));
        fake_ = std::make_unique<FakeDialogs>();
        w_ = std::make_unique<TForm1>();
        f4_ = std::make_unique<TForm4>();
        f6_ = std::make_unique<TForm6>();
        // Both accessors must hand back these very instances; the tests drive the window's
        // commands and inspect these objects.
        QCOMPARE(Form4(), f4_.get());
        QCOMPARE(Form6(), f6_.get());
        w_->show();
    }
    // Torn down in reverse of creation; the settings override is cleared last.
    void cleanupTestCase() {
        f6_.reset();
        f4_.reset();
        w_.reset();
        fake_.reset();
        setSettingsFilePathOverride({});
    }
    // Queued answers and recorded calls are dropped, the replace dialog starts hidden and the
    // editor empty for every test function.
    void init() {
        fake_->clear();
        f4_->hide();
        edit()->clear();
    }

    // Runs before any test changes the dialogs, so it sees the designed state; the search-all
    // radio button is the default.
    void dialogsStartAsDesigned() {
        QCOMPARE(f4_->windowTitle(), QString("置換"));
        QVERIFY(f4_->RadioButton2->isChecked());
        QCOMPARE(f4_->Button2->text(), QString("実　行"));
        QCOMPARE(f6_->windowTitle(), QString("拡張印字制御コード削除"));
        QVERIFY(f6_->RadioButton1->isChecked());
        QCOMPARE(f6_->RadioButton2->text(), QString(" 　＾"));
    }

    // answer: the messageDlg button for an empty replacement (0: none expected).
    void replaceThroughButtons_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hidden");
        // With all, only lowercase matches change ("Aaa" to "Abb"); a single replace finds the
        // first match ignoring case ("xAa" to "xba").
        QTest::newRow("all matches case") << true << "a"
                                          << "b" << 0 << "Aaa"
                                          << "Abb"
                                          << "" << true;
        QTest::newRow("one ignores case") << false << "a"
                                          << "b" << 0 << "xAa"
                                          << "xba"
                                          << "" << true;
        // Replacing "a" with "aa" in "aa" gives "aaaa": inserted text is not searched again.
        QTest::newRow("all, no re-scan") << true << "a"
                                         << "aa" << 0 << "aa"
                                         << "aaaa"
                                         << "" << true;
        // In "aaa" the match at 0 is replaced and the search resumes after it, leaving the last
        // "a": "ba".
        QTest::newRow("all, no overlap") << true << "aa"
                                         << "b" << 0 << "aaa"
                                         << "ba"
                                         << "" << true;
        QTest::newRow("full-width, line breaks") << true << "漢字"
                                                 << "かな" << 0 << "漢字\r\n漢字x"
                                                 << "かな\r\nかなx"
                                                 << "" << true;
        QTest::newRow("empty search") << true << ""
                                      << "b" << 0 << "aaa"
                                      << "aaa" << kEmptySearch << false;
        // An empty replacement asks first; Cancel changes nothing and the dialog stays open.
        QTest::newRow("empty replacement, Cancel") << true << "a"
                                                   << "" << int(MbCancel) << "a-a"
                                                   << "a-a" << kEmptyReplacement << false;
        QTest::newRow("empty replacement, Yes, all") << true << "a"
                                                     << "" << int(MbYes) << "a-a-A"
                                                     << "--A" << kEmptyReplacement << true;
        QTest::newRow("empty replacement, Yes, one") << false << "a"
                                                     << "" << int(MbYes) << "A-a"
                                                     << "-a" << kEmptyReplacement << true;
        QTest::newRow("no occurrence") << true << "z"
                                       << "b" << 0 << "abc"
                                       << "abc"
                                       << "" << true;
    }
    // The answer is queued before the click because the fake answers messageDlg from its button
    // queue.
    void replaceThroughButtons() {
        QFETCH(bool, all);
        QFETCH(QString, search);
        QFETCH(QString, replacement);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        QFETCH(bool, hidden);
        load(text);
        openReplace(search, replacement, all);
        if (answer)
            fake_->buttons.push_back(answer);
        // Button2 is the 実行 button checked in dialogsStartAsDesigned.
        QTest::mouseClick(f4_->Button2, Qt::LeftButton);
        QCOMPARE(edit()->text(), expected);
        QCOMPARE(fake_->messages(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (answer) {
            const auto asked = fake_->callsOf(DialogCall::MessageDlg);
            QCOMPARE(asked.size(), std::size_t{1});
            QCOMPARE(asked[0].type, MsgType::Information);
            QCOMPARE(asked[0].buttons, MbYes | MbCancel);
        }
        // The dialog closes after a replace or a search with no match, and stays open after a
        // refusal or a Cancel.
        QCOMPARE(f4_->isVisible(), !hidden);
        // Must stay 0 in every row.
        QCOMPARE(fake_->unscripted, 0);
        // A text that came out unchanged leaves an unmodified document unmodified.
        QCOMPARE(edit()->modified(), expected != text);
    }

    // The whole replacement is one change of the document.
    void replaceIsOneUndoableChange() {
        // Three matches on three lines; a single Undo1Click restores all of them.
        load("a1\r\na2\r\na3");
        openReplace("a", "bb", true);
        QTest::mouseClick(f4_->Button2, Qt::LeftButton);
        QCOMPARE(edit()->text(), QString("bb1\r\nbb2\r\nbb3"));
        QVERIFY(edit()->modified());
        w_->Undo1Click();
        QCOMPARE(edit()->text(), QString("a1\r\na2\r\na3"));
    }

    // Both the cancel button and the close box only hide; Form4() still returns the same dialog
    // afterwards.
    void cancelAndTitleBarOnlyHide() {
        load("aaa");
        openReplace("a", "b", true);
        QTest::mouseClick(f4_->Button1, Qt::LeftButton);
        QVERIFY(!f4_->isVisible());
        openReplace("a", "b", true);
        f4_->close();
        QVERIFY(!f4_->isVisible());
        QCOMPARE(Form4(), f4_.get());
        QCOMPARE(edit()->text(), QString("aaa"));
        QVERIFY(!edit()->modified());
    }

    // The Replace command copies the selection and the showing pastes it into the search
    // field; while the dialog is open a second command leaves the field alone.
    void replaceCommandFillsSearchField() {
        load("alpha beta");
        edit()->setSelection(0, 5);
        w_->ToolButton18Click();
        QVERIFY(f4_->isVisible());
        QCOMPARE(f4_->Edit1->text(), QString("alpha"));
        // A second command while the dialog is open still copies the selection ("beta") to the
        // clipboard.
        edit()->setSelection(6, 10);
        w_->ToolButton18Click();
        QCOMPARE(QApplication::clipboard()->text(), QString("beta"));
        QCOMPARE(f4_->Edit1->text(), QString("alpha"));
        f4_->hide();
        // Nothing selected: the field gets what the clipboard already held.
        edit()->setSelStart(0);
        w_->ToolButton18Click();
        QCOMPARE(f4_->Edit1->text(), QString("beta"));
        // Entries other than the search field persist.
        f4_->Edit2->setText("keep");
        f4_->RadioButton1->setChecked(true);
        f4_->hide();
        w_->ToolButton18Click();
        QCOMPARE(f4_->Edit2->text(), QString("keep"));
        QVERIFY(f4_->RadioButton1->isChecked());
        // Puts back the designed default of search-all.
        f4_->RadioButton2->setChecked(true);
    }

    // code: index of the radio button (|, ^, #, !, $).
    void removeControlCode_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each row puts a half-width code character beside a double-byte character; removal goes
        // by character, so the neighbours survive.
        QTest::newRow("| next to ポ (trail byte |)") << 0 << "ポ|ポ"
                                                     << "ポポ";
        QTest::newRow("^ next to タ (trail byte ^)") << 1 << "タ^タ^"
                                                     << "タタ";
        QTest::newRow("#") << 2 << "#a#\r\n#"
                           << "a\r\n";
        QTest::newRow("!") << 3 << "x!y|"
                           << "xy|";
        QTest::newRow("$") << 4 << "$$漢$"
                           << "漢";
        // Only the half-width code goes; the full-width ｜ is kept.
        QTest::newRow("half-width only, full-width kept") << 0 << "｜|"
                                                          << "｜";
        // The text holds no standalone | at all, so nothing is removed and the document stays
        // unmodified.
        QTest::newRow("code only as a trail byte") << 0 << "ポタ^"
                                                   << "ポタ^";
    }
    // Button1 confirms the removal; when the text changed, one undo must bring back the whole
    // original.
    void removeControlCode() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        load(text);
        runRemoval(code, f6_->Button1);
        QCOMPARE(edit()->text(), expected);
        QCOMPARE(edit()->modified(), expected != text);
        if (expected != text) {
            w_->Undo1Click();
            QCOMPARE(edit()->text(), text);
        }
    }

    // Button2 and the close box (nullptr) each leave the text and the unmodified state untouched.
    void removalCancelChangesNothing() {
        load("a|b");
        runRemoval(0, f6_->Button2);
        QCOMPARE(edit()->text(), QString("a|b"));
        runRemoval(0, nullptr);
        QCOMPARE(edit()->text(), QString("a|b"));
        QVERIFY(!edit()->modified());
    }
};

// Creates the QApplication that the widgets, the clipboard and the timers need.
QTEST_MAIN(TestReplace)
#include "tst_replace.moc"
