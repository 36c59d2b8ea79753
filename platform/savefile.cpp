#include "platform/savefile.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korin {

bool (*saveFaultHook)(SaveStep) = nullptr;

namespace {

bool faultAt(SaveStep step) {
    if (saveFaultHook && !saveFaultHook(step)) {
        errno = EIO;
        return true;
    }
    return false;
}

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw AppError(QStringLiteral("ファイルに書き込めません。\n%1\n%2").arg(path, reason));
}

QString systemReason(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("書き込みが許可されていません。");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです。");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("ディスクの空きが足りません。");
    case ENOENT:
        return QStringLiteral("フォルダがありません。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダがあります。");
    default:
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
    }
}

mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Writes bytes from offset 0 in blocks; false with errno set on failure. Only the
// document's own writes pass the test seam.
bool writeFromStart(int fd, std::string_view bytes, bool seam) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (seam && faultAt(SaveStep::Write))
            return false;
        const std::size_t block = std::min(kSaveBlockBytes, bytes.size() - done);
        const ssize_t n = ::pwrite(fd, bytes.data() + done, block, off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool readWhole(int fd, std::string& out) {
    char buffer[kSaveBlockBytes];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, std::size_t(n));
    }
}

bool isFolderWritable(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

// The old bytes in a file of their own (0600) in the backup folder, flushed; the copy's
// path, or an error text.
bool writeBackup(const QString& name, const std::string& bytes, QString& backup, QString& reason) {
    const QString folder = saveBackupFolder();
    std::string temp =
        QFile::encodeName(folder + QLatin1Char('/') + name).toStdString() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    if (!writeFromStart(fd, bytes, false) || ::fsync(fd) != 0) {
        reason = systemReason(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(fd);
    backup = QFile::decodeName(QByteArray::fromStdString(temp));
    return true;
}

// Rewrites the file itself, so that every name of it and every permission on it stay.
void saveInPlace(const QString& path, const QString& target, std::string_view bytes) {
    const QByteArray native = QFile::encodeName(target);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail(path, systemReason(errno));
    std::string old;
    if (!readWhole(fd, old)) {
        const int err = errno;
        ::close(fd);
        fail(path, systemReason(err));
    }
    QString backup, reason;
    if (!writeBackup(QFileInfo(target).fileName(), old, backup, reason)) {
        ::close(fd);
        fail(
            path,
            QStringLiteral("元の内容の控えを作れません。\n%1\n%2").arg(saveBackupFolder(), reason));
    }
    const QByteArray nativeBackup = QFile::encodeName(backup);

    // Writing the new bytes over the old ones never frees the old ones' blocks, so
    // putting them back needs no new space even when the disk just filled up.
    const auto restore = [&](int err) {
        const bool restored = !faultAt(SaveStep::Restore) && writeFromStart(fd, old, false) &&
                              ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (!restored)
            fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                           .arg(systemReason(err), backup));
        ::unlink(nativeBackup.constData());
        fail(path, systemReason(err));
    };
    if (!writeFromStart(fd, bytes, true))
        restore(errno);
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        restore(errno);
    if (faultAt(SaveStep::Flush) || ::fsync(fd) != 0)
        restore(errno);
    // After a successful flush the bytes are on the disk; a failing close can only be
    // reported, and the copy is kept for that case.
    if (::close(fd) != 0)
        fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                       .arg(systemReason(errno), backup));
    ::unlink(nativeBackup.constData());
}

} // namespace

QString saveBackupFolder() {
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/korin");
    if (QDir().mkpath(folder) && isFolderWritable(folder))
        return folder;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache);
    return cache;
}

bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

void saveFileSafely(const QString& path, std::string_view bytes) {
    // Saving through a link writes the file it points to, and keeps the link.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink())
        target = info.symLinkTarget();
    if (QFileInfo(target).isDir())
        fail(path, systemReason(EISDIR));

    const QByteArray nativeTarget = QFile::encodeName(target);
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? target.left(slash + 1) : QString();
    const QString name = target.mid(slash + 1);
    std::string temp =
        QFile::encodeName(folder + QLatin1Char('.') + name).toStdString() + ".korin-XXXXXX";

    struct stat old {};
    const bool existed = ::stat(nativeTarget.constData(), &old) == 0;
    if (existed && isReadOnlyFile(target))
        fail(path, systemReason(EACCES));
    // A rename would give the file's other names the old text, and needs the folder.
    const bool inPlace =
        existed && S_ISREG(old.st_mode) && (old.st_nlink > 1 || !isFolderWritable(folder));
    if (inPlace)
        return saveInPlace(path, target, bytes);

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int err = errno;
        if (existed && S_ISREG(old.st_mode) && (err == EACCES || err == EPERM))
            return saveInPlace(path, target, bytes);
        fail(path, systemReason(err));
    }
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(path, systemReason(err));
    };

    const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    if (existed && ::geteuid() == 0) {
        // Root saving someone's file leaves it theirs.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            abandon(errno);
    }
    if (!writeFromStart(fd, bytes, true))
        abandon(errno);
    // A failed flush means the data may never reach the disk; the old file must stay.
    if (faultAt(SaveStep::Flush) || ::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(path, systemReason(err));
    }
    if (::rename(temp.c_str(), nativeTarget.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(path, systemReason(err));
    }
    // Make the rename itself durable; a failure here no longer endangers either version.
    const QByteArray nativeFolder =
        QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int dirFd = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace korin
