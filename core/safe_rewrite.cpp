#include "core/safe_rewrite.h"
#include "core/unique_fd.h"

#include "core/message_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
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

std::string messageOf(RewriteError::What what, int err, const std::string& path,
                      const std::string& journal) {
    std::string reason;
    switch (what) {
    case RewriteError::What::IsFolder:
        reason = messageText("is a folder");
        break;
    case RewriteError::What::ReadOnly:
        reason = std::strerror(EACCES);
        break;
    case RewriteError::What::Loop:
        reason = std::strerror(ELOOP);
        break;
    case RewriteError::What::NoJournal:
        reason = formatMessage(messageText("cannot keep a copy of the old bytes: %s"),
                               {std::strerror(err)});
        break;
    case RewriteError::What::Replaced:
        reason = messageText("is no longer the file the copy was taken from");
        break;
    case RewriteError::What::Damaged:
        reason = formatMessage(messageText("%s; the old bytes are in %s"),
                               {std::strerror(err), journal});
        break;
    case RewriteError::What::System:
        reason = err ? std::strerror(err) : messageText("failed");
        break;
    }
    return path + ": " + reason;
}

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

// Copies size bytes from one descriptor to another, block by block as writeBlocks does.
bool copyBlocks(int from, off_t fromAt, int to, off_t toAt, uint64_t size, const SaveStep* step) {
    static thread_local std::string buffer(kSaveBlockBytes, '\0');
    uint64_t done = 0;
    while (done < size) {
        const std::size_t want = std::size_t(std::min<uint64_t>(kSaveBlockBytes, size - done));
        const ssize_t n = ::pread(from, buffer.data(), want, fromAt + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the source is shorter than it was
            return false;
        }
        if (!writeBlocks(to, std::string_view(buffer.data(), std::size_t(n)), toAt + off_t(done),
                         step))
            return false;
        done += uint64_t(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for, through any chain of symbolic links (a link may point to a
// file that does not exist yet); ELOOP in err on a cycle.
std::string followLinks(std::string path, int& err) {
    err = 0;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0) {
            err = n < 0 ? errno : ENOENT;
            return path;
        }
        link.resize(std::size_t(n));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    err = ELOOP;
    return path;
}

void syncFolder(const std::string& folder) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// --- Signals ---------------------------------------------------------------------------
// Hidden temporary names alive in this process, removed by the handler; and, while a file
// is rewritten in place, the signals that arrive wait until it is whole again. The handler
// only reads what is here; a slot is filled before it is marked used.
constexpr int kSlots = 16;
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
Slot gSlots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction gPrevious[std::size(kSignals)];
bool gInstalled[std::size(kSignals)] = {};
std::mutex gSignalMutex;
int gUsers = 0;                  // slots in use plus rewrites in place running
std::atomic<int> gHolding{0};    // rewrites in place running
volatile sig_atomic_t gHeld = 0; // a signal that came meanwhile

void onSignal(int sig) {
    if (gHolding.load() > 0) {
        gHeld = sig;
        return;
    }
    for (Slot& s : gSlots)
        if (s.used.load(std::memory_order_acquire))
            ::unlink(s.path);
    // Then whatever was to happen on this signal happens (by default: the process ends).
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig)
            ::sigaction(sig, &gPrevious[i], nullptr);
    ::raise(sig);
}

// Called with gSignalMutex held.
void addSignalUser() {
    if (gUsers++ > 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
        // A signal ignored from the start (nohup) stays ignored: the user chose so.
        struct sigaction now {};
        gInstalled[k] = ::sigaction(kSignals[k], nullptr, &now) == 0 && now.sa_handler != SIG_IGN &&
                        ::sigaction(kSignals[k], &sa, &gPrevious[k]) == 0;
    }
}

void dropSignalUser() {
    if (--gUsers > 0)
        return;
    for (std::size_t k = 0; k < std::size(kSignals); ++k)
        if (std::exchange(gInstalled[k], false))
            ::sigaction(kSignals[k], &gPrevious[k], nullptr);
}

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    std::lock_guard lock(gSignalMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (gSlots[i].used.load())
            continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].used.store(true, std::memory_order_release);
        addSignalUser();
        return i;
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot < 0)
        return;
    std::lock_guard lock(gSignalMutex);
    gSlots[slot].used.store(false, std::memory_order_release);
    slot = -1;
    dropSignalUser();
}

