// A file descriptor closed on every way out of the scope that opened it.
#pragma once

#include <unistd.h>
#include <utility>

namespace korin {

struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int f) : fd(f) {}
    ~UniqueFd() {
        if (fd >= 0)
            ::close(fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int release() { return std::exchange(fd, -1); }
};

} // namespace korin
