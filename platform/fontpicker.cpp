#include "platform/fontpicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korin {

namespace {

// Large enough that a font meant for a grid shows no rounding in its advances, while
// one that is 1:2 only by accident at small sizes does.
constexpr int kReferencePx = 48;
constexpr qreal kTolerancePx = 0.05;

const QString kDefaultGothic = QStringLiteral("ＭＳ ゴシック");
const QString kDefaultMincho = QStringLiteral("ＭＳ 明朝");

int findItem(const QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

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

FixedPitchFontDialog::FixedPitchFontDialog(QWidget* parent, const FontRequest& initial)
    : QDialog(parent), initial_(initial) {
    setWindowTitle(QStringLiteral("フォント"));

    faces_ = new QListWidget(this);
    QStringList names = initial.fixedPitchOnly ? fixedPitchFamilies() : QFontDatabase::families();
    // The current setting is shown even when it is no longer installed.
    if (!initial.face.isEmpty() && !names.contains(initial.face, Qt::CaseInsensitive))
        names << initial.face;
    names.sort(Qt::CaseInsensitive);
    faces_->addItems(names);

    sizes_ = new QListWidget(this);
    QList<int> points = QFontDatabase::standardSizes();
    if (initial.pointSize > 0 && !points.contains(initial.pointSize))
        points << initial.pointSize;
    std::sort(points.begin(), points.end());
    for (int p : points)
        sizes_->addItem(QString::number(p));
    sizes_->setMaximumWidth(80);

    if (const int i = findItem(faces_, initial.face); i >= 0)
        faces_->setCurrentRow(i);
    if (const int i = findItem(sizes_, QString::number(initial.pointSize)); i >= 0)
        sizes_->setCurrentRow(i);

    sample_ = new QLabel(QStringLiteral("AaBb 0123 あア亜"), this);
    sample_->setMinimumHeight(60);
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* faceColumn = new QVBoxLayout;
    faceColumn->addWidget(new QLabel(QStringLiteral("フォント名:"), this));
    faceColumn->addWidget(faces_);
    auto* sizeColumn = new QVBoxLayout;
    sizeColumn->addWidget(new QLabel(QStringLiteral("サイズ:"), this));
    sizeColumn->addWidget(sizes_);
    auto* lists = new QHBoxLayout;
    lists->addLayout(faceColumn, 1);
    lists->addLayout(sizeColumn);
    auto* main = new QVBoxLayout(this);
    main->addLayout(lists, 1);
    if (QWidget* style = createStyleSection())
        main->addWidget(style);
    main->addWidget(sample_);
    main->addWidget(buttons);

    connect(faces_, &QListWidget::currentRowChanged, this, [this] { updateSample(); });
    connect(sizes_, &QListWidget::currentRowChanged, this, [this] { updateSample(); });
    connect(faces_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    updateSample();
    resize(420, 360);
}

FontRequest FixedPitchFontDialog::request() const {
    FontRequest r = initial_;
    if (const QListWidgetItem* face = faces_->currentItem())
        r.face = face->text();
    if (const QListWidgetItem* size = sizes_->currentItem())
        r.pointSize = size->text().toInt();
    if (bold_) {
        r.bold = bold_->isChecked();
        r.italic = italic_->isChecked();
    }
    if (underline_) {
        r.underline = underline_->isChecked();
        r.strikeout = strikeout_->isChecked();
        r.color = color_->currentData().value<QColor>();
    }
    return r;
}

void FixedPitchFontDialog::updateSample() {
    const FontRequest r = request();
    QFont f(r.face);
    f.setPointSize(std::max(1, r.pointSize));
    f.setBold(r.bold);
    f.setItalic(r.italic);
    f.setUnderline(r.underline);
    f.setStrikeOut(r.strikeout);
    sample_->setFont(f);
    QPalette p = sample_->palette();
    p.setColor(QPalette::WindowText, r.color);
    sample_->setPalette(p);
}

QWidget* FixedPitchFontDialog::createStyleSection() {
    if (!initial_.offerStyle && !initial_.offerEffects)
        return nullptr;
    auto* section = new QWidget(this);
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(0, 0, 0, 0);
    const auto check = [this, section, row](const QString& caption, bool on) {
        auto* c = new QCheckBox(caption, section);
        c->setChecked(on);
        connect(c, &QCheckBox::toggled, this, [this] { updateSample(); });
        row->addWidget(c);
        return c;
    };
    if (initial_.offerStyle) {
        bold_ = check(QStringLiteral("太字(&B)"), initial_.bold);
        italic_ = check(QStringLiteral("斜体(&I)"), initial_.italic);
    }
    if (initial_.offerEffects) {
        underline_ = check(QStringLiteral("下線(&U)"), initial_.underline);
        strikeout_ = check(QStringLiteral("取り消し線(&K)"), initial_.strikeout);
        color_ = new QComboBox(section);
        // The sixteen colours of the system's own font dialog.
        const std::pair<const char*, QColor> colours[] = {
            {"黒", QColor(0, 0, 0)},         {"栗色", QColor(128, 0, 0)},
            {"緑", QColor(0, 128, 0)},       {"オリーブ", QColor(128, 128, 0)},
            {"紺", QColor(0, 0, 128)},       {"紫", QColor(128, 0, 128)},
            {"青緑", QColor(0, 128, 128)},   {"灰色", QColor(128, 128, 128)},
            {"銀色", QColor(192, 192, 192)}, {"赤", QColor(255, 0, 0)},
            {"黄緑", QColor(0, 255, 0)},     {"黄", QColor(255, 255, 0)},
            {"青", QColor(0, 0, 255)},       {"赤紫", QColor(255, 0, 255)},
            {"水色", QColor(0, 255, 255)},   {"白", QColor(255, 255, 255)},
        };
        for (const auto& [name, colour] : colours)
            color_->addItem(QString::fromUtf8(name), colour);
        int at = color_->findData(initial_.color);
        if (at < 0) {
            color_->addItem(initial_.color.name(), initial_.color);
            at = color_->count() - 1;
        }
        color_->setCurrentIndex(at);
        connect(color_, &QComboBox::currentIndexChanged, this, [this] { updateSample(); });
        row->addWidget(new QLabel(QStringLiteral("色(&C):"), section));
        row->addWidget(color_);
    }
    row->addStretch(1);
    return section;
}

std::optional<FontRequest> runFixedPitchFontDialog(QWidget* parent, const FontRequest& r) {
    FixedPitchFontDialog dialog(parent, r);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

} // namespace korin
