// Where a PDF goes: the name the user gave keeps meaning the same file (links followed,
// permissions and other names kept, devices and pipes written to as they are), nothing
// is left beside it on an error or a signal, and a bad name fails before anything is
// written.
#include "pdf/output_file.h"
#include "pdf_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

// Written as the PDF writer writes: the disk set going on the first part before the rest.
void writeAndCommit(const std::string& path, const std::string& bytes) {
    OutputFile o(path);
    const std::size_t half = bytes.size() / 2;
    o.write(bytes.data(), half);
    o.flushAhead();
    o.write(bytes.data() + half, bytes.size() - half);
    o.commit();
}

int gSignalAtWrite = 0; // sent to the process itself as the copy over the file starts

struct stat statOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

} // namespace

TEST(OutputFile, TheNameKeepsMeaningTheSameFile) {
    // A file with a second name is rewritten in place, with a journal in the state folder.
    ::setenv("XDG_STATE_HOME", (tempDir() / "state").c_str(), 1);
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
    ::unsetenv("XDG_STATE_HOME");
}

TEST(OutputFile, AnInPlaceRewriteNeedsAStateFolderOfTheUsersOwn) {
    // The journal a rewrite in place leaves names the file a restore writes to: one in a
    // folder another user can write could be planted, so such a folder is not used.
    const fs::path d = tempDir();
    const fs::path state = d / "state";
    fs::create_directories(state / "korin");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    put(d / "one.pdf", "old bytes");
    fs::create_hard_link(d / "one.pdf", d / "two.pdf");
    for (const mode_t mode : {0777, 0770}) {
        ::chmod((state / "korin").c_str(), mode);
        EXPECT_ANY_THROW(writeAndCommit((d / "one.pdf").string(), "new")) << std::oct << mode;
        EXPECT_EQ(slurp(d / "two.pdf"), "old bytes");
        EXPECT_EQ(fs::directory_iterator(state / "korin"), fs::directory_iterator());
    }
    ::chmod((state / "korin").c_str(), 0700);
    writeAndCommit((d / "one.pdf").string(), "new");
    EXPECT_EQ(slurp(d / "two.pdf"), "new");
    ::unsetenv("XDG_STATE_HOME");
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
            o.flushAhead();
            // Destroyed without commit(), the flush still under way.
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

// nohup's ignored SIGHUP stays ignored: the temporary file survives the signal and the
// PDF is put in place.
TEST(OutputFile, ASignalIgnoredFromTheStartStaysIgnored) {
    const fs::path d = tempDir();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        OutputFile::useUnnamedFiles = false;
        try {
            OutputFile o((d / "out.pdf").string());
            o.write("first ", 6);
            ::raise(SIGHUP);
            o.write("second", 6);
            o.commit();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(slurp(d / "out.pdf"), "first second");
}

// Standard output, by any of its names, is written as it is open: a file the shell opened
// for appending keeps its inode and its first bytes.
TEST(OutputFile, StandardOutputIsWrittenAsItIsOpen) {
    const fs::path d = tempDir();
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "app.log", "-"}) {
        SCOPED_TRACE(name);
        put(d / "app.log", "LOG\n");
        const ino_t inode = statOf(d / "app.log").st_ino;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = ::open((d / "app.log").c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::chdir(d.c_str()) != 0)
                ::_exit(2);
            try {
                writeAndCommit(name, "%PDF");
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(statOf(d / "app.log").st_ino, inode);
        EXPECT_EQ(slurp(d / "app.log"), "LOG\n%PDF");
    }
}

// A file with a second name on a disk that fills up, and a signal as the copy over it
// starts: both names keep the old bytes, or both have the whole of the new ones, and the
// journal of the old bytes is gone.
TEST(OutputFile, AHardLinkedOutputKeepsItsOldBytesOnAFullDiskAndUnderSignals) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root";
    const fs::path d = tempDir();
    fs::create_directory(d / "m");
    if (::mount("tmpfs", (d / "m").c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    ::setenv("XDG_STATE_HOME", (d / "state").c_str(), 1);
    std::string old;
    for (int i = 1; i <= 20000; ++i)
        old += std::to_string(i) + "\n"; // 108,894 bytes
    put(d / "m/h1", old);
    fs::create_hard_link(d / "m/h1", d / "m/h2");
    const std::string block(64 * 1024, 'P');
    // Full: the new bytes outgrow the file system.
    EXPECT_THROW(
        {
            OutputFile o((d / "m/h1").string());
            for (int i = 0; i < 6; ++i)
                o.write(block.data(), block.size());
            o.commit();
        },
        std::runtime_error);
    EXPECT_TRUE(slurp(d / "m/h1") == old);
    EXPECT_TRUE(slurp(d / "m/h2") == old);
    // A signal at the first block copied over the file waits until the file is whole.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gSignalAtWrite = sig;
            korin::saveFaultHook = [](korin::SaveStep s) {
                if (s == korin::SaveStep::Write && gSignalAtWrite)
                    ::kill(::getpid(), std::exchange(gSignalAtWrite, 0));
                return true;
            };
            OutputFile o((d / "m/h1").string());
            o.write(block.data(), block.size());
            o.commit();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_TRUE(slurp(d / "m/h2") == block);
        put(d / "m/h1", old);
    }
    EXPECT_TRUE(fs::is_empty(d / "state/korin"));
    ::umount2((d / "m").c_str(), MNT_DETACH);
    ::unsetenv("XDG_STATE_HOME");
}
