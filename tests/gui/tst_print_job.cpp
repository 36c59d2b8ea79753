// The print job, the preview and the layout walk-through from the print window's buttons:
// on a fake printer that records what was drawn where, and into real PDF files read back
// with pdftotext (the editor's PDF printer, korin-print beside it, and a cups-pdf queue
// where the test runs under scripts/with-cups.sh).
#include "pdf/pdf_sink.h"
#include "print/tform3.h"
#include "support/printfixture.h"
#include "support/testapp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QImage>
#include <QPaintEvent>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

using namespace korin;
using namespace korin::test;

namespace {

struct Word {
    double x, y;
    QString text;
};

// The words of a PDF with their top-left corners in points, page by page.
// The spooled document of a queue's newest job, found by the job's id (other tests may
// spool documents on the same server meanwhile); empty when there is none yet.
QString newestSpooledDocument(const QString& queue) {
    const QDir spool(QFileInfo(qEnvironmentVariable("CUPS_SERVER")).absolutePath() +
                     QStringLiteral("/spool"));
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"),
                 {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
    if (!lpstat.waitForFinished(30000))
        return {};
    int job = 0;
    const QRegularExpression id(QStringLiteral("^%1-([0-9]+) ").arg(queue),
                                QRegularExpression::MultilineOption);
    for (auto m = id.globalMatch(QString::fromUtf8(lpstat.readAllStandardOutput())); m.hasNext();)
        job = std::max(job, m.next().captured(1).toInt());
    const QString doc = spool.filePath(QStringLiteral("d%1-001").arg(job, 5, 10, QLatin1Char('0')));
    return job > 0 && QFileInfo::exists(doc) ? doc : QString();
}

// A queue of the shared server's cups-pdf driver at another default resolution, printing
// to nothing (its spooled documents stay readable); its name, empty when it cannot be made.
QString queueAt(int dpi, const QString& folder) {
    QFile base(qEnvironmentVariable("KORIN_CUPS_PPD"));
    if (!base.open(QIODevice::ReadOnly))
        return {};
    QString ppd = QString::fromLatin1(base.readAll());
    ppd.replace(QRegularExpression(QStringLiteral("\\*DefaultResolution: [0-9]+dpi")),
                QStringLiteral("*DefaultResolution: %1dpi").arg(dpi));
    const QString name = QStringLiteral("KorinSame%1dpi").arg(dpi);
    QFile out(QDir(folder).filePath(name + QStringLiteral(".ppd")));
    if (!out.open(QIODevice::WriteOnly) || out.write(ppd.toLatin1()) < 0)
        return {};
    out.close();
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("lpadmin"),
                  {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                   QStringLiteral("file:/dev/null"), QStringLiteral("-P"), out.fileName()});
    return lpadmin.waitForFinished(30000) && lpadmin.exitCode() == 0 ? name : QString();
}

QList<QList<Word>> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<QList<Word>> pages;
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page")))
            pages.append(QList<Word>());
        else if (!pages.isEmpty())
            pages.back().append(
                {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return pages;
}

// Texts drawn on each page of the fake printer's document.
QList<QStringList> textsByPage(const FakePrinter& p) {
    QList<QStringList> pages;
    for (const DrawnText& d : p.drawn) {
        while (pages.size() <= d.page)
            pages.append(QStringList());
        pages[d.page] << d.text;
    }
    return pages;
}

} // namespace

class TestPrintJob : public QObject {
    Q_OBJECT

private slots:

    void jobPrintsCopiesPagesAndNumbersOnTheGrid() {
        // Two copies of 50 lines at 40 a page: four pages numbered 1 2 1 2, each copy from
        // a fresh sheet; the grid starts at x 255, the third column at 316 (360 dpi).
        PrintFixture fx;
        fx.setLines(50);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.RadioButton2->click(); // "- P -"
        f.ScrollBar1->setValue(2);
        QList<int> progress;
        connect(Form3()->ProgressBar1, &QProgressBar::valueChanged, this,
                [&](int v) { progress << v; });
        f.BitBtn2->click();

        FakePrinter& p = fx.printer();
        QCOMPARE(p.events.size(), 5); // begin, 3 × newPage, end
        QVERIFY(p.events.front().startsWith(QLatin1String("begin")));
        QCOMPARE(p.events.back(), QStringLiteral("end"));
        const auto pages = textsByPage(p);
        QCOMPARE(pages.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pages[i].front(), QStringLiteral("- %1 -").arg(i % 2 + 1));
        const auto firstLine = std::find_if(p.drawn.begin(), p.drawn.end(),
                                            [](const DrawnText& d) { return d.text == "l"; });
        QCOMPARE(firstLine->x, 255);
        QCOMPARE((firstLine + 2)->x, 316); // "n" of "line 1"
        QCOMPARE(p.current.copies, 2);     // the window's copies stay in the printer's record
        QCOMPARE(progress.back(), 100);
        QVERIFY(!Form3()->isVisible());
        QVERIFY(!QApplication::overrideCursor());
    }

