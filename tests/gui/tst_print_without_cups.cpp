// The program on a machine without a print server: CUPS is pointed at a socket that does
// not exist before anything asks it, and the built-in PDF printer has to do.
#include "support/printfixture.h"
#include "support/testapp.h"

#include "platform/errors.h"

#include <QFontMetricsF>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>

using namespace korin;
using namespace korin::test;

class TestPrintWithoutCups : public QObject {
    Q_OBJECT

private slots:
    void withoutCupsThePdfPrinterIsCurrentAndTheWindowFillsIn() {
        QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());
        PrintFixture fx({}, false);
        QCOMPARE(printers().printerNames(), QStringList{kPdfPrinterName});
        QCOMPARE(printers().current().deviceName(), kPdfPrinterName);
        fx.setLines(45);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QVERIFY(fx.dialogs.messages().isEmpty());
        QVERIFY(f.isVisible());
        QCOMPARE(f.windowTitle(), QStringLiteral("プリンター情報 ：PDF  X=360, Y=360 dpi"));
        QVERIFY(f.RadioButton5->isChecked() && f.RadioButton7->isChecked());
        QCOMPARE(firstLine(f.Memo3), QStringLiteral("45"));
        QCOMPARE(f.Edit1->text(), QStringLiteral(" 2.14mm"));
        QCOMPARE(f.Edit9->text(), QStringLiteral(" 6.50mm"));
        // "漢" of the print font really measured: the IPA face at 12 pt is 60 px wide.
        QCOMPARE(gridMetrics().KanjiWidthPx, 60.0f);
        f.RadioButton6->setChecked(true);
        QCOMPARE(printers().current().settings()->paperSize, kPaperB5);
        QVERIFY(f.RadioButton6->isChecked());
    }

    void thePdfPrinterDrawsEachTextWithItsCellsTopLeftAtThePoint() {
        const QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.pdf"));
        Printer& pdf = printers().current();
        QVERIFY(pdf.writesFile());
        QCOMPARE(pdf.pagePx(), pdf.sheetPx());
        QVERIFY_THROWS_EXCEPTION(AppError, pdf.beginDoc(QStringLiteral("t")));
        QVERIFY_THROWS_EXCEPTION(AppError, pdf.textOut(0, 0, QStringLiteral("x")));
        pdf.setFont({QStringLiteral("ＭＳ 明朝"), 12, {}, Qt::black});
        pdf.beginDoc(QStringLiteral("t"), file);
        pdf.textOut(360, 720, QStringLiteral("漢"));
        pdf.newPage();
        pdf.textOut(0, 0, QStringLiteral("A"));
        pdf.endDoc();
        QProcess bbox;
        bbox.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-bbox"), file, QStringLiteral("-")});
        if (!bbox.waitForFinished(20000) || bbox.exitCode() != 0)
            QSKIP("pdftotext is not there to read the PDF");
        const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
        QCOMPARE(html.count(QStringLiteral("<page ")), 2);
        // At 360 dpi, 360 px are 72 pt; the 12 pt character's cell starts at the point.
        const QRegularExpression word(
            QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>漢<"));
        const QRegularExpressionMatch m = word.match(html);
        QVERIFY2(m.hasMatch(), qPrintable(html));
        QVERIFY2(std::abs(m.captured(1).toDouble() - 72) < 0.5, qPrintable(m.captured(1)));
        QVERIFY2(std::abs(m.captured(2).toDouble() - 144) < 1.5, qPrintable(m.captured(2)));
    }

    void thePdfPrinterMeasuresACharacterAsQtAndTheScreenDo() {
        // The CUPS queues measure through Qt, whose cell is the font's OS/2 ascent and
        // descent; the PDF printer must take the same cell, or the most lines that fit and
        // their warning colour would depend on the printer. (The IPA fonts' hhea values
        // make a cell a tenth smaller.)
        Printer& pdf = printers().current();
        for (const QString& face : {QStringLiteral("ＭＳ 明朝"), QStringLiteral("ＭＳ ゴシック")}) {
            for (const int points : {9, 12, 20}) {
                pdf.setFont({face, points, {}, Qt::black});
                const QSize measured = pdf.textExtent(QStringLiteral("漢"));
                QFont qt(face);
                qt.setPixelSize(int(std::lround(points * 360 / 72.0)));
                const QFontMetricsF fm(qt);
                const QString where = face + QLatin1Char(' ') + QString::number(points);
                QVERIFY2(std::abs(measured.height() - fm.height()) <= 1, qPrintable(where));
                QVERIFY2(std::abs(measured.width() - fm.horizontalAdvance(QStringLiteral("漢"))) <=
                             1,
                         qPrintable(where));
            }
        }
        // The window's figures for IPAMincho at 12 pt on A4.
        PrintFixture fx({}, false);
        fx.setLines(1);
        fx.editor().StartPrintLayout();
        QCOMPARE(gridMetrics().KanjiHeightPx, 66.0f);
        QVERIFY(fx.print().Memo1->toPlainText().endsWith(QStringLiteral("  H = 4.66mm")));
        QCOMPARE(gridMetrics().MaxLines, 55);
    }
};

int main(int argc, char** argv) {
    qputenv("CUPS_SERVER", "/nonexistent/korin-no-cups.sock");
    korin::KorinApplication app(argc, argv);
    TestPrintWithoutCups tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_print_without_cups.moc"
