#include "editor/recovery.h"

#include "core/file_bytes.h"
#include "core/state_file.h"
#include "platform/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
// its own name is always a whole one. Runs off the GUI thread; touches nothing of Qt.
void writeCopy(const std::string& file, const std::string& folder, const std::string& header,
               const std::string& bytes) {
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    const bool ok = writeAllTo(fd, header) && writeAllTo(fd, bytes) && ::fsync(fd) == 0;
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

DocumentRecovery::DocumentRecovery(QObject* parent) : QObject(parent) {
    idle_.setSingleShot(true);
    longest_.setSingleShot(true);
    setDelays(2000, 30000);
    connect(&idle_, &QTimer::timeout, this, &DocumentRecovery::startWrite);
    connect(&longest_, &QTimer::timeout, this, &DocumentRecovery::startWrite);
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
    // A write under way would put the copy back after its removal.
    join();
    if (!file_.isEmpty())
        QFile::remove(file_);
}

void DocumentRecovery::startWrite() {
    if (busy_) {
        // The last copy is still being flushed (a slow disk): try again shortly.
        idle_.start(200);
        return;
    }
    idle_.stop();
    longest_.stop();
    if (!snapshot)
        return;
    join();
    const QString folder = saveBackupFolder();
    if (file_.isEmpty()) {
        // One name per editor: its process, when it began, and which of its windows.
        static int windows = 0;
        file_ = folder + QStringLiteral("/recovery-%1-%2-%3.txt")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++windows);
        lockFd_ = ::open(QFile::encodeName(lockOf(file_)).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                         0600);
        if (lockFd_ >= 0)
            ::flock(lockFd_, LOCK_EX);
    }
    Snapshot s = snapshot();
    std::string header = encodeStateHeader(
        {"recovery", QFile::encodeName(s.path).toStdString(), s.caret, s.bytes.size()});
    busy_ = true;
    ++writes_;
    writer_ = std::thread([this, file = QFile::encodeName(file_).toStdString(),
                           dir = QFile::encodeName(folder).toStdString(),
                           header = std::move(header), bytes = std::move(s.bytes)] {
        writeCopy(file, dir, header, bytes);
        busy_ = false;
    });
}

void DocumentRecovery::writeNow() {
    join();
    startWrite();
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
