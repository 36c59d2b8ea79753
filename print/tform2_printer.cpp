// The printer's page setup: reading its sheet, resolution and settings into the window,
// writing the window's paper, orientation and copies into it, and the printer dialog.
#include "print/tform2.h"

#include "core/cp932.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/printer.h"
#include "print/print_state.h"

#include <QScopedValueRollback>

namespace korin {

namespace {

// A failed check on the printer's settings ends the command like any error, naming where.
[[noreturn]] void assertionFailure(int line) {
    throw AppError(QStringLiteral("Assertion failure (tform2_printer.cpp, line %1)").arg(line));
}

} // namespace

QString TForm2::printerCaption(const QString& deviceName, int dpiX, int dpiY) {
    // The system keeps a printer's name in 32 bytes of its code page: a longer name shows
    // cut there, at a whole character.
    QString name;
    int bytes = 0;
    for (const char32_t cp : deviceName.toUcs4()) {
        if (cp == 0)
            break;
        std::string encoded;
        const int length = cp932::encodeChar(cp, encoded) ? int(encoded.size()) : 1;
        if (bytes + length > 32)
            break;
        bytes += length;
        name += QString::fromUcs4(&cp, 1);
    }
    return QStringLiteral("プリンター情報 ：") + name + QStringLiteral("  X=") +
           QString::number(dpiX) + QStringLiteral(", Y=") + QString::number(dpiY) +
           QStringLiteral(" dpi");
}

void TForm2::ReadPrinterMetrics() {
    Printer& printer = printers().current();
    const QSize sheet = printer.sheetPx();
    const QSize page = printer.pagePx();
    const QSize dpi = printer.dpi();
    PrinterMetrics& m = printerMetrics();
    const PrinterMetrics before = m;
    m = printerMetricsFrom(sheet.width(), sheet.height(), page.width(), page.height(), dpi.width(),
                           dpi.height());
    const QSizeF exact = printer.sheetExactPx();
    m.SheetWidthPx = float(exact.width());
    m.SheetHeightPx = float(exact.height());
    if (m.DpiX < 1 || m.DpiY < 1) {
        // Millimetres per pixel divide by the resolution: the reading stops at that step,
        // with the sizes read so far kept and nothing else (copies, caption) touched.
        m.MmPerPixelX = before.MmPerPixelX;
        m.MmPerPixelY = before.MmPerPixelY;
        throw AppError(QStringLiteral("プリンタ「%1」の解像度が X=%2, Y=%3 dpi です。"
                                      "この解像度では印刷できません。")
                           .arg(printer.deviceName())
                           .arg(m.DpiX)
                           .arg(m.DpiY));
    }
    const std::optional<PrinterSettings> settings = printer.settings();
    if (!settings)
        assertionFailure(__LINE__);
    PrintState& st = printState();
    st.Copies = settings->copies;
    {
        // The bar's handler writes the copies back into the printer. The buttons still show
        // the paper and orientation of before this reading, so they must not go with them:
        // a sheet just chosen in the printer dialog would be undone.
        const QScopedValueRollback copiesOnly(takingCopies_, true);
        ScrollBar1->setValue(st.Copies);
    }
    setFirstLine(Memo5, QString::number(st.Copies));
    setWindowTitle(printerCaption(printer.deviceName(), m.DpiX, m.DpiY));

    // Each selection that changes runs its button's handler at once, which writes the
    // choice into the printer and reads it again; this run goes on with its own sheet.
    const PaperDetection d = detectPaper(m);
    if (d.paper) {
        QRadioButton* paper = *d.paper == Paper::A4   ? RadioButton5
                              : *d.paper == Paper::B5 ? RadioButton6
                                                      : RadioButton9;
        paper->setChecked(true);
    }
    if (d.orientation)
        (*d.orientation == Orientation::Portrait ? RadioButton7 : RadioButton8)->setChecked(true);
}

void TForm2::ApplyPrinterSetup() {
    Printer& printer = printers().current();
    std::optional<PrinterSettings> settings = printer.settings();
    if (!settings)
        assertionFailure(__LINE__);
    if (!takingCopies_) {
        if (RadioButton5->isChecked())
            settings->paperSize = kPaperA4;
        else if (RadioButton6->isChecked())
            settings->paperSize = kPaperB5;
        if (RadioButton7->isChecked())
            settings->orientation = kOrientPortrait;
        else if (RadioButton8->isChecked())
            settings->orientation = kOrientLandscape;
    }
    settings->copies = static_cast<std::int16_t>(printState().Copies);
    switch (printer.applySettings(*settings)) {
    case Printer::ApplyResult::Ok:
        break;
    case Printer::ApplyResult::CannotOpen:
        assertionFailure(__LINE__);
    case Printer::ApplyResult::Rejected:
        assertionFailure(__LINE__);
    }
}

void TForm2::Button6Click() {
    PrintDialogOptions options;
    options.pageNums = true;
    options.selection = true;
    options.printToFile = false;
    if (!printers().runPrintDialog(this, options))
        return;
    ReadPrinterMetrics();
    DrawPreviewPage();
    ComputeGridMetrics();
}

void TForm2::paperOrOrientationClicked() {
    ApplyPrinterSetup();
    ReadPrinterMetrics();
    DrawPreviewPage();
    ComputeGridMetrics();
}

void TForm2::RadioButton5Click() {
    paperOrOrientationClicked();
}
void TForm2::RadioButton6Click() {
    paperOrOrientationClicked();
}
void TForm2::RadioButton7Click() {
    paperOrOrientationClicked();
}
void TForm2::RadioButton8Click() {
    paperOrOrientationClicked();
}

void TForm2::RadioButton9Click() {
    dialogs().showMessage(this, QStringLiteral("ここからは設定できません。\n\r"
                                               "印刷設定から行なってください。"));
}

} // namespace korin
