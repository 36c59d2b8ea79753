#include "pdf/output_file.h"

#include "core/message_text.h"
#include "core/settings_path.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace korin::pdf {

bool OutputFile::useUnnamedFiles = true;

namespace {

// The state folder, made private to the user when it is missing; empty when it cannot be
// or is not safe to hold a journal: a rewrite in place then refuses to start, and the old
// bytes stay.
std::string journalFolder() {
    const std::string folder = userStateFolder();
    if (folder.empty() || makePrivateFolder(folder).fault != FolderFault::None)
        return {};
    return folder;
}

} // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    const bool standardOutput = path_ == "-";
    if (standardOutput)
        path_ = messageText("standard output");
    try {
        rewrite_ = std::make_unique<SafeRewrite>(standardOutput ? "/dev/stdout" : path_,
                                                 RewriteOptions{{}, useUnnamedFiles});
        if (rewrite_->inPlace())
            rewrite_ = std::make_unique<SafeRewrite>(
                path_, RewriteOptions{journalFolder(), useUnnamedFiles});
    } catch (const RewriteError& e) {
        rethrow(e);
    }
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::rethrow(const RewriteError& e) const {
    const std::string what = e.what();
    throw std::runtime_error(path_ + what.substr(std::min(what.size(), e.path.size())));
}

void OutputFile::write(const char* data, std::size_t size) {
    try {
        rewrite_->write(data, size);
    } catch (const RewriteError& e) {
        rethrow(e);
    }
}

void OutputFile::commit() {
    try {
        rewrite_->commit();
    } catch (const RewriteError& e) {
        rethrow(e);
    }
}

void OutputFile::discard() noexcept {
    if (rewrite_)
        rewrite_->discard();
}

} // namespace korin::pdf
