// The pictures on the editor's tool buttons, one per button number (ToolButton1..24).
// The window shows them from PNG files in the program's resources (:/toolbar/NN.png, and
// NN@2x.png on a screen of twice the density); this file keeps how each one is drawn: one
// character on a rounded tile, or the style's standard picture at the bar's size. Drawing
// them at start cost a bold font with its fallback search and the decoding of nine style
// pictures at three sizes each, a quarter of the instructions of an empty start; reading 24
// small files costs a few percent of that. After a change here, `korin_toolbar_pictures
// resources/toolbar` (built on demand) writes the files again; tst_shell checks they match.
#pragma once

#include <QIcon>
#include <QImage>

class QStyle;

namespace korin {

// The bar's picture size in pixels, at a device pixel ratio of 1.
inline constexpr int kToolPicturePx = 20;

// The buttons that carry a picture: every number from 1 to 24.
inline constexpr int kFirstToolPicture = 1;
inline constexpr int kLastToolPicture = 24;

// The picture of button `n` drawn as the window drew it at start, `scale` times the bar's
// size (1 or 2), with `style`'s standard pictures and the program's font substitutions.
QImage drawToolPicture(int n, int scale, const QStyle* style);

// The resource file of button `n` at scale 1 (":/toolbar/07.png").
QString toolPictureFile(int n);

// The shipped picture of button `n`.
QIcon toolPicture(int n);

} // namespace korin
