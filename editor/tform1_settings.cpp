// Placeholder definitions; each is replaced by its real handler.
#include "editor/tform1.h"

namespace korin {

void TForm1::LoadSettings() {}
void TForm1::SaveSettings() {}
void TForm1::RefreshRecentMenu() {}
void TForm1::Reopen(int) {}

} // namespace korin
