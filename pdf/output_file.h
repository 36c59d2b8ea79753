// Where a PDF is written, handled as the editor's save handles a document: the name the
// user gave keeps meaning the same file.
//
// - "-" is standard output, and anything that is not a regular file (a FIFO, a terminal,
//   /dev/null, /dev/stdout) is written to directly, as it comes.
// - A symbolic link is followed: its target is written and the link stays a link.
// - A regular file is replaced in one step when the document is complete: the bytes go to
//   an unnamed file in the same folder (O_TMPFILE), which is linked in under the name at
//   the end; where the file system has no unnamed files, to a hidden temporary name that
//   is removed on error and on SIGINT, SIGTERM, SIGHUP and SIGXFSZ. The new file takes
//   the old one's permissions (and, for root, its owner).
// - A file with other names (hard links), or one in a folder the user may not write, is
//   rewritten in place, so that every name and permission stays. The document is built
//   in an unnamed file first and copied over the old bytes only once it is complete; a
//   failure during that copy (a disk that fills) can still leave the file damaged.
// - A folder, a name ending in "/", a missing folder or a read-only file fail in the
//   constructor, before anything is printed.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace korin::pdf {

class OutputFile {
public:
    // Throws std::runtime_error "<path>: <reason>".
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws std::runtime_error naming the file on failure.
    void write(const char* data, std::size_t size);
    // Flushes and puts the file under its name; throws on failure (then as discard()).
    void commit();
    // Drops what was written, where that can be undone; never throws.
    void discard() noexcept;

    const std::string& path() const { return path_; }
    bool streamed() const { return mode_ == Mode::Stream; }

    // Test seam: when false, the hidden temporary name is used even where the file system
    // has unnamed files.
    static bool useUnnamedFiles;

private:
    enum class Mode { Stream, Unnamed, Named, InPlace };
    [[noreturn]] void fail(const std::string& what, int err);
    void linkUnnamed();

    std::string path_;   // as the user gave it ("standard output" for "-"), for messages
    std::string target_; // the file that ends up holding the document
    std::string temp_;   // the hidden temporary name (Named)
    Mode mode_ = Mode::Stream;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool existed_ = false;
    mode_t perms_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int slot_ = -1; // signal-time clean-up slot of temp_
};

} // namespace korin::pdf
