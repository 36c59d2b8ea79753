// The editing grid: the client area with its gutter, the ruler, the edit control and the
// status panels; their sizes from the column count, the row count and the editor font;
// the commands that change those three; the caret's shape and status.
//
// Window sizes. The layout constants were made for a window whose height and width
// include its frame and caption. Qt's top-level size excludes the frame, so here the
// "window" is the QMainWindow itself (menu bar + client area + status bar): layout sets
// its size with the constants as they are, and FormReSize reads it back through the same
// numbers, which makes a resize the exact inverse of a layout. The client area is the
// central widget; every position below is in its coordinates.
#include "editor/tform1.h"

#include "core/font_names.h"
#include "core/grid_geometry.h"
#include "editor/editor_state.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/gridedit_accessible.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <climits>

namespace korin {

namespace {

// The face to ask Qt for: the installed stand-in of a Windows name (font_names.h) by its
// own name, else the name itself. Asked for a name it cannot find, Qt first sorts every
// font on the system for a fallback before it tries the stand-in.
QString installedFace(const std::string& name) {
    const std::string_view standIn = substituteFontName(name);
    const QString face = QString::fromUtf8(standIn.data(), qsizetype(standIn.size()));
    if (standIn != name && QFontDatabase::families().contains(face))
        return face;
    return QString::fromStdString(name);
}

const QColor kTeal(0, 128, 128);
const QColor kSilver(192, 192, 192);

// Column 0 holds "0", every tenth column the next hexadecimal digit, every fifth "+".
const QString kRulerText = QStringLiteral(
    "0....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8....+"
    "....9....+....A....+....B....+....C....+....D....+....E....+....F");

QFont windowFont() {
    QFont f(QStringLiteral("ＭＳ ゴシック"));
    f.setPixelSize(17);
    f.setBold(true);
    return f;
}

// The window's client area: teal, with the line numbers drawn into its left strip. The
// numbers are drawn from the geometry PaintLineNumbers saw, as a canvas keeps what was
// painted on it until the next PaintLineNumbers.
class ClientArea : public QWidget {
public:
    explicit ClientArea(TForm1* form) : QWidget(form), form_(form) {}

    struct Painted {
        int gridTop = 0, gridHeight = 0, lineHeight = 0, charWidth = 0;
    } painted;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.fillRect(e->rect(), kTeal);
        const TForm1::Gutter& g = form_->gutter;
        if (!g.painted)
            return;
        const GutterRect wipe = gutterWipeRect(painted.gridTop, painted.gridHeight);
        p.fillRect(QRect(QPoint(wipe.left, wipe.top), QPoint(wipe.right - 1, wipe.bottom - 1)),
                   kTeal);
        p.setFont(g.font);
        p.setPen(Qt::white);
        const int ascent = QFontMetrics(g.font).ascent();
        for (const GutterRow& row : gutterRows(g.topNumber, g.rows, painted.gridTop,
                                               painted.lineHeight, painted.charWidth)) {
            if (row.shown)
                p.drawText(QPoint(row.x, row.y + ascent), QString::number(row.number));
        }
    }

private:
    TForm1* form_;
};

ClientArea* clientArea(const TForm1* form) {
    return static_cast<ClientArea*>(form->centralWidget());
}

// Where QLineEdit starts a left-aligned text inside a frameless box: 2 px in from its
// contents rectangle. The cursor stays at 0, so a text longer than the box (the ruler
// mostly is) is never scrolled.
int rulerTextOffset(const QLineEdit* e) {
    return e->contentsMargins().left() + e->textMargins().left() + 2;
}

} // namespace

