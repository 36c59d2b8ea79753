// What a screen reader and a keyboard-only user meet: the grid edit's text, events and
// edits through QAccessible's interfaces, the windows' roles and the controls' names, the
// print window's settings stepped by keys, and Tab going the way the controls are shown.
#include "app/forms.h"
#include "app/tform5.h"
#include "editor/finddialog.h"
#include "editor/tform4.h"
#include "platform/dialogs.h"
#include "platform/fontpicker.h"
#include "platform/gridedit.h"
#include "platform/help.h"
#include "support/printfixture.h"
#include "support/testapp.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace korin;
using namespace korin::test;

namespace {

// Events the controls send, as assistive technology would receive them.
struct Heard {
    QAccessible::Event type;
    int position = -1;
    QString removed, inserted;
    QObject* object = nullptr;
    QVariant value;
};
QList<Heard>& heard() {
    static QList<Heard> h;
    return h;
}
void listen(QAccessibleEvent* e) {
    Heard h{e->type(), -1, {}, {}, e->object(), {}};
    if (e->type() == QAccessible::ValueChanged)
        h.value = static_cast<QAccessibleValueChangeEvent*>(e)->value();
    if (e->type() == QAccessible::TextInserted) {
        const auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
        h.position = t->changePosition();
        h.inserted = t->textInserted();
    } else if (e->type() == QAccessible::TextRemoved) {
        const auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
        h.position = t->changePosition();
        h.removed = t->textRemoved();
    } else if (e->type() == QAccessible::TextUpdated) {
        const auto* t = static_cast<QAccessibleTextUpdateEvent*>(e);
        h.position = t->changePosition();
        h.removed = t->textRemoved();
        h.inserted = t->textInserted();
    }
    heard().append(h);
}
QList<Heard> heardOf(QAccessible::Event type) {
    QList<Heard> out;
    for (const Heard& h : heard())
        if (h.type == type)
            out.append(h);
    return out;
}
bool isTextEvent(const Heard& h) {
    return h.type == QAccessible::TextInserted || h.type == QAccessible::TextRemoved ||
           h.type == QAccessible::TextUpdated;
}
QList<Heard> textEvents() {
    QList<Heard> out;
    for (const Heard& h : heard())
        if (isTextEvent(h))
            out.append(h);
    return out;
}

// Qt tells only while a bridge to assistive technology is on: the offscreen platform has
// none, X has one once the accessibility bus answers. atspi_test.sh runs the tests that
// need it ("tells…") on X with the bus.
bool bridgeOn() {
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
}
#define REQUIRE_BRIDGE()                                                                           \
    if (!bridgeOn())                                                                               \
    QSKIP("no accessibility bridge on this platform; atspi_test.sh runs this on X with the "       \
          "accessibility bus")

std::unique_ptr<GridEdit> makeEdit(int columns = 20) {
    auto e = std::make_unique<GridEdit>();
    e->setGrid(columns, 8, 16);
    e->resize(e->sizeHint());
    e->show();
    return e;
}

QAccessibleInterface* iface(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}
QString nameOf(QWidget* w) {
    return iface(w)->text(QAccessible::Name);
}

// The Tab-focusable controls of a window in the order Tab visits them.
QList<QWidget*> tabChain(QWidget* window) {
    QList<QWidget*> out;
    QWidget* w = window;
    while ((w = w->nextInFocusChain()) != window)
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            out.append(w);
    return out;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(listen);
        heard().clear();
    }
    void cleanup() {
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
    }

