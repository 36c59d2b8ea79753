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

} // namespace
