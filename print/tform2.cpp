// The print window's controls, its creation and its closing.
#include "print/tform2.h"

#include "app/application.h"
#include "platform/errors.h"
#include "platform/gridedit_accessible.h"
#include "platform/help.h"
#include "platform/printer.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>

namespace korin {

using namespace palette;

void setFirstLine(QPlainTextEdit* memo, const QString& text) {
    QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    lines[0] = text;
    memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QString firstLine(const QPlainTextEdit* memo) {
    return memo->toPlainText().section(QLatin1Char('\n'), 0, 0);
}

void setBoxColor(QWidget* box, const QColor& background) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, background);
    box->setPalette(p);
}

void setTextColor(QWidget* w, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    // A radio button's dot and a check box's tick are drawn in the text colour on their
    // white indicator: they keep theirs (keepIndicatorInk), and only the caption follows.
    if (!qobject_cast<QRadioButton*>(w) && !qobject_cast<QCheckBox*>(w))
        p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

void keepIndicatorInk(QWidget* button) {
    QPalette p = button->palette();
    p.setColor(QPalette::Text, Qt::black);
    button->setPalette(p);
}

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Closing by the title bar only hides the window; it must not end the program while
    // the editor is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setHelpContext(this, 2000);
    installAccessibility();
    createControls();
    connectHandlers();
    Form2Create();
}

