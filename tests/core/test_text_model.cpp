#include "core/cp932.h"
#include "core/text_model.h"
#include "core/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korin::TextModel;

namespace {

// CP932 bytes used below.
#define A_ "\x82\xA0"  // あ
#define KAN "\x8A\xBF" // 漢

// Rows recomputed from scratch out of the whole text, to hold the model's incremental
// bookkeeping against after edits.
struct Oracle {
    std::vector<int64_t> rowStart; // position of every row
    int64_t length = 0;

    Oracle(const std::string& text, int columns) {
        int64_t lineStart = 0;
        std::size_t from = 0;
        while (true) {
            const std::size_t br = text.find("\r\n", from);
            const std::string line = text.substr(from, br == std::string::npos ? br : br - from);
            std::vector<uint32_t> starts;
            korin::rowStarts(line, columns, starts);
            for (uint32_t s : starts)
                rowStart.push_back(lineStart + s);
            if (br == std::string::npos)
                break;
            lineStart += static_cast<int64_t>(line.size()) + 2;
            from = br + 2;
        }
        length = static_cast<int64_t>(text.size());
    }
    int64_t rowOf(int64_t pos) const {
        // The row of a position is the last row starting at or before it; a position in
        // a break belongs to the row the break ends.
        int64_t r = 0;
        for (std::size_t i = 0; i < rowStart.size(); ++i)
            if (rowStart[i] <= pos)
                r = static_cast<int64_t>(i);
        return r;
    }
};

void expectConsistent(const TextModel& m) {
    const std::string text = m.text();
    const Oracle o(text, m.columns());
    ASSERT_EQ(m.length(), o.length);
    ASSERT_EQ(m.rowCount(), static_cast<int64_t>(o.rowStart.size())) << text;
    for (int64_t r = 0; r < m.rowCount(); ++r)
        ASSERT_EQ(m.posOfRow(r), o.rowStart[static_cast<std::size_t>(r)]) << "row " << r;
    for (int64_t p = 0; p <= m.length(); ++p)
        ASSERT_EQ(m.rowOfPos(p), o.rowOf(p)) << "pos " << p << " in " << text;
}

int64_t columnOf(const TextModel& m, int64_t pos) {
    return pos - m.posOfRow(m.rowOfPos(pos));
}

TEST(TextModelFile, LoadAndTextKeepBytes) {
    struct Case {
        std::string in;
        std::string out;
        int64_t textLines;
    };
    const Case cases[] = {
        {"", "", 1},
        {"abc", "abc", 1},
        {"abc\r\n", "abc\r\n", 2},
        {"a\r\n\r\nb", "a\r\n\r\nb", 3},
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd", 4},
        {"a\r\r\nb", "a\r\n\r\nb", 3},
        {"\x82\r\n\xFF\x80" KAN, "\x82\r\n\xFF\x80" KAN, 2}, // invalid bytes survive
    };
    for (const auto& c : cases) {
        TextModel m;
        m.load(c.in);
        EXPECT_EQ(m.text(), c.out);
        EXPECT_EQ(m.length(), static_cast<int64_t>(c.out.size()));
        EXPECT_EQ(m.textLineCount(), c.textLines);
        EXPECT_FALSE(m.modified());
        EXPECT_FALSE(m.canUndo());
    }
}

TEST(TextModelRows, EmptyTextAndFinalBreak) {
    TextModel m;
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.lineListCount(), 0);
    EXPECT_EQ(m.posOfRow(0), 0);
    EXPECT_EQ(m.rowOfPos(0), 0);

    m.load("ab\r\n");
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.lineListCount(), 1);
    EXPECT_EQ(m.posOfRow(1), 4);
    EXPECT_EQ(m.rowText(1), "");

    m.load("ab");
    EXPECT_EQ(m.lineListCount(), 1);
}

// Line 0 is 20 columns at width 10 (two full rows), line 1 wraps a kanji that finds one
// column left, line 2 is empty after the final break.
class WrappedText : public ::testing::Test {
protected:
    void SetUp() override {
        m.setColumns(10);
        m.load("0123456789abcdefghij\r\n"
               "a" KAN KAN KAN KAN KAN "\r\n");
    }
    TextModel m;
};

