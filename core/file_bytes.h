// A whole file read into memory in one piece, for the text model to take in. The buffer
// is made for a single pass: large files land in huge pages where the system has them,
// so a 50 MB file costs a few dozen page faults instead of twelve thousand.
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

    // Reads the file at path (a name in the system's encoding). On failure returns an
    // empty buffer and sets error to the errno value; error is 0 on success.
    static FileBytes read(const char* path, int& error);

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    void release();
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped, 0 when data_ is not a mapping
};

} // namespace korin
