// The grid edit control, driven offscreen through real key, input-method and mouse events.
#include "platform/gridedit.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

using korin::GridEdit;

// Lets std::string serve as a QTest data column, as the byte-string cases below use it.
Q_DECLARE_METATYPE(std::string)

namespace QTest {
template <> char* toString(const std::string& s) {
    // When a QCOMPARE of std::string fails, QTest prints the bytes escaped, so the raw CP932 bytes
    // show in the message.
    return toPrettyCString(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace QTest

namespace {

// Cell width and row height in pixels; each pixel position in these tests is computed from them
// plus kBorderPx.
constexpr int kCell = 12;
constexpr int kRow = 24;

// A control showing `rows` whole rows of `columns` cells, 12 × 24 px, IPAGothic 20 px.
std::unique_ptr<GridEdit> makeEdit(int columns, int rows) {
    auto e = std::make_unique<GridEdit>();
    QFont f(QStringLiteral("IPAGothic"));
    f.setPixelSize(20);
    e->setGridFont(f);
    e->setGrid(columns, kCell, kRow);
    // The height is exactly the given number of rows plus the frame on both sides, so the control
    // shows that many rows and page moves go by that count. The width comes from the control's own
    // size hint.
    const int frame = 2 * e->frameWidth();
    e->resize(e->sizeHint().width(), rows * kRow + frame);
    e->show();
    // QVERIFY returns void and cannot be used in a function that returns a value, so a failure to
    // expose only warns here.
    if (!QTest::qWaitForWindowExposed(e.get()))
        qWarning("control not exposed");
    return e;
}

void commit(GridEdit& e, const QString& text) {
    // No preedit plus a commit string is what an input method sends when a composition is
    // accepted.
    QInputMethodEvent ev(QString(), {});
    ev.setCommitString(text);
    QCoreApplication::sendEvent(&e, &ev);
}

std::string bytes(const QString& s) {
    // The CP932 bytes of the few characters these tests use.
    std::string out;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'日':
            out += "\x93\xfa";
            break;
        case u'本':
            out += "\x96\x7b";
            break;
        case u'語':
            out += "\x8c\xea";
            break;
        case u'あ':
            out += "\x82\xa0";
            break;
        case u'い':
            out += "\x82\xa2";
            break;
        case u'か':
            out += "\x82\xa9";
            break;
        default:
            // Other characters, all ASCII in these tests, pass as their single byte.
            out += static_cast<char>(c.unicode());
        }
    }
    return out;
}

// Pieces joined by appending: GCC 12 at -O2 reports a false -Wrestrict for a string
// literal + std::string, whose operator+ inserts at the front of the right operand.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    // Appending each piece in order gives the same bytes as chaining operator+.
    for (const std::string_view p : pieces)
        out += p;
    return out;
}

} // namespace

// Slots are declared here and defined below; each _data slot feeds the slot of the same name.
class TestGridEdit : public QObject {
    Q_OBJECT
private slots:
    void drawsEachCharacterInItsCell();
    void drawsNoStripOfTheRowBelow();
    void marksControlInvalidAndForeignUnits();
    void drawsACharacterTheFaceLacksFromAnotherFont();
    void inputMethodCommitsAndPreedit();
    void preeditTakesTheColumnsOfItsBytes_data();
    void preeditTakesTheColumnsOfItsBytes();
    void keys_data();
    void keys();
    void rowEndNavigation_data();
    void rowEndNavigation();
    void editingKeys_data();
    void editingKeys();
    void words_data();
    void words();
    void overwriteThroughKeyPressHook_data();
    void overwriteThroughKeyPressHook();
    void typingUndoSteps_data();
    void typingUndoSteps();
    void clipboardRoundTripsJapanese();
    void windowShortcutsWinOverTheControl_data();
    void windowShortcutsWinOverTheControl();
    void mouseClickGoesToNearestBoundary_data();
    void mouseClickGoesToNearestBoundary();
    void mouseDragShiftClickAndRightClick();
    void caretPointAndScrolling();
    void caretShapeRepaintsOnlyWhenItChanges();
    void hooksAndChangeNotifications();
};

