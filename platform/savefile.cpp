#include "platform/savefile.h"

#include "core/file_bytes.h"
#include "core/settings_path.h"
#include "core/state_file.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace korin {

namespace {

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
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case ENXIO:
        return QStringLiteral("読み出す相手のいないパイプです。");
    default:
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
    }
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool isFolderWritable(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

bool isLocked(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

} // namespace

QString saveBackupFolder() {
    const QString folder = QFile::decodeName(QByteArray::fromStdString(userStateFolder()));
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

QString resolveLinkChain(const QString& path) {
    QString p = QFileInfo(path).absoluteFilePath();
    // As many links as the system itself follows before it calls it a loop.
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(p);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
        if (n < 0 || std::size_t(n) >= sizeof buffer)
            return p;
        const QString next = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
        p = QDir::isAbsolutePath(next) ? next : p.left(p.lastIndexOf(QLatin1Char('/')) + 1) + next;
    }
    return QString();
}

bool isSameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    const bool ea = ::stat(QFile::encodeName(a).constData(), &sa) == 0;
    const bool eb = ::stat(QFile::encodeName(b).constData(), &sb) == 0;
    if (ea && eb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea || eb)
        return false;
    const QString ra = resolveLinkChain(a), rb = resolveLinkChain(b);
    return !ra.isEmpty() && QDir::cleanPath(ra) == QDir::cleanPath(rb);
}

FileStamp fileStamp(const QString& path) {
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

void saveFileSafely(const QString& path, std::string_view bytes) {
    const QString folder = saveBackupFolder();
    try {
        rewriteFile(QFile::encodeName(path).toStdString(), bytes,
                    {QFile::encodeName(folder).toStdString(), true, false});
    } catch (const RewriteError& e) {
        switch (e.kind) {
        case RewriteError::What::IsFolder:
            fail(path, systemReason(EISDIR));
        case RewriteError::What::ReadOnly:
            fail(path, systemReason(EACCES));
        case RewriteError::What::Loop:
            fail(path, systemReason(ELOOP));
        case RewriteError::What::NoJournal:
            fail(path, QStringLiteral("元の内容の控えを作れません。\n%1\n%2")
                           .arg(folder, systemReason(e.err)));
        case RewriteError::What::Damaged:
            fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                           .arg(systemReason(e.err), QFile::decodeName(e.journal.c_str())));
        default:
            fail(path, systemReason(e.err));
        }
    }
}

std::vector<SaveJournal> leftoverSaveJournals() {
    std::vector<SaveJournal> out;
    const QDir folder(saveBackupFolder());
    const auto entries = folder.entryInfoList({QStringLiteral("save-*.journal*")}, QDir::Files,
                                              QDir::Time | QDir::Reversed);
    for (const QFileInfo& e : entries) {
        const QByteArray native = QFile::encodeName(e.filePath());
        const Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC));
        if (fd.fd < 0 || isLocked(fd.fd))
            continue; // a save running now
        if (e.suffix() != QStringLiteral("journal")) {
            // Cut short before it was named: the file it belonged to was never touched.
            ::unlink(native.constData());
            continue;
        }
        int error = 0;
        const FileBytes bytes = FileBytes::read(native.constData(), error);
        const auto decoded = error == 0 ? decodeStateFile(bytes.view()) : std::nullopt;
        if (!decoded || decoded->header.kind != "journal")
            continue;
        out.push_back(
            {e.filePath(), QFile::decodeName(QByteArray::fromStdString(decoded->header.path)),
             qint64(decoded->header.size), e.lastModified(), checkJournalTarget(*decoded)});
    }
    return out;
}

std::string journalOldBytes(const SaveJournal& journal) {
    int error = 0;
    const FileBytes bytes = FileBytes::read(QFile::encodeName(journal.file).constData(), error);
    const auto decoded = error == 0 ? decodeStateFile(bytes.view()) : std::nullopt;
    if (!decoded)
        throw AppError(QStringLiteral("控えのファイルが読み込めません。\n%1").arg(journal.file));
    return std::string(decoded->bytes);
}

void restoreSaveJournal(const SaveJournal& journal) {
    int error = 0;
    const QByteArray native = QFile::encodeName(journal.file);
    const FileBytes bytes = FileBytes::read(native.constData(), error);
    const auto decoded = error == 0 ? decodeStateFile(bytes.view()) : std::nullopt;
    if (!decoded)
        throw AppError(QStringLiteral("控えのファイルが読み込めません。\n%1").arg(journal.file));
    try {
        restoreJournal(native.toStdString(), *decoded);
    } catch (const RewriteError& e) {
        if (e.kind == RewriteError::What::Replaced)
            throw JournalReplaced{};
        fail(journal.target, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                                 .arg(systemReason(e.err), journal.file));
    }
}

void removeSaveJournal(const SaveJournal& journal) {
    QFile::remove(journal.file);
}

} // namespace korin
