// Which marks a column turns in a face with no vertical forms, asked of the characters a
// CP932 document decodes to (the Windows code page's ～ is U+FF5E, not 〜 U+301C).
#include "core/cp932.h"
#include "core/turned_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

char32_t decoded(const char* bytes) {
    const std::u16string u = korin::cp932::toUtf16(bytes);
    return u.size() == 1 ? char32_t(u[0]) : 0;
}

TEST(TurnedMarks, BracketsAndLongMarksOfADocumentTurnAndNothingElse) {
    // ー ― ‐ ～ ∥ ｜ … ‥ （ ） 〔 〕 ［ ］ ｛ ｝ 〈 〉 《 》 「 」 『 』 【 】 － ＝
    for (const char* bytes :
         {"\x81\x5b", "\x81\x5c", "\x81\x5d", "\x81\x60", "\x81\x61", "\x81\x62", "\x81\x63",
          "\x81\x64", "\x81\x69", "\x81\x6a", "\x81\x6b", "\x81\x6c", "\x81\x6d", "\x81\x6e",
          "\x81\x6f", "\x81\x70", "\x81\x71", "\x81\x72", "\x81\x73", "\x81\x74", "\x81\x75",
          "\x81\x76", "\x81\x77", "\x81\x78", "\x81\x79", "\x81\x7a", "\x81\x7c", "\x81\x81"})
        EXPECT_TRUE(korin::turnsInColumn(decoded(bytes))) << std::hex << unsigned(decoded(bytes));
    // 、 。 (moved, not turned), ぁ, 猫, ＋, “, A, -, ( and the half-width ｰ 「 stay upright.
    for (const char* bytes : {"\x81\x41", "\x81\x42", "\x82\x9f", "\x94\x4c", "\x81\x7b",
                              "\x81\x67", "A", "-", "(", "\xb0", "\xa2"})
        EXPECT_FALSE(korin::turnsInColumn(decoded(bytes))) << std::hex << unsigned(decoded(bytes));
}

} // namespace