// Ink (any non-white pixel) inside the cell, a pixel in from each edge of the box.
static bool inkInCells(const QImage& img, int row, int col, int cells = 1) {
    // Scans from one pixel inside each edge of the box, so ink from a neighbouring cell that
    // touches a shared edge is not counted. The cells argument widens the box to the right: cells
    // 8 from col 2 covers cells 2 to 9.
    const int x0 = GridEdit::kBorderPx + col * kCell;
    const int y0 = GridEdit::kBorderPx + row * kRow;
    for (int y = y0 + 1; y < y0 + kRow - 1; ++y)
        for (int x = x0 + 1; x < x0 + cells * kCell - 1; ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

void TestGridEdit::drawsEachCharacterInItsCell() {
    // 10 columns by 5 rows; the fifth row stays empty.
    auto e = makeEdit(10, 5);
    // Row 0 "ABCDEFあい" fills ten cells; か wraps to row 1. In the second line あ finds
    // one cell left after nine letters, so row 2 ends with an empty cell.
    e->setText(QStringLiteral(u"ABCDEFあいか\r\nABCDEFGHIあ"));
    // lineCount counts rows, not text lines: two lines wrap into four rows.
    QCOMPARE(e->lineCount(), 4);
    const QImage img = e->grab().toImage().convertToFormat(QImage::Format_RGB32);

    for (int c = 0; c < 10; ++c)
        QVERIFY2(inkInCells(img, 0, c), qPrintable(QString("row 0 cell %1").arg(c)));
    QVERIFY(inkInCells(img, 1, 0));
    QVERIFY(inkInCells(img, 1, 1)); // か spans both of its cells
    for (int c = 2; c < 10; ++c)
        QVERIFY2(!inkInCells(img, 1, c), qPrintable(QString("row 1 cell %1").arg(c)));
    for (int c = 0; c < 9; ++c)
        QVERIFY(inkInCells(img, 2, c));
    // Cell 9 of row 2 is the one left empty because あ could not fit there.
    QVERIFY(!inkInCells(img, 2, 9));
    QVERIFY(inkInCells(img, 3, 0) && inkInCells(img, 3, 1));
    QVERIFY(!inkInCells(img, 3, 2, 8));
    QVERIFY(!inkInCells(img, 4, 0, 10));
}

// A control a few pixels taller than its whole rows leaves the strip below them blank: a
// slice of the next row there would read as a row of the grid.
void TestGridEdit::drawsNoStripOfTheRowBelow() {
    auto e = makeEdit(10, 3);
    // Five pixels taller than three whole rows: the strip where a slice of row 3 could show.
    e->resize(e->width(), e->height() + 5);
    e->setText(QStringLiteral("ABCDEFGHIJ\r\nABCDEFGHIJ\r\nABCDEFGHIJ\r\nABCDEFGHIJ\r\nAB"));
    // All selected, the caret at the start: the selection fills every cell it covers, to
    // the top of each row, and nothing scrolls.
    e->setSelection(e->textLength(), 0);
    const QImage img = e->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Row 2 has ink, so the grab did draw text there.
    QVERIFY(inkInCells(img, 2, 0));
    // Each pixel from the bottom of the third row down to the lower border, across the ten cells,
    // must be white, even though the next row holds selected text.
    for (int y = GridEdit::kBorderPx + 3 * kRow; y < img.height() - GridEdit::kBorderPx; ++y)
        for (int x = GridEdit::kBorderPx; x < GridEdit::kBorderPx + 10 * kCell; ++x)
            QVERIFY2(img.pixel(x, y) == qRgb(255, 255, 255),
                     qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
}

void TestGridEdit::marksControlInvalidAndForeignUnits() {
    auto e = makeEdit(10, 2);
    // tab, DEL, a lone 0x80 (invalid), then é which CP932 cannot hold.
    e->loadBytes(std::string("a\t\x7f\x80") + "b");
    // The caret goes after b, so é goes in at cell 5 and takes cells 5 and 6.
    e->setSelStart(5);
    e->insertText(QStringLiteral(u"é"));
    const QImage img = e->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // True if any pixel of row 0's cell col, one pixel in from its edges, meets pred.
    auto cellHas = [&](int col, auto pred) {
        for (int y = GridEdit::kBorderPx + 1; y < GridEdit::kBorderPx + kRow - 1; ++y)
            for (int x = GridEdit::kBorderPx + col * kCell + 1;
                 x < GridEdit::kBorderPx + (col + 1) * kCell - 1; ++x)
                if (pred(QColor(img.pixel(x, y))))
                    return true;
        return false;
    };
    auto grey = [](QColor c) {
        return c != Qt::white && c.red() == c.green() && c.green() == c.blue();
    };
    auto reddish = [](QColor c) {
        return c.red() > 150 && c.green() < c.red() - 30 && c.blue() < c.red() - 30;
    };
    auto tinted = [](QColor c) { return c.red() > 200 && c.blue() < c.green() - 30; };

    QVERIFY(cellHas(1, grey));    // tab
    QVERIFY(cellHas(2, grey));    // DEL
    QVERIFY(cellHas(3, reddish)); // invalid byte
    // The tab cell is grey only, so the invalid-byte colour is not a mark given to control
    // characters in general.
    QVERIFY(!cellHas(1, reddish));
    QVERIFY(cellHas(5, tinted)); // foreign, two cells wide
    QVERIFY(cellHas(6, tinted));
    QVERIFY(!cellHas(4, tinted));
}

// IPAGothic has no ∑ (87 94): the grid's own glyphs come from the face alone, and ∑ from
// a font that has it, not as the box drawn for a character no font has (F0 40, a code
// for the user's own characters).
void TestGridEdit::drawsACharacterTheFaceLacksFromAnotherFont() {
    auto e = makeEdit(10, 1);
    e->loadBytes(std::string("\x87\x94\xF0\x40"));
    e->setSelStart(4);
    const QImage img = e->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto cells = [&](int col) {
        return img.copy(GridEdit::kBorderPx + col * kCell, GridEdit::kBorderPx, 2 * kCell, kRow);
    };
    // Both two-cell characters leave ink. Differing images show that the first was drawn as a
    // glyph, not as the box the second gets.
    QVERIFY(inkInCells(img, 0, 0, 2));
    QVERIFY(inkInCells(img, 0, 2, 2));
    QVERIFY(cells(0) != cells(2));
}

void TestGridEdit::inputMethodCommitsAndPreedit() {
    auto e = makeEdit(10, 3);
    e->loadBytes("ab");
    e->setSelStart(1);

    // Preedit alone changes no bytes and leaves the control unmodified until a commit.
    QInputMethodEvent pre(QStringLiteral(u"にほ"), {});
    QCoreApplication::sendEvent(e.get(), &pre);
    QCOMPARE(e->textBytes(), std::string("ab"));
    QVERIFY(!e->modified());

    std::vector<char32_t> seen;
    std::vector<std::string> before;
    // Records each character with the bytes at that moment, so the order of hook and insertion can
    // be checked.
    e->onKeyPress = [&](char32_t ch) {
        seen.push_back(ch);
        before.push_back(e->textBytes());
    };
    commit(*e, QStringLiteral(u"日本語"));
    QCOMPARE(e->textBytes(), joined({"a", bytes(QStringLiteral(u"日本語")), "b"}));
    // 1 + 3 characters of 2 bytes each = 7.
    QCOMPARE(e->caretPos(), 7);
    QVERIFY(e->modified());
    // The hook sees each character before it is inserted.
    QCOMPARE(seen, (std::vector<char32_t>{U'日', U'本', U'語'}));
    QCOMPARE(before[0], std::string("ab"));
    // Before the third character, 日本 is already in: characters go in one at a time.
    QCOMPARE(before[2], joined({"a", bytes(QStringLiteral(u"日本")), "b"}));

    // Undo takes back what was typed.
    e->undo();
    // One undo removes all three committed characters.
    QCOMPARE(e->textBytes(), std::string("ab"));
}

// The caret stands after the uncomposed text, as many cells on as the text will take.
void TestGridEdit::preeditTakesTheColumnsOfItsBytes_data() {
    // Columns follow CP932 bytes: にほ is 2 × 2 = 4, and a and half-width ｱ take 1 each. é and the
    // emoji lie outside CP932 and take 2 each, the surrogate pair counting as one character.
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<int>("columns");
    QTest::newRow("kana") << QStringLiteral(u"にほ") << 4;
    QTest::newRow("ascii and half-width kana") << QStringLiteral(u"aｱ") << 2;
    QTest::newRow("yen sign and overline are one byte") << QStringLiteral(u"¥‾") << 2;
    QTest::newRow("outside CP932, surrogate pair included") << QStringLiteral(u"é\U0001F600") << 4;
}

void TestGridEdit::preeditTakesTheColumnsOfItsBytes() {
    QFETCH(QString, preedit);
    QFETCH(int, columns);
    auto e = makeEdit(10, 3);
    e->loadBytes("ab");
    e->setSelStart(1);
    QWidget* w = e.get();
    // The caret rectangle before the preedit, the baseline for the shift.
    const QRect bare = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QInputMethodEvent pre(preedit, {});
    QCoreApplication::sendEvent(w, &pre);
    const QRect composing = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The preedit moves the input method's caret by its cells, while the text stays untouched.
    QCOMPARE(composing.x() - bare.x(), columns * kCell);
    QCOMPARE(e->textBytes(), std::string("ab"));
}

// Text on a 4-column grid: rows "abcd" (0), "efgh" (4), "ij" + break (8), "xyz" (12);
// the control shows two rows.
static const char* kWrapped = "abcdefghij\r\nxyz";

void TestGridEdit::keys_data() {
    // On kWrapped, rows start at 0, 4, 8 and 12, and the end is 15. CR LF sits at 10 and 11, so
    // Right from 10 lands on 12 and Left from 12 on 10. Down from 7 (column 3) finds row "ij" only
    // 2 long and stops at its end, 10. With two rows shown, PageDown from 1 moves two rows, to 9.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");
    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("right") << 0 << int(Qt::Key_Right) << none << 1 << 1;
    QTest::newRow("right onto wrap") << 3 << int(Qt::Key_Right) << none << 4 << 4;
    QTest::newRow("right over break") << 10 << int(Qt::Key_Right) << none << 12 << 12;
    QTest::newRow("left over break") << 12 << int(Qt::Key_Left) << none << 10 << 10;
    QTest::newRow("left at start") << 0 << int(Qt::Key_Left) << none << 0 << 0;
    QTest::newRow("right at end") << 15 << int(Qt::Key_Right) << none << 15 << 15;
    QTest::newRow("down") << 1 << int(Qt::Key_Down) << none << 5 << 5;
    QTest::newRow("down to shorter row") << 7 << int(Qt::Key_Down) << none << 10 << 10;
    QTest::newRow("down on last row") << 13 << int(Qt::Key_Down) << none << 13 << 13;
    QTest::newRow("up") << 13 << int(Qt::Key_Up) << none << 9 << 9;
    QTest::newRow("up on first row") << 2 << int(Qt::Key_Up) << none << 2 << 2;
    QTest::newRow("home") << 6 << int(Qt::Key_Home) << none << 4 << 4;
    // The end of a wrapped row is the next row's start (drawn at the end of the row); after
    // a break End stops at the break.
    QTest::newRow("end of wrapped row") << 5 << int(Qt::Key_End) << none << 8 << 8;
    QTest::newRow("end before break") << 8 << int(Qt::Key_End) << none << 10 << 10;
    QTest::newRow("end of text") << 12 << int(Qt::Key_End) << none << 15 << 15;
    QTest::newRow("ctrl+end") << 1 << int(Qt::Key_End) << ctrl << 15 << 15;
    QTest::newRow("ctrl+home") << 13 << int(Qt::Key_Home) << ctrl << 0 << 0;
    QTest::newRow("page down") << 1 << int(Qt::Key_PageDown) << none << 9 << 9;
    QTest::newRow("page up") << 13 << int(Qt::Key_PageUp) << none << 5 << 5;
    // Shift keeps the anchor where the caret started: Shift+Right from 2 selects 2 to 3.
    QTest::newRow("shift+right") << 2 << int(Qt::Key_Right) << shift << 3 << 2;
    QTest::newRow("shift+down") << 0 << int(Qt::Key_Down) << shift << 4 << 0;
    QTest::newRow("shift+ctrl+end") << 5 << int(Qt::Key_End) << (shift | ctrl) << 15 << 5;
}

void TestGridEdit::keys() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    auto e = makeEdit(4, 2);
    e->loadBytes(kWrapped);
    e->setSelStart(from);
    QTest::keyClick(e.get(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(e->caretPos(), caret);
    // Selection start and length follow from caret and anchor, whichever comes first.
    QCOMPARE(e->selStart(), std::min(caret, anchor));
    QCOMPARE(e->selLength(), std::abs(caret - anchor));
    // Navigation must not touch the text.
    QCOMPARE(e->textBytes(), std::string(kWrapped));
}

// The end of a wrapped row: reached by keys and clicks, drawn and counted on that row,
// copied with a Shift+End selection and typed at.
void TestGridEdit::rowEndNavigation_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("keys"); // comma-separated; "click" clicks at `at`
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<std::string>("typed"); // the text after typing X
    const std::string w = kWrapped;
    // "abc" fills 3 of 4 cells and あ needs 2, so it wraps. Row 0 ends at 3, and row 1 holds あい
    // from 3 to 7.
    const std::string wide = joined({"abc", bytes(QStringLiteral(u"あい"))}); // rows "abc", "あい"
    const QPoint none;
    QTest::newRow("end of a wrapped row")
        << 4 << w << 5 << "End" << none << 8 << 1 << "" << std::string("abcdefghXij\r\nxyz");
    QTest::newRow("end of the first row")
        << 4 << w << 0 << "End" << none << 4 << 0 << "" << std::string("abcdXefghij\r\nxyz");
    QTest::newRow("end before a break")
        << 4 << w << 8 << "End" << none << 10 << 2 << "" << std::string("abcdefghijX\r\nxyz");
    QTest::newRow("end twice stays")
        << 4 << w << 5 << "End,End" << none << 8 << 1 << "" << std::string("abcdefghXij\r\nxyz");
    // Shift+End from 5 selects fgh, and typing X replaces it.
    QTest::newRow("shift+end selects the last character")
        << 4 << w << 5 << "Shift+End" << none << 8 << 1 << "fgh" << std::string("abcdeXij\r\nxyz");
    QTest::newRow("home from a row end")
        << 4 << w << 5 << "End,Home" << none << 4 << 1 << "" << std::string("abcdXefghij\r\nxyz");
    // Up from row 1's end keeps the end state and lands on row 0's end, 4, counted on row 0.
    QTest::newRow("up from a row end keeps the end")
        << 4 << w << 5 << "End,Up" << none << 4 << 0 << "" << std::string("abcdXefghij\r\nxyz");
    QTest::newRow("down from a row end keeps the end")
        << 4 << w << 0 << "End,Down" << none << 8 << 1 << "" << std::string("abcdefghXij\r\nxyz");
    QTest::newRow("down onto a row ending in a break")
        << 4 << w << 0 << "End,Down,Down" << none << 10 << 2 << ""
        << std::string("abcdefghijX\r\nxyz");
    QTest::newRow("right leaves the row end")
        << 4 << w << 5 << "End,Right" << none << 9 << 2 << "" << std::string("abcdefghiXj\r\nxyz");
    // Up from 7, the end of row 1, goes to 3, before あ, on row 0.
    QTest::newRow("up onto a row ending before a wide character")
        << 4 << wide << 7 << "Up" << none << 3 << 0 << ""
        << joined({"abcX", bytes(QStringLiteral(u"あい"))});
    // x 46 lies in the last cell of row 1; a click past its middle goes to the row end, 8, on row
    // 1.
    QTest::newRow("click past a wrapped row's end")
        << 4 << w << 0 << "click" << QPoint(4 * kCell - 2, kRow + 5) << 8 << 1 << ""
        << std::string("abcdefghXij\r\nxyz");
    QTest::newRow("click at a row's start") << 4 << w << 0 << "click" << QPoint(2, kRow + 5) << 4
                                            << 1 << "" << std::string("abcdXefghij\r\nxyz");
}

void TestGridEdit::rowEndNavigation() {
    QFETCH(int, columns);
    QFETCH(std::string, text);
    QFETCH(int, from);
    QFETCH(QString, keys);
    QFETCH(QPoint, at);
    QFETCH(int, caret);
    QFETCH(int, row);
    QFETCH(QString, copied);
    QFETCH(std::string, typed);
    auto e = makeEdit(columns, 4);
    e->loadBytes(text);
    e->setSelStart(from);
    for (const QString& k : keys.split(u',')) {
        // "click" uses at; other names are parsed by QKeySequence, e.g. "End" gives Key_End.
        if (k == u"click")
            QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, at);
        else if (k == u"Shift+End")
            QTest::keyClick(e.get(), Qt::Key_End, Qt::ShiftModifier);
        else
            QTest::keyClick(e.get(), QKeySequence(k)[0].key());
    }
    QCOMPARE(e->caretPos(), caret);
    QCOMPARE(e->caretRow(), row);
    QPoint p;
    QVERIFY(e->caretPoint(p));
    // At a row end the caret is drawn past the row's last cell. Caret 8 on row 1, which starts at
    // 4, gives x 4 × 12 = 48.
    QCOMPARE(p, QPoint((caret - static_cast<int>(e->lineIndex(row))) * kCell,
                       (row - static_cast<int>(e->firstVisibleRow())) * kRow));

    // Cleared first, so a copy with no selection shows as an empty clipboard.
    QApplication::clipboard()->clear();
    QTest::keyClick(e.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), copied);

    QTest::keyClick(e.get(), 'X');
    QCOMPARE(e->textBytes(), typed);
    // The edit leaves the caret at the start of the row it wrapped onto, if any.
    QCOMPARE(e->caretRow(), e->lineFromChar(e->caretPos()));
}

void TestGridEdit::editingKeys_data() {
    // In "aあb", a is at 0, あ at 1-2 and b at 3. Backspace at 3 removes both bytes of あ, leaving
    // "ab" with the caret at 1. Backspace at 12 in kWrapped removes the whole CR LF.
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("selFrom");
    QTest::addColumn<int>("selTo");
    QTest::addColumn<int>("key");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<int>("caret");
    QTest::newRow("backspace") << std::string("abc") << 2 << 2 << int(Qt::Key_Backspace)
                               << std::string("ac") << 1;
    QTest::newRow("backspace at start")
        << std::string("abc") << 0 << 0 << int(Qt::Key_Backspace) << std::string("abc") << 0;
    QTest::newRow("backspace joins lines")
        << std::string(kWrapped) << 12 << 12 << int(Qt::Key_Backspace)
        << std::string("abcdefghijxyz") << 10;
    QTest::newRow("backspace double-byte") << bytes(QStringLiteral(u"aあb")) << 3 << 3
                                           << int(Qt::Key_Backspace) << std::string("ab") << 1;
    QTest::newRow("backspace selection")
        << std::string("abcd") << 3 << 1 << int(Qt::Key_Backspace) << std::string("ad") << 1;
    QTest::newRow("delete") << std::string("abc") << 1 << 1 << int(Qt::Key_Delete)
                            << std::string("ac") << 1;
    QTest::newRow("delete break") << std::string(kWrapped) << 10 << 10 << int(Qt::Key_Delete)
                                  << std::string("abcdefghijxyz") << 10;
    QTest::newRow("delete at end")
        << std::string("abc") << 3 << 3 << int(Qt::Key_Delete) << std::string("abc") << 3;
    QTest::newRow("enter") << std::string("abc") << 2 << 2 << int(Qt::Key_Return)
                           << std::string("ab\r\nc") << 4;
    QTest::newRow("tab") << std::string("abc") << 0 << 0 << int(Qt::Key_Tab) << std::string("\tabc")
                         << 1;
    // Tab over a selection replaces it like a typed character.
    QTest::newRow("tab replaces selection")
        << std::string("abc") << 0 << 2 << int(Qt::Key_Tab) << std::string("\tc") << 1;
}

void TestGridEdit::editingKeys() {
    QFETCH(std::string, text);
    QFETCH(int, selFrom);
    QFETCH(int, selTo);
    QFETCH(int, key);
    QFETCH(std::string, after);
    QFETCH(int, caret);
    auto e = makeEdit(4, 2);
    e->loadBytes(text);
    e->setSelection(selFrom, selTo);
    int changes = 0;
    // One notification per key that changes the text, and none when nothing changes, e.g.
    // Backspace at 0.
    e->onChange = [&] { ++changes; };
    QTest::keyClick(e.get(), Qt::Key(key));
    QCOMPARE(e->textBytes(), after);
    QCOMPARE(e->caretPos(), caret);
    QCOMPARE(e->selLength(), 0);
    QCOMPARE(changes, after == text ? 0 : 1);
    // Each edit undoes in one step, back to the original bytes.
    e->undo();
    QCOMPARE(e->textBytes(), text);
}

// Text for the word cases: "ab_1" 0, blanks 4, "+-" 6, blanks 8, "日本c" 10, break 15,
// blanks 17, "d" 19; one row per line.
static const std::string kWords = "ab_1  +-  \x93\xfa\x96\x7b"
                                  "c\r\n  d";

void TestGridEdit::words_data() {
    // On kWords, Ctrl+Right passes a word and the blanks after it, 0 to 6. Punctuation is a word
    // of its own, 6 to 10, and 日本c counts as one word, 10 to 15. At a line end the move crosses
    // the break, 15 to 17. Ctrl+Backspace and Ctrl+Delete delete what the same move passes over,
    // the break included. Rows with key 0 double-click instead.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key"); // 0: double-click on column `col` of the first row
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<std::string>("after");
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const int right = Qt::Key_Right, left = Qt::Key_Left;
    const int bs = Qt::Key_Backspace, del = Qt::Key_Delete;
    const std::string t = kWords;
    QTest::newRow("right over a word and its blanks") << 0 << right << ctrl << 0 << 6 << 6 << t;
    QTest::newRow("right over punctuation") << 6 << right << ctrl << 0 << 10 << 10 << t;
    QTest::newRow("right over wide characters and a letter")
        << 10 << right << ctrl << 0 << 15 << 15 << t;
    QTest::newRow("right at a line end crosses the break")
        << 15 << right << ctrl << 0 << 17 << 17 << t;
    QTest::newRow("right from leading blanks") << 17 << right << ctrl << 0 << 19 << 19 << t;
    QTest::newRow("left from the middle of a word") << 2 << left << ctrl << 0 << 0 << 0 << t;
    QTest::newRow("left over blanks to punctuation") << 10 << left << ctrl << 0 << 6 << 6 << t;
    QTest::newRow("left from a line end") << 15 << left << ctrl << 0 << 10 << 10 << t;
    QTest::newRow("left over leading blanks") << 19 << left << ctrl << 0 << 17 << 17 << t;
    QTest::newRow("left at a line start crosses the break")
        << 17 << left << ctrl << 0 << 15 << 15 << t;
    QTest::newRow("shift+ctrl+right selects") << 0 << right << (ctrl | shift) << 0 << 0 << 6 << t;
    QTest::newRow("ctrl+backspace") << 10 << bs << ctrl << 0 << 6 << 6
                                    << std::string("ab_1  \x93\xfa\x96\x7b"
                                                   "c\r\n  d");
    QTest::newRow("ctrl+backspace at a line start") << 17 << bs << ctrl << 0 << 15 << 15
                                                    << std::string("ab_1  +-  \x93\xfa\x96\x7b"
                                                                   "c  d");
    QTest::newRow("ctrl+delete") << 0 << del << ctrl << 0 << 0 << 0
                                 << std::string("+-  \x93\xfa\x96\x7b"
                                                "c\r\n  d");
    QTest::newRow("ctrl+delete at a line end") << 15 << del << ctrl << 0 << 15 << 15
                                               << std::string("ab_1  +-  \x93\xfa\x96\x7b"
                                                              "c  d");
    QTest::newRow("double-click a word") << 0 << 0 << 0 << 1 << 0 << 4 << t;
    // Column 13 is the second cell of 本 (日 at cells 10-11, 本 at 12-13), so the word from 10 to 15
    // is selected. Column 30, past the line end, picks the same word.
    QTest::newRow("double-click a wide character") << 0 << 0 << 0 << 13 << 10 << 15 << t;
    QTest::newRow("double-click punctuation") << 0 << 0 << 0 << 7 << 6 << 8 << t;
    QTest::newRow("double-click blanks") << 0 << 0 << 0 << 4 << 4 << 6 << t;
    QTest::newRow("double-click past the line end") << 0 << 0 << 0 << 30 << 10 << 15 << t;
}

void TestGridEdit::words() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, col);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(std::string, after);
    // 40 columns keep each line on one row, so the first row's cells match byte positions.
    auto e = makeEdit(40, 3);
    e->loadBytes(kWords);
    e->setSelStart(from);
    if (key != 0)
        QTest::keyClick(e.get(), Qt::Key(key), Qt::KeyboardModifiers(mods));
    else
        QTest::mouseDClick(e->viewport(), Qt::LeftButton, {}, QPoint(col * kCell + 3, 5));
    QCOMPARE(e->caretPos(), caret);
    QCOMPARE(e->selStart(), std::min(caret, anchor));
    QCOMPARE(e->selLength(), std::abs(caret - anchor));
    QCOMPARE(e->textBytes(), after);
}

