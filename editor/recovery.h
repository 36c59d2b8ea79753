// The recovery copy of the document's unsaved text, so that a crash, a kill or a power
// cut costs nothing typed. While the text is modified, a copy (its bytes exactly, the
// file's path and the caret) is written to the state folder a short while after typing
// stops, and at the latest every 30 seconds while it goes on. The copy goes as soon as
// the text is safe (saved, or given up by the user).
//
// No keystroke waits for it: the text is taken on the GUI thread a slice of a quarter
// megabyte at a time between events, from both ends towards the caret, and the caret's
// own line last; a slice an edit has touched since is taken again (the text model says
// which lines no edit touched). The slices go whole to a thread of their own, which
// writes, flushes and renames the copy into place.
//
// A copy that cannot be written (a full disk, a state folder that is not safe to use) is
// said once through cannotKeepCopy, and tried again a while later.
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

class TextModel;

class DocumentRecovery : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        QString path; // the document's file; empty for an untitled one
        int64_t caret = 0;
        std::string bytes;
    };

    // The text, the document's file (empty for an untitled one) and the caret position.
    DocumentRecovery(const TextModel& text, std::function<QString()> path,
                     std::function<int64_t()> caret, QObject* parent = nullptr);
    ~DocumentRecovery() override; // waits for a write under way, then removes the copy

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
    // The longest the GUI thread spent taking one slice (benchmarks).
    qint64 longestSliceNs() const { return longestSliceNs_; }

    // Delays after the last change and after the first unwritten one (tests shorten them).
    void setDelays(int idleMs, int longestMs);

signals:
    // A copy could not be written: the message for the user, once until one is kept.
    void cannotKeepCopy(const QString& message);

public:
    // Copies left by editors that are gone, newest first; locks left without a copy go.
    struct Leftover {
        QString file;
        QDateTime written;
        Snapshot text;
    };
    static std::vector<Leftover> leftovers();
    static void remove(const QString& file);
    // Starts an editor of its own that restores the copy (several restored at once);
    // false when none started. Tests replace it.
    static std::function<bool(const QString& copy)> openElsewhere;
    // The variable that names the copy for such an editor.
    static constexpr const char* kRestoreVariable = "KORIN_RESTORE_COPY";

    // Bytes taken from the text in one slice.
    static constexpr int64_t kSliceBytes = int64_t{256} << 10;

private:
    void startWrite();
    void copyFailed(const QString& detail); // where, and why
    static QString reasonOf(int error);
    bool copySlice(); // true once the copy is whole and on its way to the disk
    void join();

    const TextModel& text_;
    std::function<QString()> path_;
    std::function<int64_t()> caret_;
    // The copy being taken: the first headLines lines and the last tailLines lines, in
    // slices (the tail's from the end inwards), each slice its lines joined by CR LF.
    struct Taking {
        bool on = false;
        std::vector<std::string> head, tail;
        std::vector<int64_t> headCounts, tailCounts;
        int64_t headLines = 0, tailLines = 0;
    } taking_;
    QTimer slice_, idle_, longest_;
    int idleMs_ = 2000, longestMs_ = 30000;
    std::thread writer_;
    std::atomic<bool> busy_{false};
    bool failing_ = false;  // the last copy failed, and the user was told
    QString folder_, file_; // the state folder and this editor's copy in it
    int lockFd_ = -1;       // held for the editor's life once a copy exists
    int writes_ = 0;
    qint64 longestSliceNs_ = 0;
};

} // namespace korin
