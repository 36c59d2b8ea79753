// Where a PDF is written: korin-print's name for core/safe_rewrite.h, the editor's own rule
// for rewriting a file so that any failure leaves its old bytes (read the rules there).
// Here "-" is standard output, a rewrite in place keeps its journal in the user's state
// folder (where the editor offers it back after a kill), and the messages name the file
// as the user gave it.
#pragma once

#include "core/safe_rewrite.h"

#include <cstddef>
#include <memory>
#include <string>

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
    // Sets the disk to work on what was written so far while the caller makes the rest.
    void flushAhead() noexcept { rewrite_->flushAhead(); }
    // Flushes and puts the file under its name; throws on failure (then as discard()).
    void commit();
    // Drops what was written, where that can be undone; never throws.
    void discard() noexcept;

    const std::string& path() const { return path_; }
    bool streamed() const { return rewrite_->streamed(); }

    // Test seam: when false, the hidden temporary name is used even where the file system
    // has unnamed files.
    static bool useUnnamedFiles;

private:
    [[noreturn]] void rethrow(const RewriteError& e) const;

    std::string path_; // as the user gave it ("standard output" for "-"), for messages
    std::unique_ptr<SafeRewrite> rewrite_;
};

} // namespace korin::pdf