void TestGridEdit::overwriteThroughKeyPressHook_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("selFrom");
    QTest::addColumn<int>("selTo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::string>("after");
    QTest::newRow("before text") << std::string("abc") << 0 << 0 << "X" << std::string("Xbc");
    QTest::newRow("two characters") << std::string("abc") << 0 << 0 << "XY" << std::string("XYc");
    QTest::newRow("selection") << std::string("abcd") << 1 << 3 << "X" << std::string("aXd");
    QTest::newRow("end of line") << std::string("ab\r\ncd") << 2 << 2 << "X"
                                 << std::string("abXcd");
}

// What the hook deletes for a typed character undoes with it, in one step.
void TestGridEdit::overwriteThroughKeyPressHook() {
    QFETCH(std::string, text);
    QFETCH(int, selFrom);
    QFETCH(int, selTo);
    QFETCH(QString, typed);
    QFETCH(std::string, after);
    auto e = makeEdit(10, 2);
    e->loadBytes(text);
    e->setSelection(selFrom, selTo);
    // Each typed character first deletes the character after the caret, turning typing into
    // overwrite. At a line end that is the CR LF, so X joins the lines.
    e->onKeyPress = [&](char32_t) { e->deleteForward(); };
    QTest::keyClicks(e.get(), typed);
    QCOMPARE(e->textBytes(), after);
    e->undo();
    QCOMPARE(e->textBytes(), text);
    // Nothing is left to undo: the deletion and the insertion were one step.
    QVERIFY(!e->model().canUndo());
}

