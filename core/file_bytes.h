// A whole file read into memory in one piece, for the text model to take over: its lines
// stay in these bytes until edited. Large files land in huge pages where the system has
// them, so a 50 MB file costs a few dozen page faults instead of twelve thousand.
//
// Every input is read to its end, whatever it is: a regular file, a pipe, a terminal, a
// device. None may hold more than kMaxFileBytes: a document that size is far beyond any
// manuscript, and a device without end (/dev/zero) is refused once it passes the limit
// rather than after it has eaten the memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace korin {

class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    static constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20; // 512 MiB

    // Reads the file at path (a name in the system's encoding). On failure returns an
    // empty buffer and sets error to the errno value; error is 0 on success. An input
    // longer than limit bytes fails with EFBIG (a regular file before anything is read).
    static FileBytes read(const char* path, int& error, std::size_t limit = kMaxFileBytes);

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    void release();
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped, 0 when data_ is not a mapping
};

} // namespace korin
