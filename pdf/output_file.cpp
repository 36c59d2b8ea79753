#include "pdf/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace korin::pdf {

bool OutputFile::useUnnamedFiles = true;

namespace {

// Hidden temporary names alive in this process, removed by the signal handler. The handler
// may only read what is here; a slot is filled before it is marked used.
constexpr int kSlots = 16;
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
Slot gSlots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction gPrevious[std::size(kSignals)];
std::mutex gSlotMutex;
int gSlotsUsed = 0;

void removeTemporaries(int sig) {
    for (Slot& s : gSlots)
        if (s.used.load(std::memory_order_acquire))
            ::unlink(s.path);
    // Then whatever was to happen on this signal happens (by default: the process ends).
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == sig)
            ::sigaction(sig, &gPrevious[i], nullptr);
    ::raise(sig);
}

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    std::lock_guard lock(gSlotMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (gSlots[i].used.load())
            continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].used.store(true, std::memory_order_release);
        if (gSlotsUsed++ == 0) {
            struct sigaction sa {};
            sa.sa_handler = removeTemporaries;
            sigemptyset(&sa.sa_mask);
            for (std::size_t k = 0; k < std::size(kSignals); ++k)
                ::sigaction(kSignals[k], &sa, &gPrevious[k]);
        }
        return i;
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot < 0)
        return;
    std::lock_guard lock(gSlotMutex);
    gSlots[slot].used.store(false, std::memory_order_release);
    slot = -1;
    if (--gSlotsUsed == 0)
        for (std::size_t k = 0; k < std::size(kSignals); ++k)
            ::sigaction(kSignals[k], &gPrevious[k], nullptr);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for, through any chain of symbolic links (a link may point to
// a file that does not exist yet). Throws ELOOP as errno on a cycle.
std::string followLinks(std::string path, int& err) {
    err = 0;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            err = errno;
            return path;
        }
        link.resize(std::size_t(n));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    err = ELOOP;
    return path;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

mode_t currentUmask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// A hidden name in the folder that stays short whatever the target's name is long.
std::string hiddenName(const std::string& folder) {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ std::uint64_t(::getpid())};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.korin-print-";
    for (int i = 0; i < 8; ++i)
        name.push_back(letters[rng() % 36]);
    return name;
}

} // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        path_ = "standard output";
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        mode_ = Mode::Stream;
        return;
    }
    if (path_.empty())
        fail("no file name", ENOENT);
    if (path_.back() == '/')
        fail("is a folder", 0);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail("is a folder", 0);
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a device, a terminal: written to as it is.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0)
                fail("", errno);
            mode_ = Mode::Stream;
            return;
        }
        existed_ = true;
        perms_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        // A file marked read-only is not replaced behind its back, not even by root (a
        // rename needs only the folder's permission).
        if ((perms_ & 0222) == 0)
            fail("", EACCES);
        if (::access(path_.c_str(), W_OK) != 0)
            fail("", errno);
    } else if (errno != ENOENT) {
        fail("", errno);
    }
    int err = 0;
    target_ = followLinks(path_, err);
    if (err)
        fail("", err);
    if (existed_) {
        // Names under /proc stand for open files and are no links to follow.
        struct stat t {};
        if (::stat(target_.c_str(), &t) != 0 || t.st_dev != st.st_dev || t.st_ino != st.st_ino)
            target_ = path_;
    } else {
        perms_ = 0666 & ~currentUmask();
    }
    const std::string folder = folderOf(target_);
    struct stat f {};
    if (::stat(folder.c_str(), &f) != 0)
        fail("", errno);
    if (!S_ISDIR(f.st_mode))
        fail("", ENOTDIR);

    const bool folderWritable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (existed_ && (st.st_nlink > 1 || !folderWritable)) {
        // Built aside, copied over the file at the end.
        mode_ = Mode::InPlace;
        const char* tmp = std::getenv("TMPDIR");
        const std::string tmpDir = tmp && *tmp ? tmp : "/tmp";
        fd_ = ::open(tmpDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::string name = tmpDir + "/korin-print-XXXXXX";
            fd_ = ::mkstemp(name.data());
            if (fd_ >= 0)
                ::unlink(name.c_str());
        }
        if (fd_ < 0)
            fail("", errno);
        return;
    }
    if (!folderWritable)
        fail("", EACCES);
    if (useUnnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            mode_ = Mode::Unnamed;
            return;
        }
    }
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        temp_ = hiddenName(folder);
        // Claimed before the file exists, so that no signal finds it unclaimed.
        slot_ = claimSlot(temp_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int e = errno;
            releaseSlot(slot_);
            if (e != EEXIST)
                fail("", e);
        }
    }
    if (fd_ < 0)
        fail("", EEXIST);
    mode_ = Mode::Named;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(const std::string& what, int err) {
    discard();
    std::string msg = path_ + ": " + what;
    if (err)
        msg += std::string(what.empty() ? "" : ": ") + std::strerror(err);
    throw std::runtime_error(msg);
}

void OutputFile::write(const char* data, std::size_t size) {
    if (fd_ < 0)
        throw std::runtime_error(path_ + ": the document was already closed");
    if (!writeAll(fd_, data, size))
        fail("write failed", errno);
}

void OutputFile::linkUnnamed() {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    if (!existed_ &&
        ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (!existed_ && errno != EEXIST)
        fail("cannot put the file in place", errno);
    // A file is there: the document gets a hidden name of its own, then replaces it.
    const std::string folder = folderOf(target_);
    for (int tries = 0; tries < 100; ++tries) {
        temp_ = hiddenName(folder);
        slot_ = claimSlot(temp_);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::rename(temp_.c_str(), target_.c_str()) != 0) {
                const int e = errno;
                ::unlink(temp_.c_str());
                releaseSlot(slot_);
                temp_.clear();
                fail("cannot put the file in place", e);
            }
            releaseSlot(slot_);
            temp_.clear();
            return;
        }
        const int e = errno;
        releaseSlot(slot_);
        temp_.clear();
        if (e != EEXIST)
            fail("cannot put the file in place", e);
    }
    fail("cannot put the file in place", EEXIST);
}

void OutputFile::commit() {
    if (fd_ < 0)
        throw std::runtime_error(path_ + ": the document was already closed");
    if (mode_ == Mode::Stream) {
        if (ownsFd_ && ::close(fd_) != 0) {
            fd_ = -1;
            fail("write failed", errno);
        }
        fd_ = -1;
        return;
    }
    if (mode_ == Mode::InPlace) {
        const int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (out < 0)
            fail("", errno);
        char buf[1 << 16];
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (n > 0 && !writeAll(out, buf, std::size_t(n)))) {
                const int e = errno;
                ::close(out);
                fail("write failed", e);
            }
            if (n == 0)
                break;
            at += n;
        }
        if (::ftruncate(out, at) != 0 || ::fsync(out) != 0) {
            const int e = errno;
            ::close(out);
            fail("write failed", e);
        }
        if (::close(out) != 0)
            fail("write failed", errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::fchmod(fd_, perms_) != 0)
        fail("write failed", errno);
    if (existed_ && ::geteuid() == 0 && ::fchown(fd_, uid_, gid_) != 0)
        fail("write failed", errno);
    if (::fsync(fd_) != 0)
        fail("write failed", errno);
    if (mode_ == Mode::Unnamed) {
        linkUnnamed();
    } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail("cannot put the file in place", errno);
    } else {
        releaseSlot(slot_);
        temp_.clear();
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("write failed", errno);
    }
    fd_ = -1;
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0 && ownsFd_)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    releaseSlot(slot_);
}

} // namespace korin::pdf
