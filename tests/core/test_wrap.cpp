#include "core/cp932.h"
#include "core/wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct WrapCase {
    const char* name;
    std::string line;
    int columns;
    std::vector<uint32_t> starts;
};

// あ = 82 A0, 漢 = 8A BF, ｱ = B1 (half-width kana), 0D xx = foreign escape.
const WrapCase kCases[] = {
    {"empty line is one row", "", 4, {0}},
    {"ascii", "abcdefghij", 4, {0, 4, 8}},
    {"exactly the column count", "abcd", 4, {0}},
    {"one past the column count", "abcde", 4, {0, 4}},
    {"kana", "\x82\xA0\x82\xA2\x82\xA4", 4, {0, 4}},
    {"kanji filling rows exactly", "\x8A\xBF\x8A\xBF\x8A\xBF\x8A\xBF", 4, {0, 4}},
    {"half-width kana take one column", "\xB1\xB2\xB3\xB4\xB5", 4, {0, 4}},
    {"full-width at the last column moves down", "abc\x8A\xBF", 4, {0, 3}},
    {"full-width ending exactly at the edge stays", "ab\x8A\xBF", 4, {0}},
    {"space at the last column stays", "abc d", 4, {0, 4}},
    {"space past the edge does not hang", "abcd ef", 4, {0, 4}},
    {"run of spaces wraps like text", "         ", 4, {0, 4, 8}},
    {"foreign escape is two columns",
     "ab\x0D\x05"
     "c",
     3,
     {0, 2}},
    {"tab takes one column", "\tabc", 4, {0}},
    {"tab then overflow", "\tabcd", 4, {0, 4}},
    {"control character takes one column", "\x01\x02\x03\x04\x05", 4, {0, 4}},
    {"lone lead byte at the end is one column", "abc\x82", 4, {0}},
    {"lead byte without trail is one column",
     "ab\x82"
     "cd",
     4,
     {0, 4}},
    {"two columns on a one-column grid take a row each",
     "\x8A\xBF"
     "a\x8A\xBF",
     1,
     {0, 2, 3}},
};

class WrapRule : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapRule, RowStartsAndCount) {
    const WrapCase& c = GetParam();
    std::vector<uint32_t> starts{99, 99};
    korin::rowStarts(c.line, c.columns, starts);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(korin::countRows(c.line, c.columns), static_cast<int32_t>(c.starts.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, WrapRule, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// A character outside CP932 (here one written as a surrogate pair) reaches the text as one
// escape and wraps as one two-column character.
TEST(WrapRule, SurrogatePairWrapsAsOneCharacter) {
    const std::string line = korin::cp932::fromUtf16(u"ab\U00020BB7c");
    ASSERT_EQ(line.size(), 5u);
    std::vector<uint32_t> starts;
    korin::rowStarts(line, 3, starts);
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, 2}));
}

} // namespace

