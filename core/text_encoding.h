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

// ---- the editor's files ------------------------------------------------------------------
// The editor keeps a file's text as document bytes (sjis.h: CP932, with a character CP932
// lacks as a foreign escape) whatever the file's encoding, so the one wrap rule and the one
// character walk serve every file; what the file was written in is kept beside the text and
// a save encodes back into it.

enum class LineBreak { CrLf, Lf, Cr };

// How a file was written: a save writes it back the same way.
struct FileFormat {
    TextEncoding encoding = TextEncoding::Cp932; // never Auto
    bool byteOrderMark = false;                  // UTF-8 only
    LineBreak lineBreak = LineBreak::CrLf;       // as the first break in the file
    friend bool operator==(const FileFormat&, const FileFormat&) = default;
};

struct DocumentText {
    FileFormat format;
    // The text when the file is not CP932; a CP932 file's own bytes are its text (nothing
    // is copied) and this stays empty.
    bool converted = false;
    std::string bytes;
    // The first character that has no CP932 code and found the foreign table full: it
    // stands as U+FFFD, which a save refuses.
    std::optional<CharNotInCp932> notKept;
};

// A file's bytes as the editor reads them, in the encoding detectTextEncoding gives. A
// UTF-8 file (after any byte-order mark) holding a sequence that is no UTF-8 is read as
// CP932, so that none of its bytes is changed on the way through the editor.
DocumentText toDocumentText(std::string_view fileBytes);

struct EncodedFile {
    std::string bytes;
    // Offset in the text of the first unit the format cannot hold (bytes then empty), or
    // -1: a foreign escape in CP932 or EUC-JP, the full table's stand-in, or an invalid
    // byte in UTF-8 or EUC-JP.
    std::int64_t refusedAt = -1;
};

// Text in a given encoding (Auto: detected) as the editor holds it, for korin-print, which
// must lay out a file on the cells the editor gives it: UTF-8 and EUC-JP become document
// bytes as toDocumentText makes them (a character CP932 lacks kept as a foreign escape,
// two columns, every break LF: TextModel::LoadForm::Converted), a UTF-8 byte-order mark is
// dropped; CP932 is copied as it is (LoadForm::FileBytes). notInCp932 lists only the
// characters the full escape table could not keep (they stand as U+FFFD), and
// firstInvalid the first sequence that is no character, as for toCp932Text; such bytes
// are kept as invalid bytes, one column each, whatever the encoding given.
Cp932Text toDocumentBytes(std::string_view source, TextEncoding encoding);

// Document text in whole-text form (CR LF breaks) to a file's bytes in format.
EncodedFile fromDocumentText(std::string_view text, const FileFormat& format);

} // namespace korin
