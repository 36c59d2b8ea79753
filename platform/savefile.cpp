/*
 * Saves files through rewriteFile, which keeps a journal of the old contents in a per-user state
 * folder, and turns each RewriteError into an AppError whose message holds the path and a reason.
 * stateFolder picks that folder: the user state folder, or the cache folder when the first could
 * not be made. saveBackupFolder and stateFolderProblem each run that choice again on every call.
 * leftoverSaveJournals finds journals that no running save holds; the caller can then read,
 * restore or delete each one. A few stat-based helpers compare files and record their identity.
 */
#include "platform/savefile.h"

#include "core/file_bytes.h"
#include "core/settings_path.h"
#include "core/state_file.h"
#include "core/unique_fd.h"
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

// Marked noreturn because it always throws, so the cases of the switch in saveFileSafely need no
// break.
[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw AppError(QStringLiteral("ファイルに書き込めません。\n%1\n%2").arg(path, reason));
}

// Unlisted codes fall back to the strerror text followed by the number in brackets, so no errno
// yields an empty reason.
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

// Returns true when another open file holds the lock or flock fails. When the lock is taken
// instead, it stays held until this descriptor is closed.
bool isLocked(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

} // namespace

namespace {

// Makes the folder (its parents as the umask says, itself for this user alone) and tells
// whether it may hold the state files: empty when it may, else why not. What another user
// can write there could be a planted journal, whose path a restore would write to.
QString privateFolderProblem(const QString& folder) {
    const FolderCheck check = makePrivateFolder(QFile::encodeName(folder).toStdString());
    switch (check.fault) {
    case FolderFault::None:
        return {};
    case FolderFault::System:
        return systemReason(check.error);
    case FolderFault::NotFolder:
        return QStringLiteral("フォルダではありません。");
    case FolderFault::OtherOwner:
        return QStringLiteral("他のユーザーのフォルダです。");
    case FolderFault::OthersWrite:
        return QStringLiteral("他のユーザーも書き込めるフォルダです（chmod 700 で直せます）。");
    }
    // Reached only for a fault value outside the enum; the empty result then reads as no problem.
    return {};
}

// Exactly one member is set: path when a usable folder was found, otherwise problem as the folder
// and its reason joined by a newline.
struct StateFolder {
    QString path, problem;
};

StateFolder stateFolder() {
    const QString folder = QFile::decodeName(QByteArray::fromStdString(userStateFolder()));
    const QString problem = privateFolderProblem(folder);
    if (problem.isEmpty())
        return {folder, {}};
    // A folder that could not be made is replaced by the cache folder; one that is there
    // but not safe is not: its files would be looked for there again at the next start.
    if (QFileInfo(folder).isDir())
        return {{}, folder + QLatin1Char('\n') + problem};
    // When the cache folder also fails, the reported problem is still the first folder's, not the
    // cache's.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString cacheProblem = privateFolderProblem(cache);
    if (cacheProblem.isEmpty())
        return {cache, {}};
    return {{}, folder + QLatin1Char('\n') + problem};
}

} // namespace

// Each call checks the folder again and may create it; an empty result means no folder may hold
// journals.
QString saveBackupFolder() {
    return stateFolder().path;
}

QString stateFolderProblem() {
    return stateFolder().problem;
}

// Missing paths and folders count as writable. A mode with no write bit at all, such as 0444,
// gives true without asking access. Otherwise access(W_OK) decides, using the real user and group
// ids.
bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 0222) == 0)
        return true;
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

// Follows links by hand, so it works even when the final target does not exist. A relative target
// is joined to the link's own directory without cleaning: /a/b/l pointing to ../c gives /a/b/../c.
// An empty result means the chain was still a link after 40 hops.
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

// When both paths exist, device and inode decide, so hard links match. When only one exists, they
// differ. When neither exists, the resolved link chains are compared, so two dangling links to the
// same missing path match.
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

// An empty or missing path leaves the default stamp with exists unset; mtime keeps its nanosecond
// part.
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
    // May be empty when no safe folder exists; rewriteFile then reports NoJournal, which is
    // handled below.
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
            // Without a folder, the reason comes from a fresh folder check rather than from e.err.
            if (folder.isEmpty())
                fail(path,
                     QStringLiteral("元の内容の控えを作れません。\n%1").arg(stateFolderProblem()));
            fail(path, QStringLiteral("元の内容の控えを作れません。\n%1\n%2")
                           .arg(folder, systemReason(e.err)));
        // The write failed partway; the message names the journal that still holds the old
        // contents.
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
    const QString stateFolder = saveBackupFolder();
    if (stateFolder.isEmpty())
        return out; // a folder that is not safe to read is not read
    // Sorted by modification time with the order reversed, so the oldest journal is listed first.
    const QDir folder(stateFolder);
    // Links and special files too: they are refused when opened, never followed.
    const auto entries =
        folder.entryInfoList({QStringLiteral("save-*.journal*")}, QDir::Files | QDir::System,
                             QDir::Time | QDir::Reversed);
    for (const QFileInfo& e : entries) {
        const QByteArray native = QFile::encodeName(e.filePath());
        const UniqueFd fd(openStateFile(native.constData(), O_RDONLY));
        // A held lock marks a journal in use. If this scan takes the lock itself, the lock is
        // released when fd closes at the end of the iteration.
        if (fd.fd < 0 || isLocked(fd.fd))
            continue; // a save running now
        // suffix() is the text after the last dot, so a name like save-1.journal.tmp is deleted
        // here.
        if (e.suffix() != QStringLiteral("journal")) {
            // Cut short before it was named: the file it belonged to was never touched.
            ::unlink(native.constData());
            continue;
        }
        int error = 0;
        const auto loaded = readStateFile(native.constData(), error);
        // Unreadable files and files of another kind are left on disk untouched.
        if (!loaded || loaded->header.kind != "journal")
            continue;
        const StateFile decoded{loaded->header, loaded->bytes};
        out.push_back({e.filePath(),
                       QFile::decodeName(QByteArray::fromStdString(decoded.header.path)),
                       qint64(decoded.header.size), e.lastModified(), checkJournalTarget(decoded)});
    }
    return out;
}

// Reads the file again rather than reusing the scan, so the bytes are as they are now.
std::string journalOldBytes(const SaveJournal& journal) {
    int error = 0;
    auto decoded = readStateFile(QFile::encodeName(journal.file).constData(), error);
    if (!decoded)
        throw AppError(QStringLiteral("控えのファイルが読み込めません。\n%1").arg(journal.file));
    return std::move(decoded->bytes);
}

void restoreSaveJournal(const SaveJournal& journal) {
    int error = 0;
    const QByteArray native = QFile::encodeName(journal.file);
    const auto loaded = readStateFile(native.constData(), error);
    if (!loaded)
        throw AppError(QStringLiteral("控えのファイルが読み込めません。\n%1").arg(journal.file));
    try {
        restoreJournal(native.toStdString(), StateFile{loaded->header, loaded->bytes});
    } catch (const RewriteError& e) {
        // Thrown as its own type so the caller can tell this outcome apart from a failed write.
        if (e.kind == RewriteError::What::Replaced)
            throw JournalReplaced{};
        fail(journal.target, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                                 .arg(systemReason(e.err), journal.file));
    }
}

void removeSaveJournal(const SaveJournal& journal) {
    // The result is not checked, so a journal that cannot be removed stays and shows up in the
    // next scan.
    QFile::remove(journal.file);
}

} // namespace korin
