// The program on a machine without a print server: CUPS is pointed at a socket that does
// not exist before anything asks it, and the built-in PDF printer has to do.
#include "support/printfixture.h"
#include "support/testapp.h"

#include <QPrinterInfo>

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
};

int main(int argc, char** argv) {
    qputenv("CUPS_SERVER", "/nonexistent/korin-no-cups.sock");
    korin::KorinApplication app(argc, argv);
    TestPrintWithoutCups tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_print_without_cups.moc"