// A print job reads the rows in turn, each found from the one before; an edit or a rewrap
// between two reads moves the rows, and the next read must find its row afresh.
TEST_F(WrappedText, RowsReadInTurnFollowEditsAndRewraps) {
    EXPECT_EQ(m.rowView(0), "0123456789");
    EXPECT_EQ(m.rowView(1), "abcdefghij");
    m.replace(0, 0, "xy\r\n");
    EXPECT_EQ(m.rowView(2), "abcdefghij");
    EXPECT_EQ(m.rowView(3), "a" KAN KAN KAN KAN);
    m.undo();
    EXPECT_EQ(m.rowView(4), "");
    m.setColumns(5);
    EXPECT_EQ(m.rowView(1), "56789");
    EXPECT_EQ(m.rowView(2), "abcde");
    m.setColumns(20);
    EXPECT_EQ(m.rowView(3), "");
}

TEST_F(WrappedText, RowsAndCounts) {
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.lineListCount(), 4);
    EXPECT_EQ(m.textLineCount(), 3);
    const std::vector<std::string> rows = {"0123456789", "abcdefghij", "a" KAN KAN KAN KAN, KAN,
                                           ""};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(m.rowText(static_cast<int64_t>(r)), rows[r]) << r;
        EXPECT_EQ(m.rowLength(static_cast<int64_t>(r)), static_cast<int64_t>(rows[r].size()));
    }
    EXPECT_EQ(m.textLineOfRow(1), 0);
    EXPECT_EQ(m.textLineOfRow(3), 1);
    EXPECT_EQ(m.textLineOfRow(4), 2);
}

TEST_F(WrappedText, PositionsRowsAndColumns) {
    struct Case {
        int64_t pos, row, column;
    };
    const Case cases[] = {
        {0, 0, 0},   {9, 0, 9},   {10, 1, 0}, // a wrapped row starts at its first char
        {19, 1, 9},  {20, 1, 10},             // end of a line of exactly two rows
        {21, 1, 11},                          // inside the break
        {22, 2, 0},  {31, 3, 0},  {33, 3, 2}, // kanji moved to the next row
        {35, 4, 0},                           // the empty last row
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.rowOfPos(c.pos), c.row) << c.pos;
        EXPECT_EQ(columnOf(m, c.pos), c.column) << c.pos;
    }
    EXPECT_EQ(m.rowOfPos(-5), 0); // clamped
    EXPECT_EQ(m.rowOfPos(999), 4);
    const int64_t starts[] = {0, 10, 22, 31, 35};
    for (int64_t r = 0; r < 5; ++r)
        EXPECT_EQ(m.posOfRow(r), starts[r]);
    EXPECT_EQ(m.posOfRow(5), -1);
    EXPECT_EQ(m.posOfRow(-1), -1);
    expectConsistent(m);
}

TEST_F(WrappedText, SetColumnsRewraps) {
    m.setColumns(4);
    EXPECT_EQ(m.rowCount(), 5 + 3 + 1);
    expectConsistent(m);
    m.setColumns(80);
    EXPECT_EQ(m.rowCount(), 3);
    expectConsistent(m);
}

TEST(TextModelPositions, SnapNextPrev) {
    TextModel m;
    m.load("a" A_ "\r\nb"); // a:0 あ:1-2 end:3 CR:3 LF:4 b:5 end:6
    struct Case {
        int64_t pos, back, fwd, next, prev;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0}, {1, 1, 1, 3, 0}, {2, 1, 3, 3, 0}, // 2 is inside あ
        {3, 3, 3, 5, 1}, {4, 3, 5, 5, 1},                  // 4 is between CR and LF
        {5, 5, 5, 6, 3}, {6, 6, 6, 6, 5}, {-3, 0, 0, 1, 0}, {50, 6, 6, 6, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.snap(c.pos), c.back) << c.pos;
        EXPECT_EQ(m.snap(c.pos, true), c.fwd) << c.pos;
        EXPECT_EQ(m.nextPos(c.pos), c.next) << c.pos;
        EXPECT_EQ(m.prevPos(c.pos), c.prev) << c.pos;
    }
    // Going to the end puts the caret at length - 1, inside a final break.
    m.load("ab\r\n");
    EXPECT_EQ(m.snap(m.length() - 1), 2);
}

TEST(TextModelPositions, SnapInLongLineUsesRealBoundaries) {
    // Long enough that boundaries are found from row starts; an odd ASCII prefix puts
    // every kanji on odd offsets.
    std::string line = "x";
    for (int i = 0; i < 5000; ++i)
        line += KAN;
    TextModel m;
    m.load(line);
    EXPECT_EQ(m.snap(8000), 7999);
    EXPECT_EQ(m.snap(8000, true), 8001);
    EXPECT_EQ(m.prevPos(8001), 7999);
    EXPECT_EQ(m.rowOfPos(8001), 100); // 80 columns: row 0 holds x + 39 kanji, then 40 each
}