// While a file is rewritten in place, the signals that would end the process wait: the
// file is whole again (new or old) before they take effect.
struct HoldSignals {
    HoldSignals() {
        std::lock_guard lock(gSignalMutex);
        gHolding.fetch_add(1);
        addSignalUser();
    }
    ~HoldSignals() {
        int sig = 0;
        {
            std::lock_guard lock(gSignalMutex);
            if (gHolding.fetch_sub(1) == 1)
                sig = std::exchange(gHeld, 0);
            dropSignalUser();
        }
        if (sig)
            ::raise(sig);
    }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;
};

// A hidden name in the folder that stays short whatever the target's name is long.
std::string hiddenName(const std::string& folder) {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ uint64_t(::getpid())};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.korin-";
    for (int i = 0; i < 10; ++i)
        name.push_back(letters[rng() % 36]);
    return name;
}

// Copies the extended attributes of the old file (ACLs among them: they are attributes in
// the system namespace) onto the new one. False with errno set when one cannot be given;
// the caller then rewrites in place, which keeps them all.
bool copyAttributes(const std::string& from, int to) {
    ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
    if (listSize < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP; // nothing to keep
    std::string names(std::size_t(listSize), '\0');
    listSize = ::llistxattr(from.c_str(), names.data(), names.size());
    if (listSize < 0)
        return false;
    names.resize(std::size_t(listSize));
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        ssize_t n = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (n < 0)
            return false;
        value.assign(std::size_t(n), '\0');
        n = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (n < 0 || ::fsetxattr(to, name, value.data(), std::size_t(n), 0) != 0)
            return false;
    }
    return true;
}

bool isLocked(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

// The journal of a rewrite in place, complete and on the disk before the file is touched:
// written under a temporary name and renamed, so that a journal by its own name is always
// whole. Its descriptor stays open and locked while the rewrite runs, so that an editor
// starting meanwhile leaves it alone. Returns the locked descriptor, or -1 with errno set.
int writeJournal(const std::string& journal, const StateFileHeader& header, int oldFd) {
    std::string temp = journal + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.fd < 0)
        return -1;
    const auto abandon = [&] {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return -1;
    };
    static constexpr SaveStep step = SaveStep::Journal;
    const std::string head = encodeStateHeader(header);
    if (::flock(fd.fd, LOCK_EX) != 0 || !writeBlocks(fd.fd, head, 0, &step) ||
        !copyBlocks(oldFd, 0, fd.fd, off_t(head.size()), header.size, &step) || faultAt(step) ||
        ::fsync(fd.fd) != 0 || faultAt(step))
        return abandon();
    // A journal of an earlier rewrite of this file that nobody answered for yet is kept
    // under a name of its own, to be offered at the next start like any other.
    if (const UniqueFd earlier(
            ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        earlier.fd >= 0 && !isLocked(earlier.fd)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::string kept =
            journal.substr(0, journal.size() - 8) + "-" +
            std::to_string(int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000) + ".journal";
        ::rename(journal.c_str(), kept.c_str());
    }
    if (::rename(temp.c_str(), journal.c_str()) != 0)
        return abandon();
    syncFolder(folderOf(journal));
    return fd.release();
}

} // namespace

RewriteError::RewriteError(What w, int e, std::string p, std::string j)
    : std::runtime_error(messageOf(w, e, p, j)), kind(w), err(e), path(std::move(p)),
      journal(std::move(j)) {}

std::string journalPathFor(const std::string& folder, const std::string& target) {
    ContentHash h; // one name per file, two files of one name in two folders apart
    h.add(target);
    char name[40];
    std::snprintf(name, sizeof name, "/save-%016llx.journal",
                  static_cast<unsigned long long>(h.value));
    return folder + name;
}

