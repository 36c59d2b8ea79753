// The preview page beside the settings: the sheet, its printable area and the text area
// drawn at two screen pixels per millimetre of paper (borders and margins at one), the
// window arranged around it, and the buttons of the walk-through and the job.
#include "print/tform2.h"

#include "platform/dialogs.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korin {

namespace {

const QColor kSilver(192, 192, 192);
const QColor kAqua(0, 255, 255);
const QColor kYellow(255, 255, 0);

// Nearest integer, ties to even, held within 32 bits.
int roundEven(long double v) {
    const long double r = std::nearbyint(v);
    if (std::isnan(r))
        return 0;
    return int(std::clamp<long double>(r, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
}

// The largest sheet the preview draws, so that a printer reporting nonsense cannot make
// the window allocate an enormous image.
constexpr int kMaxPreviewPx = 4096;

} // namespace

void TForm2::DrawPreviewPage() {
    const PrinterMetrics& pm = printerMetrics();
    const AppSettings& s = appSettings();
    PreviewSheet& g = Preview;
    g.PreviewWidth = roundEven(static_cast<long double>(pm.PhysicalWidthPx) * pm.MmPerPixelX * 2);
    g.PreviewHeight = roundEven(static_cast<long double>(pm.PhysicalHeightPx) * pm.MmPerPixelY * 2);
    const int boxWidth = std::clamp(g.PreviewWidth, 1, kMaxPreviewPx);
    const int boxHeight = std::clamp(g.PreviewHeight, 1, kMaxPreviewPx);
    PaintBox1->move(16, 40);
    PaintBox1->setBoxSize(boxWidth, boxHeight);
    Edit7->setGeometry(16, 40 + boxHeight + 4, boxWidth, 22);

    const int m = std::max(boxWidth, 420);
    resize(m + 336, 708);
    ControlBar1->setGeometry(0, 0, m + 336, 34);
    const int column1 = m + 32, column2 = m + 176;
    GroupBox3->move(column1, 40);
    GroupBox4->move(column1, 40 + GroupBox3->height() + 6);
    GroupBox2->move(column1, GroupBox4->y() + GroupBox4->height() + 6);
    GroupBox5->move(column2, 40);
    GroupBox6->move(column2, GroupBox5->y() + GroupBox5->height() + 6);
    GroupBox7->move(m + 256, GroupBox6->y());
    GroupBox1->move(column2, GroupBox6->y() + GroupBox6->height() + 6);
    GroupBox8->move(column2, GroupBox1->y() + GroupBox1->height() + 6);
    GroupBox9->move(column2, GroupBox8->y() + GroupBox8->height() + 6);

    g.PreviewMinMarginX = roundEven(static_cast<long double>(pm.PhysicalWidthPx - pm.PageWidthPx) *
                                    pm.MmPerPixelX / 2);
    g.PreviewMinMarginY = roundEven(
        static_cast<long double>(pm.PhysicalHeightPx - pm.PageHeightPx) * pm.MmPerPixelY / 2);

    PaintBox& c = *PaintBox1;
    c.brushColor = kSilver;
    c.rectangle(0, 0, g.PreviewWidth, g.PreviewHeight);
    c.brushColor = kAqua;
    c.rectangle(g.PreviewMinMarginX, g.PreviewMinMarginY, g.PreviewWidth - g.PreviewMinMarginX,
                g.PreviewHeight - g.PreviewMinMarginY);
    c.brushColor = Qt::white;
    c.penColor = Qt::white;
    c.rectangle(s.MarginLeft, s.MarginTop, g.PreviewWidth - s.MarginRight,
                g.PreviewHeight - printState().EffectiveBottomMargin);
}

void TForm2::ApplyPageNumberStyle() {
    PrintState& st = printState();
    PaintBox1->font.setPointSize(6);
    PaintBox1->fontColor = Qt::black;
    st.EffectiveBottomMargin =
        appSettings().MarginBottom + (st.PageNumberStyle != PageNumbering::None ? 7 : 0);
    DrawPreviewPage();
    static const QString samples[] = {QString(), QStringLiteral("- P -"), QStringLiteral("( P )"),
                                      QStringLiteral("  P  ")};
    if (st.PageNumberStyle != PageNumbering::None)
        PaintBox1->textOut(Preview.PreviewWidth / 2 - 10, Preview.PreviewHeight - 25,
                           samples[int(st.PageNumberStyle)]);
    const QColor colour = st.PageNumberStyle != PageNumbering::None ? kYellow : QColor(Qt::white);
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(RadioButton1),
                       static_cast<QWidget*>(RadioButton2), static_cast<QWidget*>(RadioButton3),
                       static_cast<QWidget*>(RadioButton4)})
        setTextColor(w, colour);
    ComputeGridMetrics();
}

void TForm2::Button5Click() {
    // The layout walk-through draws the text page by page onto this preview; it comes
    // with the print job, whose character walk it shares.
}

void TForm2::BitBtn3Click() {
    printState().PageConfirmed = true;
}

void TForm2::Button7Click() {
    PrintState& st = printState();
    CommittedPrintYmoji() = appSettings().PrintYmoji;
    if (st.PageConfirmed) {
        hide();
        return;
    }
    if (dialogs().messageDlg(
            this, QStringLiteral("レイアウト確認中です。確認を中止して編集に戻りますか。"),
            MsgType::Information, MbYes | MbCancel) == MbYes) {
        st.LayoutCancelled = true;
        st.PageConfirmed = true;
    }
}

void TForm2::BitBtn2Click() {
    // The print job: the text through the character walk onto the current printer.
}

} // namespace korin
