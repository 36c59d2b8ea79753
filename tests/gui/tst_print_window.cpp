// The print window over a fake printer: the hand-off from the editor and the refresh,
// the settings controls, the printer setup with its nested handlers, and the grid.
#include "platform/errors.h"
#include "support/printfixture.h"
#include "support/testapp.h"

#include <QPalette>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

using namespace korin;
using namespace korin::test;

namespace {

QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}
QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}
const QColor kSilver(192, 192, 192), kYellow(255, 255, 0), kTeal(0, 128, 128), kGray(128, 128, 128),
    kAqua(0, 255, 255);

} // namespace

class TestPrintWindow : public QObject {
    Q_OBJECT

private slots:

    void handOffCopiesTheSettingsAndTheRefreshReadsThePrinterBack() {
        // A printer that holds only B5: the refresh writes A4 into it, reads B5 back, and
        // selecting "Ｂ５" runs its handler, which writes B5 and reads the printer again.
        PrintFixture fx("[Edit]\r\nXmoji=100\r\n[Print]\r\nYmoji=30\r\n[Margin]\r\nLeft=60\r\n");
        fx.printer().papers.erase(kPaperA4);
        fx.printer().current.paperSize = kPaperB5;
        fx.setLines(62);
        documentState().CurrentFileName = QStringLiteral("/tmp/doc.txt");
        TForm2& f = fx.print();
        QVERIFY(fx.editor().G3->isEnabled());
        QVERIFY(fx.editor().ToolButtons[12]->isVisible());
        fx.editor().G3->trigger();

        const AppSettings& s = appSettings();
        QVERIFY(f.isVisible());
        QCOMPARE(PrintRequestCount(), 1);
        QCOMPARE(f.Edit8->text(), QStringLiteral("1"));
        QCOMPARE(s.PrintXmoji, 100);
        QCOMPARE(f.BitBtn1->text(), QStringLiteral("100文字"));
        QCOMPARE(s.PrintYmoji, 30);
        QCOMPARE(firstLine(f.Memo2), QStringLiteral("30"));
        // The bar clamped the margin and its handler kept the clamped value.
        QCOMPARE(s.MarginLeft, 50);
        QCOMPARE(f.Edit3->text(), QStringLiteral(" 50"));
        QCOMPARE(f.Edit7->text(), QStringLiteral("/tmp/doc.txt"));
        QCOMPARE(printState().TotalLines, 62);
        QCOMPARE(firstLine(f.Memo3), QStringLiteral("62"));
        QCOMPARE(firstLine(f.Memo4), QStringLiteral("3"));
        QVERIFY(f.BitBtn2->isEnabled() && f.Button5->isEnabled() && !f.BitBtn3->isEnabled());

        QVERIFY(f.RadioButton6->isChecked() && f.RadioButton7->isChecked());
        QCOMPARE(fx.printer().applied.size(), std::size_t(2));
        QCOMPARE(fx.printer().applied[0].paperSize, kPaperA4);
        QCOMPARE(fx.printer().applied[1].paperSize, kPaperB5);
        QCOMPARE(printerMetrics().PhysicalWidthPx, FakePrinter::b5(360).sheetPx.width());
        QCOMPARE(f.windowTitle(), QStringLiteral("プリンター情報 ：Fake  X=360, Y=360 dpi"));
        QVERIFY(fx.dialogs.messages().isEmpty());

        // The next command runs the whole refresh again, though nothing changed.
        fx.editor().G3->trigger();
        QCOMPARE(PrintRequestCount(), 2);
        QCOMPARE(fx.printer().applied.size(), std::size_t(3));
    }

    void linesPerPageReachTheNextCommandOnlyThroughBack() {
        PrintFixture fx;
        fx.setLines(10);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.ScrollBar2->setValue(30);
        QCOMPARE(appSettings().PrintYmoji, 30);
        f.close(); // the title bar only hides
        QVERIFY(!f.isVisible());
        fx.editor().StartPrintLayout();
        QCOMPARE(appSettings().PrintYmoji, 40);
        QCOMPARE(f.ScrollBar2->value(), 40);

        f.ScrollBar2->setValue(30);
        f.Button7->click();
        QVERIFY(!f.isVisible());
        QCOMPARE(CommittedPrintYmoji(), 30);
        fx.editor().StartPrintLayout();
        QCOMPARE(appSettings().PrintYmoji, 30);
        QCOMPARE(firstLine(f.Memo2), QStringLiteral("30"));
    }

