// Replacement over a whole text in document bytes, shared by the replace dialog and the
// control-code removal.
#pragma once

#include <string>
#include <string_view>

namespace korin {

// Replaces the first (all == false) or every occurrence of pattern (non-empty) by
// replacement. Matches start on character boundaries only, never overlap, and the
// replacement is not searched again. With ignoreCase the search runs on an upper-cased
// copy that keeps every character's length, while the text between matches is copied
// from the original.
std::string ReplaceInText(std::string_view text, std::string_view pattern,
                          std::string_view replacement, bool all, bool ignoreCase);

// Upper-cases ASCII letters and full-width Latin, Greek and Cyrillic letters, keeping every
// character's byte length (trail bytes that look like letters are left alone).
std::string upperCaseKeepLength(std::string_view text);

} // namespace korin