SafeRewrite::SafeRewrite(std::string path, RewriteOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    if (path_.empty())
        fail(RewriteError::What::System, ENOENT);
    if (path_.back() == '/')
        fail(RewriteError::What::IsFolder, 0);

    // A name of a descriptor this process has open means that open file, as it is open:
    // a file standard output appends to is appended to, never replaced.
    int named = -1;
    if (path_ == "/dev/stdout")
        named = STDOUT_FILENO;
    else if (path_ == "/dev/stderr")
        named = STDERR_FILENO;
    else
        for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            const std::size_t n = std::strlen(prefix);
            if (path_.compare(0, n, prefix) == 0 && path_.size() > n &&
                path_.find_first_not_of("0123456789", n) == std::string::npos)
                named = std::atoi(path_.c_str() + n);
        }
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    struct stat out {};
    if (named < 0 && exists && ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
        out.st_ino == st.st_ino)
        named = STDOUT_FILENO;
    if (named >= 0 && ::fcntl(named, F_GETFD) != -1) {
        fd_ = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            fail(RewriteError::What::System, errno);
        mode_ = Mode::Stream;
        return;
    }

    if (exists) {
        if (S_ISDIR(st.st_mode))
            fail(RewriteError::What::IsFolder, 0);
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a device, a terminal, a socket: written to as it is.
            const int wait = options_.waitForReader ? 0 : O_NONBLOCK;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | wait);
            if (fd_ < 0)
                fail(RewriteError::What::System, errno);
            if (wait)
                ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            mode_ = Mode::Stream;
            return;
        }
        existed_ = true;
        old_ = st;
        // A file marked read-only is not replaced behind its back, not even by root (a
        // rename needs only the folder's permission).
        if ((st.st_mode & 0222) == 0)
            fail(RewriteError::What::ReadOnly, EACCES);
        if (::access(path_.c_str(), W_OK) != 0)
            fail(errno == EACCES || errno == EPERM ? RewriteError::What::ReadOnly
                                                   : RewriteError::What::System,
                 errno);
    } else if (errno != ENOENT) {
        fail(errno == ELOOP ? RewriteError::What::Loop : RewriteError::What::System, errno);
    }
    int err = 0;
    // By its full path, as a journal records it for a start in any folder.
    std::string absolute = path_;
    if (absolute.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            absolute = std::string(cwd) + "/" + absolute;
    }
    target_ = followLinks(absolute, err);
    if (err)
        fail(err == ELOOP ? RewriteError::What::Loop : RewriteError::What::System, err);
    if (existed_) {
        // Names under /proc stand for open files and are no links to follow.
        struct stat t {};
        if (::stat(target_.c_str(), &t) != 0 || t.st_dev != st.st_dev || t.st_ino != st.st_ino)
            target_ = absolute;
    }
    const std::string folder = folderOf(target_);
    struct stat f {};
    if (::stat(folder.c_str(), &f) != 0)
        fail(RewriteError::What::System, errno);
    if (!S_ISDIR(f.st_mode))
        fail(RewriteError::What::System, ENOTDIR);

    // A rename would give the file's other names the old bytes, and needs the folder.
    if (existed_ && (st.st_nlink > 1 || ::access(folder.c_str(), W_OK | X_OK) != 0)) {
        mode_ = Mode::InPlace;
        return;
    }
    openTemporary();
}

void SafeRewrite::openTemporary() {
    const std::string folder = folderOf(target_);
    if (options_.useUnnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            mode_ = Mode::Unnamed;
    }
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        temp_ = hiddenName(folder);
        // Claimed before the file exists, so that no signal finds it unclaimed.
        slot_ = claimSlot(temp_);
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int e = errno;
            releaseSlot(slot_);
            temp_.clear();
            if (e == EEXIST)
                continue;
            if (existed_ && (e == EACCES || e == EPERM)) {
                mode_ = Mode::InPlace;
                return;
            }
            fail(RewriteError::What::System, e);
        }
        mode_ = Mode::Named;
    }
    if (fd_ < 0)
        fail(RewriteError::What::System, EEXIST);
    if (!existed_)
        return;
    // What the new file cannot be given (another owner, a group the user is not in, an
    // attribute only the system may set) is kept by rewriting the old file in place.
    struct stat made {};
    if (::fstat(fd_, &made) != 0)
        fail(RewriteError::What::System, errno);
    if (((made.st_uid != old_.st_uid || made.st_gid != old_.st_gid) &&
         ::fchown(fd_, old_.st_uid, old_.st_gid) != 0) ||
        !copyAttributes(target_, fd_)) {
        discard();
        done_ = false;
        mode_ = Mode::InPlace;
    }
}

SafeRewrite::~SafeRewrite() {
    discard();
}

void SafeRewrite::fail(RewriteError::What what, int err) {
    discard();
    throw RewriteError(what, err, path_);
}

