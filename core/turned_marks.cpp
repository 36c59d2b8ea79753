#include "core/turned_marks.h"

#include <algorithm>
#include <array>

namespace korin {

namespace {

// Brackets, long marks, dashes and rules (those a Japanese face's `vert` turns), in code
// point order for the search.
constexpr std::array<char32_t, 44> kTurned{
    U'‐',  U'–',  U'—',  U'―',  U'‖',  U'‥',  U'…',  U'∥',  U'─',  U'━',  U'│',
    U'┃',  U'〈', U'〉', U'《', U'》', U'「', U'」', U'『', U'』', U'【', U'】',
    U'〔', U'〕', U'〖', U'〗', U'〘', U'〙', U'〚', U'〛', U'〜', U'ー', U'（',
    U'）', U'－', U'＝', U'［', U'］', U'｛', U'｜', U'｝', U'～', U'｟', U'｠',
};
static_assert(std::is_sorted(kTurned.begin(), kTurned.end()));

} // namespace

bool turnsInColumn(char32_t cp) {
    return std::binary_search(kTurned.begin(), kTurned.end(), cp);
}

} // namespace korin
