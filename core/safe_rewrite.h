// Rewriting a file so that any failure, a full disk, a signal or a kill, leaves its old
// bytes: the one rule the editor's save and korin-print's output both keep.
//
// - A name that stands for an open file of this process (/dev/stdout, /dev/fd/N, or any
//   name of the file standard output is), a character device, a FIFO or a socket is
//   written to as it is, through the descriptor already open where there is one, so that
//   a file opened for appending is appended to and never replaced.
// - A symbolic link is followed: its target is written and the link stays a link.
// - A file with one name in a folder the user may write is replaced in one step: the bytes
//   go to a temporary file beside it (unnamed where the system allows, else hidden and
//   removed on error and on SIGINT, SIGTERM, SIGHUP and SIGXFSZ unless the process ignored
//   them from the start), are flushed, take the old file's owner, group, extended
//   attributes and, after the last write, its mode (set-id bits included), and are
//   renamed over it.
// - A file with other names, in a folder the user may not write, or whose owner or
//   attributes a new file could not be given, is rewritten in place, so that it stays the
//   same file: a complete, flushed journal of its old bytes goes to the journal folder
//   first (with the file's path, device, inode and mode, and the new bytes' size and hash,
//   to tell later whether the file is whole), the space for the new bytes is reserved,
//   and the signals above wait until the file is whole again. A failure puts the old bytes
//   back; only a kill or a power cut leaves the journal, for the editor to offer.
// - A folder, a read-only file or a loop of links fail before anything is written.
#pragma once

#include "core/state_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>

namespace korin {

// Test seam: when set, called before each step; returning false makes that step fail as
// the system call would (EIO). Write is asked before every block of at most
// kSaveBlockBytes of the new bytes, Journal before every block of the journal and before
// it is flushed and named, Truncate and Flush before the file is cut to size and flushed,
// Finish before a finished rewrite removes its journal, Restore before the old bytes are
// written back after a failure.
enum class SaveStep { Journal, Write, Truncate, Flush, Finish, Restore };
extern bool (*saveFaultHook)(SaveStep step);
constexpr std::size_t kSaveBlockBytes = 64 * 1024;

// A 64-bit FNV-1a hash of bytes fed in any number of pieces: tells whether a file holds
// the bytes a journal expected, not a defence against anyone.
struct ContentHash {
    uint64_t value = 1469598103934665603ULL;
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            value ^= uint8_t(c);
            value *= 1099511628211ULL;
        }
    }
};

class RewriteError : public std::runtime_error {
public:
    enum class What {
        System,    // err says why; the file holds its old bytes
        IsFolder,  // the name is a folder
        ReadOnly,  // the file is marked read-only
        Loop,      // the links go round
        NoJournal, // the old bytes could not be kept aside (err says why): nothing written
        Replaced,  // a journal's file is no longer the file it was taken from
        Damaged,   // the old bytes could not be put back: they are in journal
    };
    RewriteError(What what, int err, std::string path, std::string journal = {});
    What kind;
    int err;
    std::string path;
    std::string journal;
};

struct RewriteOptions {
    // Where a rewrite in place keeps its journal; the folder must exist.
    std::string journalFolder;
    // Test seam: false uses a hidden temporary name even where unnamed files exist.
    bool useUnnamedFiles = true;
    // A FIFO with no reader yet: waited for (a command line), or refused at once (ENXIO)
    // by a program that must not hang.
    bool waitForReader = true;
};

class SafeRewrite {
public:
    // Throws RewriteError when the name cannot be written at all.
    SafeRewrite(std::string path, RewriteOptions options);
    ~SafeRewrite();
    SafeRewrite(const SafeRewrite&) = delete;
    SafeRewrite& operator=(const SafeRewrite&) = delete;

    void write(const char* data, std::size_t size);
    // Puts the written bytes under the name; throws RewriteError, leaving the old bytes.
    void commit();
    // write(bytes) and commit(), without a second copy of bytes for a rewrite in place.
    void commitWith(std::string_view bytes);
    // Sets the disk to work on the bytes written so far, on another thread, for a writer
    // with more to compute before its last bytes: commit()'s flush then finds most of them
    // there already. Only a head start; commit() still flushes and answers for every byte.
    void flushAhead() noexcept;
    // Drops what was written; never throws.
    void discard() noexcept;

    bool streamed() const { return mode_ == Mode::Stream; }
    bool inPlace() const { return mode_ == Mode::InPlace; }
    const std::string& target() const { return target_; }

private:
    enum class Mode { Stream, Unnamed, Named, InPlace };
    [[noreturn]] void fail(RewriteError::What what, int err);
    void openTemporary();
    void linkUnnamed();
    void rewriteInPlace(std::string_view memory);

    std::string path_;
    std::string target_;
    RewriteOptions options_;
    Mode mode_ = Mode::Stream;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool existed_ = false;
    struct stat old_ {}; // the old file as it was found
    std::string temp_;   // a hidden temporary name (Named)
    int slot_ = -1;      // its signal-time clean-up slot
    int aside_ = -1;     // in place: the new bytes, kept aside until commit
    uint64_t asideSize_ = 0;
    ContentHash hash_;
    bool done_ = false;
    std::thread flushing_; // flushAhead()'s, joined before the descriptor is closed
};

// The whole of a rewrite whose bytes are all at hand.
void rewriteFile(const std::string& path, std::string_view bytes, const RewriteOptions& options);

// The journal a rewrite in place of target keeps in folder: one name per file, so that the
// same file always meets its own journal.
std::string journalPathFor(const std::string& folder, const std::string& target);

// How the file a journal names stands now.
enum class JournalTarget {
    Unknown,    // a journal without the new bytes' size and hash: whole or not cannot be told
    Old,        // holds the old bytes: the rewrite never touched it
    New,        // holds the whole of the new bytes
    Incomplete, // neither: new bytes in part, then old ones
    Replaced,   // the name now stands for another file, a link or no regular file
    Missing,    // every name of it was removed
};
JournalTarget checkJournalTarget(const StateFile& journal);

// Writes a journal's old bytes back into the very file it was taken from (opened without
// following a final link, checked by device and inode), or makes the file anew with the
// recorded mode when it has no name left; then removes the journal. Throws RewriteError
// (Replaced when the name stands for another file now; System otherwise), keeping the
// journal.
void restoreJournal(const std::string& journalFile, const StateFile& journal);

} // namespace korin
