// The refresh at every print command and the settings controls of the print window: lines
// per page, margins, copies, page numbers, the two fonts and the control code.
#include "print/tform2.h"

#include "app/forms.h"
#include "editor/tform1.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "print/print_state.h"
#include "print/tform3.h"
#include "settings/app_settings.h"

namespace korin {

using namespace palette;

// Refreshes the window for a print command. ShowFontInfo also sets the printer's font, the
// progress window left from an earlier job is hidden, and the print and preview buttons are
// enabled only when the editor has lines. With no editor the line count is 0.
void TForm2::Edit8Change() {
    const AppSettings& s = appSettings();
    PrintState& st = printState();
    ShowFontInfo();
    BitBtn1->setText(QString::number(s.PrintXmoji) + QStringLiteral("文字"));
    if (TForm3* progress = Form3())
        progress->hide();
    const TForm1* editor = Form1();
    st.TotalLines = editor ? int(editor->RichEdit1->lineListCount()) : 0;
    setFirstLine(Memo3, QString::number(st.TotalLines));
    setFirstLine(Memo4, QString::number(pageCount(st.TotalLines, s.PrintYmoji)));
    BitBtn2->setEnabled(st.TotalLines > 0);
    Button5->setEnabled(st.TotalLines > 0);
    BitBtn3->setEnabled(false);
    // The buttons' paper, orientation and copies go into the printer before its sheet and
    // resolution are read back. ReadPrinterMetrics throws when the resolution is under 1 dpi, and
    // then the lines bar and the page-number style below are not set.
    ApplyPrinterSetup();
    ReadPrinterMetrics();
    ScrollBar2->setValue(s.PrintYmoji);
    ApplyPageNumberStyle();
}

// Copies go from the bar into PrintState and then into the printer. When ReadPrinterMetrics sets
// the bar, takingCopies_ is true, so ApplyPrinterSetup writes only the copies and leaves the paper
// and orientation alone.
void TForm2::ScrollBar1Change() {
    PrintState& st = printState();
    st.Copies = ScrollBar1->value();
    setFirstLine(Memo5, QString::number(st.Copies));
    ApplyPrinterSetup();
}

void TForm2::ScrollBar2Change() {
    AppSettings& s = appSettings();
    s.PrintYmoji = ScrollBar2->value();
    // Silver marks more lines per page than the grid's MaxLines. For example, 40 lines against a
    // MaxLines of 36 turns the box silver, and 36 keeps it yellow.
    setBoxColor(Memo2, s.PrintYmoji > gridMetrics().MaxLines ? kSilver : kYellow);
    setFirstLine(Memo2, QString::number(s.PrintYmoji));
    setFirstLine(Memo4, QString::number(pageCount(printState().TotalLines, s.PrintYmoji)));
    ComputeGridMetrics();
    DrawPreviewPage();
}

// Shared by the four margin bars. The bar's value goes into the box, with a leading space, and
// into the AppSettings field passed by reference. With a border of 5, a value of 5 shows gray and
// 6 shows teal.
void TForm2::marginChanged(QScrollBar* bar, QLineEdit* box, int border, int& margin) {
    const int v = bar->value();
    setBoxColor(box, v > border ? kTeal : kGray);
    box->setText(QStringLiteral(" ") + QString::number(v));
    margin = v;
}

void TForm2::ScrollBar3Change() {
    marginChanged(ScrollBar3, Edit3, Preview.PreviewMinMarginX, appSettings().MarginLeft);
    DrawPreviewPage();
    ComputeGridMetrics();
}

void TForm2::ScrollBar4Change() {
    marginChanged(ScrollBar4, Edit4, Preview.PreviewMinMarginX, appSettings().MarginRight);
    DrawPreviewPage();
    ComputeGridMetrics();
}

void TForm2::ScrollBar5Change() {
    marginChanged(ScrollBar5, Edit5, Preview.PreviewMinMarginY, appSettings().MarginTop);
    DrawPreviewPage();
    ComputeGridMetrics();
}

void TForm2::ScrollBar6Change() {
    AppSettings& s = appSettings();
    marginChanged(ScrollBar6, Edit6, Preview.PreviewMinMarginY, s.MarginBottom);
    PrintState& st = printState();
    // A printed page number takes 7 more from the bottom. MarginBottom 10 with Dashes gives 17,
    // and with None it gives 10. The sum is formed only here, from the style at the time the bar
    // moves.
    st.EffectiveBottomMargin = s.MarginBottom + (st.PageNumberStyle != PageNumbering::None ? 7 : 0);
    DrawPreviewPage();
    ComputeGridMetrics();
}

// Only a checked button sets the style, so a handler run for an unchecked button changes nothing.
// ApplyPageNumberStyle still runs either way. The style travels as an int and is cast back to
// PageNumbering.
void TForm2::pageNumberClicked(QRadioButton* button, int style) {
    if (button->isChecked())
        printState().PageNumberStyle = PageNumbering(style);
    ApplyPageNumberStyle();
}

void TForm2::RadioButton1Click() {
    pageNumberClicked(RadioButton1, int(PageNumbering::None));
}
void TForm2::RadioButton2Click() {
    pageNumberClicked(RadioButton2, int(PageNumbering::Dashes));
}
void TForm2::RadioButton3Click() {
    pageNumberClicked(RadioButton3, int(PageNumbering::Parentheses));
}
void TForm2::RadioButton4Click() {
    pageNumberClicked(RadioButton4, int(PageNumbering::Plain));
}

// The dialog offers only fixed-pitch faces, with bold and italic. If the dialog is cancelled the
// settings stay as they were, but ShowFontInfo and ComputeGridMetrics still run. ShowFontInfo puts
// the font into the printer before the grid is computed.
void TForm2::Button3Click() {
    AppSettings& s = appSettings();
    PrintState& st = printState();
    FontRequest r;
    r.face = QString::fromStdString(s.PrintFontName);
    r.pointSize = s.PrintFontSize;
    r.fixedPitchOnly = true;
    r.offerStyle = true;
    r.bold = st.PrintFontStyle.bold;
    r.italic = st.PrintFontStyle.italic;
    if (const auto chosen = dialogs().chooseFont(this, r)) {
        s.PrintFontName = chosen->face.toStdString();
        s.PrintFontSize = chosen->pointSize;
        st.PrintFontStyle = {.bold = chosen->bold, .italic = chosen->italic};
    }
    ShowFontInfo();
    ComputeGridMetrics();
}

// The control-code font lives in PrintState, not AppSettings, and also takes underline, strike-out
// and colour. Only the display is refreshed afterwards, and the grid is not recomputed.
void TForm2::BitBtn4Click() {
    PrintState& st = printState();
    FontRequest r;
    r.face = st.ExtFontName;
    r.pointSize = st.ExtFontSize;
    r.fixedPitchOnly = true;
    r.offerStyle = true;
    r.offerEffects = true;
    r.bold = st.ExtFontStyle.bold;
    r.italic = st.ExtFontStyle.italic;
    r.underline = st.ExtFontStyle.underline;
    r.strikeOut = st.ExtFontStyle.strikeout;
    r.color = st.ExtFontColor;
    if (const auto chosen = dialogs().chooseFont(this, r)) {
        st.ExtFontName = chosen->face;
        st.ExtFontSize = chosen->pointSize;
        st.ExtFontStyle = {chosen->bold, chosen->italic, chosen->underline, chosen->strikeOut};
        st.ExtFontColor = chosen->color;
    }
    ShowFontInfo();
}

// Turning the code off leaves ControlCode as it was last chosen. Only ControlCodeEnabled is
// cleared, by UpdateControlCodeUi.
void TForm2::RadioButton10Click() {
    UpdateControlCodeUi();
}
void TForm2::RadioButton11Click() {
    printState().ControlCode = QStringLiteral("^");
    UpdateControlCodeUi();
}
void TForm2::RadioButton12Click() {
    printState().ControlCode = QStringLiteral("|");
    UpdateControlCodeUi();
}
void TForm2::RadioButton13Click() {
    printState().ControlCode = QStringLiteral("#");
    UpdateControlCodeUi();
}
void TForm2::RadioButton14Click() {
    // The caption shows the full-width "！"; the code in the text is the half-width one.
    printState().ControlCode = QStringLiteral("!");
    UpdateControlCodeUi();
}
void TForm2::RadioButton15Click() {
    printState().ControlCode = QStringLiteral("$");
    UpdateControlCodeUi();
}

void TForm2::UpdateControlCodeUi() {
    const bool off = RadioButton10->isChecked();
    const QColor colour = off ? QColor(Qt::white) : kAqua;
    // The group's caption, GroupBox10's and RadioButton11..15 follow the group's colour;
    // BitBtn4, Memo6 and RadioButton10 have colours of their own.
    for (QWidget* w : {static_cast<QWidget*>(GroupBox9), static_cast<QWidget*>(CheckBox3),
                       static_cast<QWidget*>(CheckBox4), static_cast<QWidget*>(CheckBox5),
                       static_cast<QWidget*>(CheckBox6)})
        setTextColor(w, colour);
    // The flag follows RadioButton10 alone, so whichever of 11 to 15 was last clicked supplies the
    // code once it is on again.
    printState().ControlCodeEnabled = !off;
}

void TForm2::ShowFontInfo() {
    const AppSettings& s = appSettings();
    const PrintState& st = printState();
    const QString face = QString::fromStdString(s.PrintFontName);
    // The print font always goes to the printer in black. The control-code font's colour is only
    // shown in Memo6.
    printers().current().setFont({face, s.PrintFontSize, st.PrintFontStyle, Qt::black});
    Label11->setText(face);
    Label12->setText(QStringLiteral(" サイズ ：  ") + QString::number(s.PrintFontSize));
    CheckBox1->setChecked(st.PrintFontStyle.bold);
    CheckBox2->setChecked(st.PrintFontStyle.italic);
    Memo6->setPlainText(st.ExtFontName + QStringLiteral("\nｻｲｽﾞ ") +
                        QString::number(st.ExtFontSize));
    setTextColor(Memo6, st.ExtFontColor);
    CheckBox3->setChecked(st.ExtFontStyle.bold);
    CheckBox4->setChecked(st.ExtFontStyle.italic);
    CheckBox5->setChecked(st.ExtFontStyle.underline);
    CheckBox6->setChecked(st.ExtFontStyle.strikeout);
}

} // namespace korin