void SafeRewrite::write(const char* data, std::size_t size) {
    if (done_)
        throw RewriteError(RewriteError::What::System, EBADF, path_);
    static constexpr SaveStep step = SaveStep::Write;
    if (mode_ == Mode::InPlace) {
        // The new bytes wait aside until they are complete.
        if (aside_ < 0) {
            const char* tmp = std::getenv("TMPDIR");
            const std::string tmpDir = tmp && *tmp ? tmp : "/tmp";
            aside_ = ::open(tmpDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (aside_ < 0) {
                std::string name = tmpDir + "/korin-XXXXXX";
                aside_ = ::mkostemp(name.data(), O_CLOEXEC);
                if (aside_ >= 0)
                    ::unlink(name.c_str());
            }
            if (aside_ < 0)
                fail(RewriteError::What::System, errno);
        }
        if (!writeBlocks(aside_, std::string_view(data, size), off_t(asideSize_), nullptr))
            fail(RewriteError::What::System, errno);
        asideSize_ += size;
        hash_.add(std::string_view(data, size));
        return;
    }
    if (mode_ == Mode::Stream) {
        // Written at the descriptor's own position (or its end, when it appends).
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(RewriteError::What::System, errno);
            }
            data += n;
            size -= std::size_t(n);
        }
        return;
    }
    if (!writeBlocks(fd_, std::string_view(data, size), off_t(asideSize_), &step))
        fail(RewriteError::What::System, errno);
    asideSize_ += size;
}

void SafeRewrite::linkUnnamed() {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    if (!existed_ &&
        ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (!existed_ && errno != EEXIST)
        fail(RewriteError::What::System, errno);
    // A file is there: the new one gets a hidden name of its own, then replaces it.
    const std::string folder = folderOf(target_);
    for (int tries = 0; tries < 100; ++tries) {
        temp_ = hiddenName(folder);
        slot_ = claimSlot(temp_);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        const int e = errno;
        releaseSlot(slot_);
        temp_.clear();
        if (e != EEXIST)
            fail(RewriteError::What::System, e);
    }
    fail(RewriteError::What::System, EEXIST);
}

void SafeRewrite::commitWith(std::string_view bytes) {
    if (mode_ == Mode::InPlace && aside_ < 0 && !done_) {
        hash_ = {};
        hash_.add(bytes);
        rewriteInPlace(bytes);
        return;
    }
    write(bytes.data(), bytes.size());
    commit();
}

void SafeRewrite::flushAhead() noexcept {
    if (done_ || fd_ < 0 || flushing_.joinable() ||
        (mode_ != Mode::Unnamed && mode_ != Mode::Named))
        return;
    try {
        flushing_ = std::thread([fd = fd_] { ::fdatasync(fd); });
    } catch (...) {
        // No thread: the flush at the commit does it all.
    }
}

void SafeRewrite::commit() {
    if (flushing_.joinable())
        flushing_.join();
    if (done_)
        throw RewriteError(RewriteError::What::System, EBADF, path_);
    if (mode_ == Mode::Stream) {
        const int fd = std::exchange(fd_, -1);
        done_ = true;
        if (::close(fd) != 0)
            fail(RewriteError::What::System, errno);
        return;
    }
    if (mode_ == Mode::InPlace) {
        if (aside_ < 0)
            return rewriteInPlace({});
        return rewriteInPlace(std::string_view(nullptr, 0));
    }
    // A failed flush means the bytes may never reach the disk: the old file must stay.
    if (faultAt(SaveStep::Flush) || ::fsync(fd_) != 0)
        fail(RewriteError::What::System, errno);
    // After the last write (the system clears set-id bits on a write) and after the owner.
    const mode_t mode = existed_ ? (old_.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd_, mode) != 0)
        fail(RewriteError::What::System, errno);
    if (mode_ == Mode::Unnamed)
        linkUnnamed();
    if (!temp_.empty() || mode_ == Mode::Named) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            const int e = errno;
            const bool mayInPlace = existed_ && (e == EPERM || e == EACCES);
            // A sticky folder lets only a file's owner rename over it, while the file itself
            // may be writable by others.
            if (!mayInPlace)
                fail(RewriteError::What::System, e);
            // The bytes are all in the temporary file: it becomes the aside copy.
            ::unlink(temp_.c_str());
            releaseSlot(slot_);
            temp_.clear();
            aside_ = std::exchange(fd_, -1);
            hash_ = {};
            std::string buffer(kSaveBlockBytes, '\0');
            for (uint64_t at = 0; at < asideSize_;) {
                const ssize_t n = ::pread(aside_, buffer.data(), buffer.size(), off_t(at));
                if (n <= 0)
                    fail(RewriteError::What::System, n < 0 ? errno : EIO);
                hash_.add(std::string_view(buffer.data(), std::size_t(n)));
                at += uint64_t(n);
            }
            mode_ = Mode::InPlace;
            return rewriteInPlace({});
        }
        ::unlink(temp_.c_str()); // (nothing there once renamed; a no-op)
        releaseSlot(slot_);
        temp_.clear();
    }
    const int fd = std::exchange(fd_, -1);
    done_ = true;
    if (::close(fd) != 0)
        fail(RewriteError::What::System, errno);
    // Make the rename itself durable; a failure here no longer endangers either version.
    syncFolder(folderOf(target_));
}

