#include "core/state_file.h"

#include <gtest/gtest.h>

namespace {

using korin::decodeStateFile;
using korin::encodeStateHeader;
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
        "",
    };
    for (const std::string& d : damaged)
        EXPECT_FALSE(decodeStateFile(d)) << d;
}

// A journal carries what tells later whether its file is whole and still the same file;
// one written before those were recorded still reads, without them.
TEST(StateFile, JournalFactsReadBackAndOlderJournalsStillRead) {
    StateFileHeader h{"journal", "/home/a/f.txt", 0, 3};
    h.journal = korin::JournalFacts{70000000, 0xfedcba9876543210ULL, 2049, 1234567, 04755};
    const auto back = decodeStateFile(encodeStateHeader(h) + "old");
    ASSERT_TRUE(back && back->header.journal);
    EXPECT_EQ(back->header.journal->newSize, 70000000u);
    EXPECT_EQ(back->header.journal->newHash, 0xfedcba9876543210ULL);
    EXPECT_EQ(back->header.journal->dev, 2049u);
    EXPECT_EQ(back->header.journal->ino, 1234567u);
    EXPECT_EQ(back->header.journal->mode, 04755u);
    EXPECT_EQ(back->bytes, "old");

    const auto older = decodeStateFile(std::string("KORIN journal\n13 0 3\n/home/a/f.txt\nold"));
    ASSERT_TRUE(older);
    EXPECT_FALSE(older->header.journal);
    EXPECT_EQ(older->bytes, "old");

    EXPECT_FALSE(decodeStateFile("KORIN journal\n1 0 1 5 6\na\nx")); // facts cut short
}

} // namespace
