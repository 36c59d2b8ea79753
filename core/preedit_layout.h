// Text still being composed through an input method, laid out as its commit will leave the
// line: the composed characters take their columns in place of what the commit removes and
// push the rest of the line along, all of it wrapped by the one wrap rule (wrap.h). The
// layout starts at a row start, where wrapping starts afresh, so the rows before it stay
// as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korin {

// The bytes a composed character will have in the text once committed: its CP932 bytes,
// or for a character CP932 cannot hold a two-byte foreign escape (sjis.h) that stands in
// for the one the commit will make, without taking a slot of the escape table.
std::string composedCharBytes(char32_t cp);

struct PreeditLayout {
    std::string bytes; // head, the composed characters, tail
    std::size_t composedFrom = 0;
    std::size_t composedTo = 0;
    // Offset of each composed character in bytes, and composedTo after the last.
    std::vector<std::size_t> charOffsets;
    std::vector<uint32_t> rowStarts; // as wrap.h's rowStarts gives them

    // The row holding the character at offset; at a wrap boundary the later row, as the
    // caret stands before the character there.
    std::size_t rowOf(std::size_t offset) const;
};

// head: the line's bytes from a row start up to where the commit inserts; chars: the bytes
// of each composed character (empty for one the commit will skip); tail: what the commit
// leaves of the line after the insertion point.
PreeditLayout layoutPreedit(std::string_view head, const std::vector<std::string>& chars,
                            std::string_view tail, int columns);

} // namespace korin