    // Characters, words, sentences, rows and paragraphs at an offset, and those before and
    // after it: none of them reaches across a line break.
    void readsPiecesOfTheText_data() {
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("which"); // -1 before, 0 at, 1 after
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // 本0 を1 読2 む3 。4 次5 の6 文7 。8 CR9 LF10 a11 b12 c13 sp14 d15 e16 f17 CR18 LF19
        const int ch = QAccessible::CharBoundary, word = QAccessible::WordBoundary,
                  sentence = QAccessible::SentenceBoundary, para = QAccessible::ParagraphBoundary,
                  line = QAccessible::LineBoundary;
        QTest::newRow("kanji") << ch << 0 << 1 << QStringLiteral("を") << 1 << 2;
        QTest::newRow("the break is one") << ch << 0 << 9 << QStringLiteral("\r\n") << 9 << 11;
        QTest::newRow("before a line start") << ch << -1 << 11 << QStringLiteral("\r\n") << 9 << 11;
        QTest::newRow("word") << word << 0 << 12 << QStringLiteral("abc") << 11 << 14;
        QTest::newRow("word after") << word << 1 << 12 << QStringLiteral(" ") << 14 << 15;
        QTest::newRow("word before") << word << -1 << 16 << QStringLiteral(" ") << 14 << 15;
        QTest::newRow("sentence") << sentence << 0 << 6 << QStringLiteral("次の文。") << 5 << 9;
        QTest::newRow("first sentence")
            << sentence << 0 << 1 << QStringLiteral("本を読む。") << 0 << 5;
        QTest::newRow("paragraph")
            << para << 0 << 3 << QStringLiteral("本を読む。次の文。\r\n") << 0 << 11;
        QTest::newRow("row") << line << 0 << 12 << QStringLiteral("abc def\r\n") << 11 << 20;
        QTest::newRow("row after") << line << 1 << 3 << QStringLiteral("abc def\r\n") << 11 << 20;
    }
    void readsPiecesOfTheText() {
        QFETCH(int, boundary);
        QFETCH(int, which);
        QFETCH(int, offset);
        auto e = makeEdit();
        e->setText(QStringLiteral("本を読む。次の文。\r\nabc def\r\n"));
        QAccessibleTextInterface* t = iface(e.get())->textInterface();
        const auto type = QAccessible::TextBoundaryType(boundary);
        int from = -2, to = -2;
        const QString got = which < 0   ? t->textBeforeOffset(offset, type, &from, &to)
                            : which > 0 ? t->textAfterOffset(offset, type, &from, &to)
                                        : t->textAtOffset(offset, type, &from, &to);
        QTEST(got, "piece");
        QTEST(from, "from");
        QTEST(to, "to");
    }

    void aWordInJapaneseStaysInItsLine() {
        auto e = makeEdit(8); // the first line wraps over two rows
        e->setText(QStringLiteral("本を読む。次の文。\r\n日本語の本\r\n"));
        QAccessibleTextInterface* t = iface(e.get())->textInterface();
        for (int offset = 0; offset < 16; ++offset) {
            if (offset == 9 || offset == 10)
                continue; // the break
            const int lineFrom = offset < 9 ? 0 : 11, lineTo = offset < 9 ? 9 : 16;
            int from = -1, to = -1;
            const QString w = t->textAtOffset(offset, QAccessible::WordBoundary, &from, &to);
            QVERIFY2(
                from >= lineFrom && from <= offset && to > offset && to <= lineTo,
                qPrintable(
                    QStringLiteral("offset %1: %2 [%3, %4)").arg(offset).arg(w).arg(from).arg(to)));
            QCOMPARE(w, e->text().mid(from, to - from));
        }
    }

