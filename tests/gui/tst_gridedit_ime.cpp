// The grid edit control with an input method, driven by QInputMethodEvents sent to it as
// a method sends them: uncommitted text laid out as its commit, clause formats and the
// rectangle the candidate list opens under, presses while composing, the queries methods
// ask, and the text, caret and selection offered to assistive technology.
#include "platform/gridedit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>
#include <QTextCharFormat>
#include <memory>

using korin::GridEdit;

namespace {

constexpr int kCell = 12;
constexpr int kRow = 24;

std::unique_ptr<GridEdit> makeEdit(int columns, int rows) {
    auto e = std::make_unique<GridEdit>();
    QFont f(QStringLiteral("IPAGothic"));
    f.setPixelSize(20);
    e->setGridFont(f);
    e->setGrid(columns, kCell, kRow);
    const int frame = 2 * e->frameWidth();
    e->resize(e->sizeHint().width(), rows * kRow + frame);
    e->show();
    if (!QTest::qWaitForWindowExposed(e.get()))
        qWarning("control not exposed");
    return e;
}

using Attrs = QList<QInputMethodEvent::Attribute>;

void send(GridEdit& e, const QString& preedit, const Attrs& attrs = {},
          const QString& commit = {}) {
    QInputMethodEvent ev(preedit, attrs);
    ev.setCommitString(commit);
    QCoreApplication::sendEvent(&e, &ev);
}

// A plain look (no underline, no caret), so that the picture is the committed text's.
Attrs plain(const QString& preedit) {
    return {{QInputMethodEvent::TextFormat, 0, static_cast<int>(preedit.size()), QTextCharFormat()},
            {QInputMethodEvent::Cursor, 0, 0, QVariant()}};
}

QStringList rows(const GridEdit& e) {
    QStringList out;
    for (int64_t r = 0; r < e.rowsShown(); ++r)
        out << e.rowShown(r);
    return out;
}

QVariant query(GridEdit& e, Qt::InputMethodQuery q) {
    return static_cast<QWidget&>(e).inputMethodQuery(q);
}

QImage picture(GridEdit& e) {
    return e.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestGridEditIme : public QObject {
    Q_OBJECT
private slots:
    void composedTextTakesItsCells_data();
    void composedTextTakesItsCells();
    void candidateRectangleAtTheActiveClause_data();
    void candidateRectangleAtTheActiveClause();
    void pressWhileComposingCommitsWhereItWas_data();
    void pressWhileComposingCommitsWhereItWas();
    void queriesAnswerAsTextWidgets_data();
    void queriesAnswerAsTextWidgets();
    void reconversionReplacesAroundTheCaret();
    void assistiveTechnologyReadsTheGrid();
};

// The uncommitted text takes the cells its commit will take, pushing the rest of the line
// and the rows after it along, wrapped as the text will be; a cancel puts everything back.
void TestGridEditIme::composedTextTakesItsCells_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor"); // byte positions
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("committed");
    const QString abc = QStringLiteral("ABCDEFGH");
    QTest::newRow("insert pushes the rest of the row and wraps it")
        << 10 << abc << 2 << 2 << false << QStringLiteral(u"あい")
        << QStringList{QStringLiteral(u"ABあいCDEF"), QStringLiteral("GH")}
        << QStringLiteral(u"ABあいCDEFGH");
    QTest::newRow("rows after it move down")
        << 10 << QStringLiteral("ABCDEFGH\r\nxyz") << 2 << 2 << false << QStringLiteral(u"あい")
        << QStringList{QStringLiteral(u"ABあいCDEF"), QStringLiteral("GH"), QStringLiteral("xyz")}
        << QStringLiteral(u"ABあいCDEFGH\r\nxyz");
    QTest::newRow("insert replaces the selection")
        << 10 << QStringLiteral("ABCDEF") << 3 << 1 << false << QStringLiteral(u"かな")
        << QStringList{QStringLiteral(u"AかなDEF")} << QStringLiteral(u"AかなDEF");
    QTest::newRow("overwrite takes one character per character")
        << 10 << QStringLiteral("ABCDEFGHIJ") << 0 << 0 << true << QStringLiteral(u"かな")
        << QStringList{QStringLiteral(u"かなCDEFGH"), QStringLiteral("IJ")}
        << QStringLiteral(u"かなCDEFGHIJ");
    QTest::newRow("overwrite at a line's end joins the next line")
        << 10 << QStringLiteral("AB\r\nCD\r\nxy") << 2 << 2 << true << QStringLiteral(u"かな")
        << QStringList{QStringLiteral(u"ABかなD"), QStringLiteral("xy")}
        << QStringLiteral(u"ABかなD\r\nxy");
    QTest::newRow("overwrite: the selection, then one character per character")
        << 10 << QStringLiteral("ABCDEF") << 1 << 3 << true << QStringLiteral(u"かな")
        << QStringList{QStringLiteral(u"AかなEF")} << QStringLiteral(u"AかなEF");
    QTest::newRow("overwrite at the end of the text")
        << 10 << QStringLiteral("AB") << 1 << 1 << true << QStringLiteral(u"かな")
        << QStringList{QStringLiteral(u"Aかな")} << QStringLiteral(u"Aかな");
    QTest::newRow("wrap: at the row's edge the text goes on on the next row")
        << 10 << abc << 8 << 8 << false << QStringLiteral(u"にほんご")
        << QStringList{QStringLiteral(u"ABCDEFGHに"), QStringLiteral(u"ほんご")}
        << QStringLiteral(u"ABCDEFGHにほんご");
    QTest::newRow("wrap: a wide character finding one cell left starts the next row")
        << 10 << QStringLiteral("ABCDEFGHI") << 9 << 9 << false << QStringLiteral(u"あa")
        << QStringList{QStringLiteral("ABCDEFGHI"), QStringLiteral(u"あa")}
        << QStringLiteral(u"ABCDEFGHIあa");
    QTest::newRow("wrap: a narrow character fills the cell a wide one left")
        << 10 << QStringLiteral(u"ABCDEFGHIあJ") << 9 << 9 << false << QStringLiteral("x")
        << QStringList{QStringLiteral("ABCDEFGHIx"), QStringLiteral(u"あJ")}
        << QStringLiteral(u"ABCDEFGHIxあJ");
    QTest::newRow("wrap: a long composition takes several rows")
        << 4 << QStringLiteral("ab\r\ncd") << 1 << 1 << false << QStringLiteral(u"にほんごｶﾅ")
        << QStringList{QStringLiteral(u"aに"), QStringLiteral(u"ほん"), QStringLiteral(u"ごｶﾅ"),
                       QStringLiteral("b"), QStringLiteral("cd")}
        << QStringLiteral(u"aにほんごｶﾅb\r\ncd");
    QTest::newRow("after the final line break")
        << 10 << QStringLiteral("AB\r\n") << 4 << 4 << false << QStringLiteral(u"あ")
        << QStringList{QStringLiteral("AB"), QStringLiteral(u"あ")} << QStringLiteral(u"AB\r\nあ");
}

void TestGridEditIme::composedTextTakesItsCells() {
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(bool, overwrite);
    QFETCH(QString, preedit);
    QFETCH(QStringList, shown);
    QFETCH(QString, committed);
    auto e = makeEdit(columns, 6);
    e->clearFocus(); // no caret in the pictures
    e->setText(text);
    e->setSelection(anchor, caret);
    e->setModified(false);
    // The window's overwrite typing, as its key-press hook does it.
    e->setTypingOverwrites(overwrite);
    e->onKeyPress = [&](char32_t ch) {
        if (overwrite && ch >= 32)
            e->deleteForward();
    };
    const QStringList before = rows(*e);

    send(*e, preedit, plain(preedit));
    QCOMPARE(rows(*e), shown);
    QCOMPARE(e->text(), text);
    QVERIFY(!e->modified());

    send(*e, QString()); // cancelled
    QCOMPARE(rows(*e), before);
    QCOMPARE(e->text(), text);

    send(*e, preedit, plain(preedit));
    const QImage composing = picture(*e);
    send(*e, QString(), {}, preedit);
    QCOMPARE(e->text(), committed);
    QCOMPARE(rows(*e), shown);
    QVERIFY(picture(*e) == composing);
}

// The candidate list opens under the clause being converted: ImCursorRectangle follows
// the method's cursor, wrapped rows included; the active clause is highlighted.
void TestGridEditIme::candidateRectangleAtTheActiveClause_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("active"); // 0 or 1: which clause
    QTest::addColumn<bool>("cursorShown");
    QTest::addColumn<QPoint>("cell"); // column, row of the active clause's start
    // "AB" then わたしは | 日本語を, the caret after "AB".
    QTest::newRow("second clause on the same row") << 20 << 1 << true << QPoint(10, 0);
    QTest::newRow("second clause wrapped onto the next row") << 10 << 1 << true << QPoint(0, 1);
    QTest::newRow("first clause") << 10 << 0 << true << QPoint(2, 0);
    // A method that hides its cursor at the end: the highlighted clause places the list.
    QTest::newRow("hidden cursor") << 10 << 1 << false << QPoint(0, 1);
}

