#include "editor/recovery.h"

#include "core/state_file.h"
#include "core/text_model.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korin {

namespace {

bool writeAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Header and text to a temporary file, flushed, then renamed over the copy: the copy by
// its own name is always a whole one. The text comes as slices that a line break joins.
// Runs off the GUI thread; touches nothing of Qt. 0, or the errno value of the failure.
int writeCopy(const std::string& file, const std::string& folder, const std::string& header,
              const std::vector<std::string>& slices) {
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    bool ok = writeAllTo(fd, header);
    for (std::size_t i = 0; ok && i < slices.size(); ++i)
        ok = (i == 0 || writeAllTo(fd, "\r\n")) && writeAllTo(fd, slices[i]);
    ok = ok && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

QString lockOf(const QString& copy) {
    return copy.left(copy.size() - 4) + QStringLiteral(".lock"); // "….txt" → "….lock"
}

// Whether the editor that writes a copy still runs: it holds the lock for its life. A lock
// that is no regular file of this user was never made by an editor.
bool ownerRuns(const QString& copy) {
    const int fd = openStateFile(QFile::encodeName(lockOf(copy)).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

DocumentRecovery::DocumentRecovery(const TextModel& text, std::function<QString()> path,
                                   std::function<int64_t()> caret, QObject* parent)
    : QObject(parent), text_(text), path_(std::move(path)), caret_(std::move(caret)) {
    idle_.setSingleShot(true);
    longest_.setSingleShot(true);
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, &DocumentRecovery::startWrite);
    connect(&longest_, &QTimer::timeout, this, &DocumentRecovery::startWrite);
    connect(&slice_, &QTimer::timeout, this, [this] {
        QElapsedTimer took;
        took.start();
        const bool done = copySlice();
        longestSliceNs_ = std::max(longestSliceNs_, took.nsecsElapsed());
        if (!done)
            slice_.start();
    });
}

DocumentRecovery::~DocumentRecovery() {
    discard();
    if (lockFd_ >= 0) {
        QFile::remove(lockOf(file_));
        ::close(lockFd_);
    }
}

void DocumentRecovery::setDelays(int idleMs, int longestMs) {
    idleMs_ = idleMs;
    longestMs_ = longestMs;
}

void DocumentRecovery::textChanged() {
    idle_.start(idleMs_);
    if (!longest_.isActive())
        longest_.start(longestMs_);
}

void DocumentRecovery::join() {
    if (writer_.joinable())
        writer_.join();
}

void DocumentRecovery::waitForWrite() {
    join();
}

void DocumentRecovery::discard() {
    idle_.stop();
    longest_.stop();
    slice_.stop();
    taking_ = Taking{};
    // A write under way would put the copy back after its removal.
    join();
    if (!file_.isEmpty())
        QFile::remove(file_);
}

// Why a copy could not be written, for the user.
QString DocumentRecovery::reasonOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空きが足りません。");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("書き込みが許可されていません。");
    default:
        return QStringLiteral("%1 (%2)")
            .arg(QString::fromLocal8Bit(std::strerror(error)))
            .arg(error);
    }
}

// A copy that could not be kept is said once, until one is kept again, and tried again
// a while later: the disk may have room by then.
void DocumentRecovery::copyFailed(const QString& detail) {
    if (!longest_.isActive())
        longest_.start(longestMs_);
    if (failing_)
        return;
    failing_ = true;
    emit cannotKeepCopy(QStringLiteral("編集内容の控えを保存できません。\n%1\n"
                                       "異常終了したときに、保存していない編集内容を戻せません。"
                                       "控えはしばらくしてからもう一度保存します。")
                            .arg(detail));
}

void DocumentRecovery::startWrite() {
    if (taking_.on)
        return; // a copy is being taken; the change that asked again gets one after it
    if (busy_) {
        // The last copy is still being flushed (a slow disk): try again shortly.
        idle_.start(200);
        return;
    }
    idle_.stop();
    longest_.stop();
    join();
    if (file_.isEmpty()) {
        folder_ = saveBackupFolder();
        if (folder_.isEmpty()) {
            copyFailed(stateFolderProblem());
            return;
        }
        // One name per editor: its process, when it began, and which of its windows.
        static int windows = 0;
        file_ = folder_ + QStringLiteral("/recovery-%1-%2-%3.txt")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++windows);
        lockFd_ =
            openStateFile(QFile::encodeName(lockOf(file_)).constData(), O_RDWR | O_CREAT, 0600);
        if (lockFd_ >= 0)
            ::flock(lockFd_, LOCK_EX);
    }
    taking_ = Taking{};
    taking_.on = true;
    text_.markUntouched();
    slice_.start();
}