void TForm1::createControls() {
    auto* client = new ClientArea(this);
    setCentralWidget(client);
    gutter.font = windowFont();

    ControlBar1 = new QWidget(client);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ControlBar1->setAutoFillBackground(true);
    // The strip is a tool bar, not part of the teal client area it sits on.
    ControlBar1->setPalette(QApplication::palette());
    auto* strip = new QHBoxLayout(ControlBar1);
    strip->setContentsMargins(2, 0, 2, 0);
    strip->setSpacing(2);

    BitBtn2 = new QPushButton(ControlBar1);
    BitBtn2->setFixedSize(41, 22);
    BitBtn2->setToolTip(QStringLiteral("編集桁数"));
    BitBtn2->setFocusPolicy(Qt::NoFocus);
    QFont bold = BitBtn2->font();
    bold.setBold(true);
    BitBtn2->setFont(bold);
    QPalette red = BitBtn2->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    BitBtn2->setPalette(red);
    strip->addWidget(BitBtn2);

    ScrollBar1 = new QScrollBar(Qt::Horizontal, ControlBar1);
    ScrollBar1->setFixedSize(27, 22);
    ScrollBar1->setRange(kMinEditColumns, kMaxEditColumns);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setValue(80);
    ScrollBar1->setToolTip(QStringLiteral("文字数加減"));
    ScrollBar1->setFocusPolicy(Qt::NoFocus);
    strip->addWidget(ScrollBar1);
    strip->addStretch(1);
    BitBtn2->setText(QString::number(ScrollBar1->value()));
    ControlBar1->setGeometry(0, 0, ControlBar1->sizeHint().width(), 38);

    // valueChanged fires only on a real change, as the handler expects.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    Edit1 = new QLineEdit(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFrame(false);
    Edit1->setReadOnly(true);
    Edit1->setFocusPolicy(Qt::NoFocus);
    Edit1->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette rulerPal = Edit1->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        rulerPal.setColor(group, QPalette::Base, kTeal);
        rulerPal.setColor(group, QPalette::Text, Qt::white);
    }
    Edit1->setPalette(rulerPal);
    QFont underlined = Edit1->font();
    underlined.setUnderline(true);
    Edit1->setFont(underlined);
    Edit1->setText(kRulerText);
    Edit1->setCursorPosition(0);

    RichEdit1 = new GridEdit(client);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAccessibleName(QStringLiteral("本文"));
    RichEdit1->setAccessibleDescription(modeDescription(false));

    PaintBox1 = new QWidget(client);
    PaintBox1->hide();

    Label1 = new QLabel(QStringLiteral(" 挿入"), client);
    Label1->setGeometry(0, 44, 41, 22);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(windowFont());
    Label1->setAutoFillBackground(true);
    QPalette labelPal = Label1->palette();
    labelPal.setColor(QPalette::Window, kTeal);
    labelPal.setColor(QPalette::WindowText, Qt::yellow);
    Label1->setPalette(labelPal);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAutoFillBackground(true);
    QPalette statusPal = StatusBar1->palette();
    statusPal.setColor(QPalette::Window, kSilver);
    statusPal.setColor(QPalette::WindowText, Qt::white);
    StatusBar1->setPalette(statusPal);
    // Each panel is read as what it shows followed by its text ("行 12").
    const QString panelNames[] = {QStringLiteral("桁"), QStringLiteral("行"),
                                  QStringLiteral("行数"), QStringLiteral("ファイル")};
    for (int i = 0; i < 4; ++i) {
        Panels[i] = new QLabel(StatusBar1);
        nameStatusPanel(Panels[i], panelNames[i]);
        // The file panel shows a path as it is spelt: "<b>" in a name is no markup.
        Panels[i]->setTextFormat(Qt::PlainText);
        if (i < 3) {
            Panels[i]->setFixedWidth(50);
            Panels[i]->setAlignment(Qt::AlignCenter);
            StatusBar1->addWidget(Panels[i]);
        } else {
            Panels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            StatusBar1->addWidget(Panels[i], 1);
        }
    }
    setStatusBar(StatusBar1);
}

void TForm1::ScrollBar1Change() {
    BitBtn2->setText(QString::number(ScrollBar1->value()));
    appSettings().EditXmoji = ScrollBar1->value();
    LayoutEditGrid();
}