TEST(TextModelPositions, TextRange) {
    TextModel m;
    m.load("ab\r\ncd");
    EXPECT_EQ(m.textRange(1, 4), "b\r\nc");
    EXPECT_EQ(m.textRange(2, 1), "\r");
    EXPECT_EQ(m.textRange(3, 100), "\ncd");
    EXPECT_EQ(m.textRange(0, INT64_MAX), "ab\r\ncd");
    EXPECT_EQ(m.textRange(5, -2), "");
}

TEST(TextModelEdit, ReplaceNormalisesBreaksAndSnaps) {
    TextModel m;
    m.load("a" KAN "b");
    // Breaks in any form become CR LF; a CR followed by another byte is an escape.
    EXPECT_EQ(m.replace(1, 0, "x\ny\r\nw\r"), 1 + 9);
    EXPECT_EQ(m.text(), "ax\r\ny\r\nw\r\n" KAN "b");
    m.load("a" KAN "b");
    EXPECT_EQ(m.replace(1, 0, "\x0D\x41"), 3);
    EXPECT_EQ(m.textLineCount(), 1);
    EXPECT_EQ(m.firstForeignPos(), 1);
    // An insertion inside a character or a break goes before it; a deletion that cuts a
    // character takes all of it.
    m.load("a" KAN "b\r\nc");
    EXPECT_EQ(m.replace(2, 0, "-"), 2);
    EXPECT_EQ(m.text(), "a-" KAN "b\r\nc");
    EXPECT_EQ(m.replace(6, 0, "+"), 6);
    EXPECT_EQ(m.text(), "a-" KAN "b+\r\nc");
    EXPECT_EQ(m.replace(3, 1, ""), 2);
    EXPECT_EQ(m.text(), "a-b+\r\nc");
    EXPECT_TRUE(m.modified());
}

TEST(TextModelEdit, RowsFollowEditsAndUndo) {
    TextModel m;
    m.setColumns(8);
    m.load("abcdefg\r\n" KAN KAN KAN "x\r\n\r\nend");
    const std::string original = m.text();
    expectConsistent(m);

    int64_t caret = m.replace(7, 0, "h"); // fills the row exactly
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(columnOf(m, caret), 8);
    caret = m.replace(caret, 0, "i"); // now it wraps; the caret sits after i on row 1
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.rowOfPos(caret), 1);
    EXPECT_EQ(columnOf(m, caret), 1);
    expectConsistent(m);

    caret = m.replace(3, 0, "\r\n"); // split a line
    EXPECT_EQ(m.rowOfPos(caret), 1);
    EXPECT_EQ(columnOf(m, caret), 0);
    expectConsistent(m);

    m.replace(m.posOfRow(2) - 2, 2, ""); // join it again at the break
    expectConsistent(m);
    m.replace(10, 9, KAN KAN KAN KAN KAN); // across lines, into a wrapped line
    expectConsistent(m);
    m.replace(0, m.length(), ""); // delete everything
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.lineListCount(), 0);
    expectConsistent(m);

    while (m.canUndo()) {
        m.undo();
        expectConsistent(m);
    }
    EXPECT_EQ(m.text(), original);
    EXPECT_EQ(m.undo(), -1);
}

// Rows of a line already wrapped are redone only from the edit on; edits at row starts,
// ones that change the width of the unit before a row start and ones that merge a lone
// lead byte with a trail byte must still give the rows of a fresh wrap.
TEST(TextModelEdit, EditsInsideAWrappedLine) {
    TextModel m;
    m.setColumns(10);
    std::string line;
    for (int i = 0; i < 8; ++i)
        line += "abc" KAN "d\x82" A_ "ef" KAN KAN;
    m.load("first\r\n" + line + "\r\nlast");
    expectConsistent(m);
    struct Edit {
        int64_t pos, len;
        const char* bytes;
    };
    const Edit edits[] = {
        {m.posOfRow(3), 0, "x"},     // at a row start: may pull it into the row above
        {m.posOfRow(3), 1, ""},      // and take it away again
        {m.posOfRow(4) - 1, 0, KAN}, // a kanji that no longer fits its row
        {19, 0, "\x40"},             // a trail byte after the lone lead byte 0x82
        {40, 0, "0123456789abc"},    // more than one row
        {30, 25, ""},                // remove several rows
        {m.posOfRow(2), 0, "\r\n"},  // and split, then type on both sides
        {m.posOfRow(2), 0, A_},
        {m.posOfRow(2) - 2, 0, "yz"},
    };
    for (const auto& e : edits) {
        m.replace(e.pos, e.len, e.bytes);
        expectConsistent(m);
    }
    while (m.canUndo()) {
        m.undo();
        expectConsistent(m);
    }
}