bool DocumentRecovery::copySlice() {
    Taking& t = taking_;
    // Slices an edit has touched since the last one are taken again.
    const TextModel::UntouchedLines kept = text_.untouchedLines();
    while (t.headLines > kept.head) {
        t.headLines -= t.headCounts.back();
        t.headCounts.pop_back();
        t.head.pop_back();
    }
    while (t.tailLines > kept.tail) {
        t.tailLines -= t.tailCounts.back();
        t.tailCounts.pop_back();
        t.tail.pop_back();
    }
    text_.markUntouched();

    const int64_t lines = text_.textLineCount();
    const int64_t caret = caret_();
    const int64_t caretLine = text_.textLineOfRow(text_.rowOfPos(caret));
    const int64_t tailStart = lines - t.tailLines;
    const int64_t headGoal = std::min(caretLine, tailStart);
    const int64_t tailGoal = std::max(caretLine + 1, t.headLines);
    if (t.headLines < headGoal) {
        // Towards the caret from the start.
        int64_t end = t.headLines, bytes = 0;
        while (end < headGoal && bytes < kSliceBytes)
            bytes += text_.textLineLength(end++) + 2;
        std::string slice;
        slice.reserve(std::size_t(bytes));
        text_.appendTextLines(t.headLines, end, slice);
        t.head.push_back(std::move(slice));
        t.headCounts.push_back(end - t.headLines);
        t.headLines = end;
        return false;
    }
    if (tailStart > tailGoal) {
        // Towards the caret from the end.
        int64_t start = tailStart, bytes = 0;
        while (start > tailGoal && bytes < kSliceBytes)
            bytes += text_.textLineLength(--start) + 2;
        std::string slice;
        slice.reserve(std::size_t(bytes));
        text_.appendTextLines(start, tailStart, slice);
        t.tail.push_back(std::move(slice));
        t.tailCounts.push_back(tailStart - start);
        t.tailLines += tailStart - start;
        return false;
    }
    // The caret's line, and whatever else lies between the two ends, now: the slices
    // taken earlier are as the text is at this moment, so the copy is one whole text.
    std::vector<std::string> slices = std::move(t.head);
    if (t.headLines < tailStart) {
        std::string middle;
        text_.appendTextLines(t.headLines, tailStart, middle);
        slices.push_back(std::move(middle));
    }
    for (auto s = t.tail.rbegin(); s != t.tail.rend(); ++s)
        slices.push_back(std::move(*s));
    taking_ = Taking{};
    uint64_t size = slices.empty() ? 0 : 2 * (slices.size() - 1);
    for (const std::string& s : slices)
        size += s.size();
    std::string header =
        encodeStateHeader({"recovery", QFile::encodeName(path_()).toStdString(), caret, size});
    busy_ = true;
    ++writes_;
    writer_ = std::thread([this, file = QFile::encodeName(file_).toStdString(),
                           dir = QFile::encodeName(folder_).toStdString(),
                           header = std::move(header), slices = std::move(slices)]() mutable {
        // Behind the GUI thread whenever both want the processor (Linux keeps the nice
        // value per thread).
        ::setpriority(PRIO_PROCESS, 0, 10);
        const int error = writeCopy(file, dir, header, slices);
        // Freed here, so that the next copy never waits on the join for the memory to go.
        std::vector<std::string>().swap(slices);
        busy_ = false;
        // Told on the GUI thread; dropped with the object should it go first (it joins
        // this thread before it goes).
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                if (error != 0)
                    copyFailed(folder_ + QLatin1Char('\n') + reasonOf(error));
                else
                    failing_ = false;
            },
            Qt::QueuedConnection);
    });
    return true;
}

void DocumentRecovery::writeNow() {
    join();
    slice_.stop();
    if (!taking_.on)
        startWrite();
    slice_.stop();
    while (taking_.on && !copySlice()) {
    }
    join();
}

std::vector<DocumentRecovery::Leftover> DocumentRecovery::leftovers() {
    std::vector<Leftover> out;
    const QString stateFolder = saveBackupFolder();
    if (stateFolder.isEmpty())
        return out; // a folder that is not safe to read is not read
    const QDir folder(stateFolder);
    const auto named = [&folder](const QString& pattern, QDir::SortFlags sort = QDir::NoSort) {
        // Links and special files too: they are refused when opened, never followed.
        return folder.entryInfoList({pattern}, QDir::Files | QDir::System, sort);
    };
    // Copies cut short while being written, by editors that are gone.
    for (const QFileInfo& e : named(QStringLiteral("recovery-*.txt.*")))
        if (!ownerRuns(e.filePath().left(e.filePath().lastIndexOf(QLatin1Char('.')))))
            QFile::remove(e.filePath());
    // Locks of editors that were killed before their first copy was whole, or whose copy
    // was dealt with by an editor that could not remove the lock.
    for (const QFileInfo& e : named(QStringLiteral("recovery-*.lock"))) {
        const QString copy = e.filePath().left(e.filePath().size() - 5) + QStringLiteral(".txt");
        if (!QFileInfo::exists(copy) && !QFileInfo(copy).isSymLink() && !ownerRuns(copy))
            QFile::remove(e.filePath());
    }
    for (const QFileInfo& e : named(QStringLiteral("recovery-*.txt"), QDir::Time)) {
        if (ownerRuns(e.filePath()))
            continue;
        int error = 0;
        auto loaded = readStateFile(QFile::encodeName(e.filePath()).constData(), error);
        if (!loaded || loaded->header.kind != "recovery")
            continue;
        Leftover l;
        l.file = e.filePath();
        l.written = e.lastModified();
        l.text.path = QFile::decodeName(QByteArray::fromStdString(loaded->header.path));
        l.text.caret = loaded->header.caret;
        l.text.bytes = std::move(loaded->bytes);
        out.push_back(std::move(l));
    }
    return out;
}

std::function<bool(const QString&)> DocumentRecovery::openElsewhere = [](const QString& copy) {
    QProcess editor;
    editor.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRestoreVariable), copy);
    editor.setProcessEnvironment(env);
    return editor.startDetached();
};

void DocumentRecovery::remove(const QString& file) {
    QFile::remove(file);
    QFile::remove(lockOf(file));
}

} // namespace korin
