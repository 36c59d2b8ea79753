/*
 * Checks the CP932 codec against glibc's iconv and pins its rules for bytes it cannot decode and
 * characters it cannot encode. Reference holds two iconv descriptors, one each way. The tests
 * compare decodeAt, hasInvalidBytes, encodeChar, toUtf16 and fromUtf16 either with Reference or
 * with hand-written bytes. Undecodable bytes become U+FFFD units; characters without a CP932 code
 * become two-byte foreign escapes that decode back as Foreign units; every line break is written
 * as CRLF. The foreign-escape table is shared state, so the test that fills it runs in a child
 * process.
 */
#include "core/cp932.h"
#include "core/sjis.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace korin::cp932;

// glibc's converter is the reference the codec must agree with, byte for byte.
class Reference {
public:
    // Both directions use UTF-32LE on the Unicode side, so one decoded character is exactly four
    // output bytes.
    Reference() : dec_(iconv_open("UTF-32LE", "CP932")), enc_(iconv_open("CP932", "UTF-32LE")) {}
    ~Reference() {
        iconv_close(dec_);
        iconv_close(enc_);
    }

    // Takes the sequence by value because run hands iconv a mutable char pointer into it. Only a
    // sequence that converts completely into exactly one four-byte unit counts as decodable; a
    // conversion failure, unconsumed input or any other output length gives nullopt.
    std::optional<char32_t> decode(std::string in) {
        char out[8];
        if (run(dec_, in, out, sizeof out) != 4)
            return std::nullopt;
        char32_t c;
        std::memcpy(&c, out, 4);
        return c;
    }
    // n <= 0 covers both run's -1 failure and an empty result, and both give nullopt; otherwise
    // the result holds the one or two CP932 bytes written into the eight-byte buffer.
    std::optional<std::string> encode(char32_t c) {
        std::string in(4, '\0');
        std::memcpy(in.data(), &c, 4);
        char out[8];
        const int n = run(enc_, in, out, sizeof out);
        if (n <= 0)
            return std::nullopt;
        return std::string(out, static_cast<std::size_t>(n));
    }

private:
    // The first call, with every argument null, resets the descriptor's state so that an earlier
    // failed sequence cannot affect this one. The result is the number of output bytes, or -1 when
    // iconv fails or leaves input behind (il != 0).
    static int run(iconv_t cd, std::string& in, char* out, std::size_t cap) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = in.data();
        std::size_t il = in.size();
        char* op = out;
        std::size_t ol = cap;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0)
            return -1;
        return static_cast<int>(cap - ol);
    }
    iconv_t dec_;
    iconv_t enc_;
};

// Lets byte values such as 0x82 be listed as plain ints, each one truncated to a char.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// Exhaustive walk over every single byte and every pair the codec's own isLeadByte/isTrailByte
// accept. Where iconv rejects a sequence, the codec must report an Invalid unit and U+FFFD. Where
// iconv accepts it, the codec must give the same code point, consume the whole sequence and
// re-encode it to the bytes iconv produces.
TEST(Cp932, EverySequenceAgreesWithIconv) {
    Reference ref;
    int valid = 0;
    auto check = [&](const std::string& seq) {
        const Unit u = decodeAt(seq, 0);
        const auto expected = ref.decode(seq);
        if (!expected) {
            EXPECT_EQ(u.kind, UnitKind::Invalid) << std::hex << seq.size();
            EXPECT_EQ(u.cp, U'\uFFFD');
            EXPECT_TRUE(hasInvalidBytes(seq));
            return;
        }
        ++valid;
        const auto first = static_cast<unsigned char>(seq[0]);
        // Only a lone byte below 0x20 or the byte 0x7F is Control; every other decodable sequence,
        // whether one byte or two, is a Char.
        const bool control = seq.size() == 1 && (first < 0x20 || first == 0x7F);
        EXPECT_EQ(u.kind, control ? UnitKind::Control : UnitKind::Char);
        EXPECT_EQ(u.cp, *expected) << std::hex << static_cast<int>(seq[0] & 0xFF);
        EXPECT_EQ(u.length, static_cast<int>(seq.size()));
        EXPECT_FALSE(hasInvalidBytes(seq));
        std::string encoded;
        EXPECT_TRUE(encodeChar(u.cp, encoded));
        // value_or keeps the comparison defined when iconv cannot encode the code point.
        EXPECT_EQ(encoded, ref.encode(u.cp).value_or("?"))
            << std::hex << static_cast<std::uint32_t>(u.cp);
    };
    for (int b = 0; b < 256; ++b)
        check(bytes({b}));
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (korin::isLeadByte(static_cast<unsigned char>(lead)) &&
                korin::isTrailByte(static_cast<unsigned char>(trail)))
                check(bytes({lead, trail}));
    // Pins how many sequences both sides decode, so that a change in the loops or in either table
    // cannot quietly shrink the walk.
    EXPECT_EQ(valid, 9795);
}