// Only typed characters run together into one undo step, and only until the caret moves.
void TestGridEdit::typingUndoSteps_data() {
    // "type:" sends keys, "ime:" commits through the input method, "paste:" goes through the
    // clipboard, and anything else is a key name. afterEachUndo lists the text after each
    // successive undo.
    QTest::addColumn<QStringList>("actions"); // "type:…", "ime:…", "paste:…" or a key name
    QTest::addColumn<QStringList>("afterEachUndo");
    QTest::newRow("keys and input method run together")
        << QStringList{"type:ab", "ime:日本", "Tab", "type:c"} << QStringList{""};
    QTest::newRow("a caret move ends the run")
        << QStringList{"type:ab", "Left", "Right", "type:c"} << QStringList{"ab", ""};
    QTest::newRow("a paste is a step of its own")
        << QStringList{"type:a", "paste:b", "type:c"} << QStringList{"ab", "a", ""};
    QTest::newRow("enter ends the run")
        << QStringList{"type:a", "Return", "type:b"} << QStringList{"a\r\n", "a", ""};
    QTest::newRow("backspace ends the run")
        << QStringList{"type:ab", "Backspace", "type:c"} << QStringList{"a", "ab", ""};
}

void TestGridEdit::typingUndoSteps() {
    QFETCH(QStringList, actions);
    QFETCH(QStringList, afterEachUndo);
    auto e = makeEdit(10, 2);
    for (const QString& a : actions) {
        // The text after the first colon; unused for key names.
        const QString arg = a.section(u':', 1);
        if (a.startsWith(u"type:")) {
            QTest::keyClicks(e.get(), arg);
        } else if (a.startsWith(u"ime:")) {
            commit(*e, arg);
        } else if (a.startsWith(u"paste:")) {
            QApplication::clipboard()->setText(arg);
            e->paste();
        } else {
            QTest::keyClick(e.get(), QKeySequence(a)[0].key());
        }
    }
    for (const QString& want : afterEachUndo) {
        QVERIFY(e->model().canUndo());
        e->undo();
        QCOMPARE(e->text(), want);
    }
    // The list covers each step, and no extra undo remains.
    QVERIFY(!e->model().canUndo());
}

