#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korin::TextEncoding;

// 日本語 in the three encodings.
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
const std::string kSjis = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kEuc = "\xC6\xFC\xCB\xDC\xB8\xEC";

TEST(TextEncoding, AutoTellsTheEncodingsApart) {
    const struct {
        std::string bytes;
        TextEncoding want;
        const char* why;
    } cases[] = {
        {kUtf8 + "\n", TextEncoding::Utf8, "valid UTF-8 with non-ASCII"},
        {"\xEF\xBB\xBF"
         "abc",
         TextEncoding::Utf8, "a byte-order mark, even before ASCII"},
        {"abc\r\n", TextEncoding::Cp932, "plain ASCII"},
        {kSjis + "\r\n", TextEncoding::Cp932, "CP932"},
        {kEuc + "\n", TextEncoding::EucJp, "EUC-JP that is no valid CP932"},
        // ｱｲ in CP932, a kanji in EUC-JP: valid in both, so CP932 as before.
        {"\xB1\xB2", TextEncoding::Cp932, "valid in CP932 and EUC-JP"},
        {kUtf8 + "\xFF", TextEncoding::Cp932, "invalid UTF-8 that is no EUC-JP"},
        {"\xF0\x9F\x98", TextEncoding::Cp932, "a UTF-8 sequence cut off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korin::detectTextEncoding(c.bytes), c.want) << c.why;
}

TEST(TextEncoding, EachEncodingGivesTheSameCp932Bytes) {
    const std::string want = kSjis + "\nA\r\n";
    const struct {
        std::string source;
        TextEncoding enc;
    } cases[] = {
        {kUtf8 + "\nA\r\n", TextEncoding::Auto},
        {"\xEF\xBB\xBF" + kUtf8 + "\nA\r\n", TextEncoding::Utf8},
        {kEuc + "\nA\r\n", TextEncoding::Auto},
        {kEuc + "\nA\r\n", TextEncoding::EucJp},
        {kSjis + "\nA\r\n", TextEncoding::Cp932},
    };
    for (const auto& c : cases) {
        const korin::Cp932Text t = korin::toCp932Text(c.source, c.enc);
        EXPECT_EQ(t.bytes, want) << korin::textEncodingName(t.encoding);
        EXPECT_TRUE(t.notInCp932.empty());
        EXPECT_FALSE(t.firstInvalid);
    }
    // What is chosen is what is read: UTF-8 bytes read as CP932 pass untouched.
    EXPECT_EQ(korin::toCp932Text(kUtf8, TextEncoding::Cp932).bytes, kUtf8);
}

TEST(TextEncoding, CharactersCp932LacksBecomeOneQuestionMarkEachAndAreNamedOnce) {
    // a😀b CR LF 𠮟😀 LF 😀: each distinct character named once, where it first stands.
    const std::string grin = "\xF0\x9F\x98\x80", shika = "\xF0\xA0\xAE\x9F";
    const korin::Cp932Text t =
        korin::toCp932Text("a" + grin + "b\r\n" + shika + grin + "\n" + grin, TextEncoding::Auto);
    EXPECT_EQ(t.bytes, "a?b\r\n??\n?");
    ASSERT_EQ(t.notInCp932.size(), 2u);
    EXPECT_EQ(t.notInCp932[0].cp, U'\U0001F600');
    EXPECT_EQ(t.notInCp932[0].first.line, 1);
    EXPECT_EQ(t.notInCp932[0].first.column, 2);
    EXPECT_EQ(t.notInCp932[1].cp, U'\U00020B9F');
    EXPECT_EQ(t.notInCp932[1].first.line, 2);
    EXPECT_EQ(t.notInCp932[1].first.column, 1);
    // A JIS X 0212 kanji from EUC-JP (丂, 8F B0 A1) that CP932 has no code for.
    const korin::Cp932Text e = korin::toCp932Text(kEuc + "\x8F\xB0\xA1", TextEncoding::EucJp);
    EXPECT_EQ(e.bytes, kSjis + "?");
    ASSERT_EQ(e.notInCp932.size(), 1u);
    EXPECT_EQ(e.notInCp932[0].first.column, 4);
}

TEST(TextEncoding, BytesThatAreNoCharacterBecomeInvalidCp932BytesOneEach) {
    // A cut UTF-8 sequence (E3 81) and a stray continuation byte; 0x80 is no CP932 either.
    const korin::Cp932Text u = korin::toCp932Text("x\nA\xE3\x81"
                                                  "B\x80",
                                                  TextEncoding::Utf8);
    EXPECT_EQ(u.bytes, "x\nA\x80\x80"
                       "B\x80");
    ASSERT_TRUE(u.firstInvalid);
    EXPECT_EQ(u.firstInvalid->line, 2);
    EXPECT_EQ(u.firstInvalid->column, 2);
    // EUC-JP: a byte no character starts with, and a lead byte at the end.
    const korin::Cp932Text e = korin::toCp932Text(kEuc + "\xFF\xA4", TextEncoding::EucJp);
    EXPECT_EQ(e.bytes, kSjis + "\x80\x80");
    ASSERT_TRUE(e.firstInvalid);
    EXPECT_EQ(e.firstInvalid->column, 4);
}

TEST(TextEncoding, NamesOnTheCommandLine) {
    EXPECT_EQ(korin::parseTextEncoding("UTF-8"), TextEncoding::Utf8);
    EXPECT_EQ(korin::parseTextEncoding("euc-jp"), TextEncoding::EucJp);
    EXPECT_EQ(korin::parseTextEncoding("Shift_JIS"), TextEncoding::Cp932);
    EXPECT_EQ(korin::parseTextEncoding("auto"), TextEncoding::Auto);
    EXPECT_FALSE(korin::parseTextEncoding("latin1"));
}

} // namespace
