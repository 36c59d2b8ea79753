#include "core/text_encoding.h"

#include "core/cp932.h"
#include "core/text_model.h"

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

// ---- the editor's files -------------------------------------------------------------------

// A file read into the text model and written back as it came: every encoding and break
// style gives back the same bytes, characters CP932 lacks (😀, 𠮟) included, and the text
// the model holds is the same CP932 text whatever the file was written in.
TEST(DocumentText, AFileComesBackAsItWasRead) {
    const std::string emoji = "\xF0\x9F\x98\x80", shikaru = "\xF0\xA0\xAE\x9F";
    const struct {
        std::string file;
        korin::FileFormat format;
    } cases[] = {
        {kUtf8 + emoji + "\n" + shikaru + "x\n", {TextEncoding::Utf8, false, korin::LineBreak::Lf}},
        {"\xEF\xBB\xBF" + kUtf8 + "\r\n" + emoji,
         {TextEncoding::Utf8, true, korin::LineBreak::CrLf}},
        {kUtf8 + "\rA\r", {TextEncoding::Utf8, false, korin::LineBreak::Cr}},
        {kEuc + "\nA\n", {TextEncoding::EucJp, false, korin::LineBreak::Lf}},
        {kSjis + "\nA\n", {TextEncoding::Cp932, false, korin::LineBreak::Lf}},
        {kSjis + "\r\n\x80\xFF\r\n", {TextEncoding::Cp932, false, korin::LineBreak::CrLf}},
        // A mark before bytes that are no UTF-8: read byte for byte, as before.
        {"\xEF\xBB\xBF" + kUtf8 + "\xFF\r\n", {TextEncoding::Cp932, false, korin::LineBreak::CrLf}},
    };
    for (const auto& c : cases) {
        const korin::DocumentText d = korin::toDocumentText(c.file);
        EXPECT_EQ(d.format, c.format) << c.file;
        EXPECT_EQ(d.converted, c.format.encoding != TextEncoding::Cp932);
        EXPECT_FALSE(d.notKept);
        korin::TextModel m;
        m.load(d.converted ? std::string_view(d.bytes) : std::string_view(c.file),
               d.converted ? korin::TextModel::LoadForm::Converted
                           : korin::TextModel::LoadForm::FileBytes);
        const korin::EncodedFile back = korin::fromDocumentText(m.text(), d.format);
        EXPECT_EQ(back.refusedAt, -1) << c.file;
        EXPECT_EQ(back.bytes, c.file);
        if (c.format.encoding != TextEncoding::Cp932) {
            EXPECT_EQ(m.textRange(0, 6), kSjis);
        }
    }
}

// The grid sees the file's characters as CP932 would give them: 日本語 takes six columns
// and a character CP932 lacks one unit, never a line break of its own.
TEST(DocumentText, ConvertedTextWrapsAsCp932) {
    const korin::DocumentText d = korin::toDocumentText(kUtf8 + "\xF0\x9F\x98\x80\nAB");
    korin::TextModel m;
    m.load(d.bytes, korin::TextModel::LoadForm::Converted);
    EXPECT_EQ(m.textLineCount(), 2);
    EXPECT_EQ(m.nextPos(6), 8); // the emoji is one unit
    EXPECT_EQ(m.firstForeignPos(), 6);
    EXPECT_FALSE(m.loadedInvalidBytes());
}

// A unit the file's encoding cannot hold stops the save at its place: a character CP932
// lacks in Shift-JIS or EUC-JP, one of CP932's own that EUC-JP lacks (①), and nothing is
// half written.
TEST(DocumentText, WhatAnEncodingCannotHoldIsRefusedWhereItStands) {
    korin::TextModel m;
    m.setText("A\r\n");
    m.replace(m.length(), 0, korin::cp932::fromUtf16(u"x\U0001F600"));
    const std::string withEmoji = m.text();
    const std::string circledOne = "AB\r\n\x87\x40";
    const struct {
        std::string text;
        TextEncoding encoding;
        int64_t refusedAt;
    } cases[] = {
        {withEmoji, TextEncoding::Cp932, 4},  {withEmoji, TextEncoding::EucJp, 4},
        {withEmoji, TextEncoding::Utf8, -1},  {circledOne, TextEncoding::EucJp, 4},
        {circledOne, TextEncoding::Utf8, -1}, {circledOne, TextEncoding::Cp932, -1},
        {"\x80", TextEncoding::Utf8, 0},
    };
    for (const auto& c : cases) {
        const korin::EncodedFile f =
            korin::fromDocumentText(c.text, {c.encoding, false, korin::LineBreak::CrLf});
        EXPECT_EQ(f.refusedAt, c.refusedAt) << korin::textEncodingName(c.encoding);
        EXPECT_EQ(f.bytes.empty(), c.refusedAt >= 0);
    }
    EXPECT_EQ(
        korin::fromDocumentText(withEmoji, {TextEncoding::Utf8, false, korin::LineBreak::Lf}).bytes,
        "A\nx\xF0\x9F\x98\x80");
}

