// Text in any encoding turned into CP932: where glibc's own converter takes the whole
// text, the bytes are exactly its bytes and nothing is reported; in any case every
// character or invalid byte gives one or two bytes, every place named lies in the text,
// and each character lacking from CP932 is named once, as "?" where it stood; the
// editor's reading of the same text agrees on what it met.
#include "core/text_encoding.h"
#include "fuzz/fuzz_input.h"

#include <iconv.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace {

// glibc's conversion of the whole text to CP932, or nothing when it stops anywhere.
std::optional<std::string> iconvAll(const char* from, std::string_view text) {
    const iconv_t cd = iconv_open("CP932", from);
    std::string out(text.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    char* o = out.data();
    std::size_t inLeft = text.size(), outLeft = out.size();
    const bool ok =
        iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::int64_t lineCount(std::string_view s) {
    std::int64_t n = 1;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')))
            ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    korin::fuzz::Input in(data, size);
    const auto enc = static_cast<korin::TextEncoding>(in.byte() % 4);
    const std::string text(in.rest());
    const korin::Cp932Text t = korin::toCp932Text(text, enc);
    CHECK(t.encoding != korin::TextEncoding::Auto);
    if (enc != korin::TextEncoding::Auto)
        CHECK(t.encoding == enc);
    if (t.encoding == korin::TextEncoding::Cp932) {
        CHECK(t.bytes == text);
        return 0;
    }
    std::string_view source = text;
    if (t.encoding == korin::TextEncoding::Utf8 && source.starts_with("\xEF\xBB\xBF"))
        source.remove_prefix(3);
    CHECK(t.bytes.size() <= source.size() * 2);
    const std::int64_t lines = lineCount(source);
    std::unordered_set<char32_t> named;
    for (const auto& c : t.notInCp932) {
        CHECK(named.insert(c.cp).second);
        CHECK(c.first.line >= 1 && c.first.line <= lines && c.first.column >= 1);
    }
    if (t.firstInvalid)
        CHECK(t.firstInvalid->line >= 1 && t.firstInvalid->line <= lines);
    if (!t.notInCp932.empty())
        CHECK(t.bytes.find('?') != std::string::npos);
    // The editor's reading of the same text (korin-print's): the same source, the same
    // first invalid byte, and only characters CP932 lacks named, those the table lost.
    const korin::Cp932Text d = korin::toDocumentBytes(text, enc);
    CHECK(d.encoding == t.encoding);
    CHECK(d.firstInvalid.has_value() == t.firstInvalid.has_value());
    if (d.firstInvalid)
        CHECK(d.firstInvalid->line == t.firstInvalid->line &&
              d.firstInvalid->column == t.firstInvalid->column);
    for (const auto& c : d.notInCp932)
        CHECK(named.count(c.cp) == 1);
    const auto glibc =
        iconvAll(t.encoding == korin::TextEncoding::Utf8 ? "UTF-8" : "EUC-JP", source);
    if (glibc) {
        CHECK(t.bytes == *glibc);
        CHECK(t.notInCp932.empty() && !t.firstInvalid);
    } else {
        CHECK(!t.notInCp932.empty() || t.firstInvalid);
    }
    return 0;
}