void TForm2::createControls() {
    QFont uiFont(QStringLiteral("ＭＳ Ｐゴシック"));
    uiFont.setPointSize(9);
    setFont(uiFont);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kNavy);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    const auto place = [](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
        return w;
    };
    // A group is named by its own caption (Qt would name one inside another by the outer
    // caption, so that 制御コード's buttons were read as 拡張印字設定's).
    const auto group = [this, &place](const QString& caption, int height, int width) {
        auto* g = new QGroupBox(caption, this);
        g->setAccessibleName(caption);
        place(g, 0, 0, width, height);
        return g;
    };
    const auto label = [&place](QWidget* parent, const QString& text, int x, int y, int w = 0) {
        auto* l = new QLabel(text, parent);
        l->adjustSize();
        place(l, x, y, w ? w : l->width(), l->height());
        return l;
    };
    const auto box = [&place](QWidget* parent, int x, int y, int w, const QString& hint,
                              const QColor& back = Qt::white) {
        auto* e = new QLineEdit(parent);
        place(e, x, y, w, 22);
        e->setToolTip(hint);
        setBoxColor(e, back);
        setTextColor(e, Qt::black);
        return e;
    };
    const auto memo = [&place](QWidget* parent, int x, int y, int w, int h, const QString& hint,
                               const QColor& back, const QString& text = {}) {
        auto* m = new QPlainTextEdit(text, parent);
        place(m, x, y, w, h);
        m->setToolTip(hint);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->document()->setDocumentMargin(2);
        setBoxColor(m, back);
        setTextColor(m, Qt::black);
        return m;
    };
    const auto bar = [&place](QWidget* parent, int x, int y, int w, int min, int max,
                              const QString& hint) {
        auto* s = new QScrollBar(Qt::Horizontal, parent);
        place(s, x, y, w, 17);
        s->setRange(min, max);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setToolTip(hint);
        // The arrows are drawn in the text colour, which is white on this window.
        setTextColor(s, Qt::black);
        return s;
    };
    const auto radio = [&place](QWidget* parent, const QString& caption, int x, int y, int w) {
        auto* r = new QRadioButton(caption, parent);
        place(r, x, y, w, 20);
        keepIndicatorInk(r);
        // The style's own mark is a faint line round the caption, lost on the navy.
        showFocusRing(r);
        return r;
    };
    const auto check = [&place](QWidget* parent, const QString& caption, int x, int y,
                                const QString& hint) {
        auto* c = new QCheckBox(caption, parent);
        place(c, x, y, 64, 20);
        c->setToolTip(hint);
        keepIndicatorInk(c);
        showFocusRing(c);
        return c;
    };

    // ---- tool bar ---------------------------------------------------------------------
    ControlBar1 = new QWidget(this);
    ControlBar1->setAutoFillBackground(true);
    QPalette barPal = ControlBar1->palette();
    barPal.setColor(QPalette::Window, QColor(192, 192, 192));
    barPal.setColor(QPalette::WindowText, Qt::black);
    ControlBar1->setPalette(barPal);
    auto* strip = new QHBoxLayout(ControlBar1);
    strip->setContentsMargins(4, 3, 4, 3);
    strip->setSpacing(2);
    const auto button = [this, strip](const QString& caption, const QString& hint = {}) {
        auto* b = new QPushButton(caption, ControlBar1);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::TabFocus);
        strip->addWidget(b);
        return b;
    };
    BitBtn1 = button(QStringLiteral("80文字"), QStringLiteral("横文字数"));
    Button3 = button(QStringLiteral("印刷フォント"));
    Button6 = button(QStringLiteral("プリンタ設定"));
    Button7 = button(QStringLiteral("戻る"));
    Button5 = button(QStringLiteral("レイアウト"));
    BitBtn3 = button(QStringLiteral("確　認"));
    BitBtn3->setEnabled(false);
    BitBtn2 = button(QStringLiteral("印刷実行"));
    strip->addStretch(1);

    // ---- the sheet ----------------------------------------------------------------------
    PaintBox1 = new PaintBox(this);
    PaintBox1->move(16, 40);
    PaintBox1->setBoxSize(Preview.PreviewWidth, Preview.PreviewHeight);
    Edit7 = new QLineEdit(this);
    Edit7->setReadOnly(false);
    Edit7->setAccessibleName(QStringLiteral("文書ファイル"));
    Edit7->setGeometry(16, 40 + Preview.PreviewHeight + 4, Preview.PreviewWidth, 22);
    Edit8 = new QLineEdit(this);
    Edit8->setVisible(false);

    // ---- first column -----------------------------------------------------------------
    GroupBox3 = group(QStringLiteral("1ページ行数"), 112, 136);
    ScrollBar2 = bar(GroupBox3, 8, 20, 120, 10, 150, QStringLiteral("行数加減"));
    Memo3 = memo(GroupBox3, 8, 40, 52, 24, QStringLiteral("総行数"), kRed, QStringLiteral("0"));
    setTextColor(Memo3, Qt::white);
    label(GroupBox3, QStringLiteral("/"), 64, 44);
    Memo2 = memo(GroupBox3, 76, 40, 52, 24, QStringLiteral("１ページ行数"), kYellow,
                 QStringLiteral("40"));
    label(GroupBox3, QStringLiteral("総行数"), 8, 66);
    label(GroupBox3, QStringLiteral("ページ数"), 8, 88);
    Memo4 =
        memo(GroupBox3, 76, 84, 52, 24, QStringLiteral("所要ページ数"), kTeal, QStringLiteral("1"));
    setTextColor(Memo4, Qt::white);

    GroupBox4 = group(QStringLiteral("マージン(mm)"), 128, 136);
    const QString sides[] = {QStringLiteral("左"), QStringLiteral("右"), QStringLiteral("上"),
                             QStringLiteral("下")};
    const QString marginHints[] = {
        QStringLiteral("レフトマージン"), QStringLiteral("ライトマージン"),
        QStringLiteral("トップマージン"), QStringLiteral("ボトムマーヒン")};
    QLineEdit** edits[] = {&Edit3, &Edit4, &Edit5, &Edit6};
    QScrollBar** bars[] = {&ScrollBar3, &ScrollBar4, &ScrollBar5, &ScrollBar6};
    for (int i = 0; i < 4; ++i) {
        const int y = 20 + 26 * i;
        label(GroupBox4, sides[i], 8, y + 3);
        *edits[i] = box(GroupBox4, 26, y, 40, marginHints[i], kTeal);
        setTextColor(*edits[i], Qt::white);
        *bars[i] = bar(GroupBox4, 70, y + 2, 58, 1, 50, QString());
        makeValueBox(*edits[i], sides[i]);
        makeSettingBar(*bars[i], *edits[i], sides[i]);
    }

    GroupBox2 = group(QStringLiteral("文字間隔"), 248, 136);
    label(GroupBox2, QStringLiteral("横："), 8, 23);
    Edit1 = box(GroupBox2, 36, 20, 76, QStringLiteral("文字間隔"));
    UpDown1 = new UpDown(GroupBox2);
    place(UpDown1, 112, 20, 16, 22);
    UpDown1->setToolTip(QStringLiteral("文字間隔微調整"));
    label(GroupBox2, QStringLiteral("横最大数："), 8, 49);
    Edit10 = box(GroupBox2, 76, 46, 52, QStringLiteral("横最大文字数"), kRed);
    setTextColor(Edit10, Qt::white);
    label(GroupBox2, QStringLiteral("縦："), 8, 77);
    Edit9 = box(GroupBox2, 36, 74, 76, QStringLiteral("行間隔"));
    UpDown2 = new UpDown(GroupBox2);
    place(UpDown2, 112, 74, 16, 22);
    UpDown2->setToolTip(QStringLiteral("行間隔微調整"));
    label(GroupBox2, QStringLiteral("縦最大数："), 8, 103);
    Edit11 = box(GroupBox2, 76, 100, 52, QStringLiteral("最大行数"), kYellow);
    setTextColor(Edit11, kBlue);
    for (UpDown* u : {UpDown1, UpDown2})
        u->setRange(0, kMaxPitchPosition);
    Memo1 = memo(GroupBox2, 8, 130, 120, 108, QString(), kBlue);
    setTextColor(Memo1, Qt::white);

    // ---- second column ------------------------------------------------------------------
    GroupBox5 = group(QStringLiteral("印刷フォント"), 84, 152);
    Label11 = label(GroupBox5, QString(), 8, 20, 136);
    Label12 = label(GroupBox5, QString(), 8, 38, 136);
    CheckBox1 =
        check(GroupBox5, QStringLiteral("太字"), 8, 58, QStringLiteral("設定は印圧フォントで！"));
    CheckBox2 =
        check(GroupBox5, QStringLiteral("斜体"), 76, 58, QStringLiteral("設定は印刷フォントで！"));

    GroupBox6 = group(QStringLiteral("用紙"), 92, 76);
    RadioButton5 = radio(GroupBox6, QStringLiteral("Ａ４"), 8, 20, 64);
    RadioButton6 = radio(GroupBox6, QStringLiteral("Ｂ５"), 8, 44, 64);
    RadioButton9 = radio(GroupBox6, QStringLiteral("他"), 8, 68, 64);
    RadioButton9->setToolTip(QStringLiteral("A4/B5以外：否設定"));
    GroupBox7 = group(QStringLiteral("配置"), 140, 78);
    RadioButton7 = radio(GroupBox7, QStringLiteral("縦"), 8, 20, 60);
    RadioButton8 = radio(GroupBox7, QStringLiteral("横"), 8, 44, 60);
    CheckBox7 = check(GroupBox7, QStringLiteral("縦書き"), 8, 70,
                      QStringLiteral("行を右から左への縦の列として印刷"));
    CheckBox8 = check(GroupBox7, QStringLiteral("ぶら下げ"), 8, 94,
                      QStringLiteral("行頭の、。を前の行の末尾にぶら下げる"));
    CheckBox9 = check(GroupBox7, QStringLiteral("枡目"), 8, 118,
                      QStringLiteral("原稿用紙の枡目を文字の下に印刷"));
    CheckBox7->setAccessibleName(QStringLiteral("縦書き"));
    CheckBox8->setAccessibleName(QStringLiteral("ぶら下げ"));
    CheckBox9->setAccessibleName(QStringLiteral("枡目"));
    RadioButton5->setChecked(true);
    RadioButton7->setChecked(true);

    GroupBox1 = group(QStringLiteral("ページ印刷"), 70, 152);
    RadioButton1 = radio(GroupBox1, QStringLiteral("なし"), 8, 20, 64);
    RadioButton2 = radio(GroupBox1, QStringLiteral("-Ｐ-"), 76, 20, 70);
    RadioButton3 = radio(GroupBox1, QStringLiteral("（Ｐ）"), 8, 44, 64);
    RadioButton4 = radio(GroupBox1, QStringLiteral("  Ｐ"), 76, 44, 70);
    RadioButton1->setChecked(true);

    GroupBox8 = group(QStringLiteral("印刷部数"), 50, 152);
    Memo5 =
        memo(GroupBox8, 8, 20, 48, 24, QStringLiteral("印刷部数"), Qt::white, QStringLiteral("1"));
    ScrollBar1 = bar(GroupBox8, 64, 24, 80, 1, 99, QStringLiteral("印刷部数加減"));

    GroupBox9 = group(QStringLiteral("拡張印字設定"), 258, 152);
    setHelpContext(GroupBox9, 1600);
    BitBtn4 = new QPushButton(QStringLiteral("拡張印字フォント"), GroupBox9);
    place(BitBtn4, 8, 20, 136, 26);
    BitBtn4->setToolTip(QStringLiteral("拡張印字フォント設定"));
    setHelpContext(BitBtn4, 1600);
    Memo6 =
        memo(GroupBox9, 8, 50, 136, 42, QString(), Qt::white, QStringLiteral("ＭＳ 明朝\nｻｲｽﾞ 12"));
    Memo6->setReadOnly(true);
    const QString extHint = QStringLiteral("設定は拡張印字フォントで！");
    CheckBox3 = check(GroupBox9, QStringLiteral("太字"), 8, 96, extHint);
    CheckBox4 = check(GroupBox9, QStringLiteral("斜体"), 76, 96, extHint);
    CheckBox5 = check(GroupBox9, QStringLiteral("下線"), 8, 118, extHint);
    CheckBox6 = check(GroupBox9, QStringLiteral("取消"), 76, 118, extHint);
    GroupBox10 = new QGroupBox(QStringLiteral("制御コード"), GroupBox9);
    GroupBox10->setAccessibleName(GroupBox10->title());
    place(GroupBox10, 8, 144, 136, 98);
    setHelpContext(GroupBox10, 1700);
    RadioButton10 = radio(GroupBox10, QStringLiteral("なし"), 8, 20, 60);
    RadioButton11 = radio(GroupBox10, QStringLiteral(" ^"), 72, 20, 56);
    RadioButton12 = radio(GroupBox10, QStringLiteral(" |"), 8, 44, 60);
    RadioButton13 = radio(GroupBox10, QStringLiteral(" #"), 72, 44, 56);
    RadioButton14 = radio(GroupBox10, QStringLiteral("！"), 8, 68, 60);
    RadioButton15 = radio(GroupBox10, QStringLiteral(" $"), 72, 68, 56);
    RadioButton10->setChecked(true);
    // BitBtn4, Memo6 and RadioButton10 keep colours of their own when the group's changes.
    setTextColor(RadioButton10, Qt::white);

    // Keyboard and assistive technology: the value boxes show what the program computes,
    // each setting steps by keys in its box or its control, and each is named by the
    // label beside it (the group caption where the box has none of its own).
    makeValueBox(Memo3, QStringLiteral("総行数"));
    makeValueBox(Memo2, QStringLiteral("1ページ行数"));
    makeValueBox(Memo4, QStringLiteral("ページ数"));
    makeSettingBar(ScrollBar2, Memo2, QStringLiteral("1ページ行数"));
    makeValueBox(Edit1, QStringLiteral("横"));
    makeValueBox(Edit10, QStringLiteral("横最大数"));
    makeValueBox(Edit9, QStringLiteral("縦"));
    makeValueBox(Edit11, QStringLiteral("縦最大数"));
    UpDown1->setBuddy(Edit1);
    UpDown2->setBuddy(Edit9);
    UpDown1->setAccessibleName(QStringLiteral("文字間隔微調整"));
    UpDown2->setAccessibleName(QStringLiteral("行間隔微調整"));
    makeValueBox(Memo5, QStringLiteral("印刷部数"));
    makeSettingBar(ScrollBar1, Memo5, QStringLiteral("印刷部数"));
    // The two information boxes are named after what heads them: Memo1's first line, and
    // the button above Memo6 that chooses the font it describes.
    Memo1->setAccessibleName(QStringLiteral("フォント情報"));
    Memo6->setAccessibleName(QStringLiteral("拡張印字フォント"));
    for (QPlainTextEdit* m : {Memo1, Memo6}) {
        m->setTabChangesFocus(true);
        showFocusRing(m);
    }
    UpDown1->setValueUnit(0.01); // a position is hundredths of a millimetre
    UpDown2->setValueUnit(0.01);

    // The arrangement beside the sheet is DrawPreviewPage's; this is the A4 portrait one.
    DrawPreviewPage();
}