// An undo need not end on a unit boundary: taking away the trail byte typed after a lone
// lead byte splits the character the two made, and the row it started must go with it.
// Other wrapped lines are visited in between so that the rows are asked for again afresh.
TEST(TextModelEdit, UndoThatSplitsACharacterRewraps) {
    TextModel m;
    m.setColumns(10);
    const std::string other = "abcdefghijklmnopqrstuvwxyz";
    m.load("123456789\x82"
           "0123456789\r\n" +
           other + "\r\n" + other);
    m.replace(10, 0, "a");
    EXPECT_EQ(m.posOfRow(1), 9); // \x82a no longer fits the first row
    m.undo();
    expectConsistent(m);
    for (int64_t r = 2; r < m.rowCount(); ++r)
        m.rowText(r);
    EXPECT_EQ(m.rowCount(), 8);
    EXPECT_EQ(m.posOfRow(1), 10);
    EXPECT_EQ(m.rowText(1), "0123456789");
    expectConsistent(m);
}

TEST(TextModelEdit, UndoRestoresTextAndCaret) {
    TextModel m;
    m.load("hello world");
    m.replace(5, 6, ""); // delete " world"
    m.replace(5, 0, "!");
    EXPECT_EQ(m.undo(), 5);  // typing undone: caret where it began
    EXPECT_EQ(m.undo(), 11); // deletion undone: caret after the restored text
    EXPECT_EQ(m.text(), "hello world");
    EXPECT_FALSE(m.modified()); // the text as loaded again

    // Characters typed one after another undo together; a break ends the run.
    int64_t c = 5;
    for (const char* ch : {",", " ", A_}) {
        m.beginTyping();
        c = m.replace(c, 0, ch);
        m.endTyping();
    }
    c = m.replace(c, 0, "\r\n");
    m.replace(c, 0, "x");
    m.undo();
    m.undo();
    EXPECT_EQ(m.text(), "hello, " A_ " world");
    EXPECT_EQ(m.undo(), 5);
    EXPECT_EQ(m.text(), "hello world");
    EXPECT_FALSE(m.canUndo());
}

