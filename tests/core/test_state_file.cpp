#include "core/state_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using korin::decodeStateFile;
using korin::encodeStateHeader;
using korin::openStateFile;
using korin::readStateFile;
using korin::StateFileHeader;

// A state file reads back exactly, whatever bytes its path and text hold; one cut short,
// grown or with a damaged header is refused rather than offered as whole.
TEST(StateFile, ReadsBackExactlyAndRefusesDamage) {
    const std::string text = std::string("\x82\xa0\x80\xff\r\n\0tail", 11) + "\x82";
    const StateFileHeader h{"recovery", "/tmp/a\nb 9 9\n.txt", 42, text.size()};
    const std::string file = encodeStateHeader(h) + text;
    const auto back = decodeStateFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.kind, "recovery");
    EXPECT_EQ(back->header.path, h.path);
    EXPECT_EQ(back->header.caret, 42);
    EXPECT_EQ(back->bytes, text);

    const auto untitled = decodeStateFile(encodeStateHeader({"recovery", "", 0, 0}));
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->header.path, "");
    EXPECT_TRUE(untitled->bytes.empty());

    const std::string damaged[] = {
        file.substr(0, file.size() - 1), // cut short
        file + "x",                      // longer than recorded
        "KORIN recovery\n5 0 0\nab\n",   // path shorter than its length
        "KORIN recovery\n-1 0 0\n\n",    // no length
        "KORIN journal\n0 0 1x\n\n1",    // no number
        "NOT A STATE FILE",
        // A path length near 2^64 that wraps round when one is added to it.
        "KORIN journal\n18446744073709551615 0 5\nabcde",
        "",
    };
    for (const std::string& d : damaged)
        EXPECT_FALSE(decodeStateFile(d)) << d;
}

// A folder of planted files, removed with its content.
struct Planted {
    std::string dir;
    Planted() {
        char name[] = "/tmp/korin-state-XXXXXX";
        dir = ::mkdtemp(name);
    }
    ~Planted() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string p = dir + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
    std::string link(const std::string& name, const std::string& to) const {
        const std::string p = dir + "/" + name;
        EXPECT_EQ(::symlink(to.c_str(), p.c_str()), 0);
        return p;
    }
};

// Reading the state folder at start never waits and never reads without end: a FIFO, a
// link (to a FIFO, to a device without end, to a good file) and a header claiming more
// than the file holds are refused at once; a whole file reads back with its bytes.
TEST(StateFile, OddFilesAreRefusedWithoutWaiting) {
    const Planted p;
    const std::string good =
        p.file("good", encodeStateHeader({"recovery", "/a.txt", 3, 4}) + "text");
    const std::string fifo = p.dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Refused {
        std::string file;
        bool regular; // opens as a state file, yet does not read as one
    };
    const Refused refused[] = {
        {fifo, false},
        {p.link("to-fifo", fifo), false},
        {p.link("to-zero", "/dev/zero"), false},
        {p.link("to-good", good), false},
        {p.dir + "/missing", false},
        {p.file("longer", "KORIN journal\n10000000000000 0 5\nabcde"), true},
        {p.file("bigger", encodeStateHeader({"journal", "/a", 0, 1u << 30}) + "short"), true},
    };
    for (const auto& [f, regular] : refused) {
        int error = 0;
        EXPECT_FALSE(readStateFile(f.c_str(), error)) << f;
        EXPECT_NE(error, 0) << f;
        const int fd = openStateFile(f.c_str(), O_RDONLY);
        EXPECT_EQ(fd >= 0, regular) << f;
        if (fd >= 0)
            ::close(fd);
    }
    int error = 0;
    const auto back = readStateFile(good.c_str(), error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.path, "/a.txt");
    EXPECT_EQ(back->header.caret, 3);
    EXPECT_EQ(back->bytes, "text");
}

// Files in the state folder that another user owns are not taken, whatever they say.
TEST(StateFile, AnotherUsersFileIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    const Planted p;
    const std::string planted =
        p.file("planted", encodeStateHeader({"journal", "/root/.bashrc", 0, 4}) + "evil");
    ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
    int error = 0;
    EXPECT_FALSE(readStateFile(planted.c_str(), error));
    EXPECT_EQ(error, EPERM);
    EXPECT_LT(openStateFile(planted.c_str(), O_RDONLY), 0);
}

// A journal carries what tells later whether its file is whole and still the same file;
// one written before those were recorded still reads, without them.
TEST(StateFile, JournalFactsReadBackAndOlderJournalsStillRead) {
    StateFileHeader h{"journal", "/home/a/f.txt", 0, 3};
    h.journal = korin::JournalFacts{70000000, 0xfedcba9876543210ULL, 2049, 1234567, 04755};
    // The decoded bytes are a view into the file's bytes, which must outlive it.
    std::string file = encodeStateHeader(h);
    file.append("old");
    const auto back = decodeStateFile(file);
    ASSERT_TRUE(back && back->header.journal);
    EXPECT_EQ(back->header.journal->newSize, 70000000u);
    EXPECT_EQ(back->header.journal->newHash, 0xfedcba9876543210ULL);
    EXPECT_EQ(back->header.journal->dev, 2049u);
    EXPECT_EQ(back->header.journal->ino, 1234567u);
    EXPECT_EQ(back->header.journal->mode, 04755u);
    EXPECT_EQ(back->bytes, "old");

    const std::string olderFile = "KORIN journal\n13 0 3\n/home/a/f.txt\nold";
    const auto older = decodeStateFile(olderFile);
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->header.journal);
    EXPECT_EQ(older->bytes, "old");

    EXPECT_FALSE(decodeStateFile("KORIN journal\n1 0 1 5 6\na\nx")); // facts cut short
}

} // namespace