void TestGridEdit::clipboardRoundTripsJapanese() {
    auto e = makeEdit(10, 3);
    e->setText(QStringLiteral(u"あ日本語い"));
    // あ is at 0-1, 日本語 at 2-7 and い at 8-9, so selecting 2 to 8 takes 日本語.
    e->setSelection(2, 8);
    e->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(u"日本語"));
    e->cut();
    QCOMPARE(e->textBytes(), bytes(QStringLiteral(u"あい")));
    e->setSelStart(4);
    // Pasted at the end, 4, so the caret ends at 10.
    e->paste();
    QCOMPARE(e->textBytes(), bytes(QStringLiteral(u"あい日本語")));
    QCOMPARE(e->caretPos(), 10);

    // An empty selection leaves the clipboard alone; line breaks travel as CR LF.
    QApplication::clipboard()->setText(QStringLiteral("x\ny"));
    // With an empty selection, copy leaves the clipboard's "x\ny" alone; pasting it stores the LF
    // as CR LF.
    e->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x\ny"));
    e->paste();
    QCOMPARE(e->textBytes(), bytes(QStringLiteral(u"あい日本語")) + "x\r\ny");

    // Standard keys work when no window shortcut takes them.
    e->selectAll();
    // Ctrl+C reaches the control's own copy here, and the copied break stays CR LF.
    QTest::keyClick(e.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(u"あい日本語x\r\ny"));
}