void TForm1::LayoutEditGrid() {
    EditorView& v = editorView();
    AppSettings& s = appSettings();
    v.LayoutReady = false;

    // Each character is measured in whole pixels, as a cell of the grid is: summing the
    // font's fractional advances instead would make the ruler string longer than the
    // grid of whole cells beneath it at odd pixel sizes, and the ruler would show
    // columns past the wrap.
    const QFontMetrics fm(PaintBox1->font());
    v.RulerWidthPx = s.EditXmoji * fm.horizontalAdvance(QLatin1Char('0'));
    v.LineHeightPx = fm.height();
    // A stored row count no window can have (a damaged settings file) is taken like any
    // value that is no number: the default.
    if (!rowsFitLayout(s.EditYmoji, v.LineHeightPx, v.LineHeightPx + 4))
        s.EditYmoji = AppSettings{}.EditYmoji;
    ControlBar1->resize(ControlBar1->sizeHint().width(), 38);
    const EditGridLayout l = layoutEditGrid(v.RulerWidthPx, v.LineHeightPx, s.EditXmoji,
                                            s.EditYmoji, ControlBar1->width());
    v.GridHeightPx = l.gridHeight;

    // The ruler draws with the font's own advances, the grid at whole cells; where the
    // two differ (odd pixel sizes) the letter spacing takes up the difference, so that
    // every ruler column stays above its grid column.
    QFont rulerFont = Edit1->font();
    rulerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = QFontMetricsF(rulerFont).horizontalAdvance(QLatin1Char('0'));
    rulerFont.setLetterSpacing(QFont::AbsoluteSpacing, l.charWidthPx - advance);
    Edit1->setFont(rulerFont);

    // The ruler's first character stands exactly over the grid's column 0; that decides
    // its left edge (a few pixels left of the nominal 54, which assumed wider borders).
    Edit1->resize(l.rulerWidth, l.rulerHeight);
    Edit1->move(l.gridLeft + GridEdit::kBorderPx - rulerTextOffset(Edit1), l.rulerTop);
    v.GridTopPx = gridTopForRuler(Edit1->height());
    RichEdit1->setGeometry(l.gridLeft, v.GridTopPx, l.gridWidth, l.gridControlHeight);
    resize(l.windowWidth, l.windowHeight);
    stretchControlBar();

    v.CharWidthPx = l.charWidthPx;
    v.VisibleRows = l.visibleRows;
    RichEdit1->setGrid(s.EditXmoji, v.CharWidthPx, v.LineHeightPx);
    RichEdit1->setHanging(s.Burasage);
    v.LayoutReady = true;
    DispCaret();
}

void TForm1::FormReSize() {
    EditorView& v = editorView();
    if (!v.LayoutReady)
        return;
    RichEdit1->resize(RichEdit1->width(), gridHeightForWindow(height(), Edit1->height()));
    v.GridHeightPx = RichEdit1->height();
    appSettings().EditYmoji = rowsInGrid(v.GridHeightPx, v.LineHeightPx);
    v.VisibleRows = appSettings().EditYmoji;
    PaintLineNumbers(0);
}

void TForm1::AskEditColumns() {
    AppSettings& s = appSettings();
    const QString text = dialogs().inputBox(this, QStringLiteral("編集桁数設定"),
                                            QStringLiteral("半角文字で桁数を設定して下さい。"),
                                            QString::number(s.EditXmoji));
    const int entry = strToInt(text);
    if (!editColumnsFromEntry(entry))
        return;
    s.EditXmoji = entry;
    // The scroll bar clamps the entry and, when its position moves, copies it back.
    ScrollBar1->setValue(entry);
    ScrollBar1Change();
    LayoutEditGrid();
}

void TForm1::AskEditRows() {
    AppSettings& s = appSettings();
    const QString text = dialogs().inputBox(this, QStringLiteral("編集行数設定"),
                                            QStringLiteral("半角文字で編集行数を設定して下さい。"),
                                            QString::number(s.EditYmoji));
    const auto rows = editRowsFromEntry(strToInt(text));
    if (!rows)
        return;
    if (!rowsFitLayout(*rows, editorView().LineHeightPx, Edit1->height()))
        throw AppError(QStringLiteral("算術演算でオーバーフローが発生しました。"));
    s.EditYmoji = *rows;
    LayoutEditGrid();
    PaintLineNumbers(0);
}

