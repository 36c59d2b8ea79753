// The progress window shown while a print job runs.
#pragma once

#include <QWidget>

class QProgressBar;

namespace korin {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1 = nullptr;
};

} // namespace korin