    // Each change is told once, with only what changed; a commit of several characters is
    // one insertion; the selection is told of only when it changes.
    void tellsEachChangeOnceWithItsOwnText() {
        REQUIRE_BRIDGE();
        auto e = makeEdit();
        e->setFocus();
        e->setText(QStringLiteral("abc\r\nxyz"));
        e->setSelStart(1);
        heard().clear();
        heard().clear();

        QTest::keyClick(e.get(), 'Q');
        // The caret that moved with the character is told after the character.
        {
            const QList<Heard>& h = heard();
            const auto insert = std::find_if(h.begin(), h.end(), isTextEvent);
            const auto caret = std::find_if(h.begin(), h.end(), [](const Heard& x) {
                return x.type == QAccessible::TextCaretMoved;
            });
            QVERIFY(insert != h.end() && caret != h.end());
            QVERIFY2(insert < caret, "the caret was told before the change it follows");
        }
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(QStringLiteral("日本語"));
        QCoreApplication::sendEvent(e.get(), &commit);
        QTest::keyClick(e.get(), Qt::Key_Delete);
        e->undo(); // the delete
        auto told = textEvents();
        QCOMPARE(told.size(), 4);
        QCOMPARE(told[0].type, QAccessible::TextInserted);
        QCOMPARE(told[0].position, 1);
        QCOMPARE(told[0].inserted, QStringLiteral("Q"));
        QCOMPARE(told[1].type, QAccessible::TextInserted);
        QCOMPARE(told[1].position, 2);
        QCOMPARE(told[1].inserted, QStringLiteral("日本語"));
        QCOMPARE(told[2].type, QAccessible::TextRemoved);
        QCOMPARE(told[2].position, 5);
        QCOMPARE(told[2].removed, QStringLiteral("b"));
        QCOMPARE(told[3].type, QAccessible::TextInserted);
        QCOMPARE(told[3].position, 5);
        QCOMPARE(told[3].inserted, QStringLiteral("b"));

        // Undoing across a line break tells the joined text back.
        e->setText(QStringLiteral("abc\r\nxyz"));
        heard().clear();
        e->setSelection(1, 6); // "bc\r\nx"
        QTest::keyClick(e.get(), 'Z');
        e->undo();
        told = textEvents();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].type, QAccessible::TextUpdated);
        QCOMPARE(told[0].removed, QStringLiteral("bc\r\nx"));
        QCOMPARE(told[0].inserted, QStringLiteral("Z"));
        QCOMPARE(told[1].type, QAccessible::TextUpdated);
        QCOMPARE(told[1].position, 1);
        QCOMPARE(told[1].removed, QStringLiteral("Z"));
        QCOMPARE(told[1].inserted, QStringLiteral("bc\r\nx"));

        // Caret moves with nothing selected change no selection.
        e->setSelStart(0);
        heard().clear();
        QTest::keyClick(e.get(), Qt::Key_Right);
        QTest::keyClick(e.get(), Qt::Key_End);
        QVERIFY(!heardOf(QAccessible::TextCaretMoved).isEmpty());
        QCOMPARE(heardOf(QAccessible::TextSelectionChanged).size(), 0);
        QTest::keyClick(e.get(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(e.get(), Qt::Key_Right);
        QCOMPARE(heardOf(QAccessible::TextSelectionChanged).size(), 2); // made, then gone
    }

    // Opening a file bigger than what is told with text keeps no copy; the pieces read
    // afterwards come from the document itself.
    void aBigLoadIsReadOnDemand() {
        auto e = makeEdit();
        std::string bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += "\x93\xfa\x96\x7b\x8c\xea line\r\n"; // 日本語 line
        e->loadBytes(bytes);
        QAccessibleTextInterface* t = iface(e.get())->textInterface();
        QCOMPARE(t->characterCount(), 20000 * 10);
        int from = -1, to = -1;
        QCOMPARE(t->textAtOffset(199995, QAccessible::WordBoundary, &from, &to),
                 QStringLiteral("line"));
        QCOMPARE(from, 199994);
        QCOMPARE(t->textAtOffset(150002, QAccessible::CharBoundary, &from, &to),
                 QStringLiteral("語"));
        QCOMPARE(t->text(150000, 150003), QStringLiteral("日本語"));
        QVERIFY(iface(e.get())->text(QAccessible::Value).isEmpty());
    }

    // Opening a file is told: a small one with its text, a big one as one removal and one
    // insertion of their lengths, so that a reader's offsets follow and it reads afresh.
    void tellsAnOpenedFile() {
        REQUIRE_BRIDGE();
        auto e = makeEdit();
        e->setText(QStringLiteral("abc"));
        heard().clear();
        e->loadBytes("\x93\xfa\x96\x7b\r\n"); // 日本
        auto told = textEvents();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].type, QAccessible::TextUpdated);
        QCOMPARE(told[0].removed, QStringLiteral("abc"));
        QCOMPARE(told[0].inserted, QStringLiteral("日本\r\n"));

        std::string bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += "\x93\xfa\x96\x7b\x8c\xea line\r\n"; // 日本語 line
        heard().clear();
        e->loadBytes(bytes);
        told = textEvents();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].type, QAccessible::TextRemoved);
        QCOMPARE(told[0].position, 0);
        QCOMPARE(told[0].removed, QStringLiteral("日本\r\n"));
        QCOMPARE(told[1].type, QAccessible::TextInserted);
        QCOMPARE(told[1].position, 0);
        QCOMPARE(told[1].inserted.size(), 20000 * 10);

        heard().clear();
        e->loadBytes("x");
        told = textEvents();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].removed.size(), 20000 * 10);
        QCOMPARE(told[1].inserted, QStringLiteral("x"));
    }

    // Insert and overwrite are told as the text's description changes, on the text.
    void tellsTheTypingMode() {
        REQUIRE_BRIDGE();
        PrintFixture fx;
        TForm1& ed = fx.editor();
        ed.show();
        QCOMPARE(iface(ed.RichEdit1)->text(QAccessible::Description), QStringLiteral("挿入モード"));
        heard().clear();
        ed.O1->trigger();
        QCOMPARE(iface(ed.RichEdit1)->text(QAccessible::Description),
                 QStringLiteral("上書きモード"));
        QVERIFY(std::any_of(heard().begin(), heard().end(), [&](const Heard& h) {
            return h.type == QAccessible::DescriptionChanged && h.object == ed.RichEdit1;
        }));
        ed.O1->trigger();
        QCOMPARE(iface(ed.RichEdit1)->text(QAccessible::Description), QStringLiteral("挿入モード"));
    }

    // A step of a pitch fine-adjust is told as a new value of the spin button, the pitch
    // in millimetres; a step in a value box as the box's new text, on the box.
    void tellsEachStepInThePrintWindow() {
        REQUIRE_BRIDGE();
        PrintFixture fx;
        fx.setLines(100);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        for (UpDown* u : {f.UpDown1, f.UpDown2}) {
            heard().clear();
            u->setFocus();
            QTest::keyClick(u, Qt::Key_Up);
            const QList<Heard> values = heardOf(QAccessible::ValueChanged);
            QCOMPARE(values.size(), 1);
            QCOMPARE(values[0].object, u);
            QCOMPARE(values[0].value.toDouble(), u->position() * 0.01);
        }
        const std::pair<QWidget*, std::function<QString()>> boxes[] = {
            {f.Memo2, [&] { return firstLine(f.Memo2); }},
            {f.Memo5, [&] { return firstLine(f.Memo5); }},
            {f.Edit3, [&] { return f.Edit3->text(); }},
            {f.Edit1, [&] { return f.Edit1->text(); }},
        };
        for (const auto& [box, shown] : boxes) {
            box->setFocus();
            heard().clear();
            QTest::keyClick(box, Qt::Key_Up);
            bool told = false;
            for (const Heard& h : textEvents())
                told = told || (h.object == box && h.inserted.trimmed() == shown().trimmed());
            QVERIFY2(told, qPrintable(box->accessibleName() + QStringLiteral(": ") + shown()));
        }
    }

    // Dictation and voice control write through the edit path typing takes: undoable, the
    // window's change handler run.
    void editsFromAssistiveTechnologyAreUndoable() {
        auto e = makeEdit();
        e->setText(QStringLiteral("本を読む"));
        e->setModified(false);
        int changes = 0;
        e->onChange = [&changes] { ++changes; };
        QAccessibleEditableTextInterface* ed = iface(e.get())->editableTextInterface();
        QVERIFY(ed);
        ed->insertText(1, QStringLiteral("と新聞"));
        QCOMPARE(e->text(), QStringLiteral("本と新聞を読む"));
        ed->replaceText(0, 1, QStringLiteral("雑誌"));
        QCOMPARE(e->text(), QStringLiteral("雑誌と新聞を読む"));
        ed->deleteText(2, 5);
        QCOMPARE(e->text(), QStringLiteral("雑誌を読む"));
        QCOMPARE(changes, 3);
        QVERIFY(e->modified());
        for (int i = 0; i < 3; ++i)
            e->undo();
        QCOMPARE(e->text(), QStringLiteral("本を読む"));
    }

    // The print and help windows are windows with their captions; every control the issue
    // of naming concerns says what it is, in the words beside it.
    void windowsAndControlsAreNamed() {
        PrintFixture fx;
        TForm2& f = fx.print();
        f.show();
        QCOMPARE(iface(&f)->role(), QAccessible::Window);
        QCOMPARE(nameOf(&f), f.windowTitle());
        const std::pair<QWidget*, QString> names[] = {
            {fx.editor().RichEdit1, QStringLiteral("本文")},
            {f.Memo3, QStringLiteral("総行数")},
            {f.Memo2, QStringLiteral("1ページ行数")},
            {f.Memo4, QStringLiteral("ページ数")},
            {f.Edit3, QStringLiteral("左")},
            {f.Edit4, QStringLiteral("右")},
            {f.Edit5, QStringLiteral("上")},
            {f.Edit6, QStringLiteral("下")},
            {f.Edit1, QStringLiteral("横")},
            {f.Edit9, QStringLiteral("縦")},
            {f.Edit10, QStringLiteral("横最大数")},
            {f.Edit11, QStringLiteral("縦最大数")},
            {f.Memo5, QStringLiteral("印刷部数")},
            {f.ScrollBar2, QStringLiteral("1ページ行数")},
            {f.ScrollBar6, QStringLiteral("下")},
            {f.Memo1, QStringLiteral("フォント情報")},
            {f.Memo6, QStringLiteral("拡張印字フォント")},
            {f.Edit7, QStringLiteral("文書ファイル")},
            {f.UpDown1, QStringLiteral("文字間隔微調整")},
            {f.UpDown2, QStringLiteral("行間隔微調整")},
            {f.GroupBox10, QStringLiteral("制御コード")},
            {f.GroupBox1, QStringLiteral("ページ印刷")},
        };
        for (const auto& [w, name] : names)
            QCOMPARE(nameOf(w), name);
        // Each radio button's group is the one that holds it, named by its own caption.
        for (QRadioButton* r : {f.RadioButton10, f.RadioButton11, f.RadioButton15}) {
            QAccessibleInterface* group = iface(r)->parent();
            QVERIFY(group);
            QCOMPARE(group->role(), QAccessible::Grouping);
            QCOMPARE(group->text(QAccessible::Name), QStringLiteral("制御コード"));
        }

        // The status panels: what each shows, then its text.
        TForm1& ed = fx.editor();
        ed.Panels[1]->setText(QStringLiteral("12"));
        QCOMPARE(nameOf(ed.Panels[1]), QStringLiteral("行 12"));
        QCOMPARE(nameOf(ed.Panels[0]).section(QLatin1Char(' '), 0, 0), QStringLiteral("桁"));
        QCOMPARE(nameOf(ed.Panels[2]).section(QLatin1Char(' '), 0, 0), QStringLiteral("行数"));
        QCOMPARE(nameOf(ed.Panels[3]).section(QLatin1Char(' '), 0, 0), QStringLiteral("ファイル"));

        // The About box: named by its caption, its texts reached by Tab after the button.
        TForm5* about = Form5();
        QVERIFY(about);
        about->show();
        QCOMPARE(iface(about)->role(), QAccessible::Dialog);
        QCOMPARE(nameOf(about), QStringLiteral("バージョン情報"));
        QVERIFY(about->BitBtn1->hasFocus() || QApplication::focusWidget() == nullptr);
        QList<QString> reached;
        for (QWidget* w : tabChain(about))
            if (auto* l = qobject_cast<QLabel*>(w))
                reached << nameOf(l);
        QCOMPARE(reached,
                 (QList<QString>{QStringLiteral("KORIN.EXE"), about->Label2->text(),
                                 QStringLiteral("Shift-JIS"), QStringLiteral("升目印刷エディタ")}));
        about->hide();

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("KORIN.hlp"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<html><body><a name=\"contents\">x</a></body></html>");
        out.close();
        help().setHelpFile(file);
        help().contents();
        QWidget* helpWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("KORIN ヘルプ"))
                helpWindow = w;
        QVERIFY(helpWindow);
        QCOMPARE(iface(helpWindow)->role(), QAccessible::Window);
        QCOMPARE(nameOf(helpWindow), QStringLiteral("KORIN ヘルプ"));
        help().quit();
    }

    // The help is a read-only text a reader walks line by line, named as its window; the
    // marks Qt keeps around tables are never part of it; Esc closes the window.
    void helpIsATextReadLineByLine() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("KORIN.hlp"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<html><body><a name=\"contents\"></a><h1>\xe7\x9b\xae\xe6\xac\xa1</h1>"
                  "<p>first paragraph</p><table><tr><td>cell one</td><td>cell two</td></tr>"
                  "</table><p>last words</p></body></html>");
        out.close();
        help().setHelpFile(file);
        help().contents();
        auto* browser = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowTitle() == QStringLiteral("KORIN ヘルプ") && w->isVisible())
                    return w->findChild<QTextBrowser*>();
            return static_cast<QTextBrowser*>(nullptr);
        }();
        QVERIFY(browser);
        QAccessibleInterface* a = iface(browser);
        QCOMPARE(a->role(), QAccessible::EditableText);
        QVERIFY(a->state().readOnly);
        QVERIFY(a->state().multiLine);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("KORIN ヘルプ"));
        QAccessibleTextInterface* t = a->textInterface();
        QVERIFY(t);
        const QString all = t->text(0, t->characterCount());
        QVERIFY(!all.contains(QChar(0xFDD0)) && !all.contains(QChar(0xFDD1)));
        QVERIFY(all.contains(QStringLiteral("cell one")));
        int from = -1, to = -1;
        const int at = int(all.indexOf(QStringLiteral("first")));
        QCOMPARE(t->textAtOffset(at + 2, QAccessible::LineBoundary, &from, &to).trimmed(),
                 QStringLiteral("first paragraph"));
        QCOMPARE(from, at);
        QCOMPARE(t->textAfterOffset(at, QAccessible::LineBoundary, &from, &to).trimmed(),
                 QStringLiteral("cell one"));
        QCOMPARE(t->textAtOffset(at + 7, QAccessible::WordBoundary, &from, &to),
                 QStringLiteral("paragraph"));
        // The caret the arrows move is the one a reader follows.
        browser->setFocus();
        t->setCursorPosition(at);
        QTest::keyClick(browser, Qt::Key_Down);
        QCOMPARE(
            t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &from, &to).trimmed(),
            QStringLiteral("cell one"));

        QWidget* window = browser->window();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(browser, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // The pitch fine-adjusts are spin buttons whose value is the pitch in millimetres
    // they step, said once by name (their hint repeats it), set as steps of the user.
    void upDownsAreSpinButtons() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        for (UpDown* u : {f.UpDown1, f.UpDown2}) {
            QAccessibleInterface* a = iface(u);
            QCOMPARE(a->role(), QAccessible::SpinBox);
            QVERIFY(a->text(QAccessible::Description).isEmpty());
            QAccessibleValueInterface* v = a->valueInterface();
            QVERIFY(v);
            QCOMPARE(v->currentValue().toDouble(), u->position() * 0.01);
            QCOMPARE(v->minimumStepSize().toDouble(), 0.01);
            QCOMPARE(v->maximumValue().toDouble(), kMaxPitchPosition * 0.01);
            QCOMPARE(a->text(QAccessible::Value), QString::number(u->position() * 0.01, 'f', 2));
            int runs = 0;
            const auto handler = u->onClick;
            u->onClick = [&runs, handler](int d) {
                ++runs;
                handler(d);
            };
            const int before = u->position();
            v->setCurrentValue((before + 3) * 0.01);
            QCOMPARE(u->position(), before + 3);
            QCOMPARE(runs, 3);
            u->onClick = handler;
        }
    }

    // The dialogs' fields say what they are: the prompt beside an input field, the
    // captions above the font lists, what each replace field holds.
    void dialogFieldsAreNamed() {
        QString named;
        QTimer::singleShot(0, [&named] {
            QWidget* box = QApplication::activeModalWidget();
            if (auto* edit = box ? box->findChild<QLineEdit*>() : nullptr)
                named = nameOf(edit);
            if (box)
                box->close();
        });
        const QString prompt = QStringLiteral("半角文字で桁数を設定して下さい。");
        dialogs().inputBox(nullptr, QStringLiteral("編集桁数設定"), prompt, QStringLiteral("80"));
        QCOMPARE(named, prompt);

        FontRequest r;
        r.face = QStringLiteral("IPAGothic");
        r.pointSize = 10;
        FontPickerDialog picker(nullptr, r);
        QCOMPARE(nameOf(picker.faceList()), QStringLiteral("フォント名"));
        QCOMPARE(nameOf(picker.sizeList()), QStringLiteral("サイズ一覧"));
        QCOMPARE(nameOf(picker.sizeEdit()), QStringLiteral("サイズ"));

        TForm4 replace;
        QCOMPARE(nameOf(replace.Edit1), QStringLiteral("検索する文字列"));
        QCOMPARE(nameOf(replace.Edit2), QStringLiteral("置換後の文字列"));
    }

    // Lines per page, margins and copies step by keys in their box and on their bar, the
    // pitch fine-adjust by keys in its box and on its arrows: one key, one handler run.
    void printSettingsStepByKeys() {
        PrintFixture fx;
        fx.setLines(100);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        QVERIFY(f.isVisible());
        const std::pair<QWidget*, QScrollBar*> bars[] = {
            {f.Memo2, f.ScrollBar2}, {f.Edit3, f.ScrollBar3}, {f.Edit4, f.ScrollBar4},
            {f.Edit5, f.ScrollBar5}, {f.Edit6, f.ScrollBar6}, {f.Memo5, f.ScrollBar1},
        };
        for (const auto& [box, bar] : bars) {
            QVERIFY(bar->focusPolicy() & Qt::TabFocus);
            bar->setValue(20);
            QSignalSpy runs(bar, &QScrollBar::valueChanged);
            QTest::keyClick(box, Qt::Key_Up);
            QTest::keyClick(box, Qt::Key_PageDown);
            QTest::keyClick(bar, Qt::Key_PageUp);
            QTest::keyClick(bar, Qt::Key_Right);
            QTest::keyClick(bar, Qt::Key_Down);
            QCOMPARE(runs.size(), 5);
            QCOMPARE(bar->value(), 21);
        }
        QCOMPARE(firstLine(f.Memo5), QStringLiteral("21"));
        QCOMPARE(f.Edit6->text(), QStringLiteral(" 21"));

        const std::pair<QWidget*, UpDown*> pitches[] = {{f.Edit1, f.UpDown1}, {f.Edit9, f.UpDown2}};
        for (const auto& [box, arrows] : pitches) {
            QVERIFY(arrows->focusPolicy() & Qt::TabFocus);
            int runs = 0;
            const auto handler = arrows->onClick;
            arrows->onClick = [&runs, handler](int d) {
                ++runs;
                handler(d);
            };
            const QString before = box->property("text").toString();
            QTest::keyClick(box, Qt::Key_Up);
            const QString raised = box->property("text").toString();
            QVERIFY(raised != before);
            QTest::keyClick(arrows, Qt::Key_Down);
            QVERIFY(box->property("text").toString() != raised);
            QTest::keyClick(arrows, Qt::Key_PageUp);
            QCOMPARE(box->property("text").toString(), raised);
            QCOMPARE(runs, 3);
            arrows->onClick = handler;
        }
    }

    // The value boxes take no typing and let Tab through; Tab visits each group's controls
    // row by row as they are shown.
    void tabMovesOnInTheOrderShown() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().G3->trigger();
        QApplication::setActiveWindow(&f);
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.Memo3->setFocus();
        QTest::keyClicks(f.Memo3, "x");
        QTest::keyClick(f.Memo3, Qt::Key_Tab);
        QCOMPARE(firstLine(f.Memo3), QStringLiteral("10"));
        QCOMPARE(f.Memo3->toPlainText(), QStringLiteral("10"));
        QVERIFY(f.Memo2->hasFocus());
        QTest::keyClick(f.Edit3, 'x');
        QCOMPARE(f.Edit3->text().trimmed(), QString::number(appSettings().MarginLeft));

        // Within each group, Tab goes down the rows and along each row.
        const QList<QWidget*> chain = tabChain(&f);
        for (qsizetype i = 1; i < chain.size(); ++i) {
            QWidget* a = chain[i - 1];
            QWidget* b = chain[i];
            if (a->parentWidget() != b->parentWidget())
                continue;
            const bool sameRow =
                std::abs(a->geometry().center().y() - b->geometry().center().y()) < 8;
            QVERIFY2(sameRow ? a->x() < b->x() : a->y() < b->y(),
                     qPrintable(a->accessibleName() + QStringLiteral(" → ") + b->accessibleName()));
        }

        FindDialog find;
        find.setFindText(QStringLiteral("x")); // the find button takes focus only then
        find.show();
        QList<QString> order;
        for (QWidget* w : tabChain(&find)) {
            if (auto* c = qobject_cast<QCheckBox*>(w))
                order << c->text();
            else if (auto* b = qobject_cast<QPushButton*>(w))
                order << b->text();
            else if (qobject_cast<QLineEdit*>(w))
                order << QStringLiteral("edit");
        }
        QCOMPARE(order,
                 (QList<QString>{QStringLiteral("edit"), QStringLiteral("単語単位で探す(&W)"),
                                 QStringLiteral("大文字と小文字を区別する(&C)"),
                                 QStringLiteral("次を検索(&F)"), QStringLiteral("キャンセル")}));
    }
};

KORIN_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
