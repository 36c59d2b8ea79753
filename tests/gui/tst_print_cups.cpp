// The print window on a real CUPS queue of cups-pdf, which scripts/with-cups.sh sets up on
// a print server of its own; skipped, saying why, where it could not.
#include "support/printfixture.h"
#include "support/testapp.h"

#include "platform/errors.h"
#include "print/tform3.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using namespace korin;
using namespace korin::test;

// Each slot skips, giving the reason from KORIN_CUPS_SKIP, when KORIN_CUPS_QUEUE is empty.
// Otherwise it adds queues under names of its own with lpadmin beside the shared queue, drives the
// print window through a PrintFixture, and deletes those queues with lpadmin -x once its checks
// have passed.
class TestPrintCups : public QObject {
    Q_OBJECT

private slots:
    // Walks one window through the shared queue: its default paper and resolution, the B5 and
    // orientation buttons, then a queue deleted between two uses, and finally the PDF printer.
    void aCupsQueueIsReadAndTakesB5() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty()) {
            // The second argument is the fallback text, used when KORIN_CUPS_SKIP is unset.
            const QString why = qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"));
            QSKIP(qPrintable(QStringLiteral("no CUPS queue to print on: ") + why));
        }
        PrintFixture fx({}, false);
        // The system's default queue is current at start.
        QCOMPARE(printers().current().deviceName(), queue);
        QVERIFY(printers().printerNames().contains(queue));
        QVERIFY(printers().printerNames().contains(kPdfPrinterName));
        // Paper starts as A4, so the first metrics below are measured against A4's 210 × 297 mm.
        QCOMPARE(printers().current().settings()->paperSize, kPaperA4);
        fx.setLines(3);
        TForm2& f = fx.print();
        // Opens the print window on the current printer; the caption and metrics checked next are
        // read from that printer.
        fx.editor().StartPrintLayout();
        QVERIFY(fx.dialogs.messages().isEmpty());
        const PrinterMetrics m = printerMetrics();
        // Equal X and Y resolution lets the caption below show one number for both.
        QVERIFY(m.DpiX >= 150 && m.DpiX == m.DpiY);
        QCOMPARE(f.windowTitle(),
                 QStringLiteral("プリンター情報 ：%1  X=%2, Y=%2 dpi").arg(queue).arg(m.DpiX));
        // A4 at the queue's resolution: 210 × 297 mm, within the whole point that sheet
        // sizes are rounded to.
        const double point = m.DpiX / 72.0 + 1;
        QVERIFY2(std::abs(m.PhysicalWidthPx - 210 * m.DpiX / 25.4) < point,
                 qPrintable(QString::number(m.PhysicalWidthPx)));
        QVERIFY(std::abs(m.PhysicalHeightPx - 297 * m.DpiY / 25.4) < point);
        // The printable width can never exceed the sheet and must not be zero.
        QVERIFY(m.PageWidthPx <= m.PhysicalWidthPx && m.PageWidthPx > 0);
        // The buttons checked at start, before any choice is made.
        QVERIFY(f.RadioButton5->isChecked() && f.RadioButton7->isChecked());

        // setChecked alone, with no click, must reach the printer settings, so the window reacts
        // to the toggled state and not only to clicks.
        f.RadioButton6->setChecked(true);
        QCOMPARE(printers().current().settings()->paperSize, kPaperB5);
        // B5 is 182 mm wide, checked with the same one-point slack as A4.
        QVERIFY(std::abs(printerMetrics().PhysicalWidthPx - 182 * m.DpiX / 25.4) < point);
        QVERIFY(f.RadioButton6->isChecked() && f.RadioButton7->isChecked());
        f.RadioButton8->setChecked(true);
        // After the orientation switch the sheet is wider than it is tall.
        QVERIFY(printerMetrics().PhysicalWidthPx > printerMetrics().PhysicalHeightPx);
        // Changing orientation leaves the paper choice alone, and the reverse holds above.
        QVERIFY(f.RadioButton6->isChecked() && f.RadioButton8->isChecked());
        QVERIFY(fx.dialogs.messages().isEmpty());

        // A queue goes away between two uses: the next command ends with an error and
        // leaves the window as it was; the PDF printer still serves. (A queue of its own,
        // so that tests running beside this one keep theirs.)
        const QString gone = QStringLiteral("KorinGone");
        // Adds an enabled queue (-E) on the cups-pdf backend with the PPD named by KORIN_CUPS_PPD;
        // execute returns the tool's exit code, and 0 is success.
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-p"), gone, QStringLiteral("-E"),
                                    QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                    QStringLiteral("-P"), qEnvironmentVariable("KORIN_CUPS_PPD")}),
                 0);
        printers().select(gone);
        fx.editor().StartPrintLayout();
        QVERIFY(f.windowTitle().startsWith(QStringLiteral("プリンター情報 ：KorinGone  X=")));
        // Hidden by hand, so the isVisible check after the failing call shows the window was not
        // opened again.
        f.hide();
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), gone}), 0);
        // With the queue deleted on the server, opening the window throws AppError instead of
        // showing stale settings.
        QVERIFY_THROWS_EXCEPTION(AppError, fx.editor().StartPrintLayout());
        QVERIFY(!f.isVisible());
        // The printer list is read again after the failure, so the deleted queue is gone from it.
        QVERIFY(!printers().printerNames().contains(gone));
        printers().select(kPdfPrinterName);
        fx.editor().StartPrintLayout();
        QVERIFY(f.isVisible());
        // The PDF printer reports 360 dpi on both axes, whatever the CUPS queues use.
        QCOMPARE(f.windowTitle(), QStringLiteral("プリンター情報 ：PDF  X=360, Y=360 dpi"));
        // Paper and orientation chosen earlier survive both the failed call and the change of
        // printer.
        QVERIFY(f.RadioButton6->isChecked() && f.RadioButton8->isChecked());
    }

    // A queue that refuses jobs must make the print button throw AppError naming that queue, not
    // pass for printed.
    void aJobTheQueueRefusesIsReportedNotTakenForPrinted() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        // A queue of its own that takes no jobs (cupsreject), beside the one that does.
        const QString refusing = QStringLiteral("KorinRefusing");
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-p"), refusing, QStringLiteral("-E"),
                                    QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                    QStringLiteral("-P"), qEnvironmentVariable("KORIN_CUPS_PPD")}),
                 0);
        // cupsreject keeps the queue enabled but makes it refuse new jobs.
        QCOMPARE(QProcess::execute(QStringLiteral("cupsreject"), {refusing}), 0);
        PrintFixture fx({}, false);
        fx.setLines(3);
        TForm2& f = fx.print();
        struct Case {
            QString queue;
            bool accepted;
        };
        // The refusing queue goes first, so the accepted case also shows that printing still works
        // on the same window after a refusal.
        for (const Case& c : {Case{refusing, false}, Case{queue, true}}) {
            printers().select(c.queue);
            fx.editor().StartPrintLayout();
            if (c.accepted) {
                // A job the queue takes must raise nothing; an AppError here would end the test as
                // a failure.
                f.BitBtn2->click();
                continue;
            }
            try {
                f.BitBtn2->click();
                // Reached only if the click returned normally on the refusing queue.
                QFAIL("a refused job passed for printed");
            } catch (const AppError& e) {
                QVERIFY2(e.message().startsWith(
                             QStringLiteral("プリンタ「%1」は印刷ジョブを受け付けませんでした。")
                                 .arg(refusing)),
                         qPrintable(e.message()));
            }
            // After a refusal the window returned by Form3() is not left showing.
            QVERIFY(!Form3()->isVisible());
        }
        // Cleanup only: the exit code is not checked.
        QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), refusing});
    }

    // After Qt has handed the job over, the scheduler may stop it at once (here: a file
    // device whose folder is missing) or hold it on a stopped queue: the first is an error
    // naming the job, the second a warning, and the print window goes on either way.
    void aJobTheSchedulerStopsIsAnErrorAHeldOneAWarning() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        // One queue writes to a file in a folder that does not exist, so the scheduler stops its
        // job. The other is a working cups-pdf queue that is disabled next.
        const QString noFolder = QStringLiteral("KorinWindowNoFolder"),
                      paused = QStringLiteral("KorinWindowPaused");
        for (const auto& [name, device] :
             {std::pair{noFolder, QStringLiteral("file:/nonexistent/korin/folder/out.pdf")},
              std::pair{paused, QStringLiteral("cups-pdf:/")}})
            QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                       {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                        QStringLiteral("-v"), device, QStringLiteral("-P"),
                                        qEnvironmentVariable("KORIN_CUPS_PPD")}),
                     0);
        // cupsdisable stops the queue but still lets it accept jobs, so a job sent to it is held,
        // not refused.
        QCOMPARE(QProcess::execute(QStringLiteral("cupsdisable"), {paused}), 0);
        PrintFixture fx({}, false);
        fx.setLines(3);
        TForm2& f = fx.print();

        printers().select(noFolder);
        fx.editor().StartPrintLayout();
        try {
            f.BitBtn2->click();
            QFAIL("a stopped job passed for printed");
        } catch (const AppError& e) {
            // Job ids have the form queue-number, for example KorinWindowNoFolder-17, so the
            // pattern matches any job number.
            const QRegularExpression want(QStringLiteral(
                "^プリンタ「KorinWindowNoFolder」の印刷ジョブ KorinWindowNoFolder-[0-9]+ "
                "は止まりました \\(processing-stopped\\)。"));
            QVERIFY2(want.match(e.message()).hasMatch(), qPrintable(e.message()));
        }
        QVERIFY(!Form3()->isVisible());

        printers().select(paused);
        fx.editor().StartPrintLayout();
        // Cleared so that the one message counted below comes from this print alone.
        fx.dialogs.clear();
        f.BitBtn2->click();
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QVERIFY2(fx.dialogs.messages().front().startsWith(QStringLiteral(
                     "プリンタ「KorinWindowPaused」は停止中です。印刷ジョブ KorinWindowPaused-")),
                 qPrintable(fx.dialogs.messages().front()));
        // The held job gives a warning dialog, not an exception, and the click returns normally.
        QCOMPARE(fx.dialogs.calls.back().type, MsgType::Warning);
        for (const QString& name : {noFolder, paused})
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
    }

    // Queues of 300, 600 and 1200 dpi with 12-pt margins: the print window reads each at its
    // own resolution, and the page number's ink lies inside the printable area of the
    // document Qt hands to the scheduler (read back from the scheduler's spool).
    void thePageNumberStaysInsideThePrintableAreaOnEveryQueue() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        // The spool folder is taken as "spool" beside the path in CUPS_SERVER, that is, inside
        // that path's parent folder.
        const QDir spool(
            QFileInfo(qEnvironmentVariable("CUPS_SERVER")).dir().filePath(QStringLiteral("spool")));
        QTemporaryDir dir;
        QFile base(qEnvironmentVariable("KORIN_CUPS_PPD"));
        QVERIFY(base.open(QIODevice::ReadOnly));
        // The PPD is edited as Latin-1 text and written back the same way, so bytes outside ASCII
        // pass through unchanged.
        const QString ppd = QString::fromLatin1(base.readAll());
        PrintFixture fx({}, false);
        fx.setLines(3);
        TForm2& f = fx.print();
        for (const int dpi : {300, 600, 1200}) {
            const QString name = QStringLiteral("Korin%1dpi").arg(dpi);
            const QString file = dir.filePath(name + QStringLiteral(".ppd"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QString text = ppd;
            text.replace(QRegularExpression(QStringLiteral("\\*DefaultResolution: [0-9]+dpi")),
                         QStringLiteral("*DefaultResolution: %1dpi").arg(dpi));
            // A4 is 595 × 842 pt, so 12-pt margins give the area 12 12 583 830: 595 − 12 = 583 and
            // 842 − 12 = 830.
            text.replace(QRegularExpression(QStringLiteral("\\*ImageableArea A4/A4: \"[^\"]*\"")),
                         QStringLiteral("*ImageableArea A4/A4: \"12 12 583 830\""));
            out.write(text.toLatin1());
            out.close();
            // The device discards output; the document is read back from the spool instead.
            QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                       {QStringLiteral("-p"), name, QStringLiteral("-E"),
                                        QStringLiteral("-v"), QStringLiteral("file:/dev/null"),
                                        QStringLiteral("-P"), file}),
                     0);
            printers().select(name);
            fx.editor().StartPrintLayout();
            // The printer runs at the queue's own resolution, and the caption says so.
            QCOMPARE(f.windowTitle(),
                     QStringLiteral("プリンター情報 ：%1  X=%2, Y=%2 dpi").arg(name).arg(dpi));
            f.RadioButton2->click(); // "- 1 -"
            f.BitBtn2->click();

            // This queue's newest job's document in the spool, as Qt drew it (other tests
            // may print beside this one). Rendered at 144 dpi, the printable area ends at
            // row 830 × 2.
            QProcess lpstat;
            // -W all lists completed jobs too, so a job already handed to the device is still
            // found.
            lpstat.start(QStringLiteral("lpstat"),
                         {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), name});
            QVERIFY(lpstat.waitForFinished(30000));
            int job = 0;
            const QRegularExpression id(QStringLiteral("^%1-([0-9]+) ").arg(name),
                                        QRegularExpression::MultilineOption);
            // Keeps the highest job number, the newest, because earlier runs or parallel tests may
            // have left jobs on the queue.
            for (auto m = id.globalMatch(QString::fromUtf8(lpstat.readAllStandardOutput()));
                 m.hasNext();)
                job = std::max(job, m.next().captured(1).toInt());
            // The spool name is d, the job number zero-padded to five digits, and -001; job 42
            // gives d00042-001.
            const QString doc =
                spool.filePath(QStringLiteral("d%1-001").arg(job, 5, 10, QLatin1Char('0')));
            QVERIFY2(job > 0 && QFile::exists(doc),
                     qPrintable(name + QStringLiteral(": no document spooled")));
            const QString png = dir.filePath(name);
            // -singlefile writes png plus ".png", which is the file loaded next.
            QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"),
                                       {QStringLiteral("-r"), QStringLiteral("144"),
                                        QStringLiteral("-gray"), QStringLiteral("-png"),
                                        QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                        QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("1"), doc, png}),
                     0);
            const QImage page(png + QStringLiteral(".png"));
            // At 144 dpi a point is two pixels, so an A4 page of 842 pt is 1684 rows.
            QCOMPARE(page.height(), 842 * 2);
            int lowest = -1;
            // The break leaves only the row's inner loop, so after the scan lowest holds the last
            // row of the lower half that has any dark pixel.
            for (int y = page.height() / 2; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (qGray(page.pixel(x, y)) < 128) {
                        lowest = y;
                        break;
                    }
            // The ink must reach below (830 − 40) × 2 = 1580, within 40 pt of the area's bottom,
            // or no page number was drawn.
            QVERIFY2(lowest > (830 - 40) * 2,
                     qPrintable(name + QStringLiteral(": no page number")));
            // It must also stop above row 1660, the printable area's bottom edge at 830 pt.
            QVERIFY2(
                lowest < 830 * 2,
                qPrintable(QStringLiteral("%1: ink down to %2 pt").arg(name).arg(lowest / 2.0)));
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
        }
    }
};

KORIN_TEST_MAIN(TestPrintCups)
#include "tst_print_cups.moc"
