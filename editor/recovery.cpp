#include "editor/recovery.h"

#include "core/file_bytes.h"
#include "core/state_file.h"
#include "core/text_model.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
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
// Runs off the GUI thread; touches nothing of Qt.
void writeCopy(const std::string& file, const std::string& folder, const std::string& header,
               const std::vector<std::string>& slices) {
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    bool ok = writeAllTo(fd, header);
    for (std::size_t i = 0; ok && i < slices.size(); ++i)
        ok = (i == 0 || writeAllTo(fd, "\r\n")) && writeAllTo(fd, slices[i]);
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

QString lockOf(const QString& copy) {
    return copy.left(copy.size() - 4) + QStringLiteral(".lock"); // "….txt" → "….lock"
}

// Whether the editor that writes a copy still runs: it holds the lock for its life.
bool ownerRuns(const QString& copy) {
    const int fd = ::open(QFile::encodeName(lockOf(copy)).constData(), O_RDONLY | O_CLOEXEC);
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
        // One name per editor: its process, when it began, and which of its windows.
        static int windows = 0;
        folder_ = saveBackupFolder();
        file_ = folder_ + QStringLiteral("/recovery-%1-%2-%3.txt")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++windows);
        lockFd_ = ::open(QFile::encodeName(lockOf(file_)).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                         0600);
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
        writeCopy(file, dir, header, slices);
        // Freed here, so that the next copy never waits on the join for the memory to go.
        std::vector<std::string>().swap(slices);
        busy_ = false;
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
    const QDir folder(saveBackupFolder());
    // Copies cut short while being written, by editors that are gone.
    for (const QFileInfo& e :
         folder.entryInfoList({QStringLiteral("recovery-*.txt.*")}, QDir::Files))
        if (!ownerRuns(e.filePath().left(e.filePath().lastIndexOf(QLatin1Char('.')))))
            QFile::remove(e.filePath());
    const auto entries =
        folder.entryInfoList({QStringLiteral("recovery-*.txt")}, QDir::Files, QDir::Time);
    for (const QFileInfo& e : entries) {
        if (ownerRuns(e.filePath()))
            continue;
        int error = 0;
        const FileBytes bytes = FileBytes::read(QFile::encodeName(e.filePath()).constData(), error);
        const auto decoded = error == 0 ? decodeStateFile(bytes.view()) : std::nullopt;
        if (!decoded || decoded->header.kind != "recovery")
            continue;
        Leftover l;
        l.file = e.filePath();
        l.written = e.lastModified();
        l.text.path = QFile::decodeName(QByteArray::fromStdString(decoded->header.path));
        l.text.caret = decoded->header.caret;
        l.text.bytes = std::string(decoded->bytes);
        out.push_back(std::move(l));
    }
    return out;
}

void DocumentRecovery::remove(const QString& file) {
    QFile::remove(file);
    QFile::remove(lockOf(file));
}

} // namespace korin
