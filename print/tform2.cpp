#include "print/tform2.h"

#include "platform/help.h"

#include <QLabel>
#include <QPrinterInfo>
#include <QVBoxLayout>

namespace korin {

QString TForm2::printerTitle() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return QStringLiteral("プリンタが見つかりません");
    return info.description().isEmpty() ? info.printerName() : info.description();
}

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Closing by the title bar only hides the window (QWidget's own close does exactly
    // that); it must not end the program while the editor is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(printerTitle());
    setHelpContext(this, 2000);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("印刷レイアウト"), this);
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    resize(640, 480);
}

} // namespace korin
