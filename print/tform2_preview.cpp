// The preview page beside the settings: the sheet, its printable area and the text area
// drawn at two screen pixels per millimetre of paper (borders and margins at one), the
// window arranged around it, and the layout walk-through that draws the text onto it a
// page at a time. The numbers all come from the core's preview layout and walk.
#include "print/tform2.h"

#include "app/forms.h"
#include "core/cp932.h"
#include "core/preview_walk.h"
#include "editor/tform1.h"
#include "platform/dialogs.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

#include <QEventLoop>
#include <algorithm>

namespace korin {

namespace {

// The largest sheet the preview draws, so that a printer reporting nonsense cannot make
// the window allocate an enormous image.
constexpr int kMaxPreviewPx = 4096;

QColor colourOf(uint32_t rgb) {
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

uint32_t rgbOf(const QColor& c) {
    return uint32_t(c.rgb() & 0xFFFFFF);
}

QString fromBytes(std::string_view bytes) {
    const std::u16string u = cp932::toUtf16(bytes);
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

// The walk-through's drawing on the preview canvas: the font colour says which font a
// character is in, and a fresh page is the window's empty preview page.
class PreviewCanvas : public PreviewSurface {
public:
    explicit PreviewCanvas(TForm2& form, void (TForm2::*sheet)()) : form_(form), sheet_(sheet) {}
    void newPage() override { (form_.*sheet_)(); }
    void setFont(FontKind font) override {
        form_.PaintBox1->fontColor = font == FontKind::Extended ? Qt::red : Qt::black;
    }
    void textOut(int32_t x, int32_t y, std::string_view bytes) override {
        form_.PaintBox1->textOut(x, y, fromBytes(bytes));
    }
    void drawCells(std::span<const WalkCell> cells) override {
        for (const WalkCell& c : cells)
            if (const char32_t cp = printedChar(c))
                form_.PaintBox1->textOut(c.x, c.y, QString::fromUcs4(&cp, 1));
    }
    void emptyLineMark(int32_t x, int32_t y) override {
        form_.PaintBox1->fontColor = colourOf(kEmptyLineMarkColour);
        textOut(x, y, kEmptyLineMark);
        form_.PaintBox1->fontColor = Qt::black;
    }
    void drawGridBoxes(const GridBoxes& boxes) override {
        QList<QRect> rects;
        for (const GridRect& r : gridRects(boxes))
            rects << QRect(r.x, r.y, r.w, r.h);
        PaintBox& c = *form_.PaintBox1;
        const QColor pen = c.penColor;
        c.penColor = colourOf(boxes.rgb);
        c.frames(rects);
        c.penColor = pen;
    }

private:
    TForm2& form_;
    void (TForm2::*sheet_)();
};

PageNumbers pageNumbersOf(PageNumbering style) {
    return PageNumbers(int(style));
}

// What the walk-through reads as it goes: current at every call.
LayoutSettings layoutSettings(const TForm2& form) {
    const GridMetrics& g = gridMetrics();
    const AppSettings& s = appSettings();
    const PrintState& st = printState();
    LayoutSettings l;
    l.geometry = form.Preview;
    l.MarginLeft = s.MarginLeft;
    l.MarginTop = s.MarginTop;
    l.PrintYmoji = s.PrintYmoji;
    l.pageNumbers = pageNumbersOf(st.PageNumberStyle);
    l.ControlCodeEnabled = st.ControlCodeEnabled;
    l.ControlCode = cp932::fromUtf16(st.ControlCode.toStdU16String());
    l.Vertical = s.Vertical;
    l.MarginRight = s.MarginRight;
    if (s.GridLines) {
        // A horizontal box is as tall as the character, which on paper is this share of
        // the line pitch.
        l.GridColumns = s.PrintXmoji;
        const float pitchMm = pitchFromPosition(form.UpDown2->position());
        const float charMm = g.KanjiHeightPx * printerMetrics().MmPerPixelY;
        if (pitchMm > 0 && charMm > 0)
            l.GridBoxShare = std::min(1.0f, charMm / pitchMm);
    }
    return l;
}

} // namespace

// The editor's displayed line i, read from its current text (past the end: empty). The
// job draws a line before it asks for the next, so the view of the model is used up before
// any event of the window could edit the text.
LineSource editorLines() {
    return [](int32_t i, std::string&) -> std::string_view {
        const TForm1* editor = Form1();
        if (!editor || i >= editor->RichEdit1->lineListCount())
            return {};
        return editor->RichEdit1->model().rowView(i);
    };
}

void TForm2::DrawPreviewPage() {
    drawPreviewSheet();
    const AppSettings& s = appSettings();
    if (!s.GridLines)
        return;
    // The first page's squares, where the walk-through's first page will put them.
    try {
        const LayoutSettings l = layoutSettings(*this);
        const PreviewAdvances a = previewAdvances(
            Preview, {s.MarginLeft, s.MarginTop, s.MarginRight, printState().EffectiveBottomMargin},
            s.PrintXmoji, s.PrintYmoji, s.Vertical);
        PreviewCanvas(*this, &TForm2::drawPreviewSheet)
            .drawGridBoxes(previewGridBoxes(l, a, s.MarginTop + 1));
    } catch (const PrintError&) {
        // No columns or lines to divide the page into: the walk-through says so.
    }
}

void TForm2::drawPreviewSheet() {
    const AppSettings& s = appSettings();
    const PreviewPage page = layoutPreviewPage(
        printerMetrics(),
        {s.MarginLeft, s.MarginTop, s.MarginRight, printState().EffectiveBottomMargin},
        rgbOf(PaintBox1->penColor));
    Preview = page.geometry;
    const int boxWidth = std::clamp(page.paintBoxWidth, 1, kMaxPreviewPx);
    const int boxHeight = std::clamp(page.paintBoxHeight, 1, kMaxPreviewPx);
    PaintBox1->move(page.paintBoxLeft, page.paintBoxTop);
    PaintBox1->setBoxSize(boxWidth, boxHeight);
    Edit7->setGeometry(page.paintBoxLeft, page.edit7Top, page.edit7Width, 22);

    resize(page.windowWidth, page.windowHeight);
    ControlBar1->setGeometry(0, 0, page.windowWidth, 34);
    GroupBox3->move(page.panelLeft1, 40);
    GroupBox4->move(page.panelLeft1, 40 + GroupBox3->height() + 6);
    GroupBox2->move(page.panelLeft1, GroupBox4->y() + GroupBox4->height() + 6);
    GroupBox5->move(page.panelLeft2, 40);
    GroupBox6->move(page.panelLeft2, GroupBox5->y() + GroupBox5->height() + 6);
    GroupBox7->move(page.panelLeft3, GroupBox6->y());
    GroupBox1->move(page.panelLeft2,
                    GroupBox6->y() + std::max(GroupBox6->height(), GroupBox7->height()) + 6);
    GroupBox8->move(page.panelLeft2, GroupBox1->y() + GroupBox1->height() + 6);
    GroupBox9->move(page.panelLeft2, GroupBox8->y() + GroupBox8->height() + 6);

    PaintBox& c = *PaintBox1;
    for (const PreviewRect& r : {page.sheet, page.printable, page.textArea}) {
        c.penColor = colourOf(r.pen);
        c.brushColor = colourOf(r.brush);
        c.rectangle(r.X1, r.Y1, r.X2, r.Y2);
    }
    c.penColor = colourOf(page.penAfter);
    c.brushColor = Qt::white;
}

void TForm2::ApplyPageNumberStyle() {
    PrintState& st = printState();
    const PageNumbers style = pageNumbersOf(st.PageNumberStyle);
    PaintBox1->font.setPointSize(kPreviewSampleFontSize);
    PaintBox1->fontColor = Qt::black;
    st.EffectiveBottomMargin = effectiveBottomMargin(appSettings().MarginBottom, style);
    DrawPreviewPage();
    if (style != PageNumbers::None) {
        const PreviewPoint at = pageNumberSamplePos(Preview);
        PaintBox1->textOut(at.x, at.y, QString::fromStdString(previewSampleText(style)));
    }
    const QColor colour = colourOf(pageNumberGroupColour(style));
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(RadioButton1),
                       static_cast<QWidget*>(RadioButton2), static_cast<QWidget*>(RadioButton3),
                       static_cast<QWidget*>(RadioButton4)})
        setTextColor(w, colour);
    ComputeGridMetrics();
}

void TForm2::Button5Click() {
    PrintState& st = printState();
    const AppSettings& s = appSettings();
    PaintBox1->penColor = Qt::black;
    QFont font(st.PreviewFontName);
    font.setPointSize(std::max(1, st.PreviewFontSize));
    font.setBold(st.PrintFontStyle.bold);
    font.setItalic(st.PrintFontStyle.italic);
    PaintBox1->font = font;
    // The advances come from the sheet as it stands before the walk draws a fresh page.
    const PreviewAdvances advances = previewAdvances(
        Preview, {s.MarginLeft, s.MarginTop, s.MarginRight, st.EffectiveBottomMargin}, s.PrintXmoji,
        s.PrintYmoji, s.Vertical);
    st.LayoutCancelled = false;
    LayoutWalk walk(advances, st.TotalLines);
    PreviewCanvas canvas(*this, &TForm2::drawPreviewSheet);
    const LineSource lines = editorLines();
    bool waiting = walk.start(layoutSettings(*this), lines, canvas);
    while (waiting) {
        st.PageConfirmed = false;
        BitBtn3->setText(QString::fromStdString(layoutConfirmCaption(walk.pageOnShow())));
        BitBtn3->setEnabled(true);
        // The program stays usable while the page waits; only a confirmation, Back
        // answered Yes, or the end of the program ends the wait.
        while (!st.PageConfirmed) {
            QEventLoop loop;
            PageWait wait{&loop, false};
            waits_.push_back(&wait);
            loop.exec();
            waits_.erase(std::find(waits_.begin(), waits_.end(), &wait));
            if (!wait.woken)
                return; // the program is ending: stop here at once
        }
        if (st.LayoutCancelled)
            break;
        BitBtn3->setEnabled(false);
        waiting = walk.confirm(layoutSettings(*this), lines, canvas);
    }
    if (st.LayoutCancelled)
        hide();
}

void TForm2::wakeWaits() {
    for (PageWait* w : waits_) {
        w->woken = true;
        w->loop->quit();
    }
}

void TForm2::BitBtn3Click() {
    printState().PageConfirmed = true;
    wakeWaits();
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
        wakeWaits();
    }
}

} // namespace korin