// Rewrites the file itself, so that every name of it and everything on it stay. The new
// bytes are `memory` or, when it is empty and bytes were written, the aside file.
void SafeRewrite::rewriteInPlace(std::string_view memory) {
    const bool fromAside = aside_ >= 0;
    const uint64_t newSize = fromAside ? asideSize_ : memory.size();
    UniqueFd fd(::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.fd < 0)
        fail(RewriteError::What::System, errno);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0)
        fail(RewriteError::What::System, errno);
    if (!S_ISREG(st.st_mode) ||
        (existed_ && (st.st_dev != old_.st_dev || st.st_ino != old_.st_ino)))
        fail(RewriteError::What::System, EBUSY); // replaced meanwhile: write nothing
    const mode_t mode = st.st_mode & 07777;
    const uint64_t oldSize = uint64_t(st.st_size);

    if (options_.journalFolder.empty())
        fail(RewriteError::What::NoJournal, ENOENT);
    const std::string journal = journalPathFor(options_.journalFolder, target_);
    StateFileHeader header{"journal", target_, 0, oldSize, JournalFacts{}};
    header.journal->newSize = newSize;
    header.journal->newHash = hash_.value;
    header.journal->dev = uint64_t(st.st_dev);
    header.journal->ino = uint64_t(st.st_ino);
    header.journal->mode = uint32_t(mode);
    const off_t oldAt = off_t(encodeStateHeader(header).size());
    UniqueFd journalFd(writeJournal(journal, header, fd.fd));
    if (journalFd.fd < 0) {
        const int err = errno;
        discard();
        throw RewriteError(RewriteError::What::NoJournal, err, path_, options_.journalFolder);
    }
    const auto dropJournal = [&] { ::unlink(journal.c_str()); };

    // The space the new bytes need, taken before the first of them is written: a disk that
    // fills up then fails here, with the file untouched.
    if (newSize > oldSize && ::fallocate(fd.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(newSize)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        const int err = errno;
        ::ftruncate(fd.fd, off_t(oldSize)); // frees what was taken beyond the end
        dropJournal();
        fail(RewriteError::What::System, err);
    }

    const HoldSignals held;
    // Writing the new bytes over the old ones never frees the old ones' blocks, so putting
    // them back needs no new space even when the disk just filled up.
    const auto restore = [&](int err) {
        const bool restored = !faultAt(SaveStep::Restore) &&
                              copyBlocks(journalFd.fd, oldAt, fd.fd, 0, oldSize, nullptr) &&
                              ::ftruncate(fd.fd, off_t(oldSize)) == 0 && ::fsync(fd.fd) == 0;
        if (!restored) {
            discard();
            throw RewriteError(RewriteError::What::Damaged, err, path_, journal);
        }
        ::fchmod(fd.fd, mode); // the write cleared any set-id bits
        dropJournal();
        fail(RewriteError::What::System, err);
    };
    static constexpr SaveStep write = SaveStep::Write;
    if (!(fromAside ? copyBlocks(aside_, 0, fd.fd, 0, newSize, &write)
                    : writeBlocks(fd.fd, memory, 0, &write)))
        restore(errno);
    if (faultAt(SaveStep::Truncate) || ::ftruncate(fd.fd, off_t(newSize)) != 0)
        restore(errno);
    // After the last write: the system clears set-id bits on a write by anyone but root.
    struct stat now {};
    if (::fstat(fd.fd, &now) == 0 && (now.st_mode & 07777) != mode)
        ::fchmod(fd.fd, mode);
    if (faultAt(SaveStep::Flush) || ::fsync(fd.fd) != 0)
        restore(errno);
    // After a successful flush the bytes are on the disk; a failing close can only be
    // reported, and the journal is kept for that case.
    if (::close(fd.release()) != 0 || faultAt(SaveStep::Finish)) {
        const int err = errno;
        discard();
        throw RewriteError(RewriteError::What::Damaged, err, path_, journal);
    }
    dropJournal();
    discard();
    done_ = true;
}

