// Writes the tool-button pictures the editor ships (editor/toolbar_pictures.h) into a
// folder: NN.png and NN@2x.png for every button. Run offscreen, with the fonts the
// program's substitutions name (IPAGothic for ＭＳ ゴシック) and Qt's own style.
#include "app/application.h"
#include "editor/toolbar_pictures.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    korin::installFontSubstitutions();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int n = korin::kFirstToolPicture; n <= korin::kLastToolPicture; ++n) {
        const QString name = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        for (int scale : {1, 2}) {
            const QString file = out.filePath(
                name + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png")));
            if (!korin::drawToolPicture(n, scale, app.style()).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
