// The files the editor keeps in its state folder so that no text is ever lost: the copy of
// a file's old bytes while the file is rewritten in place, and the recovery copy of a
// document's unsaved text. Each is a short header naming what the bytes belong to, then
// the bytes exactly as they were, invalid Shift-JIS included. A file is taken as whole
// only when the header reads and exactly the recorded number of bytes follow it, so a
// copy cut short is never offered as if it were complete.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korin {

// What a journal records of its rewrite besides the old bytes: enough to tell afterwards
// whether the file is whole, and whether it is still the file the bytes came from.
// Journals written before these were recorded have none, and are read all the same.
struct JournalFacts {
    uint64_t newSize = 0;
    uint64_t newHash = 0; // ContentHash of the new bytes
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint32_t mode = 0; // permission bits, set-id included
};

struct StateFileHeader {
    std::string kind;  // "journal" or "recovery"
    std::string path;  // the file the bytes belong to, in the system's encoding; may be empty
    int64_t caret = 0; // where the caret stood (recovery)
    uint64_t size = 0; // bytes that follow the header
    std::optional<JournalFacts> journal = std::nullopt;
};

std::string encodeStateHeader(const StateFileHeader& header);

struct StateFile {
    StateFileHeader header;
    std::string_view bytes; // a view into the file's bytes
};
// nullopt when the header is damaged or the bytes after it are not exactly header.size.
std::optional<StateFile> decodeStateFile(std::string_view file);
// The header at the start of `prefix` and how many bytes it takes (headerSize); nullopt
// when the prefix holds no whole, sound header.
std::optional<StateFileHeader> decodeStateHeader(std::string_view prefix, std::size_t& headerSize);

// The state folder is read at start, before the window answers, and anything may have
// been planted in it: a state file is opened without following a final symbolic link and
// without waiting on a FIFO, and taken only when it is a regular file of this user. The
// descriptor (flags as for open, O_CLOEXEC added), or -1 with errno set (ELOOP for a
// link, EINVAL for a file that is not regular, EPERM for another user's).
int openStateFile(const char* path, int flags, unsigned mode = 0);

// A state file read whole, as openStateFile takes it, reading no more than its header
// says: a header that claims more (or less) than the file holds is refused before any of
// the text is read. On failure nullopt, and error holds the errno value (EBADMSG for a
// damaged file).
struct LoadedStateFile {
    StateFileHeader header;
    std::string bytes;
};
std::optional<LoadedStateFile> readStateFile(const char* path, int& error);

// The longest file path a header may name; a longer claim is damage.
constexpr std::size_t kMaxStatePathBytes = 64 * 1024;

} // namespace korin