void TestGridEdit::windowShortcutsWinOverTheControl_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("controlTakesIt");
    QTest::newRow("ctrl+z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << false;
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << false;
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << int(Qt::ControlModifier) << false;
    QTest::newRow("insert") << int(Qt::Key_Insert) << int(Qt::NoModifier) << false;
    QTest::newRow("f3") << int(Qt::Key_F3) << int(Qt::NoModifier) << false;
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << true;
    QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
}

void TestGridEdit::windowShortcutsWinOverTheControl() {
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, controlTakesIt);
    auto e = makeEdit(10, 2);
    const QString text = key == Qt::Key_A ? QStringLiteral("a") : QString();
    // A ShortcutOverride starts out ignored. The control accepting it claims the key; leaving it
    // unaccepted lets a window shortcut have it. Only the letter carries text.
    QKeyEvent ev(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(mods), text);
    ev.ignore();
    QCoreApplication::sendEvent(e.get(), &ev);
    QCOMPARE(ev.isAccepted(), controlTakesIt);

    // Insert reaching the control anyway changes nothing.
    e->loadBytes("abc");
    // Insert does not switch to overwrite: x goes in before abc.
    QTest::keyClick(e.get(), Qt::Key_Insert);
    QTest::keyClick(e.get(), Qt::Key_X);
    QCOMPARE(e->textBytes(), std::string("xabc"));
}

