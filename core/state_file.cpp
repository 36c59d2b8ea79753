#include "core/state_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korin {

namespace {
constexpr std::string_view kMagic = "KORIN ";

// Reads a decimal number that ends at `stop`; advances text past it and the stop byte.
template <typename T> bool take(std::string_view& text, char stop, T& out) {
    const auto end = text.find(stop);
    if (end == std::string_view::npos || end == 0)
        return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, out);
    if (ec != std::errc() || ptr != text.data() + end)
        return false;
    text.remove_prefix(end + 1);
    return true;
}
} // namespace

// "KORIN kind\n<path bytes> <caret> <size>[ <new size> <new hash> <dev> <ino> <mode>]\n
// <path>\n<bytes>": the path goes by its length, since a file name may hold any byte but
// NUL and '/', line breaks included. The bracketed numbers come with a journal's facts;
// the line without them is what older journals hold.
std::string encodeStateHeader(const StateFileHeader& h) {
    std::string out(kMagic);
    out += h.kind;
    out += '\n';
    out += std::to_string(h.path.size());
    out += ' ';
    out += std::to_string(h.caret);
    out += ' ';
    out += std::to_string(h.size);
    if (h.journal) {
        for (const uint64_t n : {h.journal->newSize, h.journal->newHash, h.journal->dev,
                                 h.journal->ino, uint64_t(h.journal->mode)}) {
            out += ' ';
            out += std::to_string(n);
        }
    }
    out += '\n';
    out += h.path;
    out += '\n';
    return out;
}

std::optional<StateFileHeader> decodeStateHeader(std::string_view prefix, std::size_t& headerSize) {
    std::string_view file = prefix;
    if (file.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    file.remove_prefix(kMagic.size());
    StateFileHeader out;
    const auto kindEnd = file.find('\n');
    if (kindEnd == std::string_view::npos)
        return std::nullopt;
    out.kind = std::string(file.substr(0, kindEnd));
    file.remove_prefix(kindEnd + 1);
    uint64_t pathSize = 0;
    if (!take(file, ' ', pathSize) || !take(file, ' ', out.caret))
        return std::nullopt;
    const auto lineEnd = file.find('\n');
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const bool facts = file.substr(0, lineEnd).find(' ') != std::string_view::npos;
    if (!take(file, facts ? ' ' : '\n', out.size))
        return std::nullopt;
    if (facts) {
        JournalFacts j;
        if (!take(file, ' ', j.newSize) || !take(file, ' ', j.newHash) || !take(file, ' ', j.dev) ||
            !take(file, ' ', j.ino) || !take(file, '\n', j.mode))
            return std::nullopt;
        out.journal = j;
    }
    // Compared without adding to the claimed length, which may be near 2^64.
    if (pathSize > kMaxStatePathBytes || pathSize >= file.size() || file[pathSize] != '\n')
        return std::nullopt;
    out.path = std::string(file.substr(0, pathSize));
    file.remove_prefix(pathSize + 1);
    headerSize = prefix.size() - file.size();
    return out;
}

std::optional<StateFile> decodeStateFile(std::string_view file) {
    std::size_t headerSize = 0;
    auto header = decodeStateHeader(file, headerSize);
    if (!header)
        return std::nullopt;
    file.remove_prefix(headerSize);
    if (file.size() != header->size)
        return std::nullopt;
    return StateFile{std::move(*header), file};
}

int openStateFile(const char* path, int flags, unsigned mode) {
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_uid != ::geteuid())
        error = EPERM;
    else if (const int fl = ::fcntl(fd, F_GETFL);
             fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
        error = errno; // a regular file never waits, but later reads should not see EAGAIN
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {
// Reads up to n bytes at the descriptor's offset; fewer only at the end of the file.
bool readUpTo(int fd, char* to, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, to + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += std::size_t(r);
    }
    return true;
}
} // namespace

std::optional<LoadedStateFile> readStateFile(const char* path, int& error) {
    error = 0;
    const int fd = openStateFile(path, O_RDONLY);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::optional<LoadedStateFile> out;
    struct stat st {};
    // The header's first line is a few dozen bytes; the path after it is bounded.
    std::string prefix(kMaxStatePathBytes + 128, '\0');
    std::size_t got = 0, headerSize = 0;
    if (::fstat(fd, &st) != 0 ||
        !readUpTo(fd, prefix.data(), std::min(prefix.size(), std::size_t(st.st_size)), got)) {
        error = errno;
    } else if (auto header = decodeStateHeader(std::string_view(prefix).substr(0, got), headerSize);
               !header || uint64_t(st.st_size) - headerSize != header->size) {
        error = EBADMSG;
    } else {
        out = LoadedStateFile{std::move(*header), {}};
        std::string& bytes = out->bytes;
        bytes.assign(prefix, headerSize, got - headerSize);
        const std::size_t have = bytes.size();
        bytes.resize(std::size_t(out->header.size));
        std::size_t more = 0;
        if (!readUpTo(fd, bytes.data() + have, bytes.size() - have, more)) {
            error = errno;
            out.reset();
        } else if (have + more != bytes.size()) {
            error = EBADMSG; // cut short while being read
            out.reset();
        }
    }
    ::close(fd);
    return out;
}

} // namespace korin
