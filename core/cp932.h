// The document codec: CP932 (the Windows code page glibc iconv calls CP932) to and from
// Unicode, table-driven. Decoding never fails: bytes that are no CP932 character are kept
// in the byte string and reported as Invalid so the screen can mark them.
#pragma once

#include "core/sjis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korin::cp932 {

enum class UnitKind {
    Char,    // a CP932 character (printable)
    Control, // a C0 control or DEL (tab included): one column, drawn as a mark
    Invalid, // bytes that are no CP932 character: drawn as a mark, written back unchanged
    Foreign, // a character CP932 cannot hold (the 0x0D escape): refused at save time
};

struct Unit {
    char32_t cp; // the Unicode character; for Invalid, U+FFFD
    UnitKind kind;
    int length; // bytes in the text (1 or 2) == columns it takes
};

// Decodes the unit that starts at s[i] (i < s.size()).
Unit decodeAt(std::string_view s, std::size_t i);

// Unicode (UTF-16) to document bytes. Every character CP932 holds becomes its CP932
// bytes (the same choice iconv makes); any other character, lone surrogates included,
// becomes a foreign escape. Line breaks (CR LF, CR, LF) become CR LF.
std::string fromUtf16(std::u16string_view text);

// Document bytes to UTF-16 for showing or for the clipboard: invalid bytes become
// U+FFFD, foreign escapes their character, CR LF stays CR LF.
std::u16string toUtf16(std::string_view bytes);

// Strict encoding of one character: appends its CP932 bytes to out, or returns false (out
// untouched) when CP932 has no code. Unlike fromUtf16 it adds nothing to the escape table.
bool encodeChar(char32_t cp, std::string& out);

// Appends a character as UTF-8 (a lone surrogate, which has none, as U+FFFD).
void appendUtf8(std::string& out, char32_t c);

// UTF-8 (settings, paths) to CP932 bytes; nullopt when any character has no CP932 code.
std::optional<std::string> utf8ToCp932(std::string_view utf8);
// CP932 bytes to UTF-8; invalid bytes become U+FFFD. The bytes are plain CP932 (a name
// or a setting), so a CR is a CR, never the start of a foreign escape.
std::string cp932ToUtf8(std::string_view bytes);

// True when the bytes hold at least one unit of kind Invalid.
bool hasInvalidBytes(std::string_view bytes);

// decodeAt's test for Invalid on a unit already cut (p[0 .. width)), from bit tables that
// stay in the first-level cache: for checking a whole file on the way in.
class UnitValidity {
public:
    UnitValidity();
    bool operator()(const char* p, int width) const {
        const auto b = static_cast<unsigned>(static_cast<unsigned char>(p[0]));
        // A single byte's bit stands where a pair led by 0x00 would: no pair starts so.
        const unsigned i = width == 1 ? b : b << 8 | static_cast<unsigned char>(p[1]);
        return (ok_[i >> 6] >> (i & 63) & 1) != 0;
    }

private:
    const std::uint64_t* ok_;
};

// The process-wide table behind foreign escapes: index for a character (adding it), and
// the character behind an index byte. When the table is full, further characters share
// the last slot, which stands for U+FFFD and is refused at save like any foreign one.
unsigned char foreignIndex(char32_t cp);
char32_t foreignChar(unsigned char index);

// decodeAt on a unit already cut (p[0 .. width), width from unitLength), with its table
// lookups inline: the print walk decodes every character of a document, and a call per
// character cost it nearly as much as the rest of the walk. Make one per line, not per
// character: making it is a call.
class UnitDecoder {
public:
    UnitDecoder();
    Unit operator()(const char* p, int width) const {
        const auto b = static_cast<unsigned char>(p[0]);
        if (width == 1)
            return single_[b];
        if (const char16_t c = pairChar(p))
            return {c, UnitKind::Char, 2};
        // No pair is led by the escape byte, so an escape is among the pairs without a
        // character.
        if (b == kForeignEscape)
            return {foreignChar(static_cast<unsigned char>(p[1])), UnitKind::Foreign, 2};
        return {0xFFFD, UnitKind::Invalid, 2};
    }

    // The character of the two bytes at p (p + 1 < end) when CP932 has one for them, or 0.
    // Only a lead byte and a trail byte make one, which unitLength cuts as one unit too: a
    // walk may take such a pair without cutting first.
    char16_t pairChar(const char* p) const {
        return pair_[static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1])];
    }

private:
    const Unit* single_;   // every byte as a unit of its own, kind and all
    const char16_t* pair_; // index lead << 8 | trail; 0 where CP932 has no character
};

} // namespace korin::cp932
