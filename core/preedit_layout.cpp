/*
 * Turns each composed character into the bytes its commit will leave, then joins the line's head,
 * those bytes and the tail and wraps them with rowStarts, noting where each composed character
 * begins so the screen can find its row.
 */
#include "core/preedit_layout.h"

#include "core/cp932.h"
#include "core/sjis.h"
#include "core/wrap.h"

#include <algorithm>

namespace korin {

std::string composedCharBytes(char32_t cp) {
    std::string out;
    if (!cp932::encodeChar(cp, out)) {
        // Any index byte but LF makes the escape one two-column unit, as the commit's own.
        out.push_back(static_cast<char>(kForeignEscape));
        out.push_back('\x01');
    }
    return out;
}

std::size_t PreeditLayout::rowOf(std::size_t offset) const {
    // The last row start not past offset wins: with starts {0, 10}, offset 10 is in row 1.
    const auto it = std::upper_bound(rowStarts.begin(), rowStarts.end(), offset);
    return it == rowStarts.begin() ? 0 : static_cast<std::size_t>(it - rowStarts.begin()) - 1;
}

PreeditLayout layoutPreedit(std::string_view head, const std::vector<std::string>& chars,
                            std::string_view tail, int columns) {
    PreeditLayout out;
    out.bytes.assign(head);
    out.composedFrom = head.size();
    out.charOffsets.reserve(chars.size() + 1);
    for (const std::string& c : chars) {
        out.charOffsets.push_back(out.bytes.size());
        out.bytes += c;
    }
    out.composedTo = out.bytes.size();
    // The closing entry makes each character's span charOffsets[i] to charOffsets[i + 1]; a
    // skipped character's span is empty.
    out.charOffsets.push_back(out.composedTo);
    out.bytes += tail;
    rowStarts(out.bytes, columns, out.rowStarts);
    return out;
}

} // namespace korin
