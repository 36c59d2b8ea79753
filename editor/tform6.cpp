/*
 * Builds a modal dialog that deletes every occurrence of one chosen single-byte character from the
 * editor's text. One instance is kept in a file-scope pointer that the constructor sets and the
 * destructor clears, and Form6 creates it on first request. The five radio buttons are made in a
 * loop whose index ties button i to kChoices[i], and selectedCode walks the buttons in the same
 * order to map the checked one back to its byte. Executing reads the editor's bytes, passes them
 * through ReplaceInText with an empty replacement, writes the result back and accepts; cancelling
 * rejects.
 */
#include "editor/tform6.h"

#include "core/replace.h"
#include "editor/tform1.h"
#include "platform/help.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace korin {

namespace {

// The destructor clears this only while it still points at the dying dialog, so a newer instance
// stays registered.
TForm6* g_form6 = nullptr;

// The order of kChoices matters: radio button i shows caption i and removes code i.
struct CodeChoice {
    const char16_t* caption;
    char code;
};

// Each caption shows the full-width form; the character removed is the half-width one.
constexpr std::array<CodeChoice, 5> kChoices{{
    {u"　｜", '|'},
    {u" 　＾", '^'},
    {u"　＃", '#'},
    {u"　！", '!'},
    {u"　＄", '$'},
}};

// The font is taken by value, so each caller gets its own sized copy and the dialog's font is left
// as it was.
QFont sized(QFont f, int px, bool bold) {
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Both roles are set so that the colour applies whichever of the two the widget's style uses for
// its label.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

} // namespace

// Made the first time it is asked for, beside the editor window: most runs never open it.
TForm6* Form6() {
    // With no editor window, nothing is made and the function returns null.
    if (!g_form6)
        if (TForm1* editor = Form1())
            new TForm6(editor); // registers itself
    return g_form6;
}

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
    g_form6 = this;
    setWindowTitle(QStringLiteral("拡張印字制御コード削除"));
    setModal(true);
    setFixedSize(325, 232);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(15);
    setFont(f);
    setHelpContext(this, 1800);

    GroupBox1 = new QGroupBox(QStringLiteral("削除する制御コード"), this);
    GroupBox1->setGeometry(24, 16, 161, 161);
    GroupBox1->setFont(sized(f, 17, true));
    setTextColor(GroupBox1, QColor(0, 255, 255));

    // These are addresses of the member pointers, so the loop can fill RadioButton1..5 in order.
    std::array<QRadioButton**, 5> radios{&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4,
                                         &RadioButton5};
    for (std::size_t i = 0; i < radios.size(); ++i) {
        // All five share GroupBox1 as their parent, which makes them exclusive: checking one
        // unchecks the others.
        auto* r = new QRadioButton(QString::fromUtf16(kChoices[i].caption), GroupBox1);
        // The rows are 24 px apart, so i = 0 sits at y 24 and i = 4 sits at y 120.
        r->setGeometry(48, 24 + 24 * static_cast<int>(i), 97, 17);
        r->setFont(sized(f, 17, true));
        setTextColor(r, QColor(255, 255, 0));
        *radios[i] = r;
    }
    // A default choice means one button is checked from the start.
    RadioButton1->setChecked(true);

    Button1 = new QPushButton(QStringLiteral("実　行"), this);
    Button1->setGeometry(208, 64, 97, 33);
    Button1->setFont(sized(f, 15, true));
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("キャンセル"), this);
    Button2->setGeometry(208, 128, 97, 33);
    Button2->setFont(sized(f, 15, true));
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
}

TForm6::~TForm6() {
    if (g_form6 == this)
        g_form6 = nullptr;
}

char TForm6::selectedCode() const {
    const std::array<const QRadioButton*, 5> radios{RadioButton1, RadioButton2, RadioButton3,
                                                    RadioButton4, RadioButton5};
    for (std::size_t i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked())
            return kChoices[i].code;
    // If no button is checked, this falls back to the first code, '|'.
    return kChoices[0].code;
}

void TForm6::Button1Click() {
    if (TForm1* editor = Form1()) {
        GridEdit* edit = editor->RichEdit1;
        const std::string text = edit->textBytes();
        // The flags are true, false, the same as the replace dialog's replace-all mode: every
        // exact occurrence is replaced, here by nothing.
        const std::string result =
            ReplaceInText(text, std::string(1, selectedCode()), {}, true, false);
        // An unchanged text written back is no edit: an unmodified document stays so.
        edit->setTextBytes(result);
    }
    // The dialog closes as accepted even when no editor was found.
    accept();
}

void TForm6::Button2Click() {
    reject();
}

} // namespace korin
