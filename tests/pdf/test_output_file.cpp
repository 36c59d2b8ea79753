// Where a PDF goes: the name the user gave keeps meaning the same file (links followed,
// permissions and other names kept, devices and pipes written to as they are), nothing
// is left beside it on an error or a signal, and a bad name fails before anything is
// written.
#include "pdf/output_file.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using korin::pdf::OutputFile;
using korin::test::tempDir;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

void writeAndCommit(const std::string& path, const std::string& bytes) {
    OutputFile o(path);
    o.write(bytes.data(), bytes.size());
    o.commit();
}

struct stat statOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

} // namespace

TEST(OutputFile, TheNameKeepsMeaningTheSameFile) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        OutputFile::useUnnamedFiles = unnamed;
        const fs::path d = tempDir();
        // A new file, with a name as long as a name may be.
        const fs::path longName = d / (std::string(251, 'n') + ".pdf");
        writeAndCommit(longName.string(), "new");
        EXPECT_EQ(slurp(longName), "new");
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(statOf(longName).st_mode & 0777, 0666 & ~mask);
        // An old file keeps its permissions.
        put(d / "old.pdf", "old");
        fs::permissions(d / "old.pdf", fs::perms(0640));
        writeAndCommit((d / "old.pdf").string(), "replaced");
        EXPECT_EQ(slurp(d / "old.pdf"), "replaced");
        EXPECT_EQ(statOf(d / "old.pdf").st_mode & 0777, 0640u);
        // Links: the target is written, the link stays, a dangling one gets its target.
        fs::create_directory(d / "real");
        put(d / "real/target.pdf", "old");
        fs::create_symlink("real/target.pdf", d / "link.pdf");
        writeAndCommit((d / "link.pdf").string(), "through the link");
        EXPECT_TRUE(fs::is_symlink(d / "link.pdf"));
        EXPECT_EQ(slurp(d / "real/target.pdf"), "through the link");
        fs::create_symlink("real/later.pdf", d / "dangling.pdf");
        writeAndCommit((d / "dangling.pdf").string(), "made");
        EXPECT_TRUE(fs::is_symlink(d / "dangling.pdf"));
        EXPECT_EQ(slurp(d / "real/later.pdf"), "made");
        // A second name sees the new bytes: the file is rewritten, not replaced.
        put(d / "one.pdf", "a much longer old text");
        fs::create_hard_link(d / "one.pdf", d / "two.pdf");
        const ino_t inode = statOf(d / "one.pdf").st_ino;
        writeAndCommit((d / "one.pdf").string(), "short");
        EXPECT_EQ(slurp(d / "two.pdf"), "short");
        EXPECT_EQ(statOf(d / "one.pdf").st_ino, inode);
        // A FIFO is written to and stays a FIFO; so does a device.
        ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
        std::string read;
        std::thread reader([&] { read = slurp(d / "fifo"); });
        writeAndCommit((d / "fifo").string(), "streamed");
        reader.join();
        EXPECT_EQ(read, "streamed");
        EXPECT_TRUE(S_ISFIFO(statOf(d / "fifo").st_mode));
        // A null device of the test's own (made where the test may, as root): a writer
        // that replaced devices would take the system's /dev/null with it.
        if (::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            writeAndCommit((d / "null").string(), "nothing");
            EXPECT_TRUE(S_ISCHR(statOf(d / "null").st_mode));
            fs::remove(d / "null");
        }
        // Nothing else was left in the folders.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), 8u) << "left a temporary file"; // the eight made above
        EXPECT_EQ(std::distance(fs::directory_iterator(d / "real"), fs::directory_iterator()), 2);
    }
    OutputFile::useUnnamedFiles = true;
}

TEST(OutputFile, ABadNameFailsBeforeAnythingIsWritten) {
    const fs::path d = tempDir();
    put(d / "locked.pdf", "keep");
    fs::permissions(d / "locked.pdf", fs::perms(0444));
    const std::string bad[] = {(d / "sub/").string(), d.string(), (d / "no/such.pdf").string(),
                               (d / "locked.pdf").string(), ""};
    for (const std::string& p : bad) {
        SCOPED_TRACE(p);
        EXPECT_THROW(OutputFile o(p), std::runtime_error);
    }
    EXPECT_EQ(slurp(d / "locked.pdf"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
}

TEST(OutputFile, DiscardingLeavesTheOldFileAsItWas) {
    for (const bool unnamed : {true, false}) {
        OutputFile::useUnnamedFiles = unnamed;
        const fs::path d = tempDir();
        put(d / "old.pdf", "old");
        {
            OutputFile o((d / "old.pdf").string());
            o.write("new", 3);
            // Destroyed without commit().
        }
        EXPECT_EQ(slurp(d / "old.pdf"), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    }
    OutputFile::useUnnamedFiles = true;
}

TEST(OutputFile, ASignalMidWriteLeavesNoTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(sig);
        const fs::path d = tempDir();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OutputFile::useUnnamedFiles = false; // the named temporary is what can be left
            OutputFile o((d / "out.pdf").string());
            const std::string block(4096, 'x');
            if (sig == SIGXFSZ) {
                // The file size limit, as the kernel enforces it.
                const rlimit limit{8192, 8192};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                for (int i = 0; i < 10; ++i)
                    o.write(block.data(), block.size());
            }
            o.write(block.data(), block.size());
            ::raise(sig);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(fs::is_empty(d)) << fs::directory_iterator(d)->path();
    }
}