// Which edits undo together: each case runs its edits, then undoes step by step.
TEST(TextModelEdit, UndoSteps) {
    struct Edit {
        char kind; // 't' typed, 'o' typed over (removes the unit at pos first), 'p' plain,
                   // 'c' closeTyping
        int64_t pos;
        const char* bytes;
        int64_t removeAt = -1; // 't': removed first, one unit, inside the same typing
    };
    struct Case {
        const char* name;
        const char* text;
        std::vector<Edit> edits;
        std::vector<std::string> afterEachUndo;
    };
    const Case cases[] = {
        {"typed run", "hello", {{'t', 5, "!"}, {'t', 6, A_}}, {"hello"}},
        {"overwrite XY over abc", "abc", {{'o', 0, "X"}, {'o', 1, "Y"}}, {"abc"}},
        {"overwrite joins typing", "abc", {{'t', 0, "X"}, {'o', 1, "Y"}}, {"abc"}},
        {"overwrite a break", "a\r\nb", {{'o', 1, "X"}}, {"a\r\nb"}},
        {"typing removes elsewhere", "abcdef", {{'t', 0, "X", 4}}, {"abcdef"}},
        {"close splits the run", "ab", {{'t', 2, "x"}, {'c', 0, ""}, {'t', 3, "y"}}, {"abx", "ab"}},
        {"plain inserts stay apart", "ab", {{'p', 2, "x"}, {'p', 3, "y"}}, {"abx", "ab"}},
        {"typing elsewhere", "abcd", {{'t', 1, "x"}, {'t', 4, "y"}}, {"axbcd", "abcd"}},
        {"a break ends the run",
         "ab",
         {{'t', 2, "x"}, {'p', 3, "\r\n"}, {'t', 5, "y"}},
         {"abx\r\n", "abx", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextModel m;
        m.load(c.text);
        for (const Edit& e : c.edits) {
            if (e.kind == 'c') {
                m.closeTyping();
            } else if (e.kind == 'p') {
                m.replace(e.pos, 0, e.bytes);
            } else {
                m.beginTyping();
                if (e.kind == 'o')
                    m.replace(e.pos, 1, "");
                if (e.removeAt >= 0)
                    m.replace(e.removeAt, 1, "");
                m.replace(e.pos, 0, e.bytes);
                m.endTyping();
            }
        }
        for (const std::string& want : c.afterEachUndo) {
            ASSERT_GE(m.undo(), 0);
            EXPECT_EQ(m.text(), want);
            expectConsistent(m);
        }
        EXPECT_FALSE(m.canUndo());
    }
}

// Whole-text replacements of a large text: the oldest steps go once the stored text
// passes the budget, the newest always stays.
TEST(TextModelEdit, UndoBudgetDropsOldestSteps) {
    const std::size_t third = TextModel::kUndoBudgetBytes / 3;
    TextModel m;
    m.load(std::string(third, 'a'));
    m.setText(std::string(third, 'b')); // two thirds of the budget
    m.setText(std::string(third, 'c')); // four thirds: the first step goes
    m.undo();
    EXPECT_EQ(m.text(), std::string(third, 'b'));
    EXPECT_FALSE(m.canUndo());

    // A newest step larger than the whole budget is kept, alone.
    m.load(std::string(TextModel::kUndoBudgetBytes, 'x'));
    m.replace(0, 0, "y");
    m.setText("z");
    m.undo();
    EXPECT_EQ(m.length(), static_cast<int64_t>(TextModel::kUndoBudgetBytes) + 1);
    EXPECT_FALSE(m.canUndo());
}

TEST(TextModelEdit, SetTextIsOneUndoableEdit) {
    TextModel m;
    m.load("one\r\ntwo");
    m.setText("three\nfour\n");
    EXPECT_EQ(m.text(), "three\r\nfour\r\n");
    EXPECT_TRUE(m.modified());
    EXPECT_EQ(m.lineListCount(), 2);
    m.undo();
    EXPECT_EQ(m.text(), "one\r\ntwo");
    m.setModified(false);
    m.clear();
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.modified());
}

// Word moves and the word under a position. The long line goes past the length from which
// units are found from row starts; at 10 columns its rows start at 0, 9, 19, ... 4229, so
// runs begin at, end at and reach across row starts.
TEST(TextModelWords, Cases) {
    std::string longLine = "x";
    for (int i = 0; i < 2100; ++i)
        longLine += KAN;              // word [0, 4201)
    longLine += std::string(25, ' '); // blanks [4201, 4226)
    longLine += "foo-+ab";            // foo [4226, 4229), -+ [4229, 4231), ab [4231, 4233)
    const std::string shortText = "ab, " KAN KAN "\r\n  cd"; // break at 8, cd at 12
    struct Case {
        const std::string* text;
        int64_t pos, next, prev, wordFrom, wordTo;
    };
    const Case cases[] = {
        {&shortText, 0, 2, 0, 0, 2},
        {&shortText, 3, 4, 2, 3, 4},
        {&shortText, 6, 8, 4, 4, 8},
        {&shortText, 8, 10, 4, 4, 8},    // the end of a line: the word before it
        {&shortText, 10, 12, 8, 10, 12}, // the start of a line: back over the break alone
        {&shortText, 12, 14, 10, 12, 14},
        {&longLine, 0, 4226, 0, 0, 4201},
        {&longLine, 1999, 4226, 0, 0, 4201}, // a word reaching back over hundreds of rows
        {&longLine, 4215, 4226, 0, 4201, 4226},
        {&longLine, 4226, 4229, 0, 4226, 4229},
        {&longLine, 4229, 4231, 4226, 4229, 4231}, // a run that begins at a row start
        {&longLine, 4231, 4233, 4229, 4231, 4233},
        {&longLine, 4233, 4233, 4231, 4231, 4233},
    };
    TextModel m;
    m.setColumns(10);
    const std::string* loaded = nullptr;
    for (const Case& c : cases) {
        if (c.text != loaded)
            m.load(*(loaded = c.text));
        EXPECT_EQ(m.nextWordPos(c.pos), c.next) << c.pos;
        EXPECT_EQ(m.prevWordPos(c.pos), c.prev) << c.pos;
        EXPECT_EQ(m.wordAt(c.pos), std::make_pair(c.wordFrom, c.wordTo)) << c.pos;
    }
    ASSERT_EQ(m.posOfRow(m.rowOfPos(4229)), 4229);
}

// Edits that leave the text as it was: no undo step, no modified flag.
TEST(TextModelEdit, UnchangingEditsDoNotCount) {
    struct Case {
        const char* name;
        int64_t pos, len;
        const char* bytes;
        int64_t returned;
    };
    const Case cases[] = {
        {"empty insertion", 2, 0, "", 2},
        {"the same bytes", 1, 2, "b\r", 4}, // the range grows to the whole break
        {"the same break written as LF", 2, 3, "\nc", 5},
        {"a whole character over itself", 6, 1, KAN, 7}, // 6 is inside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextModel m;
        m.load("ab\r\nc" KAN);
        EXPECT_EQ(m.replace(c.pos, c.len, c.bytes), c.returned);
        EXPECT_EQ(m.text(), "ab\r\nc" KAN);
        EXPECT_FALSE(m.modified());
        EXPECT_FALSE(m.canUndo());
    }
    TextModel m;
    m.load("one\ntwo");
    m.setText("one\r\ntwo");
    EXPECT_FALSE(m.modified());
    EXPECT_FALSE(m.canUndo());
}

// Undo back to the text as it was loaded or saved leaves it unmodified; any other text,
// the one below a save point included, is modified.
TEST(TextModelEdit, UndoBackToTheSavedTextIsNotModified) {
    TextModel m;
    const auto type = [&m](const char* bytes) {
        m.beginTyping();
        m.replace(m.length(), 0, bytes);
        m.endTyping();
    };
    m.load("abc");
    type("x");
    type("y");
    EXPECT_TRUE(m.modified());
    m.undo();
    EXPECT_EQ(m.text(), "abc");
    EXPECT_FALSE(m.modified());

    type("x");
    m.setModified(false); // saved as "abcx"
    type("y");            // a run of typing that began before the save
    EXPECT_TRUE(m.modified());
    m.undo();
    EXPECT_EQ(m.text(), "abcx");
    EXPECT_FALSE(m.modified());
    m.undo();
    EXPECT_EQ(m.text(), "abc");
    EXPECT_TRUE(m.modified());
    type("z"); // the saved text cannot come back by undo any more
    m.undo();
    EXPECT_EQ(m.text(), "abc");
    EXPECT_TRUE(m.modified());

    m.load("abc");
    m.setModified(true); // a text that came from elsewhere (a recovery copy)
    type("x");
    m.undo();
    EXPECT_TRUE(m.modified());
}

TEST(TextModelFind, Cases) {
    struct Case {
        const char* name;
        std::string text, pattern;
        int64_t start, range;
        bool matchCase, wholeWord;
        int64_t expected;
    };
    const Case cases[] = {
        {"first", "ab ab ab", "ab", 1, 1000000, true, false, 3},
        {"second", "ab ab ab", "ab", 4, 1000000, true, false, 6},
        {"none left", "ab ab ab", "ab", 7, 1000000, true, false, -1},
        {"match case refuses", "ab ab", "Ab", 0, 100, true, false, -1},
        {"ignore case", "xAB ab", "aB", 0, 100, false, false, 1},
        {"ignore case full-width", "\x82\x81\x82\x82", "\x82\x60\x82\x61", 0, 100, false, false, 0},
        {"whole word skips inside a word", "abc ab", "ab", 0, 100, true, true, 4},
        {"double-byte neighbour is a word char", KAN "ab", "ab", 0, 100, true, true, -1},
        {"half-width kana is no word char",
         "\xB1"
         "ab",
         "ab", 0, 100, true, true, 1},
        {"whole word at line edges", "x\r\nab\r\ny", "ab", 0, 100, true, true, 3},
        {"never on a trail byte",
         "\x83\x41"
         "A",
         "A", 0, 100, true, false, 2},
        {"window end is exclusive", "xxab", "ab", 0, 2, true, false, -1},
        {"window reaches the match", "xxab", "ab", 0, 3, true, false, 2},
        {"across a break", "ab\r\ncd", "b\r\nc", 0, 100, true, false, 1},
        {"across several breaks", "xa\r\nb\r\ncx", "a\r\nb\r\nc", 0, 100, true, false, 1},
        {"break must be whole", "ab\r\ncd", "b\r\nd", 0, 100, true, false, -1},
        {"a break alone", "ab\r\ncd\r\n", "\r\n", 3, 100, true, false, 6},
        {"empty pattern", "abc", "", 0, 100, true, false, -1},
        {"start past the end", "abc", "c", 10, 100, true, false, -1},
    };
    for (const auto& c : cases) {
        TextModel m;
        m.load(c.text);
        EXPECT_EQ(m.find(c.pattern, c.start, c.range, c.matchCase, c.wholeWord), c.expected)
            << c.name;
    }
}

TEST(TextModelFind, FarMatchOutsideWindow) {
    TextModel m;
    m.load(std::string(1000005, 'x') + "needle");
    EXPECT_EQ(m.find("needle", 1, 1000000, true, false), -1);
    EXPECT_EQ(m.find("needle", 10, 1000000, true, false), 1000005);
}

// The open-time notice is judged on the lines the model holds: a lone CR broke a line
// there and escapes nothing, so CR + あ is two good lines, CR + 0x80 a line with a bad byte.
TEST(TextModelFile, InvalidBytesAsLoaded) {
    const struct {
        std::string bytes;
        bool invalid;
    } cases[] = {
        {"", false},
        {"\r" A_, false},
        {"a\r" KAN "\rb", false},
        {"\r\x80", true},
        {"\x82", true},                         // a lead byte at the end
        {"\x82\r\n" A_, true},                  // a lead byte before a break
        {"ok\r\n\xA0", true},                   // no character at all
        {"\x85\x40", true},                     // a pair with no character
        {std::string(200, 'x') + "\xFD", true}, // on a wrapped line, past its first row
    };
    TextModel m;
    m.setColumns(10);
    for (const auto& c : cases) {
        m.load(c.bytes);
        EXPECT_EQ(m.loadedInvalidBytes(), c.invalid) << c.bytes;
        expectConsistent(m);
    }
}

TEST(TextModelForeign, FirstEscape) {
    TextModel m;
    m.load("ab\r\n" KAN "c");
    EXPECT_EQ(m.firstForeignPos(), -1);
    m.replace(m.length(), 0,
              "\x0D\x0D"
              "d\x0D\x01");
    EXPECT_EQ(m.firstForeignPos(), 7);
    EXPECT_EQ(m.nextPos(7), 9);
}

// UTF-16 offsets against the decoded text, at every boundary, as the index built on the
// first question is carried through edits that keep, add and remove lines, and undo.
TEST(TextModelUtf16, OffsetsFollowEdits) {
    const std::string emoji = korin::cp932::fromUtf16(u"\U0001F600"); // a surrogate pair
    TextModel m;
    m.load("ab\r\n" KAN A_ "\x85" // an invalid lone lead byte at a line end
           "\r\n\r\nxyz");
    const auto check = [&m](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(m.utf16Length(), static_cast<int64_t>(korin::cp932::toUtf16(m.text()).size()));
        for (int64_t p = 0; p <= m.length(); p = p == m.length() ? p + 1 : m.nextPos(p)) {
            const auto units =
                static_cast<int64_t>(korin::cp932::toUtf16(m.textRange(0, p)).size());
            ASSERT_EQ(m.utf16Offset(p), units) << "position " << p;
            ASSERT_EQ(m.posOfUtf16(units), p) << "position " << p;
        }
    };
    check("loaded");
    struct Edit {
        const char* name;
        int64_t pos, len;
        std::string bytes;
    };
    const Edit edits[] = {
        {"inside a line", 1, 0, KAN},         {"a pair beyond the BMP", 3, 0, emoji},
        {"lines added", 2, 1, "1\r\n2\r\n3"}, {"lines joined", 0, 12, "q"},
        {"all removed", 0, 1000, ""},
    };
    for (const Edit& e : edits) {
        m.replace(e.pos, e.len, e.bytes);
        check(e.name);
    }
    while (m.undo() >= 0)
        check("undone");
    // First asked after an edit: the counts the load took on its walk are of the text
    // before it.
    for (const int64_t at : {2, 9}) {
        m.load("ab\r\n" KAN "\x85\r\ncd");
        m.replace(at, 0, KAN);
        EXPECT_EQ(m.utf16Length(), static_cast<int64_t>(korin::cp932::toUtf16(m.text()).size()));
        EXPECT_EQ(m.utf16Offset(m.length()), m.utf16Length());
    }
    // Inside a surrogate pair: the start of its character.
    m.load("a");
    m.replace(1, 0, emoji); // a load would take the escape's CR for a break
    EXPECT_EQ(m.posOfUtf16(2), 1);
    EXPECT_EQ(m.utf16Offset(m.length()), 3);
}

// What an undo will change, told before it runs: exactly the stretch that differs.
TEST(TextModelEdit, UndoSpanCoversTheStep) {
    struct Case {
        const char* name;
        void (*edit)(TextModel&);
        TextModel::Span want;
    };
    const Case cases[] = {
        {"typed run",
         [](TextModel& m) {
             for (int64_t p : {1, 2}) {
                 m.beginTyping();
                 m.replace(p, 0, "a");
                 m.endTyping();
             }
         },
         {1, 2, 0}},
        {"replacement with a break", [](TextModel& m) { m.replace(1, 1, "q\r\nr"); }, {1, 4, 1}},
        {"two edits apart in one step",
         [](TextModel& m) {
             m.beginTyping();
             m.replace(0, 0, "A");
             m.replace(3, 1, "");
             m.endTyping();
         },
         {0, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextModel m;
        m.load("xyz");
        c.edit(m);
        const std::string before = m.text();
        const TextModel::Span s = m.undoSpan();
        EXPECT_EQ(s.pos, c.want.pos);
        EXPECT_EQ(s.current, c.want.current);
        EXPECT_EQ(s.restored, c.want.restored);
        m.undo();
        const std::string after = m.text();
        EXPECT_EQ(after, "xyz");
        EXPECT_EQ(before.substr(0, s.pos), after.substr(0, s.pos));
        EXPECT_EQ(before.substr(s.pos + s.current), after.substr(s.pos + s.restored));
    }
}

} // namespace

// The lines no edit touched since the mark, counted from each end, so that a copy taken in
// slices knows which slices still hold.
TEST(TextModel, UntouchedLinesSinceTheMark) {
    const struct {
        const char* name;
        int64_t pos, len;
        const char* bytes;
        int64_t head, tail;
    } cases[] = {
        // "a" "bb" "c" "d": line 1 starts at 3, line 2 at 7, line 3 at 10.
        {"typed within line 1", 4, 0, "x", 1, 2},
        {"line break typed in line 2", 7, 0, "\r\n", 2, 1},
        {"removal across lines 0 and 1", 0, 4, "", 0, 2},
        {"appended to the last line", 11, 0, "z", 3, 0},
        {"line 3 removed with its break", 8, 3, "", 2, 0},
    };
    for (const auto& c : cases) {
        korin::TextModel m;
        m.load("a\r\nbb\r\nc\r\nd");
        EXPECT_EQ(m.untouchedLines().head, 0) << c.name; // a load touches all
        m.markUntouched();
        m.replace(c.pos, c.len, c.bytes);
        EXPECT_EQ(m.untouchedLines().head, c.head) << c.name;
        EXPECT_EQ(m.untouchedLines().tail, c.tail) << c.name;
        // Undoing touches the same lines again.
        m.markUntouched();
        m.undo();
        EXPECT_LE(m.untouchedLines().head, c.head) << c.name;
        std::string joined;
        m.appendTextLines(0, m.textLineCount(), joined);
        EXPECT_EQ(joined, m.text()) << c.name;
    }
}

namespace {

// The editor's grid with ぶら下げ: the model wraps with the same rule, rewraps when it is
// switched, counts the rows it changed and keeps them through an edit.
TEST(TextModelRows, HangingPunctuationInTheGrid) {
    TextModel m;
    m.load("ab" KAN "\x81\x42" KAN "\r\nabcdefgh");
    m.setColumns(4);
    EXPECT_EQ(m.rowCount(), 4); // "ab漢" "。漢" "abcd" "efgh"
    EXPECT_EQ(m.hangingRowCount(), 0);
    m.setHanging(true);
    EXPECT_EQ(m.rowCount(), 4); // "ab漢。" "漢" ...
    EXPECT_EQ(m.rowText(0), "ab" KAN "\x81\x42");
    EXPECT_EQ(m.rowText(1), KAN);
    EXPECT_EQ(m.hangingRowCount(), 1);
    // A comma typed at the start of the second text line's second row hangs on its first.
    m.replace(m.posOfRow(3), 0, "\x81\x41");
    EXPECT_EQ(m.rowText(2), "abcd\x81\x41");
    EXPECT_EQ(m.rowText(3), "efgh");
    EXPECT_EQ(m.hangingRowCount(), 2);
    m.setHanging(false);
    EXPECT_EQ(m.rowText(0), "ab" KAN);
    EXPECT_EQ(m.rowCount(), 5);
}

} // namespace
