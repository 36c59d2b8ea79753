// Where a window opens: wholly on the screen that holds it, and never over the title bar
// of the window it asks for. One rule for the help window and every message box.
#pragma once

class QWidget;

namespace korin {

// Moves, and where it is larger than the screen's free area shrinks, a top-level window so
// that it lies wholly inside that area, its frame included; given an owner that is shown,
// the window's top stays below the owner's title bar. A window the window manager has not
// framed yet is taken to carry a title bar of kTitleBarAllowance pixels.
void fitOnScreen(QWidget* window, const QWidget* owner = nullptr);

inline constexpr int kTitleBarAllowance = 32;

} // namespace korin