void TForm1::Font1Click() {
    AppSettings& s = appSettings();
    FontRequest request;
    request.face = QString::fromStdString(s.EditFontName);
    request.pointSize = s.EditFontSize;
    request.minPointSize = kMinEditFontSize;
    request.fixedPitchOnly = true;
    if (const auto chosen = dialogs().chooseFont(this, request)) {
        s.EditFontName = chosen->face.toStdString();
        s.EditFontSize = chosen->pointSize;
    }
    ApplyEditorFont();
    gutter.font.setPointSize(std::max(1, gutterFontSize(s.EditFontSize)));
    ScrollBar1Change();
    GoTopClick();
    PaintLineNumbers(0);
}

void TForm1::PaintLineNumbers(int y) {
    const EditorView& v = editorView();
    const int row = gutterRowOf(y, v.LineHeightPx);
    gutter.topNumber =
        static_cast<int>(std::min<int64_t>(gutterTopNumber(v.CaretLine, row), INT_MAX));
    gutter.rows = v.VisibleRows;
    gutter.painted = true;
    ClientArea* client = clientArea(this);
    client->painted = {v.GridTopPx, v.GridHeightPx, v.LineHeightPx, v.CharWidthPx};
    client->update();
    DispCaret();
}

void TForm1::GetCaretLineColumn() {
    EditorView& v = editorView();
    const int64_t start = RichEdit1->selStart();
    // A caret at a wrap may stand at the end of the earlier row; its column is then the
    // one right of that row's last character, under the ruler mark above it.
    v.CaretLine = RichEdit1->selStartRow();
    v.CaretColumn = start - RichEdit1->lineIndex(v.CaretLine);
}

void TForm1::UpdateCaretStatus() {
    const int64_t count = RichEdit1->lineListCount();
    if (count > 0) {
        GetCaretLineColumn();
        const EditorView& v = editorView();
        Panels[2]->setText(QString::number(count));
        Panels[1]->setText(QString::number(v.CaretLine + 1));
        Panels[0]->setText(QString::number(v.CaretColumn));
    }
    DispCaret();
}

void TForm1::DispCaret() {
    const EditorView& v = editorView();
    RichEdit1->setCaretShape(OverwriteMode ? v.CharWidthPx : 3, v.LineHeightPx);
}

void TForm1::RichEdit1KeyUp() {
    UpdateCaretStatus();
    QPoint caret;
    if (!RichEdit1->caretPoint(caret))
        return;
    EditorView& v = editorView();
    // Same screen row as after the previous key: the text scrolled under the caret.
    if (caret.y() == v.LastCaretY)
        PaintLineNumbers(caret.y());
    v.LastCaretY = caret.y();
}

void TForm1::RichEdit1MouseMove() {
    DispCaret();
}

void TForm1::BitBtn2Click() {
    DispCaret();
}

void TForm1::ApplyEditorFont() {
    const AppSettings& s = appSettings();
    const QString face = installedFace(s.EditFontName);
    const int size = std::max(1, s.EditFontSize);
    QFont f(face);
    f.setPointSize(size);
    RichEdit1->setGridFont(f);
    // The measure and the ruler show digits alone, which every face has: no other font is
    // merged in, so none is searched for when they are first measured or drawn.
    f.setStyleStrategy(QFont::NoFontMerging);
    PaintBox1->setFont(f);
    // Face and size only: the ruler keeps its underline.
    QFont ruler = Edit1->font();
    ruler.setFamily(face);
    ruler.setPointSize(size);
    ruler.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    ruler.setStyleStrategy(QFont::NoFontMerging);
    Edit1->setFont(ruler);
}

// The strip runs across the whole window; its natural width (the tool bars') is what
// bounds the window's width in the layout.
void TForm1::stretchControlBar() {
    ControlBar1->resize(std::max(ControlBar1->sizeHint().width(), width()), 38);
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    stretchControlBar();
    FormReSize();
}

void TForm1::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
}

void TForm1::ApplyBurasage() {
    const bool on = appSettings().Burasage;
    RichEdit1->setHanging(on);
    UpdateCaretStatus();
    // How many rows the marks moved: the rows of the grid that end with a hung mark.
    StatusBar1->showMessage(
        on ? QStringLiteral("ぶら下げ: %1 行").arg(RichEdit1->model().hangingRowCount())
           : QStringLiteral("ぶら下げ: なし"),
        10000);
}

} // namespace korin
