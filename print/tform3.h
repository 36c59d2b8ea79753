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

    // Left at half the screen's width, top at a fifth of its height.
    void Form3Create();
};

} // namespace korin