    void progressRisesLineByLineOverAllCopies() {
        PrintFixture fx;
        fx.setLines(3);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.ScrollBar1->setValue(2);
        QList<int> progress;
        connect(Form3()->ProgressBar1, &QProgressBar::valueChanged, this,
                [&](int v) { progress << v; });
        f.BitBtn2->click();
        QCOMPARE(progress, (QList<int>{16, 33, 50, 66, 83, 100}));
    }

    void theProgressWindowIsDrawnWhileTheJobRunsAndNothingElseRuns() {
        // The window system draws the whole progress window during the job (the bar alone
        // repaints itself, the window around it would show what was behind it), events are
        // let through a few times a second at most, and a timer due meanwhile waits for the
        // job's end, so nothing starts inside the job.
        PrintFixture fx;
        fx.setLines(20000);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        TForm3* progress = Form3();
        struct WholeWindowPaints : QObject {
            QWidget* window = nullptr;
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint &&
                    static_cast<QPaintEvent*>(e)->rect() == window->rect())
                    ++count;
                return false;
            }
        } paints;
        paints.window = progress;
        progress->installEventFilter(&paints);
        // Each pass of event handling delivers one of its events and it posts the next.
        struct Heartbeat : QObject {
            bool on = true;
            int passes = 0;
            bool event(QEvent* e) override {
                if (e->type() != QEvent::User)
                    return QObject::event(e);
                if (on) {
                    ++passes;
                    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
                }
                return true;
            }
        } heartbeat;
        QCoreApplication::postEvent(&heartbeat, new QEvent(QEvent::User));
        bool timerRanInJob = false, timerRan = false;
        // (A real timer: one of 0 ms is a posted call, not a timer.)
        QTimer::singleShot(1, this, [&] {
            timerRan = true;
            timerRanInJob = progress->isVisible();
        });
        QElapsedTimer clock;
        clock.start();
        f.BitBtn2->click();
        const qint64 ms = clock.elapsed();
        heartbeat.on = false;
        QVERIFY(paints.count >= 1);
        QVERIFY(heartbeat.passes >= 1);
        QVERIFY2(heartbeat.passes <= 2 + ms / TForm3::kDrawEveryMs,
                 qPrintable(QStringLiteral("%1 passes in %2 ms").arg(heartbeat.passes).arg(ms)));
        QVERIFY(!progress->isVisible());
        QTRY_VERIFY(timerRan);
        QVERIFY(!timerRanInJob);
        // Outside: 197 × 108, frame and title bar included (here there is no frame).
        progress->show();
        QCOMPARE(progress->frameGeometry().size(), QSize(197, 108));
        progress->hide();
    }

    void aTextFillingItsLastPageEndsWithAPageOfOnlyItsNumber() {
        PrintFixture fx;
        fx.setLines(80);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.RadioButton4->click(); // plain
        f.BitBtn2->click();
        const auto pages = textsByPage(fx.printer());
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[2], QStringList{QStringLiteral("  3  ")});
    }

    void controlCodeSwitchesToTheExtendedFontAcrossPages() {
        // "|" opens an extended stretch on line 40 that runs over the page break; the
        // code itself is never drawn and takes no column; a print-font character keeps the
        // plain column advance even though the extended font is larger.
        PrintFixture fx;
        std::string text;
        for (int i = 1; i <= 45; ++i)
            text += i == 40 ? "ab|cd\r\n" : i == 42 ? "ef|gh\r\n" : "x\r\n";
        fx.editor().RichEdit1->loadBytes(text);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.RadioButton12->click(); // " |"
        QVERIFY(printState().ControlCodeEnabled);
        f.BitBtn2->click();
        FakePrinter& p = fx.printer();
        auto at = [&](const QString& t) {
            return *std::find_if(p.drawn.begin(), p.drawn.end(),
                                 [&](const DrawnText& d) { return d.text == t; });
        };
        QVERIFY(std::none_of(p.drawn.begin(), p.drawn.end(),
                             [](const DrawnText& d) { return d.text == "|"; }));
        QCOMPARE(at("a").font.pointSize, appSettings().PrintFontSize);
        QCOMPARE(at("c").font.pointSize, printState().ExtFontSize);
        // The code took no column (positions are whole pixels: within one).
        QVERIFY(qAbs(at("c").x - (2 * at("b").x - at("a").x)) <= 1);
        QCOMPARE(at("e").page, 1); // next page, still extended
        QCOMPARE(at("e").font.pointSize, printState().ExtFontSize);
        QCOMPARE(at("g").font.pointSize, appSettings().PrintFontSize);
        QVERIFY(qAbs((at("h").x - at("g").x) - (at("b").x - at("a").x)) <= 1); // plain again
        QVERIFY(at("f").x - at("e").x > at("b").x - at("a").x + 1);            // extended: scaled

        // With the code off it prints as any character and takes its column.
        p.drawn.clear();
        p.events.clear();
        f.RadioButton10->click();
        f.BitBtn2->click();
        QVERIFY(qAbs(at("|").x - (2 * at("b").x - at("a").x)) <= 1);
    }

    void charactersNoFontHasAreNamedBeforeTheJobWhichTheUserMayCancel() {
        // 漢 and the user-defined F040 (U+E000) have no face; the box counts and names them
        // before anything reaches the printer, Cancel prints nothing, OK prints as before.
        PrintFixture fx;
        fx.editor().RichEdit1->loadBytes("a\x8a\xbf\xf0\x40"
                                         "b\r\n\x8a\xbf\r\n");
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        FakePrinter& p = fx.printer();
        p.missing = U"\uE000漢";
        fx.dialogs.buttons = {MbCancel};
        f.BitBtn2->click();
        QVERIFY(p.events.isEmpty());
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QCOMPARE(fx.dialogs.messages().front(),
                 QStringLiteral("2 文字はインストールされたフォントにないため 〓 で印刷します: "
                                "「漢」「\uE000」\n印刷しますか?"));
        fx.dialogs.buttons = {MbOk};
        f.BitBtn2->click();
        QCOMPARE(p.events.back(), QStringLiteral("end"));
        QCOMPARE(fx.dialogs.messages().size(), 2);
        // Nothing missing: no box.
        p.missing.clear();
        f.BitBtn2->click();
        QCOMPARE(fx.dialogs.messages().size(), 2);
    }

    void aJobThatFailsHalfWayLeavesTheProgramAsBefore() {
        PrintFixture fx;
        fx.setLines(100);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        fx.printer().failAfterDraws = 300;
        // Pressed as a user does, so that the error meets the general handler.
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        QCOMPARE(fx.printer().events.back(), QStringLiteral("abort"));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!Form3()->isVisible());
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QVERIFY(fx.dialogs.messages().front().contains(QStringLiteral("見つかりません")));
        // And the next job runs.
        fx.printer().failAfterDraws = -1;
        fx.printer().drawn.clear();
        f.BitBtn2->click();
        QCOMPARE(fx.printer().events.back(), QStringLiteral("end"));
    }

    void aPrintFontSizeOfZeroIsAMessageNotADivision() {
        PrintFixture fx("[Print]\r\nSize=0\r\n");
        fx.setLines(5);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        appSettings().PrintFontSize = 0; // as a hand-edited file could leave it
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        QVERIFY(fx.printer().events.isEmpty() ||
                fx.printer().events.back() != QStringLiteral("end"));
        QCOMPARE(fx.dialogs.messages().size(), 1);
        QVERIFY(fx.dialogs.messages().front().contains(QStringLiteral("印刷フォント")));
    }

    void walkThroughWaitsForEachFullPage() {
        // 45 lines at 40: one confirmation ("P.1 確認"), then lines 41–45 stay on show.
        PrintFixture fx;
        fx.setLines(45);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QString captionWhileWaiting;
        bool enabledWhileWaiting = false;
        QTimer::singleShot(0, this, [&] {
            captionWhileWaiting = f.BitBtn3->text();
            enabledWhileWaiting = f.BitBtn3->isEnabled();
            QVERIFY(!printState().PageConfirmed);
            f.BitBtn3->click();
        });
        f.Button5->click();
        QCOMPARE(captionWhileWaiting, QStringLiteral("P.1 確認"));
        QVERIFY(enabledWhileWaiting);
        QVERIFY(!f.BitBtn3->isEnabled());
        QVERIFY(printState().PageConfirmed);
        QCOMPARE(f.BitBtn3->text(), QStringLiteral("P.1 確認"));
    }

    void backDuringAWaitAsksAndCancelsTheWalkThrough() {
        PrintFixture fx;
        fx.setLines(100);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        fx.dialogs.buttons = {MbCancel, MbYes};
        int pagesShown = 0;
        QTimer::singleShot(0, this, [&] {
            f.Button7->click(); // Cancel: keeps waiting
            QVERIFY(f.isVisible());
            QVERIFY(!printState().PageConfirmed);
            pagesShown = 1;
            f.Button7->click(); // Yes: the walk-through ends and hides the window
        });
        f.Button5->click();
        QCOMPARE(pagesShown, 1);
        QVERIFY(!f.isVisible());
        QVERIFY(printState().LayoutCancelled);
        QCOMPARE(fx.dialogs.messages().size(), 2);
        QCOMPARE(CommittedPrintYmoji(), appSettings().PrintYmoji);
    }

    void theEndOfTheProgramEndsAWaitingWalkThrough() {
        // A nested walk-through started inside the first one's wait, then the program
        // ends: both return at once, neither hangs.
        PrintFixture fx;
        fx.setLines(100);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        bool innerStarted = false;
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
            innerStarted = true;
            f.Button5->click();
        });
        f.Button5->click();
        QVERIFY(innerStarted);
        QVERIFY(!printState().PageConfirmed);
    }

    void previewSheetAndWindowFollowTheSheet() {
        PrintFixture fx;
        fx.setLines(1);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QCOMPARE(f.Preview.PreviewWidth, 420);
        QCOMPARE(f.Preview.PreviewHeight, 594);
        QCOMPARE(f.width(), 756);
        QCOMPARE(f.Edit7->y(), 638);
        // The page survives a repaint: it lives in the paint box's image.
        const QImage before = f.PaintBox1->image();
        f.PaintBox1->repaint();
        QCOMPARE(f.PaintBox1->image(), before);
        QCOMPARE(before.pixelColor(100, 100), QColor(Qt::white)); // inside the text area
        QCOMPARE(before.pixelColor(1, 1), QColor(192, 192, 192)); // the sheet's border
    }

    void pdfPrinterWritesTheGridIntoTheChosenFile() {
        // The real PDF printer: the save dialog is pre-filled from the document, Cancel
        // prints nothing, and the PDF holds the text at its grid cells and the numbers.
        PrintFixture fx({}, /*fakePrinters=*/false);
        printers().select(kPdfPrinterName);
        const QString doc = fx.dir.filePath(QStringLiteral("原稿.txt"));
        std::string text;
        for (int i = 1; i <= 45; ++i)
            text += "\x93\xfa\x96\x7b" + std::to_string(i) + "\r\n"; // 日本 + number
        writeAll(doc, text);
        fx.editor().OpenDocument(doc);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.RadioButton3->click(); // "( P )"

        fx.dialogs.files = {std::nullopt};
        f.BitBtn2->click();
        const DialogCall asked = fx.dialogs.callsOf(DialogCall::Kind::SaveFile).back();
        QCOMPARE(asked.file.fileName, QStringLiteral("原稿.pdf"));
        QCOMPARE(asked.file.initialDir, fx.dir.path());
        QCOMPARE(entriesExcept(fx.dir.path(), {"原稿.txt", "korin.ini"}), QStringList());

        // The document's own file, by its name or by a link to it, is refused and the
        // dialog asked again; the text stays.
        const QString link = fx.dir.filePath(QStringLiteral("link.pdf"));
        QVERIFY(QFile::link(doc, link));
        fx.dialogs.clear();
        fx.dialogs.files = {doc, link, std::nullopt};
        f.BitBtn2->click();
        QCOMPARE(fx.dialogs.callsOf(DialogCall::Kind::SaveFile).size(), std::size_t(3));
        const QStringList refusals = fx.dialogs.messages();
        QCOMPARE(refusals.size(), 2);
        QVERIFY2(refusals[0].contains(doc) && refusals[1].contains(link), qPrintable(refusals[1]));
        QCOMPARE(readAll(doc), text);
        QFile::remove(link);

        const QString pdf = fx.dir.filePath(QStringLiteral("原稿.pdf"));
        fx.dialogs.files = {pdf};
        f.BitBtn2->click();
        const auto pages = pdfWords(pdf);
        QCOMPARE(pages.size(), 2);
        // Line n at StartY + (n-1) × LineAdvance, column 0 at StartX (points = px / 5).
        const double startX = 18 / (25.4 / 360) / 5, startY = 18 / (25.4 / 360) / 5;
        const double lineAdvance = f.UpDown2->position() / 100.0 / (25.4 / 360) / 5;
        QCOMPARE(pages[0][0].text, QStringLiteral("日本1"));
        QVERIFY(qAbs(pages[0][0].x - std::round(startX * 5) / 5) < 0.6);
        QVERIFY(qAbs(pages[0][0].y - startY) < 3);
        const Word& line40 = pages[0][39];
        QCOMPARE(line40.text, QStringLiteral("日本40"));
        QVERIFY(qAbs(line40.y - pages[0][0].y - 39 * lineAdvance) < 1);
        for (int page = 0; page < 2; ++page) {
            QStringList number;
            for (const Word& w : pages[page])
                if (w.y > 800) // PageHeightPx − 140 at 360 dpi: 814 pt
                    number << w.text;
            QCOMPARE(number.join(QLatin1Char(' ')), QStringLiteral("( %1 )").arg(page + 1));
        }
        QCOMPARE(pages[1][0].text, QStringLiteral("日本41"));
    }

    // The same settings, document and printer resolution: the editor's PDF and the
    // command line's place every character on the same point. A UTF-8 file's characters
    // that CP932 lacks take the editor's two cells in both, so its rows break alike.
    void korinPrintPlacesEveryCharacterWhereTheEditorDoes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("rows");
        QByteArray cp932, utf8;
        for (int i = 0; i < 30; ++i) {
            cp932 += "\x93\xfa\x96\x7b\x8c\xea ABC \x82\xa0\x82\xa2\x82\xa4 " +
                     QByteArray::number(i) +
                     " \x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a\r\n";
            // 38 columns, then 😀 fills the row and 𠮟 begins the next.
            utf8 += QStringLiteral("吾輩は猫である。名前はまだ無い。ABCDEF\U0001F600\U00020B9F%1\n")
                        .arg(i)
                        .toUtf8();
        }
        QTest::newRow("CP932") << cp932 << 30;
        QTest::newRow("UTF-8") << utf8 << 60;
    }

    void korinPrintPlacesEveryCharacterWhereTheEditorDoes() {
        QFETCH(QByteArray, text);
        QFETCH(int, rows);
        const char* ini =
            "[Edit]\r\nXmoji=40\r\n[Print]\r\nYmoji=20\r\n[Margin]\r\nLeft=25\r\nTop=30\r\n";
        PrintFixture fx(ini, /*fakePrinters=*/false);
        printers().select(kPdfPrinterName);
        const QString doc = fx.dir.filePath(QStringLiteral("a.txt"));
        writeAll(doc, text.toStdString());
        fx.editor().OpenDocument(doc);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.RadioButton2->click(); // dashes
        const QString editorPdf = fx.dir.filePath(QStringLiteral("editor.pdf"));
        fx.dialogs.files = {editorPdf};
        f.BitBtn2->click();
        QCOMPARE(printState().TotalLines, rows); // the editor's grid rows

        const QString cliPdf = fx.dir.filePath(QStringLiteral("cli.pdf"));
        QProcess cli;
        cli.start(qEnvironmentVariable("KORIN_PRINT_BINARY"),
                  {QStringLiteral("--settings=") + fx.dir.filePath(QStringLiteral("korin.ini")),
                   QStringLiteral("-n"), QStringLiteral("dashes"), doc, QStringLiteral("-o"),
                   cliPdf});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);

        const auto a = pdfWords(editorPdf), b = pdfWords(cliPdf);
        // 20 lines a page; a text that fills its last page ends with a page of its number.
        QCOMPARE(a.size(), rows / 20 + 1);
        QCOMPARE(b.size(), a.size());
        QString all;
        // Rows by their words' tops; a glyph from another face has other bounds.
        QStringList firstPageRows;
        double rowY = -100;
        for (const Word& w : b[0]) {
            if (qAbs(w.y - rowY) > 3)
                firstPageRows.append(QString());
            rowY = firstPageRows.back().isEmpty() ? w.y : rowY;
            firstPageRows.back() += w.text;
        }
        for (int p = 0; p < a.size(); ++p) {
            QCOMPARE(b[p].size(), a[p].size());
            for (int i = 0; i < a[p].size(); ++i) {
                QCOMPARE(b[p][i].text, a[p][i].text);
                QCOMPARE(b[p][i].x, a[p][i].x);
                QCOMPARE(b[p][i].y, a[p][i].y);
                all += b[p][i].text;
            }
        }
        // Printed as themselves, not as "?", and the row that 😀 ends, 𠮟 does not.
        if (text.contains("\xF0")) {
            QVERIFY2(firstPageRows[0].endsWith(QStringLiteral("\U0001F600")),
                     qPrintable(firstPageRows[0]));
            QVERIFY2(firstPageRows[1].startsWith(QStringLiteral("\U00020B9F")),
                     qPrintable(firstPageRows[1]));
        }
        QCOMPARE(all.count(QStringLiteral("\U0001F600")), text.count("\xF0\x9F\x98\x80"));
        QCOMPARE(all.count(QStringLiteral("\U00020B9F")), text.count("\xF0\xA0\xAE\x9F"));
    }

    // 縦書き with ぶら下げ, a 20 × 20 manuscript from the settings file: the editor's PDF
    // and korin-print's hold the same glyphs (vertical forms included) at the same points.
    void aVerticalManuscriptFromTheEditorIsKorinPrints() {
        const char* ini =
            "[Edit]\r\nXmoji=40\r\n[Print]\r\nYmoji=20\r\nVertical=1\r\nBurasage=1\r\n";
        PrintFixture fx(ini, /*fakePrinters=*/false);
        printers().select(kPdfPrinterName);
        const QString doc = fx.dir.filePath(QStringLiteral("m.txt"));
        std::string text;
        for (int i = 0; i < 30; ++i) {
            for (int k = 0; k < 20; ++k)
                text += "\x8a\xbf"; // 漢: a full column
            text += "\x81\x42\x81\x75\x8e\x9a\x81\x76\x81\x5b"
                    "12AB\r\n"; // 。「字」ー12AB
        }
        writeAll(doc, text);
        fx.editor().OpenDocument(doc);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QVERIFY(f.CheckBox7->isChecked() && f.CheckBox8->isChecked());
        QCOMPARE(printState().TotalLines, 60); // the 。 hangs: two lines a text line
        const QString editorPdf = fx.dir.filePath(QStringLiteral("editor.pdf"));
        fx.dialogs.files = {editorPdf};
        f.BitBtn2->click();

        const QString cliPdf = fx.dir.filePath(QStringLiteral("cli.pdf"));
        QProcess cli;
        cli.start(qEnvironmentVariable("KORIN_PRINT_BINARY"),
                  {QStringLiteral("--settings=") + fx.dir.filePath(QStringLiteral("korin.ini")),
                   doc, QStringLiteral("-o"), cliPdf});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const auto glyphs = [](const QString& pdf) {
            QProcess trace;
            trace.start(QStringLiteral("mutool"), {QStringLiteral("trace"), pdf});
            trace.waitForFinished(60000);
            QStringList out;
            for (const QString& l : QString::fromUtf8(trace.readAllStandardOutput()).split('\n'))
                if (l.contains(QStringLiteral("<g ")))
                    out << l.trimmed();
            return out;
        };
        const QStringList a = glyphs(editorPdf), b = glyphs(cliPdf);
        QCOMPARE(a.size(), 30 * 29); // every character once
        QCOMPARE(a, b);
    }

    // 枡目 with 縦書き, a 20 × 20 manuscript: the preview sheet shows twenty columns of
    // twenty squares, and the job outlines squares under every character of every page;
    // switched off (by keyboard), neither shows any.
    void theSquaresOfThePreviewAreThoseOnPaper() {
        PrintFixture fx("[Edit]\r\nXmoji=40\r\n[Print]\r\nYmoji=20\r\nVertical=1\r\n"
                        "GridLines=1\r\n");
        std::string text;
        for (int i = 0; i < 30; ++i) {
            for (int k = 0; k < 20; ++k)
                text += "\x8a\xbf"; // 漢
            text += "\r\n";
        }
        fx.editor().RichEdit1->loadBytes(text);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        QVERIFY(f.CheckBox9->isChecked());
        QCOMPARE(f.CheckBox9->accessibleName(), QStringLiteral("枡目"));
        QVERIFY(f.CheckBox9->focusPolicy() & Qt::TabFocus);
        const QImage with = f.PaintBox1->image();
        f.BitBtn2->click();
        const std::vector<std::vector<GridRect>> onPaper = fx.printer().rects;
        const std::vector<DrawnText> drawn = fx.printer().drawn;

        f.CheckBox9->setFocus();
        QTest::keyClick(f.CheckBox9, Qt::Key_Space);
        QVERIFY(!appSettings().GridLines);
        const QImage without = f.PaintBox1->image();
        fx.printer().rects.clear();
        f.BitBtn2->click();
        QVERIFY(fx.printer().rects.empty());

        // The lines of the preview's squares: rows and columns of the sheet where at least
        // a hundred pixels differ with them and without.
        QCOMPARE(with.size(), without.size());
        std::vector<int> byRow(size_t(with.height())), byColumn(size_t(with.width()));
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    ++byRow[size_t(y)];
                    ++byColumn[size_t(x)];
                }
        const auto lines = [](const std::vector<int>& counts) {
            return int(std::count_if(counts.begin(), counts.end(), [](int n) { return n >= 100; }));
        };
        QCOMPARE(lines(byRow), 21); // the tops and bottoms of twenty squares down a column
        QVERIFY2(lines(byColumn) >= 21 && lines(byColumn) <= 40,
                 qPrintable(QString::number(lines(byColumn))));

        // On paper: each page's 400 squares, and every character inside one.
        QCOMPARE(onPaper.size(), size_t(2));
        int characters = 0;
        for (const DrawnText& d : drawn) {
            if (d.text != QStringLiteral("漢"))
                continue;
            ++characters;
            const std::vector<GridRect>& page = onPaper.at(size_t(d.page));
            QCOMPARE(page.size(), size_t(400));
            const int cx = d.x + 30, cy = d.y + 30; // a 60-pixel character's middle
            QVERIFY2(std::any_of(page.begin(), page.end(),
                                 [&](const GridRect& r) {
                                     return cx > r.x && cx < r.x + r.w && cy > r.y &&
                                            cy < r.y + r.h;
                                 }),
                     qPrintable(QStringLiteral("%1,%2").arg(d.x).arg(d.y)));
        }
        QCOMPARE(characters, 30 * 20);
    }

    // 縦書き with 枡目 on a CUPS queue: the page spooled for the queue (Qt's own PDF) shows
    // the vertical page of the PDF printer, vertical forms of the same face included (、。
    // at the top right of their squares, brackets and ー turned, small kana raised) and
    // its squares: the two pages rendered alike differ in hardly a pixel, where horizontal
    // forms would differ in every punctuation mark. A face with no vertical forms (the
    // test face) is named once by each printer, and both turn its brackets and long marks
    // alike.
    void aVerticalPageOnAQueueIsThePdfPrintersPage_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("told");
        // 「あ、い。」ー（う）ぁっ【え】…
        QTest::newRow("vertical forms")
            << QStringLiteral("IPAMincho")
            << QByteArray("\x81\x75\x82\xa0\x81\x41\x82\xa2\x81\x42\x81\x76\x81\x5b\x81\x69"
                          "\x82\xa4\x81\x6a\x82\x9f\x82\xc1\x81\x79\x82\xa6\x81\x7a\x81\x63")
            << 0;
        // 「猫」ー…（猫）
        QTest::newRow("none, turned")
            << QStringLiteral("Korin Yoko Test")
            << QByteArray("\x81\x75\x94\x4c\x81\x76\x81\x5b\x81\x63\x81\x69\x94\x4c\x81\x6a") << 1;
    }
    void aVerticalPageOnAQueueIsThePdfPrintersPage() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        QFETCH(QString, face);
        QFETCH(QByteArray, line);
        QFETCH(int, told);
        // Known to Qt and, through its application fonts, to fontconfig's every lookup.
        QVERIFY(QFontDatabase::addApplicationFont(
                    QStringLiteral(KORIN_TEST_FONT_DIR "/korin-yoko-test.ttf")) >= 0);
        PrintFixture fx("[Edit]\r\nXmoji=40\r\n[Print]\r\nYmoji=20\r\nSize=16\r\nName=" +
                            face.toStdString() + "\r\nVertical=1\r\nGridLines=1\r\n",
                        /*fakePrinters=*/false);
        const QString doc = fx.dir.filePath(QStringLiteral("v.txt"));
        std::string text;
        for (int i = 0; i < 12; ++i)
            text += line.toStdString() + "\r\n";
        writeAll(doc, text);
        fx.editor().OpenDocument(doc);
        TForm2& f = fx.print();

        printers().select(kPdfPrinterName);
        fx.editor().StartPrintLayout();
        const QString pdf = fx.dir.filePath(QStringLiteral("pdf.pdf"));
        fx.dialogs.files = {pdf};
        f.BitBtn2->click();
        QCOMPARE(fx.dialogs.messages().size(), told);

        printers().select(queue);
        fx.editor().StartPrintLayout();
        const QString before = newestSpooledDocument(queue);
        f.BitBtn2->click();
        QCOMPARE(fx.dialogs.messages().size(), 2 * told);
        if (told)
            QVERIFY2(fx.dialogs.messages().constLast().contains(QStringLiteral(
                         "フォント「KorinYokoTest-Regular」には縦書き用の字形がありません。"
                         "括弧や長音記号は横書きの字形を回して印刷します。")),
                     qPrintable(fx.dialogs.messages().join('\n')));
        QString spooled;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(spooled = newestSpooledDocument(queue)).isEmpty() && spooled != before, 10000);

        const auto render = [&](const QString& file, const QString& name) {
            const QString png = fx.dir.filePath(name);
            QProcess p;
            p.start(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-gray"),
                     QStringLiteral("-png"), QStringLiteral("-singlefile"), file, png});
            return p.waitForFinished(60000) ? QImage(png + QStringLiteral(".png")) : QImage();
        };
        const QImage a = render(pdf, QStringLiteral("a")), b = render(spooled, QStringLiteral("b"));
        QVERIFY(!a.isNull() && a.size() == b.size());
        // Ink of one page with no ink of the other within a pixel and a half (a point at
        // 144 dpi: each printer rounds its cells, its font size and its baseline to its own
        // pixels), both ways.
        const auto stray = [](const QImage& from, const QImage& in) {
            int n = 0;
            for (int y = 2; y < from.height() - 2; ++y)
                for (int x = 2; x < from.width() - 2; ++x) {
                    if (qGray(from.pixel(x, y)) >= 128)
                        continue;
                    bool near = false;
                    for (int dy = -2; dy <= 2 && !near; ++dy)
                        for (int dx = -2; dx <= 2 && !near; ++dx)
                            near = qGray(in.pixel(x + dx, y + dy)) < 128;
                    n += !near;
                }
            return n;
        };
        int ink = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                ink += qGray(a.pixel(x, y)) < 128;
        const int apart = stray(a, b) + stray(b, a);
        qInfo("ink %d pixels, %d without the other's ink near", ink, apart);
        int greyA = 0, greyB = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                greyA += qGray(a.pixel(x, y)) >= 128 && qGray(a.pixel(x, y)) < 250;
                greyB += qGray(b.pixel(x, y)) >= 128 && qGray(b.pixel(x, y)) < 250;
            }
        // The squares (枡目) in grey: as much of them on one page as on the other, and far
        // more than the characters' own edges give.
        qInfo("grey %d and %d pixels", greyA, greyB);
        QVERIFY2(greyA > 2 * ink && std::abs(greyA - greyB) * 20 < greyA,
                 qPrintable(QStringLiteral("%1 and %2").arg(greyA).arg(greyB)));
        QVERIFY(ink > 1000);
        QVERIFY2(apart * 100 < ink, qPrintable(QStringLiteral("%1 of %2").arg(apart).arg(ink)));
    }

    void aCupsQueueGetsOneJobHoldingEveryCopy() {
        const QString queue = qEnvironmentVariable("KORIN_CUPS_QUEUE");
        if (queue.isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        PrintFixture fx({}, /*fakePrinters=*/false);
        printers().select(queue);
        fx.setLines(50);
        TForm2& f = fx.print();
        fx.editor().StartPrintLayout();
        f.ScrollBar1->setValue(2);
        f.BitBtn2->click();
        // The spooled document is the program's own; the queue prints it once.
        QString doc;
        QTRY_VERIFY_WITH_TIMEOUT(!(doc = newestSpooledDocument(queue)).isEmpty(), 10000);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {doc});
        QVERIFY(info.waitForFinished(30000));
        QVERIFY2(QString::fromUtf8(info.readAllStandardOutput())
                     .contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))),
                 "one job of four pages");
    }

    void everyPrinterPutsTheTextOnTheSamePoints_data() {
        QTest::addColumn<int>("dpi");
        for (const int dpi : {300, 600, 1200})
            QTest::addRow("%d dpi", dpi) << dpi;
    }
    void everyPrinterPutsTheTextOnTheSamePoints() {
        // One text and one set of settings, through the built-in PDF printer and through
        // cups-pdf queues of each resolution (whose spooled job is Qt's own PDF, with its
        // text intact): the queue declares the whole sheet printable and the grid's pitches
        // come out alike at every resolution, so every word lands on the same point, and
        // both printers measure the font alike, so the grid's limits agree too.
        QFETCH(int, dpi);
        if (qEnvironmentVariable("KORIN_CUPS_QUEUE").isEmpty())
            QSKIP(qPrintable(qEnvironmentVariable(
                "KORIN_CUPS_SKIP", QStringLiteral("not run through scripts/with-cups.sh"))));
        QTemporaryDir ppdDir;
        const QString queue = queueAt(dpi, ppdDir.path());
        QVERIFY(!queue.isEmpty());
        const auto removeQueue = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        });
        const char* ini = "[Edit]\r\nXmoji=60\r\n[Print]\r\nYmoji=25\r\n[Margin]"
                          "\r\nLeft=25\r\nTop=30\r\n";
        PrintFixture fx(ini, /*fakePrinters=*/false);
        const QString doc = fx.dir.filePath(QStringLiteral("a.txt"));
        std::string text;
        for (int i = 0; i < 30; ++i)
            text += "\x93\xfa\x96\x7b\x8c\xea ABC \x82\xa0\x82\xa2\x82\xa4 " + std::to_string(i) +
                    " \x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a\r\n";
        writeAll(doc, text);
        fx.editor().OpenDocument(doc);
        TForm2& f = fx.print();

        printers().select(kPdfPrinterName);
        fx.editor().StartPrintLayout();
        const QString limitsOnPdf = f.Memo1->toPlainText() + f.Edit10->text() + f.Edit11->text();
        const QString pdf = fx.dir.filePath(QStringLiteral("pdf.pdf"));
        fx.dialogs.files = {pdf};
        f.BitBtn2->click();

        printers().select(queue);
        fx.editor().StartPrintLayout();
        QCOMPARE(printerMetrics().DpiX, dpi);
        QCOMPARE(f.Memo1->toPlainText() + f.Edit10->text() + f.Edit11->text(), limitsOnPdf);
        QCOMPARE(f.Preview.PreviewMinMarginX, 0);
        QCOMPARE(f.Preview.PreviewMinMarginY, 0);
        f.BitBtn2->click();
        QVERIFY(fx.dialogs.messages().isEmpty());
        QString spooled;
        QTRY_VERIFY_WITH_TIMEOUT(!(spooled = newestSpooledDocument(queue)).isEmpty(), 10000);

        const auto a = pdfWords(pdf), b = pdfWords(spooled);
        QCOMPARE(a.size(), 2);
        QCOMPARE(b.size(), a.size());
        double worst = 0;
        for (int p = 0; p < a.size(); ++p) {
            QCOMPARE(b[p].size(), a[p].size());
            for (int i = 0; i < a[p].size(); ++i) {
                QCOMPARE(b[p][i].text, a[p][i].text);
                worst = std::max({worst, qAbs(b[p][i].x - a[p][i].x), qAbs(b[p][i].y - a[p][i].y)});
            }
        }
        // Each printer puts a character on its own nearest pixel: half a pixel of each
        // apart at most (0.1 pt at the PDF printer's 360 dpi, 0.12 pt at 300 dpi), and
        // pdftotext writes three decimals.
        const double bound = 36.0 / pdf::kPdfDpi + 36.0 / dpi + 0.002;
        qInfo("%d dpi: largest difference from the PDF printer: %.3f pt (at most %.3f)", dpi, worst,
              bound);
        QVERIFY2(worst <= bound, qPrintable(QString::number(worst)));
    }
};

KORIN_TEST_MAIN(TestPrintJob)
#include "tst_print_job.moc"