void SafeRewrite::discard() noexcept {
    if (flushing_.joinable())
        flushing_.join();
    if (fd_ >= 0 && ownsFd_)
        ::close(fd_);
    fd_ = -1;
    if (aside_ >= 0)
        ::close(aside_);
    aside_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    releaseSlot(slot_);
    done_ = true;
}

void rewriteFile(const std::string& path, std::string_view bytes, const RewriteOptions& options) {
    SafeRewrite r(path, options);
    r.commitWith(bytes);
}

// --- Journals left behind --------------------------------------------------------------

namespace {

// Whether the open file holds exactly size bytes hashing to hash (or equal to bytes).
bool holds(int fd, uint64_t size, const uint64_t* hash, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != size)
        return false;
    std::string buffer(kSaveBlockBytes, '\0');
    ContentHash h;
    uint64_t at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const std::string_view got(buffer.data(), std::size_t(n));
        if (hash)
            h.add(got);
        else if (bytes.substr(std::size_t(at), got.size()) != got)
            return false;
        at += uint64_t(n);
    }
    return !hash || h.value == *hash;
}

// Opens a journal's file without following a final link, and tells whether it is the
// file the journal was taken from. -1 with errno ENOENT when it has no name left.
int openJournalTarget(const StateFile& journal, int flags, bool& same) {
    same = false;
    const int fd =
        ::open(journal.header.path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           (!journal.header.journal || (uint64_t(st.st_dev) == journal.header.journal->dev &&
                                        uint64_t(st.st_ino) == journal.header.journal->ino));
    return fd;
}

} // namespace

JournalTarget checkJournalTarget(const StateFile& journal) {
    bool same = false;
    const UniqueFd fd(openJournalTarget(journal, O_RDONLY, same));
    if (fd.fd < 0)
        return errno == ENOENT ? JournalTarget::Missing : JournalTarget::Replaced;
    if (!same)
        return JournalTarget::Replaced;
    if (holds(fd.fd, journal.header.size, nullptr, journal.bytes))
        return JournalTarget::Old;
    if (!journal.header.journal)
        return JournalTarget::Unknown;
    if (holds(fd.fd, journal.header.journal->newSize, &journal.header.journal->newHash, {}))
        return JournalTarget::New;
    return JournalTarget::Incomplete;
}

void restoreJournal(const std::string& journalFile, const StateFile& journal) {
    const std::string& target = journal.header.path;
    bool same = false;
    UniqueFd fd(openJournalTarget(journal, O_RDWR, same));
    bool made = false;
    if (fd.fd < 0 && errno == ENOENT) {
        // Every name of it went: made anew, with the mode it had, once the bytes are in.
        fd.fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        made = same = fd.fd >= 0;
    }
    if (fd.fd < 0 && errno != ELOOP && errno != EEXIST)
        throw RewriteError(RewriteError::What::System, errno, target, journalFile);
    if (!same)
        throw RewriteError(RewriteError::What::Replaced, 0, target, journalFile);
    const mode_t mode = journal.header.journal ? mode_t(journal.header.journal->mode) : 0;
    if (!writeBlocks(fd.fd, journal.bytes, 0, nullptr) ||
        ::ftruncate(fd.fd, off_t(journal.bytes.size())) != 0 ||
        ((journal.header.journal || made) && ::fchmod(fd.fd, made && !mode ? 0600 : mode) != 0) ||
        ::fsync(fd.fd) != 0)
        throw RewriteError(RewriteError::What::Damaged, errno, target, journalFile);
    if (made)
        syncFolder(folderOf(target));
    ::unlink(journalFile.c_str());
}

} // namespace korin
