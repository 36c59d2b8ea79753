#include "platform/savefile.h"

#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace

bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

void saveFileAtomically(const QString& path, std::string_view bytes) {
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

    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(path, systemReason(errno));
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

    std::size_t done = 0;
    while (done < bytes.size()) {
        if (faultAt(SaveStep::Write))
            abandon(errno);
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        done += std::size_t(n);
    }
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
