#include "core/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using korin::FileBytes;

std::string tempFile(const std::string& content) {
    char name[] = "/tmp/korin_file_bytes_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    std::ofstream(name, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return name;
}

TEST(FileBytes, ReadsWholeFilesAndReportsErrors) {
    std::string big(3 << 20, '\0'); // past one huge page, so the buffer is advised
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    for (const std::string& content : {std::string(), std::string("a\r\nb\x82"), big}) {
        const std::string path = tempFile(content);
        int error = -1;
        const FileBytes bytes = FileBytes::read(path.c_str(), error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(bytes.view() == content) << content.size();
        std::remove(path.c_str());
    }

    // A file with no size of its own is read to its end.
    int error = -1;
    const FileBytes status = FileBytes::read("/proc/self/status", error);
    EXPECT_EQ(error, 0);
    EXPECT_NE(status.view().find("VmRSS"), std::string_view::npos);

    for (const auto& [path, expected] :
         {std::pair{"/nonexistent/korin", ENOENT}, std::pair{"/tmp", EISDIR}}) {
        const FileBytes none = FileBytes::read(path, error);
        EXPECT_EQ(error, expected) << path;
        EXPECT_TRUE(none.view().empty());
    }
}

} // namespace
