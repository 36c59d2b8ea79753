#include "editor/tform4.h"

#include "core/cp932.h"
#include "core/replace.h"
#include "editor/tform1.h"
#include "platform/dialogs.h"
#include "platform/help.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace korin {

namespace {

TForm4* g_form4 = nullptr;

// A down arrow from the search field to the replacement field.
QPixmap replaceArrow() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(QColor(0, 128, 255));
    QPainterPath arrow;
    arrow.moveTo(12, 2);
    arrow.lineTo(20, 2);
    arrow.lineTo(20, 16);
    arrow.lineTo(28, 16);
    arrow.lineTo(16, 30);
    arrow.lineTo(4, 16);
    arrow.lineTo(12, 16);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pm;
}

QFont boldOf(QFont f) {
    f.setBold(true);
    return f;
}

std::string toDocumentBytes(const QString& s) {
    return cp932::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                                static_cast<std::size_t>(s.size())));
}

} // namespace

// Made the first time it is asked for, beside the editor window: most runs never open it.
TForm4* Form4() {
    if (!g_form4)
        if (TForm1* editor = Form1())
            new TForm4(editor); // registers itself
    return g_form4;
}

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    g_form4 = this;
    setWindowTitle(QStringLiteral("置換"));
    setModal(false);
    setFixedSize(209, 262);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(15);
    setFont(f);
    setHelpContext(this, 1500);

    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(16, 8, 121, 23);
    Image1 = new QLabel(this);
    Image1->setGeometry(56, 40, 32, 32);
    Image1->setPixmap(replaceArrow());
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(56, 80, 121, 23);
    // No labels beside them: the arrow between says what they are.
    Edit1->setAccessibleName(QStringLiteral("検索する文字列"));
    Edit2->setAccessibleName(QStringLiteral("置換後の文字列"));
    RadioButton1 = new QRadioButton(QStringLiteral("一つづつ置換"), this);
    RadioButton1->setGeometry(24, 120, 121, 17);
    RadioButton2 = new QRadioButton(QStringLiteral("一括置換"), this);
    RadioButton2->setGeometry(24, 144, 129, 17);
    RadioButton2->setChecked(true);
    Button1 = new QPushButton(QStringLiteral("キャンセル"), this);
    Button1->setGeometry(8, 176, 89, 33);
    Button1->setFont(boldOf(f));
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("実　行"), this);
    Button2->setGeometry(104, 176, 89, 33);
    Button2->setFont(boldOf(f));
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

TForm4::~TForm4() {
    if (g_form4 == this)
        g_form4 = nullptr;
}

void TForm4::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the change from hidden to visible refills the search field, not a restore
    // from minimised.
    if (!e->spontaneous())
        Form4Show();
}

void TForm4::Form4Show() {
    Edit1->clear();
    Edit1->paste();
}

void TForm4::Button1Click() {
    hide();
}

void TForm4::Button2Click() {
    const QString search = Edit1->text();
    const QString replacement = Edit2->text();
    const bool all = RadioButton2->isChecked();
    if (search.isEmpty()) {
        dialogs().showMessage(this, QStringLiteral("置換前文字列を入力してください。"));
        return;
    }
    if (replacement.isEmpty()) {
        const int answer =
            dialogs().messageDlg(this,
                                 QStringLiteral("置換後文字列が入力されていません。\r\n"
                                                "空文字と置き換えますか？。"),
                                 MsgType::Information, MbYes | MbCancel, 0);
        if (answer != MbYes)
            return;
    }
    TForm1* editor = Form1();
    if (!editor)
        return;
    GridEdit* edit = editor->RichEdit1;
    const std::string text = edit->textBytes();
    // One at a time finds the first occurrence whatever its case; all matches exactly.
    const std::string result =
        ReplaceInText(text, toDocumentBytes(search), toDocumentBytes(replacement), all, !all);
    // An unchanged text written back is no edit: an unmodified document stays so.
    edit->setTextBytes(result);
    hide();
}

} // namespace korin