void TestGridEdit::mouseClickGoesToNearestBoundary_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("pos");
    // Row 0 "aあb" (a: cell 0, あ: cells 1-2, b: cell 3) then a break; row 1 "cd".
    QTest::newRow("left half of a") << QPoint(3, 5) << 0;
    QTest::newRow("right half of a") << QPoint(9, 5) << 1;
    QTest::newRow("first half of あ") << QPoint(kCell + 10, 5) << 1;
    QTest::newRow("second half of あ") << QPoint(2 * kCell + 3, 5) << 3;
    QTest::newRow("past the row end") << QPoint(9 * kCell, 5) << 4;
    QTest::newRow("second row") << QPoint(kCell + 7, kRow + 3) << 8;
    QTest::newRow("below the text") << QPoint(kCell, 3 * kRow) << 7;
}

void TestGridEdit::mouseClickGoesToNearestBoundary() {
    QFETCH(QPoint, at);
    QFETCH(int, pos);
    auto e = makeEdit(10, 4);
    e->loadBytes(bytes(QStringLiteral(u"aあb")) + "\r\ncd");
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(e->caretPos(), pos);
    QCOMPARE(e->selLength(), 0);
}

void TestGridEdit::mouseDragShiftClickAndRightClick() {
    auto e = makeEdit(10, 3);
    e->loadBytes("abcdefgh");
    QWidget* vp = e->viewport();
    // Press at x 14 (cell 1) and release at x 50 (cell 4): the selection runs from 1 to 4.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(kCell + 2, 5));
    QTest::mouseMove(vp, QPoint(4 * kCell + 2, 5));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(4 * kCell + 2, 5));
    QCOMPARE(e->selStart(), 1);
    QCOMPARE(e->selLength(), 3);

    // Shift+click at x 74 extends from the anchor at 1 to 6.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(6 * kCell + 2, 5));
    QCOMPARE(e->selStart(), 1);
    QCOMPARE(e->selLength(), 5);

    // The hook sees the press after the caret moved; a right click, inside the selection
    // or outside it, keeps caret and selection; so does a middle click.
    std::vector<int64_t> caretAtHook;
    // Logs the caret at each press.
    e->onMouseDown = [&](Qt::MouseButton, int, int) { caretAtHook.push_back(e->caretPos()); };
    for (const int x : {3, 7, 0}) {
        QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(x * kCell + 2, 5));
        QCOMPARE(e->selStart(), 1);
        QCOMPARE(e->selLength(), 5);
    }
    QTest::mouseClick(vp, Qt::MiddleButton, {}, QPoint(2, 5));
    QCOMPARE(e->selLength(), 5);
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(2, 5));
    // The three right clicks and the middle click find the caret at 6; the left click at x 2 has
    // already moved it to 0 when the hook runs.
    QCOMPARE(caretAtHook, (std::vector<int64_t>{6, 6, 6, 6, 0}));
}

