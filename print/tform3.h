// The progress window shown while a print job runs.
#pragma once

#include <QElapsedTimer>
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

    // The job runs on the GUI thread without returning to the event loop, so the window
    // would show whatever was behind it until the job ends. These let the window system
    // draw it: shown at 0 and drawn at once, then drawn again as the bar moves, at most
    // every kDrawEveryMs. Only drawing is let through: user input waits in the queue and
    // timers and sockets wait too, so no handler can start inside the job.
    void startJob();
    void advance(int percent);
    static constexpr int kDrawEveryMs = 250;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void drawNow();
    void fitOuterSize();
    QElapsedTimer sinceDrawn_;
};

} // namespace korin
