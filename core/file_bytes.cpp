#include "core/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace korin {

namespace {

// The size of a huge page on x86-64 and arm64 with 4 KiB pages; on other systems the
// advice is only a hint that costs nothing.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Closes a descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

FileBytes::~FileBytes() {
    release();
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void FileBytes::release() {
    if (mapped_ > 0)
        ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
}

FileBytes FileBytes::read(const char* path, int& error, std::size_t limit) {
    error = 0;
    FileBytes out;
    const Fd f{::open(path, O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
        error = errno;
        return out;
    }
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > limit) {
        error = EFBIG;
        return out;
    }
    // A file that grows while it is read is taken as far as the size it had, plus what
    // one more read finds; one that has no size (a pipe, a device) is read to its end.
    // One byte past the limit is room enough to see that an input goes past it.
    const std::size_t most = limit + 1;
    std::size_t capacity =
        std::min(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536, most);
    std::size_t size = 0;
    while (true) {
        if (size > limit) {
            error = EFBIG;
            return FileBytes();
        }
        if (size == capacity || out.mapped_ == 0) {
            const std::size_t want = std::min(size == capacity ? capacity * 2 : capacity, most);
            const bool huge = want >= kHugePage;
            const std::size_t unit = huge ? kHugePage : kPage;
            const std::size_t bytes = (want + unit - 1) / unit * unit;
            // Growing moves the pages rather than copying them, so an input of unknown
            // size never needs its bytes twice over.
            void* p = out.mapped_ > 0 ? ::mremap(out.data_, out.mapped_, bytes, MREMAP_MAYMOVE)
                                      : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) {
                error = errno;
                return FileBytes();
            }
            if (huge)
                ::madvise(p, bytes, MADV_HUGEPAGE);
            out.data_ = static_cast<char*>(p);
            out.mapped_ = bytes;
            capacity = bytes;
        }
        const ssize_t n = ::read(f.fd, out.data_ + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return FileBytes();
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    out.size_ = size;
    return out;
}

} // namespace korin
