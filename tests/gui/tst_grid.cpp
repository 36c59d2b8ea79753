// The editor window's grid: layout against the window size, the column, row and font
// commands answered by the fake dialogs, the status panels, the gutter and the ruler as
// drawn in pixels, and the fixed-pitch font judgement.
#include "core/grid_geometry.h"
#include "platform/errors.h"
#include "platform/fontpicker.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <QImage>
#include <QListWidget>
#include <functional>

using namespace korin;
using namespace korin::test;

namespace {

// Leftmost x in [from, to) × [top, bottom) of img whose pixel counts as ink, or -1. Rows
// with ink across more than half the range (an underline) are left out.
int leftmostInk(const QImage& img, int from, int to, int top, int bottom,
                const std::function<bool(QRgb)>& ink) {
    // Holds the smallest first-ink x over the rows that qualify. It stays -1 when no row has ink,
    // or when every inked row is dropped as an underline.
    int best = -1;
    for (int y = top; y < bottom; ++y) {
        int count = 0, first = -1;
        for (int x = from; x < to; ++x) {
            if (ink(img.pixel(x, y))) {
                ++count;
                if (first < 0)
                    first = x;
            }
        }
        // A row counts only when it has ink and no more than half of the range is ink. Over a
        // 50-pixel range, a row with 26 inked pixels is taken for an underline and skipped; one
        // with 25 still counts.
        if (first >= 0 && count * 2 <= to - from && (best < 0 || first < best))
            best = first;
    }
    return best;
}

// White text on teal (0, 128, 128); the yellow of the mode label beside the gutter is no ink.
bool whiteInk(QRgb c) {
    // White passes both tests. The teal background fails on red, which is 0, and yellow fails on
    // blue, so neither is read as text.
    return qRed(c) > 100 && qBlue(c) > 140;
}
// Black text on white.
bool blackInk(QRgb c) {
    // Only red is tested: the white background (red 255) is no ink, while dark text is.
    return qRed(c) < 150;
}

} // namespace

// Each test gets a fresh window built in its own temporary directory by init and torn down by
// cleanup.
class TestGrid : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Scripted answers for the window's dialogs. A FontRequest pushed on fonts, or a text pushed
    // on texts, must be queued before the command that opens the dialog, and callsOf reports what
    // each dialog was asked.
    std::unique_ptr<FakeDialogs> fake;
    std::unique_ptr<TForm1> w;

    EditorView& view() { return editorView(); }
    // All three status panels in one string, e.g. "5|4|4", so one comparison checks them together.
    QString panels() const {
        return w->Panels[0]->text() + "|" + w->Panels[1]->text() + "|" + w->Panels[2]->text();
    }
    // The answer goes into the queue first, since Font1Click takes it from the queue while it
    // runs.
    void chooseFont(const QString& face, int size) {
        FontRequest r;
        r.face = face;
        r.pointSize = size;
        fake->fonts.push_back(r);
        w->Font1Click();
    }
    // Queues the input-box answer, then runs the column command that asks for it; askRows below
    // does the same for rows.
    void askColumns(const QString& entry) {
        fake->texts.push_back(entry);
        w->AskEditColumns();
    }
    void askRows(const QString& entry) {
        fake->texts.push_back(entry);
        w->AskEditRows();
    }
    // The window as the layout left it: edit control, ruler and window height agree.
    void verifyLayout() {
        // Checks the relations the layout keeps after each change. The grid starts 40 px under the
        // ruler at x 50 and is 28 px wider than the ruler text. The ruler is 18 px wider and 4 px
        // taller than one line, and the window is 130 px taller than ruler plus grid.
        const EditorView& v = view();
        const AppSettings& s = appSettings();
        QCOMPARE(v.LineHeightPx, QFontMetrics(w->PaintBox1->font()).height());
        // The char width must be the ruler width shared out over the columns, truncated: with 80
        // columns, a ruler of 800 px gives 10 px.
        QCOMPARE(v.CharWidthPx, v.RulerWidthPx / s.EditXmoji);
        QCOMPARE(w->RichEdit1->charWidthPx(), v.CharWidthPx);
        QCOMPARE(w->RichEdit1->lineHeightPx(), v.LineHeightPx);
        QCOMPARE(w->RichEdit1->columns(), s.EditXmoji);
        QCOMPARE(w->RichEdit1->geometry(),
                 QRect(50, w->Edit1->height() + 40, v.RulerWidthPx + 28, v.GridHeightPx));
        QCOMPARE(w->Edit1->size(), QSize(v.RulerWidthPx + 18, v.LineHeightPx + 4));
        QCOMPARE(w->height(), w->Edit1->height() + v.GridHeightPx + 130);
        QCOMPARE(w->width(), windowWidthFor(v.RulerWidthPx, w->ControlBar1->sizeHint().width()));
        // The rows the grid shows must match the stored row count, not just the pixel height.
        QCOMPARE(v.VisibleRows, s.EditYmoji);
    }

