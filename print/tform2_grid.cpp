// The character grid: pitches from the sheet, the margins and the grid size, the limits
// the print font's full-width character sets, and the fine-adjust controls that hold the
// pitches the job prints with.
#include "print/tform2.h"

#include "app/forms.h"
#include "editor/tform1.h"
#include "platform/printer.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

namespace korin {

using namespace palette;

namespace {

QString pitchText(float mm) {
    return QString::fromStdString(formatPitch(mm));
}
} // namespace

void TForm2::ComputeGridMetrics() {
    const AppSettings& s = appSettings();
    const PrintState& st = printState();
    const PrinterMetrics& m = printerMetrics();
    const GridPitches p =
        computeGridPitches(m, s.MarginLeft, s.MarginRight, s.MarginTop, st.EffectiveBottomMargin,
                           s.PrintXmoji, s.PrintYmoji, s.Vertical);
    Edit1->setText(pitchText(p.ComputedCharPitchMm));
    Edit9->setText(pitchText(p.ComputedLinePitchMm));
    UpDown1->setPosition(p.CharPitch);
    UpDown2->setPosition(p.LinePitch);

    // "漢" on the printer's own surface, in the print font, which stays selected there.
    Printer& printer = printers().current();
    const QString face = QString::fromStdString(s.PrintFontName);
    printer.setFont({face, s.PrintFontSize, st.PrintFontStyle, Qt::black});
    const QSize kanji = printer.textExtent(QStringLiteral("漢"));
    GridMetrics& g = gridMetrics();
    g = computeGridLimits(p, m, kanji.width(), kanji.height());

    Memo1->setPlainText(QStringLiteral("【フォント情報】\n  ") + face + QStringLiteral("\n    ") +
                        QString::number(s.PrintFontSize) + QStringLiteral("ﾎﾟｲﾝﾄ\n") +
                        QString::fromStdString(formatMm("  W = %.2fmm", g.MinCharPitchMm)) +
                        QLatin1Char('\n') +
                        QString::fromStdString(formatMm("  H = %.2fmm", g.MinLinePitchMm)));
    Edit10->setText(QStringLiteral(" ") + QString::number(g.MaxColumns));
    Edit11->setText(QStringLiteral(" ") + QString::number(g.MaxLines));
    setBoxColor(Edit9,
                pitchFits(p.ComputedLinePitchMm, g.MinLinePitchMm) ? QColor(Qt::white) : kSilver);
    setBoxColor(Edit1,
                pitchFits(p.ComputedCharPitchMm, g.MinCharPitchMm) ? QColor(Qt::white) : kSilver);
    // The lines-per-page box flags more lines than fit; the fit changes here, with the
    // printer, the margins or the font, so the flag follows it here as well.
    setBoxColor(Memo2, s.PrintYmoji > g.MaxLines ? kSilver : QColor(255, 255, 0));
}

void TForm2::CheckBox7Click() {
    appSettings().Vertical = CheckBox7->isChecked();
    ComputeGridMetrics();
    DrawPreviewPage();
}

void TForm2::CheckBox8Click() {
    appSettings().Burasage = CheckBox8->isChecked();
    if (TForm1* editor = Form1())
        editor->ApplyBurasage();
    // The lines break elsewhere now: counted again, as at a print command.
    Edit8Change();
}

void TForm2::CheckBox9Click() {
    appSettings().GridLines = CheckBox9->isChecked();
    DrawPreviewPage();
}

void TForm2::UpDown1Click() {
    const float p = pitchFromPosition(UpDown1->position());
    Edit1->setText(pitchText(p));
    setBoxColor(Edit1, pitchFits(p, gridMetrics().MinCharPitchMm) ? QColor(Qt::white) : kSilver);
}

void TForm2::UpDown2Click() {
    const float p = pitchFromPosition(UpDown2->position());
    Edit9->setText(pitchText(p));
    setBoxColor(Edit9, pitchFits(p, gridMetrics().MinLinePitchMm) ? QColor(Qt::white) : kSilver);
}

} // namespace korin