// A bar whose handler failed comes to rest where it was before the step. A press on its
// arrow has started the bar's auto-repeat, and the release that would stop it goes to the
// error box: left running, it would step on and fail again every few milliseconds, each
// step moving the value. So the repeat stops, the bar goes back without a signal, and the
// handler runs once more for that value, so that what it keeps and shows follows the bar;
// that run's own failure is the one already being reported.
void TForm2::settleBar(QScrollBar* bar, int before, void (TForm2::*handler)()) {
    // The release the box took, as the bar would have had it (it ends the press and its
    // repeat; a bar that was not pressed ignores it).
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), bar->mapToGlobal(QPointF()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
    const int was = bar->value();
    {
        const QSignalBlocker quiet(bar);
        bar->setValue(before);
    }
    if (bar->value() == was)
        return;
    try {
        (this->*handler)();
    } catch (...) {
    }
}

void TForm2::connectHandlers() {
    connect(Edit8, &QLineEdit::textChanged, this, [this] { Edit8Change(); });
    // Each bar with its handler and the value that handler keeps.
    struct Bar {
        QScrollBar* bar;
        void (TForm2::*handler)();
        int (*kept)();
    };
    const Bar bars[] = {
        {ScrollBar1, &TForm2::ScrollBar1Change, [] { return printState().Copies; }},
        {ScrollBar2, &TForm2::ScrollBar2Change, [] { return appSettings().PrintYmoji; }},
        {ScrollBar3, &TForm2::ScrollBar3Change, [] { return appSettings().MarginLeft; }},
        {ScrollBar4, &TForm2::ScrollBar4Change, [] { return appSettings().MarginRight; }},
        {ScrollBar5, &TForm2::ScrollBar5Change, [] { return appSettings().MarginTop; }},
        {ScrollBar6, &TForm2::ScrollBar6Change, [] { return appSettings().MarginBottom; }},
    };
    for (const Bar& b : bars)
        connect(b.bar, &QScrollBar::valueChanged, this, [this, b] {
            const int before = b.kept();
            try {
                (this->*b.handler)();
            } catch (...) {
                settleBar(b.bar, before, b.handler);
                throw;
            }
        });
    const std::pair<QRadioButton*, void (TForm2::*)()> radios[] = {
        {RadioButton1, &TForm2::RadioButton1Click},   {RadioButton2, &TForm2::RadioButton2Click},
        {RadioButton3, &TForm2::RadioButton3Click},   {RadioButton4, &TForm2::RadioButton4Click},
        {RadioButton5, &TForm2::RadioButton5Click},   {RadioButton6, &TForm2::RadioButton6Click},
        {RadioButton7, &TForm2::RadioButton7Click},   {RadioButton8, &TForm2::RadioButton8Click},
        {RadioButton9, &TForm2::RadioButton9Click},   {RadioButton10, &TForm2::RadioButton10Click},
        {RadioButton11, &TForm2::RadioButton11Click}, {RadioButton12, &TForm2::RadioButton12Click},
        {RadioButton13, &TForm2::RadioButton13Click}, {RadioButton14, &TForm2::RadioButton14Click},
        {RadioButton15, &TForm2::RadioButton15Click},
    };
    // A radio button's click handler runs when it becomes selected, the others of its group
    // already deselected; selecting the selected one runs nothing.
    for (const auto& [r, handler] : radios)
        connect(r, &QRadioButton::toggled, this, [this, h = handler](bool on) {
            if (on)
                (this->*h)();
        });
    const std::pair<QPushButton*, void (TForm2::*)()> buttons[] = {
        {Button3, &TForm2::Button3Click}, {Button6, &TForm2::Button6Click},
        {Button7, &TForm2::Button7Click}, {Button5, &TForm2::Button5Click},
        {BitBtn3, &TForm2::BitBtn3Click}, {BitBtn2, &TForm2::BitBtn2Click},
        {BitBtn4, &TForm2::BitBtn4Click},
    };
    for (const auto& [b, handler] : buttons)
        connect(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
    // The two switches run their handler when the user (or the program) flips them.
    connect(CheckBox7, &QCheckBox::toggled, this, [this] { CheckBox7Click(); });
    connect(CheckBox8, &QCheckBox::toggled, this, [this] { CheckBox8Click(); });
    connect(CheckBox9, &QCheckBox::toggled, this, [this] { CheckBox9Click(); });
    UpDown1->onClick = [this](int) { UpDown1Click(); };
    UpDown2->onClick = [this](int) { UpDown2Click(); };
}

void TForm2::Form2Create() {
    AppSettings& s = appSettings();
    PrintState& st = printState();
    if (const QScreen* screen = this->screen())
        move(0, (screen->geometry().height() - height()) / 2);
    st.PreviewFontSize = 6;
    st.PreviewFontName = QString::fromStdString(s.PrintFontName);
    st.PrintFontStyle = {};
    st.ExtFontName = QString::fromStdString(s.PrintFontName);
    st.ExtFontSize = s.PrintFontSize + 2;
    st.ExtFontStyle = {.bold = true};
    st.Copies = 1;
    st.ControlCodeEnabled = false;
    st.ControlCode = QStringLiteral("|");
    // Creation runs at start-up, outside any handler: a printer or font that fails here
    // (whatever it throws) is reported as the general handler reports it and the program
    // starts all the same; the next refresh reads the printer again.
    {
        const QSignalBlocker quiet7(CheckBox7), quiet8(CheckBox8), quiet9(CheckBox9);
        CheckBox7->setChecked(s.Vertical);
        CheckBox8->setChecked(s.Burasage);
        CheckBox9->setChecked(s.GridLines);
    }
    try {
        ComputeGridMetrics();
        {
            // The handler runs once below whether or not the bar moves.
            const QSignalBlocker quiet(ScrollBar2);
            ScrollBar2->setValue(std::clamp(s.PrintYmoji, 10, 150));
        }
        ScrollBar2Change();
    } catch (...) {
        KorinApplication::reportCurrentError();
    }
    st.PageConfirmed = true;
}

void TForm2::closeEvent(QCloseEvent* e) {
    // Form2Close: the window lives for the whole run; closing only hides it.
    e->accept();
}

} // namespace korin