// ぶら下げ: 、 = 81 41 and 。 = 81 42 at the start of a row hang at the end of the row before.
TEST(WrapRule, HangingMarksEndThePreviousRow) {
    const struct {
        const char* name;
        std::string line;
        int columns;
        std::vector<uint32_t> plain, hung;
        int32_t hangs;
    } cases[] = {
        {"a full row keeps its comma", "ab\x8A\xBF\x81\x41", 4, {0, 4}, {0}, 1},
        {"a second mark begins the next row", "ab\x8A\xBF\x81\x41\x81\x42", 4, {0, 4}, {0, 6}, 1},
        {"other characters still wrap", "ab\x8A\xBF\x82\xA0", 4, {0, 4}, {0, 4}, 0},
        {"a mark that fits does not hang", "ab\x81\x42", 4, {0}, {0}, 0},
        {"one column left: the mark hangs half out",
         "abc\x81\x41"
         "d",
         4,
         {0, 3},
         {0, 5},
         1},
        {"hangs twice in one line",
         "abcd\x81\x41"
         "efgh\x81\x42"
         "ij",
         4,
         {0, 4, 8, 12},
         {0, 6, 12},
         2},
        {"a row of a lone wide character does not take one",
         "\x8A\xBF\x81\x41",
         1,
         {0, 2},
         {0, 2},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> starts;
        korin::rowStarts(c.line, c.columns, starts);
        EXPECT_EQ(starts, c.plain);
        korin::rowStarts(c.line, c.columns, starts, true);
        EXPECT_EQ(starts, c.hung);
        EXPECT_EQ(korin::countRows(c.line, c.columns, true), static_cast<int32_t>(c.hung.size()));
        bool ok = true;
        EXPECT_EQ(korin::countRowsChecking(
                      c.line, c.columns, [](const char*, int) { return true; }, ok, true),
                  static_cast<int32_t>(c.hung.size()));
        EXPECT_EQ(korin::countHangingRows(c.line, c.columns), c.hangs);
    }
}

namespace {

// The wrap rule walked one unit at a time, each unit's length read off its byte ranges: what
// the walk that skips through the roomy part of a row must agree with.
struct PlainWalk {
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> units; // offset of every unit
    PlainWalk(const std::string& s, int columns, bool hang) {
        const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        int col = 0;
        for (std::size_t i = 0; i < s.size();) {
            int w = 1;
            if (i + 1 < s.size()) {
                const unsigned char b = byte(i), n = byte(i + 1);
                const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
                const bool trail = (n >= 0x40 && n <= 0x7E) || (n >= 0x80 && n <= 0xFC);
                if ((lead && trail) || (b == 0x0D && n != 0x0A))
                    w = 2;
            }
            units.push_back(static_cast<uint32_t>(i));
            if (col + w > columns && col > 0) {
                const bool mark =
                    w == 2 && byte(i) == 0x81 && (byte(i + 1) == 0x41 || byte(i + 1) == 0x42);
                if (!(hang && col <= columns && mark)) {
                    starts.push_back(static_cast<uint32_t>(i));
                    col = 0;
                }
            }
            col += w;
            i += static_cast<std::size_t>(w);
        }
    }
};

} // namespace

// Every line of up to six pieces drawn from one-column, two-column and odd units (a comma
// that may hang, a lead byte before a byte that is no trail, a lead byte or an escape that
// ends the line), on grids of one to seven columns: the rows start where the plain walk
// starts them and every unit is seen once, whichever unit lands on a row's last columns.
TEST(WrapRule, EveryShortLineWrapsAsThePlainWalk) {
    const std::string pieces[] = {"a", "\x8A\xBF", "\x81\x41", "\x82", "\x0D\x05", "\x0D"};
    std::vector<std::string> lines{""};
    for (std::size_t from = 0, length = 0; length < 6; ++length) {
        const std::size_t to = lines.size();
        for (std::size_t i = from; i < to; ++i)
            for (const std::string& p : pieces)
                lines.push_back(lines[i] + p);
        from = to;
    }
    for (const std::string& text : lines) {
        // In a buffer of its own size, so that a sanitizer sees any read past the line.
        const std::unique_ptr<char[]> own(new char[text.size()]);
        std::copy(text.begin(), text.end(), own.get());
        const std::string_view line(own.get(), text.size());
        for (int columns = 1; columns <= 7; ++columns)
            for (const bool hang : {false, true}) {
                const PlainWalk want(text, columns, hang);
                std::vector<uint32_t> starts;
                korin::rowStarts(line, columns, starts, hang);
                std::vector<uint32_t> seen;
                bool ok = true;
                const int32_t rows = korin::countRowsChecking(
                    line, columns,
                    [&](const char* p, int) {
                        seen.push_back(static_cast<uint32_t>(p - line.data()));
                        return true;
                    },
                    ok, hang);
                ASSERT_EQ(starts, want.starts) << columns << " columns, hang " << hang;
                ASSERT_EQ(rows, static_cast<int32_t>(want.starts.size()));
                ASSERT_EQ(korin::countRows(line, columns, hang), rows);
                ASSERT_EQ(seen, want.units) << columns << " columns";
            }
    }
}
