// Text that arrives in other encodings (UTF-8, EUC-JP) turned into the CP932 bytes the
// rest of the program reads, so that it is wrapped and printed by the one wrap rule and
// the one character walk exactly as the same characters in CP932 would be.
//
// Nothing is dropped and nothing is made up: a character CP932 cannot hold becomes "?"
// (one half-width column, as an invalid byte shows), and every byte that is no character
// of the source encoding becomes 0x80, a byte that is no CP932 character either, so it is
// marked as the editor marks invalid bytes, one column each. Line breaks pass unchanged
// (the text model takes CR LF, CR and LF alike).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korin {

enum class TextEncoding { Auto, Cp932, Utf8, EucJp };

// "auto", "cp932" (also "shift_jis", "sjis"), "utf-8" (also "utf8"), "euc-jp" (also
// "eucjp"), in any case; nullopt for anything else.
std::optional<TextEncoding> parseTextEncoding(std::string_view name);
// The name a message shows: "CP932", "UTF-8", "EUC-JP".
const char* textEncodingName(TextEncoding e);

// The encoding Auto reads bytes as: UTF-8 for a UTF-8 byte-order mark, or for bytes that
// are valid UTF-8 and not plain ASCII; otherwise EUC-JP for bytes that are valid EUC-JP
// and not valid CP932; otherwise CP932.
TextEncoding detectTextEncoding(std::string_view bytes);

// A place in the source text: 1-based line (CR LF, CR and LF each end one) and 1-based
// column in characters of the source encoding.
struct TextPlace {
    std::int64_t line = 1;
    std::int64_t column = 1;
};

struct CharNotInCp932 {
    char32_t cp;
    TextPlace first; // where it first occurs
};

struct Cp932Text {
    std::string bytes;     // CP932, breaks as in the source
    TextEncoding encoding; // what the source was read as (never Auto)
    // Every distinct character CP932 cannot hold, in order of first occurrence.
    std::vector<CharNotInCp932> notInCp932;
    // The first byte sequence that is no character of the source encoding (never set for
    // CP932, whose invalid bytes the text model reports itself).
    std::optional<TextPlace> firstInvalid;
};

// Reads source in the given encoding (Auto: detected) into CP932. CP932 input is passed
// through untouched, without a copy; a UTF-8 byte-order mark is dropped.
Cp932Text toCp932Text(std::string source, TextEncoding encoding);

} // namespace korin