void TestGridEditIme::candidateRectangleAtTheActiveClause() {
    QFETCH(int, columns);
    QFETCH(int, active);
    QFETCH(bool, cursorShown);
    QFETCH(QPoint, cell);
    auto e = makeEdit(columns, 4);
    e->setText(QStringLiteral("AB"));
    e->setSelStart(2);

    const QString preedit = QStringLiteral(u"わたしは日本語を");
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat highlighted;
    highlighted.setBackground(Qt::blue);
    highlighted.setForeground(Qt::white);
    const int start = active == 0 ? 0 : 4;
    send(*e, preedit,
         {{QInputMethodEvent::TextFormat, 0, 4, active == 0 ? highlighted : underlined},
          {QInputMethodEvent::TextFormat, 4, 4, active == 1 ? highlighted : underlined},
          {QInputMethodEvent::Cursor, cursorShown ? start : 8, cursorShown ? 1 : 0, QVariant()}});

    const QRect r = query(*e, Qt::ImCursorRectangle).toRect();
    const QPoint origin = e->viewport()->pos();
    QCOMPARE(r.topLeft(), origin + QPoint(cell.x() * kCell, cell.y() * kRow));
    QCOMPARE(r.height(), kRow);

    // The active clause's cells are filled with its background, the other's are not.
    const QImage img = picture(*e);
    auto back = [&](QPoint c) {
        // Right of where a bar caret would stand, above the glyph.
        return QColor(img.pixel(origin + QPoint(c.x() * kCell + kCell - 2, c.y() * kRow + 1)));
    };
    QCOMPARE(back(cell), QColor(Qt::blue));
    const QPoint other =
        active == 0 ? QPoint(columns == 10 ? 0 : 10, columns == 10 ? 1 : 0) : QPoint(2, 0);
    QCOMPARE(back(other), QColor(Qt::white));
}