// korin-print reads a file into the bytes the editor holds for it, in the encoding it is
// told or finds: a character CP932 lacks is the editor's two-column escape, not "?".
TEST(DocumentBytes, AreTheEditorsTextOfTheFile) {
    const std::string emoji = "\xF0\x9F\x98\x80", shikaru = "\xF0\xA0\xAE\x9F";
    const struct {
        std::string file;
        TextEncoding told;
    } cases[] = {
        {kUtf8 + emoji + "\n" + shikaru + "x\r\n", TextEncoding::Auto},
        {"\xEF\xBB\xBF" + emoji + kUtf8 + "\r\n", TextEncoding::Utf8},
        {kEuc + "\nA\n", TextEncoding::EucJp},
    };
    for (const auto& c : cases) {
        const korin::Cp932Text t = korin::toDocumentBytes(c.file, c.told);
        const korin::DocumentText d = korin::toDocumentText(c.file);
        ASSERT_TRUE(d.converted);
        EXPECT_EQ(t.bytes, d.bytes) << c.file;
        EXPECT_EQ(t.encoding, d.format.encoding);
        EXPECT_TRUE(t.notInCp932.empty());
        EXPECT_FALSE(t.firstInvalid);
    }
    const korin::Cp932Text e = korin::toDocumentBytes("A" + emoji + "B", TextEncoding::Utf8);
    korin::TextModel m;
    m.load(e.bytes, korin::TextModel::LoadForm::Converted);
    EXPECT_EQ(m.nextPos(1), 3); // two columns, as the editor gives it
    EXPECT_EQ(korin::cp932::toUtf16(m.text()), u"A\U0001F600B");

    // Told UTF-8, bytes that are none stay invalid bytes, one column each; told CP932, the
    // bytes are the file's own.
    const korin::Cp932Text bad = korin::toDocumentBytes("A\xE3\x81"
                                                        "B\xFF",
                                                        TextEncoding::Utf8);
    EXPECT_EQ(bad.bytes, "A\x80\x80"
                         "B\x80");
    ASSERT_TRUE(bad.firstInvalid);
    EXPECT_EQ(bad.firstInvalid->column, 2);
    EXPECT_EQ(korin::toDocumentBytes(kUtf8 + "\r\n", TextEncoding::Cp932).bytes, kUtf8 + "\r\n");
}

// The editor's table of characters CP932 lacks is process-wide and ends: past it, a
// character stands as U+FFFD and is named (the first one, where it stands) while those
// kept print as themselves.
bool fullTableNamesWhatItCannotKeep() {
    std::string text = "\xF0\x9F\x98\x80\n"; // 😀
    std::u16string want = u"\U0001F600\n";
    const char32_t first = 0x1F300, end = first + 300; // 300 more emoji: more than the table
    for (char32_t c = first; c < end; ++c)
        text += std::string{char(0xF0), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                            char(0x80 | (c & 0x3F))};
    const korin::Cp932Text t = korin::toDocumentBytes(text, TextEncoding::Utf8);
    // Earlier tests may have used slots: those kept are the first ones, whatever their count.
    const std::size_t lost = t.notInCp932.size();
    if (lost == 0 || lost >= 300)
        return false;
    const char32_t firstLost = end - char32_t(lost);
    for (char32_t c = first; c < end; ++c) {
        if (c < firstLost) {
            want += char16_t(0xD800 + ((c - 0x10000) >> 10));
            want += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            want += u'\uFFFD';
        }
    }
    return korin::cp932::toUtf16(t.bytes) == want && t.notInCp932.front().cp == firstLost &&
           t.notInCp932.front().first.line == 2 &&
           t.notInCp932.front().first.column == firstLost - first + 1 &&
           korin::toDocumentText(text).notKept->cp == firstLost;
}

// In a child process, so that the full table stays there.
TEST(DocumentBytes, CharactersTheFullTableCannotKeepAreNamed) {
    EXPECT_EXIT(std::exit(fullTableNamesWhatItCannotKeep() ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}
