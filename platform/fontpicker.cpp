/*
 * Implements the font dialog behind Dialogs::chooseFont. runFontPicker shows a FontPickerDialog
 * built from a FontRequest and, on OK, returns the request that the widgets now describe. The
 * dialog keeps the initial request and builds each answer from it, so every field that is not
 * offered passes through unchanged. A change of face, style, listed or typed size, or effects
 * calls refresh, which enables OK only for a valid size and redraws the sample from request().
 * isGridFontFamily decides which families count as fixed-pitch, and fixedPitchFamilies computes
 * that list once per process.
 */
#include "platform/fontpicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korin {

namespace {

// Large enough that a font meant for a grid shows no rounding in its advances, while
// one that is 1:2 only by accident at small sizes does.
constexpr int kReferencePx = 48;
// Largest allowed gap at kReferencePx between a wide glyph's advance and twice the digit's
// advance; 0.05 px of 48 px is about a thousandth of the em.
constexpr qreal kTolerancePx = 0.05;

// These two names are always included in the fixed-pitch list, even when they are not installed or
// not detected as fixed-pitch.
const QString kDefaultGothic = QStringLiteral("ＭＳ ゴシック");
const QString kDefaultMincho = QStringLiteral("ＭＳ 明朝");

// Case-insensitive search of the item texts; returns -1 when none matches. For sizes, it compares
// the typed text with the listed numbers as strings.
int findItem(const QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The styles in the order the platform's font dialog lists them: bit 0 italic, bit 1 bold.
const char16_t* const kStyles[] = {u"標準", u"斜体", u"太字", u"太字 斜体"};

// The sixteen colours of the platform's font dialog.
struct NamedColor {
    const char16_t* name;
    QRgb rgb;
};
const NamedColor kColors[] = {
    {u"黒", 0x000000}, {u"栗色", 0x800000}, {u"緑", 0x008000},   {u"オリーブ", 0x808000},
    {u"紺", 0x000080}, {u"紫", 0x800080},   {u"青緑", 0x008080}, {u"灰色", 0x808080},
    {u"銀", 0xC0C0C0}, {u"赤", 0xFF0000},   {u"黄緑", 0x00FF00}, {u"黄", 0xFFFF00},
    {u"青", 0x0000FF}, {u"赤紫", 0xFF00FF}, {u"水色", 0x00FFFF}, {u"白", 0xFFFFFF},
};

QIcon swatch(const QColor& c) {
    QPixmap p(24, 12);
    p.fill(c);
    return QIcon(p);
}

} // namespace

// A family qualifies when the font database calls it fixed-pitch, or when a wide glyph is twice as
// wide as its '0'. Example at 48 px: a '0' of 24 px and a 漢 of 48.03 px differ by 0.03 and pass,
// while 47.9 px fails. Only the first of 漢 and あ that the font has is measured. A font lacking
// '0', or lacking both, fails.
bool isGridFontFamily(const QString& family) {
    if (QFontDatabase::isFixedPitch(family))
        return true;
    QFont f(family);
    f.setPixelSize(kReferencePx);
    // Only the family's own glyphs count, not those another font lends it.
    f.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF fm(f);
    if (!fm.inFont(QLatin1Char('0')))
        return false;
    const qreal half = fm.horizontalAdvance(QLatin1Char('0'));
    for (const QChar wide : {QChar(0x6F22), QChar(0x3042)}) { // 漢, あ
        if (fm.inFont(wide))
            return std::abs(2 * half - fm.horizontalAdvance(wide)) <= kTolerancePx;
    }
    return false;
}

// Computed once on the first call and kept, so families installed later do not appear. Private
// families are skipped, names already present are not added twice, and the result is sorted
// case-insensitively.
QStringList fixedPitchFamilies() {
    static const QStringList families = [] {
        QStringList list{kDefaultGothic, kDefaultMincho};
        for (const QString& family : QFontDatabase::families()) {
            if (!QFontDatabase::isPrivateFamily(family) && isGridFontFamily(family) &&
                !list.contains(family, Qt::CaseInsensitive))
                list << family;
        }
        list.sort(Qt::CaseInsensitive);
        return list;
    }();
    return families;
}

// Faces go in column 0, then the optional styles, then the sizes. The effects group and the sample
// sit in a row below, and the buttons at the bottom. request() treats a null styles_ or underline_
// as not offered.
FontPickerDialog::FontPickerDialog(QWidget* parent, const FontRequest& initial)
    : QDialog(parent), initial_(initial) {
    setWindowTitle(QStringLiteral("フォント"));
    auto* grid = new QGridLayout;

    faces_ = new QListWidget(this);
    // A missing current face is appended and the list is sorted again, so it falls into its
    // alphabetical place.
    QStringList names = initial.fixedPitchOnly ? fixedPitchFamilies() : QFontDatabase::families();
    // The current setting is shown even when it is no longer installed.
    if (!initial.face.isEmpty() && !names.contains(initial.face, Qt::CaseInsensitive))
        names << initial.face;
    names.sort(Qt::CaseInsensitive);
    faces_->addItems(names);
    if (const int i = findItem(faces_, initial.face); i >= 0)
        faces_->setCurrentRow(i);
    auto* faceLabel = new QLabel(QStringLiteral("フォント名(&F):"), this);
    faceLabel->setBuddy(faces_);
    faces_->setAccessibleName(QStringLiteral("フォント名"));
    grid->addWidget(faceLabel, 0, 0);
    grid->addWidget(faces_, 1, 0, 2, 1);
    grid->setColumnStretch(0, 1);

    int column = 1;
    if (initial.offerStyle) {
        styles_ = new QListWidget(this);
        for (const char16_t* name : kStyles)
            styles_->addItem(QString::fromUtf16(name));
        // The row encodes the style: bold adds 2 and italic adds 1, so bold italic selects row 3.
        styles_->setCurrentRow((initial.bold ? 2 : 0) + (initial.italic ? 1 : 0));
        styles_->setMaximumWidth(110);
        auto* styleLabel = new QLabel(QStringLiteral("スタイル(&Y):"), this);
        styleLabel->setBuddy(styles_);
        styles_->setAccessibleName(QStringLiteral("スタイル"));
        grid->addWidget(styleLabel, 0, column);
        grid->addWidget(styles_, 1, column, 2, 1);
        ++column;
    }

    // Any whole size in range can be typed; the list only offers the usual ones.
    sizeEdit_ = new QLineEdit(QString::number(initial.pointSize), this);
    // An empty or partial number counts as intermediate to the validator. It can be typed, but
    // sizeAcceptable rejects it, which disables OK.
    sizeEdit_->setValidator(new QIntValidator(initial.minPointSize, initial.maxPointSize, this));
    sizeEdit_->setMaximumWidth(80);
    sizes_ = new QListWidget(this);
    // Only standard sizes inside the range are listed, so a narrow range can leave the list empty.
    for (int p : QFontDatabase::standardSizes())
        if (p >= initial.minPointSize && p <= initial.maxPointSize)
            sizes_->addItem(QString::number(p));
    sizes_->setMaximumWidth(80);
    auto* sizeLabel = new QLabel(QStringLiteral("サイズ(&S):"), this);
    sizeLabel->setBuddy(sizeEdit_);
    sizeEdit_->setAccessibleName(QStringLiteral("サイズ"));
    sizes_->setAccessibleName(QStringLiteral("サイズ一覧"));
    grid->addWidget(sizeLabel, 0, column);
    grid->addWidget(sizeEdit_, 1, column);
    grid->addWidget(sizes_, 2, column);
    grid->setRowStretch(2, 1);

    auto* lower = new QHBoxLayout;
    if (initial.offerEffects) {
        auto* effects = new QGroupBox(QStringLiteral("文字飾り"), this);
        underline_ = new QCheckBox(QStringLiteral("下線(&U)"), effects);
        underline_->setChecked(initial.underline);
        strikeOut_ = new QCheckBox(QStringLiteral("取り消し線(&K)"), effects);
        strikeOut_->setChecked(initial.strikeOut);
        color_ = new QComboBox(effects);
        int current = -1;
        for (const NamedColor& c : kColors) {
            color_->addItem(swatch(QColor(c.rgb)), QString::fromUtf16(c.name), QColor(c.rgb));
            if (QColor(c.rgb) == initial.color)
                current = color_->count() - 1;
        }
        if (current < 0) { // a colour of its own is kept and offered as it is
            color_->addItem(swatch(initial.color), QStringLiteral("カスタム"), initial.color);
            current = color_->count() - 1;
        }
        color_->setCurrentIndex(current);
        auto* colorLabel = new QLabel(QStringLiteral("色(&C):"), effects);
        colorLabel->setBuddy(color_);
        auto* box = new QVBoxLayout(effects);
        box->addWidget(strikeOut_);
        box->addWidget(underline_);
        box->addWidget(colorLabel);
        box->addWidget(color_);
        box->addStretch(1);
        lower->addWidget(effects);
        connect(underline_, &QCheckBox::toggled, this, [this] { refresh(); });
        connect(strikeOut_, &QCheckBox::toggled, this, [this] { refresh(); });
        connect(color_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    }

    auto* sampleBox = new QGroupBox(QStringLiteral("サンプル"), this);
    sample_ = new QLabel(QStringLiteral("AaBb 0123 あア亜"), sampleBox);
    sample_->setTextFormat(Qt::PlainText);
    sample_->setAlignment(Qt::AlignCenter);
    // A large size shows cut off rather than stretch the dialog.
    sample_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    sample_->setMinimumHeight(72);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(sample_);
    lower->addWidget(sampleBox, 1);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    // The size is checked again here, so accept() runs only for a valid size.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (sizeAcceptable())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid, 1);
    main->addLayout(lower);
    main->addWidget(buttons);

    // The rows selected above came before these connections and refreshed nothing. sizeTyped marks
    // the initial size in the list and draws the first sample and OK state.
    sizeTyped();
    connect(faces_, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    if (styles_)
        connect(styles_, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    // Picking a listed size copies it into the edit. setText does not emit textEdited, so
    // sizeTyped does not run again.
    connect(sizes_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && sizes_->item(row)->text() != sizeEdit_->text())
            sizeEdit_->setText(sizes_->item(row)->text());
        refresh();
    });
    connect(sizeEdit_, &QLineEdit::textEdited, this, [this] { sizeTyped(); });
    // A double-click on a face accepts like OK, under the same size check.
    connect(faces_, &QListWidget::itemDoubleClicked, this, [this] {
        if (sizeAcceptable())
            accept();
    });
    resize(initial.offerStyle ? 520 : 420, initial.offerEffects ? 460 : 380);
}

// The edit's own validator decides, so the same bounds govern the OK button, acceptance and
// whether request() takes the typed size. validate needs a modifiable copy and a cursor position.
bool FontPickerDialog::sizeAcceptable() const {
    QString text = sizeEdit_->text();
    int pos = 0;
    return sizeEdit_->validator()->validate(text, pos) == QValidator::Acceptable;
}

// Starts from the initial request, so fields that are not offered keep their values. With no face
// selected the initial face stays, and with an invalid typed size the initial pointSize stays.
FontRequest FontPickerDialog::request() const {
    FontRequest r = initial_;
    if (const QListWidgetItem* face = faces_->currentItem())
        r.face = face->text();
    if (sizeAcceptable())
        r.pointSize = sizeEdit_->text().toInt();
    if (styles_ && styles_->currentRow() >= 0) {
        r.bold = (styles_->currentRow() & 2) != 0;
        r.italic = (styles_->currentRow() & 1) != 0;
    }
    if (underline_) {
        r.underline = underline_->isChecked();
        r.strikeOut = strikeOut_->isChecked();
        r.color = color_->currentData().value<QColor>();
    }
    return r;
}

// The list follows what is typed: the matching size is marked, none when it is not there.
void FontPickerDialog::sizeTyped() {
    // The list's signals are blocked while it moves, so its currentRowChanged handler does not
    // rewrite the text being typed. Example: "12" marks the listed 12; "13", which is not listed,
    // gives row -1 and clears the selection.
    const int row = findItem(sizes_, sizeEdit_->text().trimmed());
    const QSignalBlocker quiet(sizes_);
    sizes_->setCurrentRow(row);
    if (row < 0)
        sizes_->clearSelection();
    else
        sizes_->scrollToItem(sizes_->item(row));
    // Called directly, because the blocked signals would not reach refresh.
    refresh();
}

// Everything is derived from request(), so the sample shows exactly what OK would return. The size
// is raised to at least 1 because setPointSize does not accept zero or less.
void FontPickerDialog::refresh() {
    ok_->setEnabled(sizeAcceptable());
    const FontRequest r = request();
    QFont f(r.face);
    f.setPointSize(std::max(1, r.pointSize));
    f.setBold(r.bold);
    f.setItalic(r.italic);
    f.setUnderline(r.underline);
    f.setStrikeOut(r.strikeOut);
    sample_->setFont(f);
    // The colour is applied only when effects are offered; otherwise the sample keeps the
    // palette's text colour.
    if (initial_.offerEffects) {
        QPalette pal = sample_->palette();
        pal.setColor(QPalette::WindowText, r.color);
        sample_->setPalette(pal);
    }
}

// Cancel or closing the window gives nullopt. The answer is read after exec() returns, while the
// dialog still exists.
std::optional<FontRequest> runFontPicker(QWidget* parent, const FontRequest& r) {
    FontPickerDialog dialog(parent, r);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

} // namespace korin
