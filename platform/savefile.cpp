#include "platform/savefile.h"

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
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    default:
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
    }
}

mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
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
    int release() { return std::exchange(fd, -1); }
};

// Writes bytes from offset `at` in blocks; false with errno set on failure. Each block
// first asks the test seam for `step`, when one is given.
bool writeBlocks(int fd, std::string_view bytes, off_t at, const SaveStep* step) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (step && faultAt(*step))
            return false;
        const std::size_t block = std::min(kSaveBlockBytes, bytes.size() - done);
        const ssize_t n = ::pwrite(fd, bytes.data() + done, block, at + off_t(done));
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

void syncFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool isLocked(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

// One journal name per target: the same file always meets its own journal, and two files
// of the same name in different folders never share one.
QString journalPath(const QString& target) {
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (const char c : QFile::encodeName(target)) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ULL;
    }
    return saveBackupFolder() + QStringLiteral("/save-%1.journal").arg(h, 16, 16, QLatin1Char('0'));
}

// The journal of a save in place, complete and on the disk before the file is touched:
// written under a temporary name and renamed, so a journal by its own name is always
// whole. Its descriptor stays open and locked while the save runs, so that another
// instance starting meanwhile leaves it alone. Returns the locked descriptor, or -1 with
// errno set.
int writeJournal(const QString& journal, const QString& target, const std::string& old) {
    std::string temp = QFile::encodeName(journal).toStdString() + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.fd < 0)
        return -1;
    const auto abandon = [&] {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return -1;
    };
    static constexpr SaveStep step = SaveStep::Journal;
    const std::string header =
        encodeStateHeader({"journal", QFile::encodeName(target).toStdString(), 0, old.size()});
    if (::flock(fd.fd, LOCK_EX) != 0 || !writeBlocks(fd.fd, header, 0, &step) ||
        !writeBlocks(fd.fd, old, off_t(header.size()), &step) || faultAt(step) ||
        ::fsync(fd.fd) != 0 || faultAt(step))
        return abandon();
    // A journal of an earlier save of this file that nobody answered for yet is kept
    // under a name of its own, to be offered at the next start like any other.
    const QByteArray nativeJournal = QFile::encodeName(journal);
    if (const Fd earlier(openStateFile(nativeJournal.constData(), O_RDONLY));
        earlier.fd >= 0 && !isLocked(earlier.fd)) {
        const QString kept = journal.left(journal.size() - 8) +
                             QStringLiteral("-%1.journal").arg(QDateTime::currentMSecsSinceEpoch());
        ::rename(nativeJournal.constData(), QFile::encodeName(kept).constData());
    }
    if (::rename(temp.c_str(), nativeJournal.constData()) != 0)
        return abandon();
    syncFolder(saveBackupFolder());
    return fd.release();
}

// Rewrites the file itself, so that every name of it and everything on it stay.
void saveInPlace(const QString& path, const QString& target, std::string_view bytes) {
    const QByteArray native = QFile::encodeName(target);
    Fd fd(::open(native.constData(), O_RDWR | O_CLOEXEC));
    if (fd.fd < 0)
        fail(path, systemReason(errno));
    std::string old;
    if (!readWhole(fd.fd, old))
        fail(path, systemReason(errno));
    if (const QString problem = stateFolderProblem(); !problem.isEmpty())
        fail(path, QStringLiteral("元の内容の控えを作れません。\n%1").arg(problem));
    const QString journal = journalPath(target);
    const QByteArray nativeJournal = QFile::encodeName(journal);
    Fd journalFd(writeJournal(journal, target, old));
    if (journalFd.fd < 0)
        fail(path, QStringLiteral("元の内容の控えを作れません。\n%1\n%2")
                       .arg(saveBackupFolder(), systemReason(errno)));

    // Writing the new bytes over the old ones never frees the old ones' blocks, so
    // putting them back needs no new space even when the disk just filled up.
    const auto restore = [&](int err) {
        const bool restored = !faultAt(SaveStep::Restore) && writeBlocks(fd.fd, old, 0, nullptr) &&
                              ::ftruncate(fd.fd, off_t(old.size())) == 0 && ::fsync(fd.fd) == 0;
        if (!restored)
            fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                           .arg(systemReason(err), journal));
        ::unlink(nativeJournal.constData());
        fail(path, systemReason(err));
    };
    static constexpr SaveStep write = SaveStep::Write;
    if (!writeBlocks(fd.fd, bytes, 0, &write))
        restore(errno);
    if (faultAt(SaveStep::Truncate) || ::ftruncate(fd.fd, off_t(bytes.size())) != 0)
        restore(errno);
    if (faultAt(SaveStep::Flush) || ::fsync(fd.fd) != 0)
        restore(errno);
    // After a successful flush the bytes are on the disk; a failing close can only be
    // reported, and the journal is kept for that case.
    if (::close(fd.release()) != 0)
        fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                       .arg(systemReason(errno), journal));
    if (faultAt(SaveStep::Finish))
        fail(path, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                       .arg(systemReason(errno), journal));
    ::unlink(nativeJournal.constData());
}