// A press while composing commits the text where it stands, then acts on the text as
// committed: the caret goes where the press points.
void TestGridEditIme::pressWhileComposingCommitsWhereItWas_data() {
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QPoint>("cell"); // column, row pressed
    QTest::addColumn<QString>("committed");
    QTest::addColumn<int>("caret");
    QTest::newRow("press on a later line")
        << false << QPoint(1, 1) << QStringLiteral(u"ABあいCDEF\r\nxyz") << 13;
    QTest::newRow("press on the text the composition pushed along")
        << false << QPoint(8, 0) << QStringLiteral(u"ABあいCDEF\r\nxyz") << 8;
    QTest::newRow("overwrite") << true << QPoint(7, 0) << QStringLiteral(u"ABあいEF\r\nxyz") << 7;
}

void TestGridEditIme::pressWhileComposingCommitsWhereItWas() {
    QFETCH(bool, overwrite);
    QFETCH(QPoint, cell);
    QFETCH(QString, committed);
    QFETCH(int, caret);
    auto e = makeEdit(10, 4);
    e->setText(QStringLiteral("ABCDEF\r\nxyz"));
    e->setSelStart(2);
    e->setTypingOverwrites(overwrite);
    e->onKeyPress = [&](char32_t ch) {
        if (overwrite && ch >= 32)
            e->deleteForward();
    };
    send(*e, QStringLiteral(u"あい"));
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {},
                      QPoint(cell.x() * kCell + 2, cell.y() * kRow + kRow / 2));
    QCOMPARE(e->text(), committed);
    QCOMPARE(e->preeditText(), QString());
    QCOMPARE(e->caretPos(), caret);
    // The commit is one typed run: one undo takes it back.
    e->undo();
    QCOMPARE(e->text(), QStringLiteral("ABCDEF\r\nxyz"));
}

