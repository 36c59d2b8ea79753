#include "editor/toolbar_pictures.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

// The pictures live in korin_gui, a static library: nothing would pull its resources into
// the program unless asked for by name.
static void initToolbarResources() {
    Q_INIT_RESOURCE(korin);
}

namespace korin {

namespace {

const QColor kTeal(0, 128, 128), kNavy(0, 64, 128), kMaroon(128, 0, 64);

struct Picture {
    QStyle::StandardPixmap standard; // used when glyph is null
    const char16_t* glyph;
    QColor tile;
};

Picture picture(int n) {
    switch (n) {
    case 1:
        return {QStyle::SP_DialogCloseButton, nullptr, {}};
    case 2:
        return {QStyle::SP_FileIcon, nullptr, {}};
    case 3:
        return {QStyle::SP_DialogOpenButton, nullptr, {}};
    case 4:
        return {QStyle::SP_DialogSaveButton, nullptr, {}};
    case 5:
        return {{}, u"名", kNavy};
    case 6:
        return {QStyle::SP_ArrowBack, nullptr, {}};
    case 7:
        return {{}, u"切", kTeal};
    case 8:
        return {{}, u"写", kTeal};
    case 9:
        return {{}, u"貼", kTeal};
    case 10:
        return {QStyle::SP_TrashIcon, nullptr, {}};
    case 11:
        return {{}, u"全", kTeal};
    case 12:
        return {{}, u"印", kMaroon};
    case 13:
        return {QStyle::SP_DialogHelpButton, nullptr, {}};
    case 14:
        return {QStyle::SP_MessageBoxInformation, nullptr, {}};
    case 15:
        return {{}, u"上", kMaroon};
    case 16:
        return {{}, u"検", kNavy};
    case 17:
        return {{}, u"次", kNavy};
    case 18:
        return {{}, u"換", kNavy};
    case 19:
        return {{}, u"行", kNavy};
    case 20:
        return {{}, u"記", kMaroon};
    case 21:
        return {{}, u"戻", kMaroon};
    case 22:
        return {QStyle::SP_MediaSkipBackward, nullptr, {}};
    case 23:
        return {QStyle::SP_MediaSkipForward, nullptr, {}};
    default:
        return {{}, u"字", kTeal};
    }
}

// One character on a rounded tile, for the commands the style has no picture for. At
// scale 2 the same drawing on a doubled canvas.
QImage glyphPicture(const char16_t* glyph, QColor tile, int scale) {
    QImage image(kToolPicturePx * scale, kToolPicturePx * scale,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4);
    QFont f(QStringLiteral("ＭＳ ゴシック"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kToolPicturePx, kToolPicturePx), Qt::AlignCenter,
               QString::fromUtf16(glyph));
    return image;
}

} // namespace

QImage drawToolPicture(int n, int scale, const QStyle* style) {
    const Picture pic = picture(n);
    if (pic.glyph)
        return glyphPicture(pic.glyph, pic.tile, scale);
    const int px = kToolPicturePx * scale;
    return style->standardIcon(pic.standard)
        .pixmap(QSize(px, px))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString toolPictureFile(int n) {
    return QStringLiteral(":/toolbar/%1.png").arg(n, 2, 10, QLatin1Char('0'));
}

QIcon toolPicture(int n) {
    static const bool registered = (initToolbarResources(), true);
    (void)registered;
    // QIcon adds NN@2x.png by itself where the screen's density asks for it.
    return QIcon(toolPictureFile(n));
}

} // namespace korin