// Copies the extended attributes of the old file (ACLs among them: they are attributes
// in the system namespace) onto the new one. False with errno set when one cannot be
// given; the caller then saves in place, which keeps them all.
bool copyAttributes(const QByteArray& from, int to) {
    ssize_t listSize = ::llistxattr(from.constData(), nullptr, 0);
    if (listSize < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP; // nothing to keep
    std::string names(std::size_t(listSize), '\0');
    listSize = ::llistxattr(from.constData(), names.data(), names.size());
    if (listSize < 0)
        return false;
    names.resize(std::size_t(listSize));
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        ssize_t n = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (n < 0)
            return false;
        value.assign(std::size_t(n), '\0');
        n = ::lgetxattr(from.constData(), name, value.data(), value.size());
        if (n < 0 || ::fsetxattr(to, name, value.data(), std::size_t(n), 0) != 0)
            return false;
    }
    return true;
}

// The temporary file's name beside the target: the target's name when it leaves room,
// else a short one, so that a name near the system's limit still saves.
std::string temporaryName(const QString& folder, const QString& name) {
    const QByteArray nativeName = QFile::encodeName(name);
    const std::string suffix = ".korin-XXXXXX";
    std::string temp = QFile::encodeName(folder).toStdString();
    if (std::size_t(nativeName.size()) + 1 + suffix.size() <= NAME_MAX) {
        temp += '.';
        temp += nativeName.toStdString();
    }
    return temp + suffix;
}

} // namespace

namespace {

// Makes the folder (its parents as the umask says, itself for this user alone) and tells
// whether it may hold the state files: empty when it may, else why not. What another user
// can write there could be a planted journal, whose path a restore would write to.
QString privateFolderProblem(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    QDir().mkpath(QFileInfo(folder).path());
    if (::mkdir(native.constData(), 0700) == 0)
        ::chmod(native.constData(), 0700); // the umask may have taken the owner's bits too
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return systemReason(errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("フォルダではありません。");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("他のユーザーのフォルダです。");
    if (st.st_mode & 022)
        return QStringLiteral("他のユーザーも書き込めるフォルダです（chmod 700 で直せます）。");
    if (!isFolderWritable(folder))
        return systemReason(errno);
    return {};
}

struct StateFolder {
    QString path, problem;
};

StateFolder stateFolder() {
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/korin");
    const QString problem = privateFolderProblem(folder);
    if (problem.isEmpty())
        return {folder, {}};
    // A folder that could not be made is replaced by the cache folder; one that is there
    // but not safe is not: its files would be looked for there again at the next start.
    if (QFileInfo(folder).isDir())
        return {{}, folder + QLatin1Char('\n') + problem};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString cacheProblem = privateFolderProblem(cache);
    if (cacheProblem.isEmpty())
        return {cache, {}};
    return {{}, folder + QLatin1Char('\n') + problem};
}

} // namespace

QString saveBackupFolder() {
    return stateFolder().path;
}

QString stateFolderProblem() {
    return stateFolder().problem;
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
    // Saving through links writes the file at the end of the chain, and keeps the links.
    const QString target = resolveLinkChain(path);
    if (target.isEmpty())
        fail(path, systemReason(ELOOP));
    if (QFileInfo(target).isDir())
        fail(path, systemReason(EISDIR));

    const QByteArray nativeTarget = QFile::encodeName(target);
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);

