#include "core/replace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korin::ReplaceInText;
using korin::upperCaseKeepLength;

// CP932 bytes of a few characters whose second byte is also an ASCII character or letter.
const std::string po = "\x83\x7C";      // ポ: trail byte is '|'
const std::string ta = "\x83\x5E";      // タ: trail byte is '^'
const std::string so = "\x83\x5C";      // ソ: trail byte is '\'
const std::string kanjiA = "\x8B\x61";  // 蟻: trail byte is 'a'
const std::string fwA = "\x82\x60";     // Ａ
const std::string fwa = "\x82\x81";     // ａ
const std::string fwb = "\x82\x82";     // ｂ
const std::string alpha = "\x83\xBF";   // α
const std::string Alpha = "\x83\x9F";   // Α
const std::string cyrA = "\x84\x70";    // а
const std::string CyrA = "\x84\x40";    // А
const std::string cyrYa = "\x84\x91";   // я
const std::string CyrYa = "\x84\x60";   // Я
const std::string foreign = "\x0D\x61"; // a foreign escape whose index byte is 'a'

struct ReplaceCase {
    const char* name;
    std::string text, pattern, replacement;
    bool all, ignoreCase;
    std::string expected;
};

TEST(ReplaceInText, Cases) {
    const ReplaceCase cases[] = {
        {"all mode matches case exactly", "Aaa", "a", "b", true, false, "Abb"},
        {"one at a time ignores case", "xAa", "a", "b", false, true, "xba"},
        {"replacement is not searched again", "aa", "a", "aa", true, false, "aaaa"},
        {"matches do not overlap", "aaa", "aa", "b", true, false, "ba"},
        {"empty replacement deletes all", "a-a-a", "a", "", true, false, "--"},
        {"empty replacement deletes the first", "a-a-a", "a", "", false, false, "-a-a"},
        {"no match leaves the text", "abc", "x", "y", true, false, "abc"},
        {"pattern longer than text", "ab", "abc", "y", true, false, "ab"},
        {"bar removed, katakana kept", po + "|" + po, "|", "", true, false, po + po},
        {"caret removed, katakana kept", "^" + ta + "^" + ta, "^", "", true, false, ta + ta},
        {"trail-byte-only text untouched", po + ta + so, "|", "", true, false, po + ta + so},
        {"lone bar after katakana", ta + "|", "|", "X", true, false, ta + "X"},
        {"trail byte that is a letter", kanjiA + "a", "a", "b", true, false, kanjiA + "b"},
        {"trail letter with ignoreCase", kanjiA + "A", "a", "b", false, true, kanjiA + "b"},
        {"escape index byte is no match", foreign + "a", "a", "b", true, false, foreign + "b"},
        {"full-width letters ignoring case", "x" + fwa + fwA, fwA, fwb, true, true,
         "x" + fwb + fwb},
        {"full-width letters matching case", "x" + fwa + fwA, fwA, fwb, true, false,
         "x" + fwa + fwb},
        {"Greek ignoring case", alpha, Alpha, "g", false, true, "g"},
        {"text between matches keeps its case", "aXbxA", "x", "-", true, true, "a-b-A"},
        {"double-byte pattern", po + "a" + po, po, "p", true, false, "pap"},
        {"line break as pattern", "a\r\nb\r\n", "\r\n", " ", true, false, "a b "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceInText(c.text, c.pattern, c.replacement, c.all, c.ignoreCase), c.expected)
            << c.name;
}

TEST(UpperCaseKeepLength, ChangesLettersOnlyAndKeepsLength) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"abz AZ 09!", "ABZ AZ 09!"},
        {fwa + fwb + fwA, fwA + "\x82\x61" + fwA},
        {"\x82\x9A", "\x82\x79"}, // ｚ → Ｚ
        {alpha + "\x83\xD6", Alpha + "\x83\xB6"},
        {cyrA + cyrYa + "\x84\x7E" + "\x84\x80", CyrA + CyrYa + "\x84\x4E" + "\x84\x4F"},
        {kanjiA + "\x82\xA0", kanjiA + "\x82\xA0"}, // trail 'a' and hiragana untouched
        {foreign, foreign},
        {"\x88", "\x88"},           // lone lead byte at the end
        {"\x88\tz", "\x88\tZ"},     // lead byte before a non-trail byte
        {"\xA0\xFFq", "\xA0\xFFQ"}, // invalid bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(upperCaseKeepLength(c.in), c.out);
}

} // namespace