// Surrounding text is the caret's line, positions in its UTF-16 units.
void TestGridEditIme::queriesAnswerAsTextWidgets_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("query");
    QTest::addColumn<QVariant>("answer");
    // 日本語です (bytes 0-10), break, abc (12-15)
    const int surrounding = Qt::ImSurroundingText, cursor = Qt::ImCursorPosition,
              anchorPos = Qt::ImAnchorPosition, selection = Qt::ImCurrentSelection,
              absolute = Qt::ImAbsolutePosition, before = Qt::ImTextBeforeCursor,
              after = Qt::ImTextAfterCursor;
    QTest::newRow("surrounding text")
        << 4 << 4 << surrounding << QVariant(QStringLiteral(u"日本語です"));
    QTest::newRow("cursor position") << 4 << 4 << cursor << QVariant(2);
    QTest::newRow("on the second line")
        << 13 << 13 << surrounding << QVariant(QStringLiteral(u"abc"));
    QTest::newRow("cursor on the second line") << 13 << 13 << cursor << QVariant(1);
    QTest::newRow("selection") << 2 << 6 << selection << QVariant(QStringLiteral(u"本語"));
    QTest::newRow("selection's cursor") << 2 << 6 << cursor << QVariant(3);
    QTest::newRow("selection's anchor") << 2 << 6 << anchorPos << QVariant(1);
    QTest::newRow("absolute position") << 13 << 13 << absolute << QVariant(qlonglong(8));
    QTest::newRow("text before the cursor")
        << 13 << 13 << before << QVariant(QStringLiteral(u"日本語です\r\na"));
    QTest::newRow("text after the cursor")
        << 4 << 4 << after << QVariant(QStringLiteral(u"語です\r\nabc"));
}

void TestGridEditIme::queriesAnswerAsTextWidgets() {
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, query);
    QFETCH(QVariant, answer);
    auto e = makeEdit(20, 3);
    e->setText(QStringLiteral(u"日本語です\r\nabc"));
    e->setSelection(anchor, caret);
    const QVariant got = ::query(*e, Qt::InputMethodQuery(query));
    QCOMPARE(got.toString(), answer.toString());
}

void TestGridEditIme::reconversionReplacesAroundTheCaret() {
    auto e = makeEdit(20, 3);
    e->setText(QStringLiteral(u"日本語です"));
    e->setSelStart(4); // after 日本
    QInputMethodEvent ev(QString(), {});
    ev.setCommitString(QStringLiteral(u"二本"), -2, 2);
    QCoreApplication::sendEvent(e.get(), &ev);
    QCOMPARE(e->text(), QStringLiteral(u"二本語です"));
    QCOMPARE(e->caretPos(), 4);
}

// A screen reader reads the text, the caret, the selection and the rows as shown.
void TestGridEditIme::assistiveTechnologyReadsTheGrid() {
    auto e = makeEdit(4, 3);
    e->setText(QStringLiteral(u"あいうab\r\nxyz")); // rows あい | うab | xyz
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().editable && iface->state().multiLine);
    QAccessibleTextInterface* t = iface->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 10);
    QCOMPARE(t->text(0, t->characterCount()), e->text());

    e->setSelection(2, 7); // い to a
    QCOMPARE(t->cursorPosition(), 4);
    QCOMPARE(t->selectionCount(), 1);
    int from = -1, to = -1;
    t->selection(0, &from, &to);
    QCOMPARE(from, 1);
    QCOMPARE(to, 4);
    QCOMPARE(t->textAtOffset(3, QAccessible::LineBoundary, &from, &to),
             QStringLiteral(u"うab\r\n"));
    QCOMPARE(from, 2);
    QCOMPARE(to, 7);
    QCOMPARE(t->textAtOffset(2, QAccessible::LineBoundary, &from, &to),
             QStringLiteral(u"うab\r\n"));
    QCOMPARE(t->textBeforeOffset(3, QAccessible::LineBoundary, &from, &to),
             QStringLiteral(u"あい"));
    QCOMPARE(t->textAfterOffset(3, QAccessible::LineBoundary, &from, &to), QStringLiteral("xyz"));
    QCOMPARE(from, 7);

    t->setCursorPosition(8); // before y
    QCOMPARE(e->caretPos(), 11);
    QCOMPARE(e->selLength(), 0);

    // What it reads follows the edits.
    QTest::keyClick(e.get(), 'Q');
    QCOMPARE(e->text(), QStringLiteral(u"あいうab\r\nxQyz"));
    QCOMPARE(t->text(0, t->characterCount()), e->text());
    QCOMPARE(t->cursorPosition(), 9);
}

QTEST_MAIN(TestGridEditIme)
#include "tst_gridedit_ime.moc"