    void settingsBelowTheBarsRangeAreClampedAtCreation() {
        PrintFixture fx("[Print]\r\nYmoji=5\r\n");
        QCOMPARE(fx.print().ScrollBar2->value(), 10);
        QCOMPARE(appSettings().PrintYmoji, 10);
        // The settings file's value is held to the usable range as it is read.
        QCOMPARE(CommittedPrintYmoji(), 10);
        fx.editor().StartPrintLayout();
        QCOMPARE(appSettings().PrintYmoji, 10);
    }

    void printSettingsChangedHereAreSavedAtExit() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.ScrollBar2->setValue(33);
        f.ScrollBar5->setValue(12);
        fx.dialogs.fonts.push_back(
            FontRequest{.face = QStringLiteral("IPAGothic"), .pointSize = 10});
        f.Button3->click();
        fx.editor().Exit1->trigger();
        const std::string ini = readAll(fx.dir.filePath("korin.ini"));
        for (const char* key : {"Ymoji=33", "Top=12", "Size=10", "Name=IPAGothic"})
            QVERIFY2(ini.find(key) != std::string::npos, key);
    }

    void marginBoxesTurnTealOnlyPastThePrintersBorder() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        const int x = f.Preview.PreviewMinMarginX, y = f.Preview.PreviewMinMarginY;
        QVERIFY(x >= 1 && y >= 1);
        const struct {
            QScrollBar* bar;
            QLineEdit* box;
            int border;
        } sides[] = {{f.ScrollBar3, f.Edit3, x},
                     {f.ScrollBar4, f.Edit4, x},
                     {f.ScrollBar5, f.Edit5, y},
                     {f.ScrollBar6, f.Edit6, y}};
        for (const auto& side : sides) {
            side.bar->setValue(side.border);
            QCOMPARE(background(side.box), kGray);
            QCOMPARE(side.box->text(), QStringLiteral(" ") + QString::number(side.border));
            side.bar->setValue(side.border + 1);
            QCOMPARE(background(side.box), kTeal);
        }
        QCOMPARE(appSettings().MarginLeft, x + 1);
        QCOMPARE(appSettings().MarginBottom, y + 1);
    }

    void pageNumbersReserveRoomBelowTheText() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QCOMPARE(f.Edit9->text(), QStringLiteral(" 6.50mm"));
        f.RadioButton2->setChecked(true);
        QCOMPARE(printState().PageNumberStyle, PageNumbering::Dashes);
        QCOMPARE(printState().EffectiveBottomMargin, 22);
        QCOMPARE(textColour(f.GroupBox1), kYellow);
        // The line pitch of the worked example with page numbers, on a 360 dpi printer.
        QCOMPARE(f.Edit9->text(), QStringLiteral(" 6.32mm"));
        QCOMPARE(f.UpDown2->position(), 632);
        QCOMPARE(f.Edit11->text(), QStringLiteral(" 59"));
        f.ScrollBar6->setValue(20);
        QCOMPARE(appSettings().MarginBottom, 20);
        QCOMPARE(printState().EffectiveBottomMargin, 27);
        f.RadioButton1->setChecked(true);
        QCOMPARE(printState().EffectiveBottomMargin, 20);
        QCOMPARE(textColour(f.GroupBox1), QColor(Qt::white));
    }

    void gridDisplaysAndFineAdjustment() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 2.14mm"));
        QCOMPARE(f.UpDown1->position(), 214);
        QCOMPARE(f.Edit10->text(), QStringLiteral(" 80"));
        QCOMPARE(f.Edit11->text(), QStringLiteral(" 61"));
        QCOMPARE(f.Memo1->toPlainText(), QStringLiteral("【フォント情報】\n  ＭＳ 明朝\n    "
                                                        "12ﾎﾟｲﾝﾄ\n  W = 2.12mm\n  H = 4.23mm"));
        QCOMPARE(background(f.Edit1), QColor(Qt::white));
        QCOMPARE(background(f.Memo2), kYellow);

        f.UpDown1->step(1);
        QCOMPARE(f.UpDown1->position(), 215);
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 2.15mm"));
        // Steps below the full-width character's half width turn the box silver.
        for (int i = 0; i < 3; ++i)
            f.UpDown1->step(-1);
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 2.12mm"));
        QCOMPARE(background(f.Edit1), QColor(Qt::white));
        f.UpDown1->step(-1);
        QCOMPARE(background(f.Edit1), kSilver);

        // A cancelled print-font dialog still recomputes, resetting the fine adjustment.
        f.Button3->click();
        QCOMPARE(f.UpDown1->position(), 214);
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 2.14mm"));
        QCOMPARE(fx.dialogs.callsOf(DialogCall::ChooseFont).at(0).font.offerEffects, false);

        // 150 columns: below the minimum pitch, and more lines than fit turn silver too.
        appSettings().EditXmoji = 150;
        fx.editor().StartPrintLayout();
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 1.14mm"));
        QCOMPARE(background(f.Edit1), kSilver);
        QCOMPARE(f.Edit10->text(), QStringLiteral(" 80"));
        f.ScrollBar2->setValue(62);
        QCOMPARE(background(f.Memo2), kSilver);
        f.ScrollBar2->setValue(20);
        QCOMPARE(f.Edit9->text(), QStringLiteral(" 13.00mm"));
        QCOMPARE(f.UpDown2->position(), 1000);
    }

    // 縦書き and ぶら下げ beside the orientation: named, reached and switched by keyboard.
    // ぶら下げ rewraps the editor's grid, so the lines are counted again; 縦書き turns the
    // grid's figures onto the exchanged axes (worked by hand in the core's tests).
    void verticalAndBurasageSwitches() {
        PrintFixture fx;
        TForm2& f = fx.print();
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "\x88\xEA"; // 一: a full row at 80 columns
        text += "\x81\x42";     // 。 would begin a row of its own
        fx.editor().RichEdit1->loadBytes(text);
        fx.editor().StartPrintLayout();
        QCOMPARE(printState().TotalLines, 2);
        QCOMPARE(f.CheckBox7->accessibleName(), QStringLiteral("縦書き"));
        QCOMPARE(f.CheckBox8->accessibleName(), QStringLiteral("ぶら下げ"));
        QVERIFY(f.CheckBox7->focusPolicy() & Qt::TabFocus);
        QVERIFY(f.CheckBox8->focusPolicy() & Qt::TabFocus);
        QVERIFY(!f.CheckBox7->isChecked() && !f.CheckBox8->isChecked());

        f.CheckBox8->setFocus();
        QTest::keyClick(f.CheckBox8, Qt::Key_Space);
        QVERIFY(f.CheckBox8->isChecked());
        QVERIFY(appSettings().Burasage);
        QVERIFY(fx.editor().RichEdit1->model().hanging());
        QCOMPARE(printState().TotalLines, 1);
        QCOMPARE(firstLine(f.Memo3), QStringLiteral("1"));
        QCOMPARE(fx.editor().StatusBar1->currentMessage(), QStringLiteral("ぶら下げ: 1 行"));

        const QString across = f.Edit1->text();
        f.CheckBox7->setFocus();
        QTest::keyClick(f.CheckBox7, Qt::Key_Space);
        QVERIFY(appSettings().Vertical);
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 3.25mm")); // down a column
        QCOMPARE(f.Edit9->text(), QStringLiteral(" 4.27mm")); // between columns
        QCOMPARE(f.Edit10->text(), QStringLiteral(" 122"));
        QTest::keyClick(f.CheckBox7, Qt::Key_Space);
        QCOMPARE(f.Edit1->text(), across);
    }

    void controlCodeChoice() {
        PrintFixture fx;
        TForm2& f = fx.print();
        PrintState& st = printState();
        QCOMPARE(st.ControlCode, QStringLiteral("|"));
        f.RadioButton14->setChecked(true);
        QCOMPARE(st.ControlCode, QStringLiteral("!"));
        QVERIFY(st.ControlCodeEnabled);
        QCOMPARE(textColour(f.GroupBox9), kAqua);
        QCOMPARE(textColour(f.RadioButton11), kAqua);
        QCOMPARE(textColour(f.RadioButton10), QColor(Qt::white));
        f.RadioButton10->setChecked(true);
        QCOMPARE(st.ControlCode, QStringLiteral("!"));
        QVERIFY(!st.ControlCodeEnabled);
        QCOMPARE(textColour(f.CheckBox3), QColor(Qt::white));
        f.RadioButton14->setChecked(true);
        QVERIFY(st.ControlCodeEnabled);
        QCOMPARE(st.ControlCode, QStringLiteral("!"));
    }

    void fontsShowInTheirBoxes() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QCOMPARE(f.Memo6->toPlainText(), QStringLiteral("ＭＳ 明朝\nｻｲｽﾞ 14"));
        QVERIFY(f.CheckBox3->isChecked());
        FontRequest red{.face = QStringLiteral("ＭＳ ゴシック"), .pointSize = 16};
        red.underline = true;
        red.color = QColor(255, 0, 0);
        fx.dialogs.fonts.push_back(red);
        const int pitch = f.UpDown1->position();
        f.UpDown1->step(1);
        f.BitBtn4->click();
        const FontRequest asked = fx.dialogs.callsOf(DialogCall::ChooseFont).at(0).font;
        QVERIFY(asked.offerEffects && asked.bold && asked.fixedPitchOnly);
        QCOMPARE(f.Memo6->toPlainText(), QStringLiteral("ＭＳ ゴシック\nｻｲｽﾞ 16"));
        QCOMPARE(f.Memo6->palette().color(QPalette::Text), QColor(255, 0, 0));
        QVERIFY(f.CheckBox5->isChecked() && !f.CheckBox3->isChecked());
        // The extended font leaves the grid alone.
        QCOMPARE(f.UpDown1->position(), pitch + 1);

        FontRequest bold{.face = QStringLiteral("IPAGothic"), .pointSize = 10};
        bold.bold = true;
        fx.dialogs.fonts.push_back(bold);
        f.Button3->click();
        QCOMPARE(f.Label11->text(), QStringLiteral("IPAGothic"));
        QCOMPARE(f.Label12->text(), QStringLiteral(" サイズ ：  10"));
        QVERIFY(f.CheckBox1->isChecked() && !f.CheckBox2->isChecked());
        // "漢" measured in the new font on the printer: 50 px at 10 pt.
        QCOMPARE(gridMetrics().KanjiWidthPx, 50.0f);
        QCOMPARE(fx.printer().font.face, QStringLiteral("IPAGothic"));
        QVERIFY(fx.printer().font.style.bold);
        // A font too tall for 40 lines flags the lines per page at once.
        QCOMPARE(background(f.Memo2), kYellow);
        fx.dialogs.fonts.push_back(
            FontRequest{.face = QStringLiteral("IPAGothic"), .pointSize = 20});
        f.Button3->click();
        QCOMPARE(f.Edit11->text(), QStringLiteral(" 36"));
        QCOMPARE(background(f.Memo2), kSilver);
    }

    void pageCountsAndAnEmptyDocument() {
        PrintFixture fx;
        TForm2& f = fx.print();
        const struct {
            int lines;
            const char *total, *pages;
            bool enabled;
        } cases[] = {{0, "0", "1", false}, {79, "79", "2", true}, {80, "80", "3", true}};
        for (const auto& c : cases) {
            fx.setLines(c.lines);
            fx.editor().StartPrintLayout();
            QCOMPARE(firstLine(f.Memo3), QString::fromLatin1(c.total));
            QCOMPARE(firstLine(f.Memo4), QString::fromLatin1(c.pages));
            QCOMPARE(f.BitBtn2->isEnabled(), c.enabled);
            QCOMPARE(f.Button5->isEnabled(), c.enabled);
        }
    }

    void printerCopiesAndNameComeBackIntoTheWindow() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.printer().current.copies = 120;
        // Cut after 32 bytes: "漢" takes two bytes of them, the rest one each.
        fx.printer().name = QStringLiteral("漢") + QString(40, QLatin1Char('p'));
        f.ReadPrinterMetrics();
        QCOMPARE(f.ScrollBar1->value(), 99);
        QCOMPARE(printState().Copies, 99);
        QCOMPARE(fx.printer().applied.back().copies, 99);
        QCOMPARE(firstLine(f.Memo5), QStringLiteral("99"));
        QCOMPARE(f.windowTitle(), QStringLiteral("プリンター情報 ：漢") +
                                      QString(30, QLatin1Char('p')) +
                                      QStringLiteral("  X=360, Y=360 dpi"));
        // With the bar already at 99 nothing moves, and the printer's copies stand.
        const std::size_t applied = fx.printer().applied.size();
        fx.printer().current.copies = 120;
        f.ReadPrinterMetrics();
        QCOMPARE(printState().Copies, 120);
        QCOMPARE(fx.printer().applied.size(), applied);
        QCOMPARE(TForm2::printerCaption(QString(40, QLatin1Char('n')), 1, 2),
                 QStringLiteral("プリンター情報 ：") + QString(32, QLatin1Char('n')) +
                     QStringLiteral("  X=1, Y=2 dpi"));
    }

    void paperAndOrientationButtons() {
        PrintFixture fx;
        TForm2& f = fx.print();
        FakePrinter& p = fx.printer();
        fx.editor().StartPrintLayout();
        f.RadioButton8->setChecked(true);
        QCOMPARE(p.current.orientation, kOrientLandscape);
        QCOMPARE(printerMetrics().PhysicalWidthPx, FakePrinter::a4(360).sheetPx.height());
        QCOMPARE(f.Preview.PreviewWidth, 594);
        f.RadioButton6->setChecked(true);
        QCOMPARE(p.current.paperSize, kPaperB5);
        QVERIFY(f.RadioButton6->isChecked() && f.RadioButton8->isChecked());
        f.RadioButton5->setChecked(true);
        f.RadioButton7->setChecked(true);

        // US Letter from the printer dialog: "他" with its message, portrait.
        p.papers[1] = {QSize(3060, 3960), QSize(3000, 3900)};
        fx.printers->dialogAnswers.push_back(
            FakePrinters::DialogAnswer{QStringLiteral("Fake"), {1, kOrientPortrait, 2}});
        f.Button6->click();
        const PrintDialogOptions asked = fx.printers->dialogRuns.at(0);
        QVERIFY(asked.pageNums && asked.selection && !asked.printToFile);
        QVERIFY(f.RadioButton9->isChecked() && f.RadioButton7->isChecked());
        QCOMPARE(fx.dialogs.messages(),
                 QStringList{QStringLiteral(
                     "ここからは設定できません。\n\r印刷設定から行なってください。")});
        QCOMPARE(printState().Copies, 2);
        // The copies the dialog changed went back into the printer without undoing its sheet.
        QCOMPARE(p.current.paperSize, 1);
        // With "他" the refresh leaves the printer's paper alone.
        fx.editor().StartPrintLayout();
        QCOMPARE(p.applied.back().paperSize, 1);
        QCOMPARE(fx.dialogs.messages().size(), 1);

        // An A4 width with a height just outside the row selects nothing at all.
        p.papers[1] = {QSize(2976, 4300), QSize(2900, 4200)};
        f.ReadPrinterMetrics();
        QVERIFY(f.RadioButton9->isChecked() && f.RadioButton7->isChecked());
        // A cancelled dialog changes nothing.
        const std::size_t applied = p.applied.size();
        f.Button6->click();
        QCOMPARE(p.applied.size(), applied);
    }

    void printerFailuresEndTheCommandAndLeaveTheProgramUsable() {
        PrintFixture fx;
        fx.printers->add(QStringLiteral("Other"));
        TForm2& f = fx.print();
        fx.setLines(3);
        // A queue that went away: the refresh stops at its first check, the window stays
        // hidden, and another printer works.
        fx.printer().unreachable = true;
        try {
            fx.editor().StartPrintLayout();
            QFAIL("no error");
        } catch (const AppError& e) {
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("Assertion failure (tform2_printer.cpp, line ")),
                     qPrintable(e.message()));
        }
        QVERIFY(!f.isVisible());
        fx.printers->select(QStringLiteral("Other"));
        fx.editor().StartPrintLayout();
        QVERIFY(f.isVisible());
        QCOMPARE(f.windowTitle(), QStringLiteral("プリンター情報 ：Other  X=360, Y=360 dpi"));

        // A printer that refuses its settings: the same kind of error, from a button.
        fx.printer().rejects = true;
        QVERIFY_THROWS_EXCEPTION(AppError, f.RadioButton6->setChecked(true));
        fx.printer().rejects = false;
        f.RadioButton5->setChecked(true);
        QVERIFY(f.RadioButton5->isChecked());
    }

    void aBarWhoseStepFailsComesToRest() {
        // The printer fails while the user holds a bar's arrow down: one error box, the
        // repeat stops, and the bar and what it sets stay as they were.
        struct Case {
            const char* name;
            QScrollBar* TForm2::*bar;
            bool FakePrinter::*failure;
            int (*kept)();
            QPlainTextEdit* TForm2::*memo;
        };
        const Case cases[] = {
            {"copies, printer gone", &TForm2::ScrollBar1, &FakePrinter::unreachable,
             [] { return printState().Copies; }, &TForm2::Memo5},
            {"lines per page, font gone", &TForm2::ScrollBar2, &FakePrinter::failMeasure,
             [] { return appSettings().PrintYmoji; }, &TForm2::Memo2},
        };
        for (const Case& c : cases) {
            PrintFixture fx;
            fx.setLines(3);
            TForm2& f = fx.print();
            fx.editor().StartPrintLayout();
            QScrollBar* bar = f.*c.bar;
            const int before = bar->value();
            QCOMPARE(c.kept(), before);
            fx.printer().*c.failure = true;

            QStyleOptionSlider opt;
            opt.initFrom(bar);
            opt.orientation = bar->orientation();
            opt.minimum = bar->minimum();
            opt.maximum = bar->maximum();
            opt.sliderPosition = opt.sliderValue = bar->value();
            opt.singleStep = bar->singleStep();
            opt.pageStep = bar->pageStep();
            const QRect addLine = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt,
                                                               QStyle::SC_ScrollBarAddLine, bar);
            QTest::mousePress(bar, Qt::LeftButton, {}, addLine.center());
            // Past the bar's repeat delay and several of its repeats.
            QTest::qWait(900);
            QCOMPARE(fx.dialogs.messages().size(), 1);
            QCOMPARE(bar->value(), before);
            QCOMPARE(c.kept(), before);
            QCOMPARE(firstLine(f.*c.memo), QString::number(before));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, addLine.center());

            // The printer back, the same arrow steps once, as it should.
            fx.printer().*c.failure = false;
            QTest::mouseClick(bar, Qt::LeftButton, {}, addLine.center());
            QVERIFY2(bar->value() == before + 1, c.name);
            QCOMPARE(c.kept(), before + 1);
            QCOMPARE(fx.dialogs.messages().size(), 1);
        }
    }

    void anArrowWhoseStepFailsComesToRest() {
        // The fine-adjust arrows repeat while held; a step that fails stops them there.
        PrintFixture fx;
        UpDown arrows;
        arrows.setRange(0, 1000);
        arrows.setPosition(214);
        arrows.onClick = [](int) { throw AppError(QStringLiteral("step failed")); };
        arrows.show();
        QTest::mousePress(arrows.upButton(), Qt::LeftButton);
        QTest::qWait(900);
        QCOMPARE(fx.dialogs.messages(), QStringList{QStringLiteral("step failed")});
        QCOMPARE(arrows.position(), 214);
        QVERIFY(!arrows.upButton()->isDown());
    }

    void startUpReportsAFontLayerErrorAndGoesOn() {
        // No font to measure with when the windows are created: the error is reported in
        // Japanese by the general handler and every window is there.
        PrintFixture fx;
        destroyForms();
        resetPrintRecords();
        fx.printer().failMeasure = true;
        createForms({});
        QVERIFY(Form1() && Form2() && Form3());
        const QStringList shown = fx.dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(QStringLiteral("処理を続けられないエラーが起きました。")),
                 qPrintable(shown[0]));
        QVERIFY(shown[0].contains(QStringLiteral("no TrueType font")));
        // The font back, the print command works.
        fx.printer().failMeasure = false;
        fx.setLines(2);
        fx.editor().StartPrintLayout();
        QVERIFY(fx.print().isVisible());
    }

    void aResolutionOfZeroStopsTheReadingBeforeTheCopies() {
        PrintFixture fx;
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        const QString caption = f.windowTitle();
        const PrinterMetrics was = printerMetrics();
        fx.printer().current.copies = 5;
        fx.printer().resolution = QSize(0, 360);
        try {
            f.ReadPrinterMetrics();
            QFAIL("no error");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("解像度")), qPrintable(e.message()));
        }
        QCOMPARE(printState().Copies, 1);
        QCOMPARE(f.ScrollBar1->value(), 1);
        QCOMPARE(firstLine(f.Memo5), QStringLiteral("1"));
        QCOMPARE(f.windowTitle(), caption);
        QCOMPARE(printerMetrics().MmPerPixelX, was.MmPerPixelX);
    }
};

KORIN_TEST_MAIN(TestPrintWindow)
#include "tst_print_window.moc"
