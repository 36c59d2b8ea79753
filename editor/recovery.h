// The recovery copy of the document's unsaved text, so that a crash, a kill or a power
// cut costs nothing typed. While the text is modified, a copy (its bytes exactly, the
// file's path and the caret) is written to the state folder a short while after typing
// stops, and at the latest every 30 seconds while it goes on. The text is taken on the
// GUI thread as one copy of its bytes; writing, flushing and renaming it into place
// happen on a thread of their own, so the user types on meanwhile. The copy goes as soon
// as the text is safe (saved, or given up by the user).
//
// Each running editor keeps its copy under a name of its own and holds a lock on it for
// its life, so that another editor starting meanwhile takes only the copies of editors
// that are gone.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace korin {

class DocumentRecovery : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        QString path; // the document's file; empty for an untitled one
        int64_t caret = 0;
        std::string bytes;
    };

    explicit DocumentRecovery(QObject* parent = nullptr);
    ~DocumentRecovery() override; // waits for a write under way, then removes the copy

    // The text as it is now, asked on the GUI thread when a copy is due.
    std::function<Snapshot()> snapshot;

    // After a change of the text that left it modified.
    void textChanged();
    // The text is safe or given up: no copy is due, and the one written goes.
    void discard();
    // Writes the copy now and waits for it (a text that came from a copy of its own).
    void writeNow();
    // Waits for a write under way (tests).
    void waitForWrite();

    // The copy of this editor, once written.
    QString file() const { return file_; }
    int writes() const { return writes_; }

    // Delays after the last change and after the first unwritten one (tests shorten them).
    void setDelays(int idleMs, int longestMs);

    // Copies left by editors that are gone, newest first.
    struct Leftover {
        QString file;
        QDateTime written;
        Snapshot text;
    };
    static std::vector<Leftover> leftovers();
    static void remove(const QString& file);

private:
    void startWrite();
    void join();

    QTimer idle_, longest_;
    int idleMs_ = 2000, longestMs_ = 30000;
    std::thread writer_;
    std::atomic<bool> busy_{false};
    QString file_;    // this editor's copy
    int lockFd_ = -1; // held for the editor's life once a copy exists
    int writes_ = 0;
};

} // namespace korin
