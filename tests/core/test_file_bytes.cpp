#include "core/file_bytes.h"
#include "core/text_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// Inputs with no size of their own (a named pipe, a device) are read to their end, and
// none may pass the limit: a regular file is refused before it is read, a device without
// end once it passes the limit.
TEST(FileBytes, ReadsStreamsToTheirEndWithinTheLimit) {
    const std::string text(200000, 'k');
    char folder[] = "/tmp/korin_fifo_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream(fifo, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
    });
    int error = -1;
    const FileBytes piped = FileBytes::read(fifo.c_str(), error);
    writer.join();
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(piped.view() == text) << piped.size();
    ::unlink(fifo.c_str());
    ::rmdir(folder);

    const std::string file = tempFile(std::string(1000, 'x'));
    const struct {
        const char* path;
        std::size_t limit;
        int expected;
        std::size_t size;
    } cases[] = {
        {file.c_str(), 1000, 0, 1000},
        {file.c_str(), 999, EFBIG, 0},
        {"/dev/zero", 100000, EFBIG, 0},
        {"/dev/zero", 5 << 20, EFBIG, 0}, // past a huge page: the buffer grows by doubling
        {"/dev/null", 10, 0, 0},
    };
    for (const auto& c : cases) {
        const FileBytes bytes = FileBytes::read(c.path, error, c.limit);
        EXPECT_EQ(error, c.expected) << c.path << " " << c.limit;
        EXPECT_EQ(bytes.size(), c.size) << c.path << " " << c.limit;
    }
    std::remove(file.c_str());
}

// The text model taking a read buffer over reads its lines from it: the text is the
// file's, line for line.
TEST(FileBytes, AModelTakingTheBufferOverHoldsTheWholeText) {
    std::string text;
    for (int i = 0; text.size() < (5u << 20); ++i)
        text += "line " + std::to_string(i) + std::string(std::size_t(i % 300), 'x') + "\r\n";
    const std::string path = tempFile(text);
    int error = 0;
    FileBytes bytes = FileBytes::read(path.c_str(), error);
    ASSERT_EQ(error, 0);
    korin::TextModel model;
    model.load(std::move(bytes));
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_TRUE(model.text() == text);
    EXPECT_EQ(model.textLineCount(), std::count(text.begin(), text.end(), '\n') + 1);
    ::unlink(path.c_str());
}

// Loaded lines are read where the load put them until an edit gives them bytes of their
// own; the loaded bytes go once no line reads them, and not before: every step's text is
// read in full after it, from a file's buffer taken over and from bytes handed in.
TEST(FileBytes, LinesLeftAloneByEditsStillReadTheLoadedBytes) {
    const std::string original = "aa\r\nbb\r\ncc\r\ndd";
    const std::string path = tempFile(original);
    struct Step {
        std::size_t pos, len;
        const char* bytes;
    };
    const Step steps[] = {
        {1, 0, "x"},       // within the first line
        {10, 3, "y\r\nz"}, // across the third line's end into the fourth
        {5, 2, "BB"},      // the second line, the last one loaded
    };
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file buffer" : "bytes");
        korin::TextModel model;
        if (fromFile) {
            int error = 0;
            model.load(FileBytes::read(path.c_str(), error));
            ASSERT_EQ(error, 0);
        } else {
            model.load(std::string_view(original));
        }
        std::string expected = original;
        for (const Step& s : steps) {
            model.replace(static_cast<int64_t>(s.pos), static_cast<int64_t>(s.len), s.bytes);
            EXPECT_EQ(model.text(), expected.replace(s.pos, s.len, s.bytes));
        }
        while (model.canUndo())
            model.undo();
        EXPECT_EQ(model.text(), original);
        model.setText("new");
        model.undo();
        EXPECT_EQ(model.text(), original);
        EXPECT_EQ(model.rowText(3), "dd");
    }
    ::unlink(path.c_str());
}

} // namespace
