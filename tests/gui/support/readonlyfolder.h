// A folder its user cannot change, for tests of saving where a rename is impossible.
// Root ignores folder modes, so for root the folder is made immutable (ext4 and the like
// refuse new entries, renames and removals in it to root too, while the files inside stay
// writable); any other user gets mode 0555. Undone on destruction.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korin::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        ok_ = ::geteuid() == 0 ? setImmutable(true)
                               : ::chmod(QFile::encodeName(path_).constData(), 0555) == 0;
    }
    ~ReadOnlyFolder() { release(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }
    void release() {
        if (!ok_)
            return;
        if (::geteuid() == 0)
            setImmutable(false);
        else
            ::chmod(QFile::encodeName(path_).constData(), 0755);
        ok_ = false;
    }
    static constexpr const char* kSkipReason =
        "root ignores folder modes, and this file system cannot make a folder immutable "
        "(chattr +i)";

private:
    bool setImmutable(bool on) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    bool ok_ = false;
};

} // namespace korin::test
