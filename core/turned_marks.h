// The marks a vertical column (縦書き) turns a quarter clockwise when the face that draws
// them has no vertical forms (no `vert`/`vrt2`): brackets, whose opening side then faces
// down the column, and the long marks, dashes and rules that run along the line. A face
// with vertical forms draws its own and is never asked this. Every output asks here (the
// PDF writer, the printer on a queue), so such a face turns the same marks everywhere.
// Half-width forms are not listed: they stand across the column as they are (縦中横).
#pragma once

namespace korin {

bool turnsInColumn(char32_t cp);

} // namespace korin