void TestGridEdit::caretPointAndScrolling() {
    auto e = makeEdit(4, 2);
    e->loadBytes(kWrapped);
    QPoint p;
    e->setSelStart(4); // the wrap boundary belongs to the next row
    QVERIFY(e->caretPoint(p));
    QCOMPARE(p, QPoint(0, kRow));
    e->setSelStart(13); // row 3: scrolled into view as the bottom row
    // Setting the caret scrolls just far enough to make its row the bottom one: row 3 with two
    // rows shown puts row 2 on top.
    QCOMPARE(e->firstVisibleRow(), 2);
    QVERIFY(e->caretPoint(p));
    QCOMPARE(p, QPoint(kCell, kRow));
    // Four rows with two shown: the top row ranges from 0 to 2.
    QCOMPARE(e->verticalScrollBar()->maximum(), 2);

    e->scrollToRow(0);
    // Caret row 3 is out of view, so caretPoint reports false.
    QVERIFY(!e->caretPoint(p));

    // The wheel scrolls three rows a notch, within the range.
    e->loadBytes("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
    // A delta of -120 is one notch down.
    QWheelEvent down(QPointF(5, 5), e->mapToGlobal(QPoint(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                     {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(e->viewport(), &down);
    QCOMPARE(e->firstVisibleRow(), 3);
    QCoreApplication::sendEvent(e->viewport(), &down);
    QCoreApplication::sendEvent(e->viewport(), &down);
    // Three notches would reach 9, but 8 rows with 2 shown stop at 6; the caret does not follow
    // the scroll.
    QCOMPARE(e->firstVisibleRow(), 6);
    QCOMPARE(e->caretPos(), 0);
}

namespace {
// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the paint go through.
        return false;
    }
};
} // namespace

// The window sets the caret shape on every mouse move: the same shape again must not
// repaint, a new one must, and the caret shows in it.
void TestGridEdit::caretShapeRepaintsOnlyWhenItChanges() {
    // Restores the flash time when the function leaves, including when a QVERIFY returns early.
    const auto restoreFlash = qScopeGuard(
        [flash = QApplication::cursorFlashTime()] { QApplication::setCursorFlashTime(flash); });
    QApplication::setCursorFlashTime(0); // a steady caret, so only the calls below paint
    auto e = makeEdit(10, 2);            // empty: the caret is the only ink
    e->activateWindow();
    e->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(e.get()));
    QVERIFY(e->hasFocus());
    auto caretInk = [&](int x) {
        const QImage img = e->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Samples at half a row's height, x pixels into cell 0.
        return img.pixel(GridEdit::kBorderPx + x, GridEdit::kBorderPx + kRow / 2) !=
               qRgb(255, 255, 255);
    };
    PaintCounter counter;
    e->viewport()->installEventFilter(&counter);

    // At width 2, pixel 1 is inked and pixel 3 is not; width 4 then reaches pixel 3.
    e->setCaretShape(2, kRow);
    QCoreApplication::processEvents();
    QVERIFY(counter.paints > 0);
    QVERIFY(caretInk(1));
    QVERIFY(!caretInk(3));

    counter.paints = 0;
    e->setCaretShape(2, kRow);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    e->setCaretShape(4, kRow);
    QCoreApplication::processEvents();
    QVERIFY(counter.paints > 0);
    QVERIFY(caretInk(3));

    // Focus leaving and coming back shows the caret again, its shape kept.
    e->clearFocus();
    // Without focus the caret is not drawn.
    QVERIFY(!caretInk(1));
    e->setFocus();
    QVERIFY(e->hasFocus());
    QVERIFY(caretInk(3));
}

void TestGridEdit::hooksAndChangeNotifications() {
    auto e = makeEdit(10, 2);
    std::vector<std::string> log;
    e->onKeyDown = [&](int key, Qt::KeyboardModifiers) {
        // Each entry records the caret at the moment the hook runs.
        log.push_back("down " + std::to_string(key) + " at " + std::to_string(e->caretPos()));
    };
    e->onKeyUp = [&](int key, Qt::KeyboardModifiers) {
        log.push_back("up " + std::to_string(key) + " at " + std::to_string(e->caretPos()));
    };
    int changes = 0;
    e->onChange = [&] { ++changes; };

    e->loadBytes("abc");
    // Unlike loadBytes, setTextBytes marks the control modified.
    e->setTextBytes("abcd");
    QVERIFY(e->modified());
    QTest::keyClick(e.get(), Qt::Key_Right);
    e->undo();
    e->clear();
    QCOMPARE(changes, 4); // load, set, undo, clear; moving the caret is no change
    // Key down sees the caret before the move (0), and key up sees it after (1).
    QCOMPARE(log, (std::vector<std::string>{"down " + std::to_string(Qt::Key_Right) + " at 0",
                                            "up " + std::to_string(Qt::Key_Right) + " at 1"}));
    // clear leaves the control unmodified.
    QVERIFY(!e->modified());
    e->undo(); // nothing left to undo: no change
    QCOMPARE(changes, 4);
}

QTEST_MAIN(TestGridEdit)
#include "tst_gridedit.moc"