    struct stat old {};
    const bool existed = ::stat(nativeTarget.constData(), &old) == 0;
    if (existed && isReadOnlyFile(target))
        fail(path, systemReason(EACCES));
    const bool regular = existed && S_ISREG(old.st_mode);
    // A rename would give the file's other names the old text, and needs the folder.
    if (regular && (old.st_nlink > 1 || !isFolderWritable(folder)))
        return saveInPlace(path, target, bytes);

    std::string temp = temporaryName(folder, name);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (regular && (err == EACCES || err == EPERM))
            return saveInPlace(path, target, bytes);
        fail(path, systemReason(err));
    }
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(path, systemReason(err));
    };
    // What the new file cannot be given (another owner, a group the user is not in, an
    // attribute only the system may set) is kept by writing the old file in place instead.
    const auto inPlaceInstead = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
        saveInPlace(path, target, bytes);
    };

    if (existed) {
        struct stat made {};
        if (::fstat(fd, &made) != 0)
            abandon(errno);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (regular)
                return inPlaceInstead();
            abandon(errno);
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    if (existed && !copyAttributes(nativeTarget, fd)) {
        if (regular)
            return inPlaceInstead();
        abandon(errno);
    }
    static constexpr SaveStep write = SaveStep::Write;
    if (!writeBlocks(fd, bytes, 0, &write))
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
        // A sticky folder lets only a file's owner rename over it, while the file itself
        // may be writable by others.
        if (regular && (err == EPERM || err == EACCES))
            return saveInPlace(path, target, bytes);
        fail(path, systemReason(err));
    }
    // Make the rename itself durable; a failure here no longer endangers either version.
    syncFolder(folder);
}

std::vector<SaveJournal> leftoverSaveJournals() {
    std::vector<SaveJournal> out;
    const QString stateFolder = saveBackupFolder();
    if (stateFolder.isEmpty())
        return out; // a folder that is not safe to read is not read
    const QDir folder(stateFolder);
    // Links and special files too: they are refused when opened, never followed.
    const auto entries =
        folder.entryInfoList({QStringLiteral("save-*.journal*")}, QDir::Files | QDir::System,
                             QDir::Time | QDir::Reversed);
    for (const QFileInfo& e : entries) {
        const QByteArray native = QFile::encodeName(e.filePath());
        const Fd fd(openStateFile(native.constData(), O_RDONLY));
        if (fd.fd < 0 || isLocked(fd.fd))
            continue; // a save running now, or no journal of this user
        if (e.suffix() != QStringLiteral("journal")) {
            // Cut short before it was named: the file it belonged to was never touched.
            ::unlink(native.constData());
            continue;
        }
        int error = 0;
        const auto decoded = readStateFile(native.constData(), error);
        if (!decoded || decoded->header.kind != "journal")
            continue;
        out.push_back({e.filePath(),
                       QFile::decodeName(QByteArray::fromStdString(decoded->header.path)),
                       qint64(decoded->header.size), e.lastModified()});
    }
    return out;
}

std::string journalOldBytes(const SaveJournal& journal) {
    int error = 0;
    auto decoded = readStateFile(QFile::encodeName(journal.file).constData(), error);
    if (!decoded)
        throw AppError(QStringLiteral("控えのファイルが読み込めません。\n%1").arg(journal.file));
    return std::move(decoded->bytes);
}

void restoreSaveJournal(const SaveJournal& journal) {
    const std::string old = journalOldBytes(journal);
    const QByteArray native = QFile::encodeName(journal.target);
    Fd fd(::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.fd < 0 || !writeBlocks(fd.fd, old, 0, nullptr) ||
        ::ftruncate(fd.fd, off_t(old.size())) != 0 || ::fsync(fd.fd) != 0)
        fail(journal.target, QStringLiteral("%1\n元の内容は次のファイルに残っています。\n%2")
                                 .arg(systemReason(errno), journal.file));
    removeSaveJournal(journal);
}

void removeSaveJournal(const SaveJournal& journal) {
    QFile::remove(journal.file);
}

} // namespace korin