private slots:
    // Font substitutions are installed once, before the first window of the run is built.
    void initTestCase() { installFontSubstitutions(); }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = std::make_unique<FakeDialogs>();
        w = freshWindow(*dir);
        w->show();
        // Geometry and grabbed pixels only mean something once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Cleared after start-up, so callsOf and the queues hold only what the test itself does.
        fake->clear();
    }
    void cleanup() {
        // Torn down in reverse order of creation: the window goes before the directory it was made
        // in.
        w.reset();
        fake.reset();
        dir.reset();
    }

    void startUpLaysOutTheDefaultGrid() {
        // Start-up alone, with no command run, must leave an 80 by 25 grid laid out and the gutter
        // painted for rows 1 to 25.
        QVERIFY(view().LayoutReady);
        QCOMPARE(appSettings().EditXmoji, 80);
        QCOMPARE(w->BitBtn2->text(), QStringLiteral("80"));
        QCOMPARE(w->Edit1->text().size(), 151);
        verifyLayout();
        QCOMPARE(appSettings().EditYmoji, 25);
        QVERIFY(w->gutter.painted);
        QCOMPARE(w->gutter.topNumber, 1);
        QCOMPARE(w->gutter.rows, 25);
    }

    void statusPanelsFollowTheCaretAndKeepTheirValuesOnEmptyText() {
        // Columns are set to 11 first, so the 25-letter line wraps into rows starting at 0, 11 and
        // 22.
        askColumns(QStringLiteral("11"));
        // Rows of 11 columns: a 25-character line takes three rows; 漢 takes two columns.
        w->RichEdit1->setText(QString(25, QLatin1Char('a')) + QStringLiteral("\r\n漢字bc"));
        // Position 32 is past 25 letters, the CR LF and 漢字b. The caret is on row 4, 5 columns into
        // it (2 + 2 + 1), and the text has 4 rows, hence "5|4|4". Position 23 is column 1 of row
        // 3.
        w->RichEdit1->setSelStart(25 + 2 + 5); // after 漢字b
        w->UpdateCaretStatus();
        QCOMPARE(panels(), QStringLiteral("5|4|4"));
        w->RichEdit1->setSelStart(23);
        w->UpdateCaretStatus();
        QCOMPARE(panels(), QStringLiteral("1|3|4"));

        // Clearing the text resets neither the panels nor the view's caret. The view holds the row
        // 0-based (2 for the third row), while the panel shows it 1-based.
        w->RichEdit1->clear();
        w->UpdateCaretStatus();
        QCOMPARE(panels(), QStringLiteral("1|3|4"));
        QCOMPARE(view().CaretLine, 2);
        QCOMPARE(view().CaretColumn, 1);
    }

    void heightResizeSetsRowsWidthResizeChangesNothing() {
        const int lh = view().LineHeightPx;
        const QRect ruler = w->Edit1->geometry();
        const QRect grid = w->RichEdit1->geometry();
        const int width = w->width();

        // Three lines plus one pixel taller gives three more rows (28); the stray pixel stays in
        // the grid height rather than making a row. QTRY_COMPARE waits for the resize to be
        // handled.
        w->resize(w->width(), w->height() + 3 * lh + 1);
        QTRY_COMPARE(appSettings().EditYmoji, 28);
        QCOMPARE(view().VisibleRows, 28);
        QCOMPARE(view().GridHeightPx, 28 * lh + 4 + 1);
        QCOMPARE(w->RichEdit1->height(), view().GridHeightPx);

        // A wider window changes neither the column count nor the ruler and grid geometry; only
        // the window grows.
        w->resize(width + 57, w->height());
        QTRY_COMPARE(w->width(), width + 57);
        QCOMPARE(appSettings().EditYmoji, 28);
        QCOMPARE(appSettings().EditXmoji, 80);
        QCOMPARE(w->Edit1->geometry(), ruler);
        QCOMPARE(w->RichEdit1->width(), grid.width());

        // Too low for one row.
        w->resize(w->width(), 120);
        // At 120 px there is no room for a row: the count and the gutter's rows go to 0.
        QTRY_COMPARE(appSettings().EditYmoji, 0);
        QCOMPARE(w->gutter.rows, 0);
    }

    void columnBox() {
        // 200 is cut to 150, and the scroll bar and the column button follow the stored value.
        askColumns(QStringLiteral("200"));
        const auto calls = fake->callsOf(DialogCall::InputBox);
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].caption, QStringLiteral("編集桁数設定"));
        QCOMPARE(calls[0].text, QStringLiteral("半角文字で桁数を設定して下さい。"));
        QCOMPARE(calls[0].defaultText, QStringLiteral("80"));
        QCOMPARE(appSettings().EditXmoji, 150);
        QCOMPARE(w->ScrollBar1->value(), 150);
        QCOMPARE(w->BitBtn2->text(), QStringLiteral("150"));
        verifyLayout();

        askColumns(QStringLiteral("11"));
        QCOMPARE(appSettings().EditXmoji, 11);
        // The box takes nothing under 11: 10, 0 and -5 leave 11 in place, and the scroll bar does
        // not move.
        for (const char* ignored : {"10", "0", "-5"}) {
            askColumns(QString::fromLatin1(ignored));
            QCOMPARE(appSettings().EditXmoji, 11);
            QCOMPARE(w->ScrollBar1->value(), 11);
        }
        // The scroll bar alone reaches 10.
        w->ScrollBar1->setValue(5);
        // The bar set to 5 leaves 10 columns, one fewer than the box accepts.
        QCOMPARE(appSettings().EditXmoji, 10);
        QCOMPARE(w->BitBtn2->text(), QStringLiteral("10"));
        verifyLayout();

        // A text that is no integer raises AppError out of the command and leaves the columns as
        // they were.
        try {
            askColumns(QStringLiteral("abc"));
            QFAIL("no error for a text that is no integer");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("'abc' は整数ではありません"));
        }
        QCOMPARE(appSettings().EditXmoji, 10);
    }

    void rowBox() {
        // The row box mirrors the column box: 11 is taken, 10 is ignored, and its default text is
        // the current count, 25.
        askRows(QStringLiteral("11"));
        QCOMPARE(fake->callsOf(DialogCall::InputBox).at(0).caption, QStringLiteral("編集行数設定"));
        QCOMPARE(fake->callsOf(DialogCall::InputBox).at(0).text,
                 QStringLiteral("半角文字で編集行数を設定して下さい。"));
        QCOMPARE(fake->callsOf(DialogCall::InputBox).at(0).defaultText, QStringLiteral("25"));
        QCOMPARE(appSettings().EditYmoji, 11);
        askRows(QStringLiteral("10"));
        QCOMPARE(appSettings().EditYmoji, 11);
        askRows(QStringLiteral("60"));
        QCOMPARE(appSettings().EditYmoji, 60);
        // The resize the layout raises gives back the same rows.
        QTest::qWait(20);
        QCOMPARE(appSettings().EditYmoji, 60);
        verifyLayout();
        // An empty answer throws, just as a text that is no integer does.
        QVERIFY_THROWS_EXCEPTION(AppError, askRows(QString()));
        QCOMPARE(appSettings().EditYmoji, 60);

        // Rows whose grid height is no 32-bit number: an overflow error, nothing changes.
        try {
            // 2147483647 rows times a line height does not fit a 32-bit int, so the command
            // reports overflow and stores nothing.
            askRows(QStringLiteral("2147483647"));
            QFAIL("no overflow reported");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("算術演算でオーバーフローが発生しました。"));
        }
        QCOMPARE(appSettings().EditYmoji, 60);
        // Rows taller than any window: taken, while the window stops at the largest one.
        askRows(QStringLiteral("20000"));
        // 20000 rows are stored although the window is held at kMaxWindowHeightPx with the grid
        // inside it. The resize that follows does not cut the count back to what fits.
        QCOMPARE(appSettings().EditYmoji, 20000);
        QCOMPARE(w->height(), kMaxWindowHeightPx);
        QVERIFY(w->RichEdit1->geometry().bottom() < w->height());
        QTest::qWait(20);
        QCOMPARE(appSettings().EditYmoji, 20000);
    }

    void fontCommandLaysOutAgainAndSizesTheGutter() {
        // The caret is parked at 7, so its reset to 0 after the font command can be seen.
        w->RichEdit1->setText(QStringLiteral("abc\r\ndef"));
        w->RichEdit1->setSelStart(7);
        const int oldHeight = view().LineHeightPx;

        chooseFont(QStringLiteral("IPAMincho"), 20);
        const auto calls = fake->callsOf(DialogCall::ChooseFont);
        QCOMPARE(calls.size(), std::size_t(1));
        // The dialog is asked with the current face and size (12 pt) and is limited to fixed-pitch
        // fonts.
        QCOMPARE(calls[0].font.face, QStringLiteral("ＭＳ ゴシック"));
        QCOMPARE(calls[0].font.pointSize, 12);
        QVERIFY(calls[0].font.fixedPitchOnly);
        QCOMPARE(appSettings().EditFontName, std::string("IPAMincho"));
        QCOMPARE(appSettings().EditFontSize, 20);
        QCOMPARE(w->PaintBox1->font().family(), QStringLiteral("IPAMincho"));
        QVERIFY(w->Edit1->font().underline());
        QVERIFY(view().LineHeightPx > oldHeight);
        verifyLayout();
        QCOMPARE(w->RichEdit1->selStart(), 0); // caret to the start
        QCOMPARE(w->gutter.topNumber, 1);

        // Gutter point size for each edit size: each pair is two points less, kept within 8 to 12,
        // so 9 gives 8 and 20 gives 12. The second 20 checks that choosing the same size again
        // lays out the same.
        const struct {
            int edit, gutter;
        } sizes[] = {{9, 8}, {10, 8}, {12, 10}, {13, 11}, {14, 12}, {20, 12}, {20, 12}};
        for (const auto& c : sizes) {
            chooseFont(QStringLiteral("ＭＳ ゴシック"), c.edit);
            QCOMPARE(w->gutter.font.pointSize(), c.gutter);
            QVERIFY(w->gutter.font.bold());
            verifyLayout();
        }

        // Cancelled: the font stays, the layout and the caret reset all the same.
        w->RichEdit1->setSelStart(7);
        // An empty answer is a cancelled dialog: the size stays 20, but the caret still goes back
        // to 0.
        fake->fonts.push_back(std::nullopt);
        w->Font1Click();
        QCOMPARE(appSettings().EditFontSize, 20);
        QCOMPARE(w->RichEdit1->selStart(), 0);
    }

    void gutterNumbersFromTheCaretLine() {
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("x\r\n");
        w->RichEdit1->setText(text);
        w->RichEdit1->setSelStart(56 * 3);
        w->UpdateCaretStatus();
        const int lh = view().LineHeightPx;
        w->PaintLineNumbers(2 * lh + lh / 2);
        QCOMPARE(w->gutter.topNumber, 55);
        w->PaintLineNumbers(0);
        QCOMPARE(w->gutter.topNumber, 57);
        w->RichEdit1->setSelStart(0);
        w->UpdateCaretStatus();
        w->PaintLineNumbers(10 * lh);
        QCOMPARE(w->gutter.topNumber, 1);
    }

    void keyThatScrollsUnderTheCaretRenumbersTheGutter() {
        // With 11 rows shown, the caret reaches the bottom row after 10 Downs.
        askRows(QStringLiteral("11"));
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("x\r\n");
        w->RichEdit1->setText(text);
        w->RichEdit1->setSelStart(0);
        w->PaintLineNumbers(0);
        // Down to the bottom row: the caret moves, the gutter stays.
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(w->RichEdit1, Qt::Key_Down);
        // CaretLine is 0-based (10) while the row panel reads 11; the gutter's top number does not
        // move.
        QCOMPARE(view().CaretLine, 10);
        QCOMPARE(w->Panels[1]->text(), QStringLiteral("11"));
        QCOMPARE(w->gutter.topNumber, 1);
        // One more scrolls the text under a caret that stays on the bottom row.
        QTest::keyClick(w->RichEdit1, Qt::Key_Down);
        // The eleventh Down scrolls one row: the caret's y stays at row 10, and the gutter
        // renumbers from 2.
        QCOMPARE(w->RichEdit1->firstVisibleRow(), 1);
        QCOMPARE(view().LastCaretY, 10 * view().LineHeightPx);
        QCOMPARE(w->gutter.topNumber, 2);
    }

    void gutterDrawsRightAlignedNumbersBelowTenThousand() {
        askRows(QStringLiteral("11"));
        QString text;
        for (int i = 0; i < 10000; ++i)
            text += QStringLiteral("\r\n");
        w->RichEdit1->setText(text);

        const EditorView& v = view();
        const int cw = v.CharWidthPx;
        // Ink across the middle of the digits of a row's number; the gutter font is taller
        // than a row, so a number reaches into the next row's band.
        const int middle = QFontMetrics(w->gutter.font).ascent() * 2 / 3;
        // A band of 4 pixel rows at the digits' middle height for the given gutter row, searched
        // left of x 50, where the grid begins.
        const auto numberInk = [&](int row) {
            const QImage img = w->centralWidget()->grab().toImage();
            const int y = v.GridTopPx + v.LineHeightPx / 4 + row * v.LineHeightPx + middle;
            return leftmostInk(img, 0, 50, y - 2, y + 2, whiteInk);
        };

        // Rows of 98, 99, 100, 101: one digit more moves the number one column left.
        w->RichEdit1->setSelStart(2 * 97);
        w->UpdateCaretStatus();
        w->PaintLineNumbers(0);
        QCOMPARE(w->gutter.topNumber, 98);
        // The first digit's own bearing aside, each number starts where its digit count
        // puts it.
        for (int row = 0; row < 3; ++row) {
            // Ink must start no more than half a cell right of where gutterNumberX places the
            // number, so 100 drawn in the column of 99 would fail.
            const int bearing = numberInk(row) - gutterNumberX(98 + row, cw);
            QVERIFY2(bearing >= 0 && bearing <= cw / 2, qPrintable(QString::number(bearing)));
        }

        // 9998 and 9999, then empty rows.
        w->RichEdit1->setSelStart(2 * 9997);
        w->UpdateCaretStatus();
        w->PaintLineNumbers(0);
        QCOMPARE(w->gutter.topNumber, 9998);
        QVERIFY(numberInk(0) >= gutterNumberX(9998, cw));
        QVERIFY(numberInk(1) >= 0);
        for (int row = 2; row < 11; ++row)
            QCOMPARE(numberInk(row), -1);
    }

    void rulerStandsOverTheGrid_data() {
        // Sizes 9 to 14 pt at the default 80 columns, plus two sizes at 150 columns.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("columns");
        for (int size : {9, 10, 11, 12, 14})
            QTest::addRow("%d pt", size) << size << 80;
        // Wide enough that the whole ruler text fits its box.
        QTest::addRow("9 pt, 150 columns") << 9 << 150;
        QTest::addRow("12 pt, 150 columns") << 12 << 150;
    }
    void rulerStandsOverTheGrid() {
        QFETCH(int, size);
        QFETCH(int, columns);
        chooseFont(QStringLiteral("ＭＳ ゴシック"), size);
        askColumns(QString::number(columns));
        const EditorView& v = view();
        const int cw = v.CharWidthPx;
        // "0" in column 0 and "1" in column 10, the caret parked past them.
        w->RichEdit1->setText(QStringLiteral("0         1"));
        w->RichEdit1->setSelStart(11);
        // Lets the text and caret paint before the grab.
        QCoreApplication::processEvents();
        const QImage img = w->centralWidget()->grab().toImage();

        const QRect ruler = w->Edit1->geometry();
        // Cell 0 starts inside the grid's border, not at the control's edge.
        const int gridX = w->RichEdit1->x() + GridEdit::kBorderPx;
        const int gridY = w->RichEdit1->y() + GridEdit::kBorderPx;
        const auto rulerInk = [&](int from, int to) {
            return leftmostInk(img, from, to, ruler.top(), ruler.bottom() + 1, whiteInk);
        };
        const auto gridInk = [&](int from, int to) {
            return leftmostInk(img, from, to, gridY, gridY + v.LineHeightPx, blackInk);
        };

        const int zero = gridInk(gridX, gridX + cw);
        QVERIFY(zero >= gridX);
        // The ruler's leftmost white ink before the end of cell 0 must fall on the very pixel
        // column of the grid's 0.
        QCOMPARE(rulerInk(ruler.left(), gridX + cw), zero);
        const int cell10 = gridX + 10 * cw;
        // Searched from one pixel before cell 10, so ink drawn a pixel early is still found, and
        // the two searches can be compared over the same range.
        const int one = gridInk(cell10 - 1, cell10 + cw);
        QVERIFY(one >= cell10);
        QCOMPARE(rulerInk(cell10 - 1, cell10 + cw), one);
    }

    void fontPickerOffersGridFontsOnly() {
        QVERIFY(isGridFontFamily(QStringLiteral("IPAGothic")));
        QVERIFY(isGridFontFamily(QStringLiteral("IPAMincho")));
        QVERIFY(isGridFontFamily(QStringLiteral("DejaVu Sans Mono")));
        QVERIFY(!isGridFontFamily(QStringLiteral("IPAPGothic")));
        QVERIFY(!isGridFontFamily(QStringLiteral("DejaVu Sans")));
        // The families the picker offers must include both ＭＳ names and leave the proportional
        // DejaVu Sans out.
        const QStringList families = fixedPitchFamilies();
        QVERIFY(families.contains(QStringLiteral("ＭＳ ゴシック")));
        QVERIFY(families.contains(QStringLiteral("ＭＳ 明朝")));
        QVERIFY(!families.contains(QStringLiteral("DejaVu Sans")));

        FontRequest r;
        r.face = QStringLiteral("ＭＳ 明朝");
        r.pointSize = 13;
        FontPickerDialog dialog(nullptr, r);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("フォント"));
        QCOMPARE(dialog.request().face, r.face);
        QCOMPARE(dialog.request().pointSize, 13);
        const auto gothic =
            dialog.faceList()->findItems(QStringLiteral("IPAGothic"), Qt::MatchExactly);
        QCOMPARE(gothic.size(), 1);
        dialog.faceList()->setCurrentItem(gothic[0]);
        // Picking a face from the list changes only the face; the 13 pt size stays.
        QCOMPARE(dialog.request().face, QStringLiteral("IPAGothic"));
        QCOMPARE(dialog.request().pointSize, 13);
    }
};

KORIN_TEST_MAIN(TestGrid)
#include "tst_grid.moc"
