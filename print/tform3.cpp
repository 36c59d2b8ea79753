#include "print/tform3.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace korin {

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Closing by the title bar only hides it; the job hides it when it ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("印刷処理中"));
    auto* layout = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);
    resize(320, 80);
}

} // namespace korin