// Each case puts the bad unit at offset 1, after 'a'. A stray byte, a lone lead byte or a lead
// byte before a non-trail byte is one byte long, so the byte after it is decoded on its own. A
// well-formed but unassigned pair (0x85 0x40) is taken whole, as length 2.
TEST(Cp932, InvalidBytesDecodeAsReplacementUnits) {
    const struct {
        const char* name;
        std::string text;
        int length; // of the invalid unit at offset 1
    } cases[] = {
        {"0x80", bytes({'a', 0x80, 'b'}), 1},
        {"0xA0", bytes({'a', 0xA0, 'b'}), 1},
        {"0xFD", bytes({'a', 0xFD, 'b'}), 1},
        {"0xFF", bytes({'a', 0xFF, 'b'}), 1},
        {"lone lead at end", bytes({'a', 0x82}), 1},
        {"lead before a non-trail byte", bytes({'a', 0x82, 0x20, 'b'}), 1},
        {"unassigned pair", bytes({'a', 0x85, 0x40, 'b'}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Unit u = decodeAt(c.text, 1);
        EXPECT_EQ(u.kind, UnitKind::Invalid);
        EXPECT_EQ(u.cp, U'\uFFFD');
        EXPECT_EQ(u.length, c.length);
        EXPECT_TRUE(hasInvalidBytes(c.text));

        // One U+FFFD per invalid unit, the rest unchanged.
        std::u16string expected = u"a\uFFFD";
        // The bytes after the bad unit are ASCII in every case, so widening each one gives its
        // UTF-16 form: for 0x82 0x20 'b' the expected text is "a", U+FFFD, " b".
        for (std::size_t i = 1 + static_cast<std::size_t>(c.length); i < c.text.size(); ++i)
            expected.push_back(static_cast<char16_t>(c.text[i]));
        const std::u16string shown = toUtf16(c.text);
        EXPECT_EQ(shown, expected);
        // Going back through Unicode keeps only the replacement character, never the bytes.
        const std::string back = fromUtf16(shown);
        // U+FFFD itself has no CP932 code, so fromUtf16 writes it as a foreign escape; no invalid
        // bytes are left, and offset 1 decodes as Foreign.
        EXPECT_FALSE(hasInvalidBytes(back));
        EXPECT_EQ(decodeAt(back, 1).kind, UnitKind::Foreign);
        EXPECT_EQ(toUtf16(back), expected);
    }
    EXPECT_FALSE(hasInvalidBytes("plain \x82\xA0 text\r\n\t"));
}

// The text has 'a' (1 byte), an emoji, é and a lone surrogate (2 bytes each), 'z' (1 byte) and é
// again (2 bytes), 10 bytes in all, with escapes at offsets 1, 3, 5 and 8. Each escape opens with
// 0x0D and is never followed by 0x0A, so it cannot be read as a CRLF.
TEST(Cp932, CharactersWithoutCodeBecomeForeignEscapes) {
    const std::u16string text = u"a\U0001F600\u00E9\xD800z\u00E9"; // emoji, é, lone surrogate
    const std::string b = fromUtf16(text);
    ASSERT_EQ(b.size(), 1u + 2 + 2 + 2 + 1 + 2);
    for (std::size_t i : {1u, 3u, 5u, 8u}) {
        EXPECT_EQ(b[i], '\x0D');
        EXPECT_NE(b[i + 1], '\x0A');
        EXPECT_EQ(decodeAt(b, i).kind, UnitKind::Foreign);
        EXPECT_EQ(decodeAt(b, i).length, 2);
    }
    EXPECT_EQ(decodeAt(b, 1).cp, U'\U0001F600');
    EXPECT_EQ(b.substr(3, 2), b.substr(8, 2)) << "one slot per character";
    // Decoding the escapes gives back every character, the lone surrogate included.
    EXPECT_EQ(toUtf16(b), text);

    // encodeChar is the strict path: for a character without a code it returns false and appends
    // nothing, where fromUtf16 would write an escape.
    std::string strict;
    EXPECT_FALSE(encodeChar(U'\u00E9', strict));
    EXPECT_FALSE(encodeChar(U'\U0001F600', strict));
    EXPECT_TRUE(strict.empty());
}

// Feeds 300 fresh code points from U+1F000 into the table. The first 254 each get a slot of their
// own, which is never 0x0A, and foreignChar maps the slot back to the character. From the 255th
// on, every character shares one slot, which reads back as U+FFFD and is also the slot U+FFFD
// gets. The child exits 0 only if every check held.
TEST(Cp932DeathTest, FullForeignTableSharesTheReplacementSlot) {
    // Runs in a child process so the shared table stays small for the other tests.
    EXPECT_EXIT(
        {
            // 254 characters get slots of their own; every later one shares the last.
            std::set<unsigned char> used;
            bool ok = true;
            for (char32_t c = 0x1F000; c < 0x1F000 + 300; ++c) {
                const unsigned char index = foreignIndex(c);
                // Asking again for the same character must return the same slot, not take a new
                // one.
                ok = ok && index != 0x0A && foreignIndex(c) == index;
                used.insert(index);
                const bool own = c < 0x1F000 + 254;
                ok = ok && foreignChar(index) == (own ? c : U'\uFFFD');
                // While slots last, the count of distinct slots is c − 0x1F000 + 1: 1 after the
                // first character, 254 after the 254th. From then on it stays at 255, the 254 own
                // slots plus the shared one.
                ok = ok && used.size() == (own ? c - 0x1F000 + 1 : 255);
            }
            ok = ok && foreignIndex(U'\uFFFD') == foreignIndex(0x1F000 + 299);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Every kind of break becomes one CRLF: a lone CR, a lone LF or a CRLF. So "\n\r" is two breaks,
// and "\r\r\n" is a lone CR followed by a CRLF, also two.
TEST(Cp932, LineBreaksBecomeCrLf) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"a\r\nb", "a\r\nb"},   {u"a\rb", "a\r\nb"},           {u"a\nb", "a\r\nb"},
        {u"\n\r", "\r\n\r\n"},   {u"\r\r\n", "\r\n\r\n"},       {u"end\r", "end\r\n"},
        {u"\r\n\n", "\r\n\r\n"}, {u"\u3042\n", "\x82\xA0\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromUtf16(c.in), c.out);
    EXPECT_EQ(toUtf16("a\r\nb"), u"a\r\nb");
    // A CR before an LF is a plain one-byte Control unit; only the CR that opens a foreign escape
    // is read together with the byte after it.
    EXPECT_EQ(decodeAt("\r\n", 0).kind, UnitKind::Control);
    EXPECT_EQ(decodeAt("\r\n", 0).length, 1);
    EXPECT_EQ(decodeAt("\t", 0).kind, UnitKind::Control);
}

// utf8ToCp932 is all or nothing: a character without a CP932 code, or truncated or overlong UTF-8,
// gives nullopt instead of escapes. Empty input gives empty output.
TEST(Cp932, Utf8Conversions) {
    EXPECT_EQ(utf8ToCp932("ＭＳ ゴシック"), "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    EXPECT_EQ(utf8ToCp932("C:\\文書\\a.txt"), "C:\\\x95\xB6\x8F\x91\\a.txt");
    EXPECT_EQ(utf8ToCp932("caf\u00E9"), std::nullopt);
    EXPECT_EQ(utf8ToCp932("\xF0\x9F\x98\x80"), std::nullopt);
    EXPECT_EQ(utf8ToCp932("bad \xC3"), std::nullopt);
    EXPECT_EQ(utf8ToCp932("bad \xC0\xAF"), std::nullopt); // overlong
    EXPECT_EQ(utf8ToCp932(""), "");

    EXPECT_EQ(cp932ToUtf8("\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9"), "ＭＳ 明朝");
    // The stray byte 0x80 and the lone lead byte 0x82 at the end each become one U+FFFD.
    EXPECT_EQ(cp932ToUtf8(bytes({'x', 0x80, 0x82})), "x\uFFFD\uFFFD");
    EXPECT_EQ(cp932ToUtf8("\x81\x60"), "\uFF5E"); // the Windows mapping, not U+301C
    // Names hold no foreign escapes: CR and LF come back as they went in.
    for (const char* name : {"a\rb", "a\r\nb", "a\nb", "\rあ", "x\r"})
        EXPECT_EQ(cp932ToUtf8(*utf8ToCp932(name)), name);
}

} // namespace
