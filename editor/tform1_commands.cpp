// Placeholder definitions; each is replaced by its real handler.
#include "editor/tform1.h"

namespace korin {

void TForm1::connectEditorEvents() {}
void TForm1::Undo1Click() {}
void TForm1::Cut1Click() {}
void TForm1::Copy1Click() {}
void TForm1::P1Click() {}
void TForm1::Delete1Click() {}
void TForm1::A1Click() {}
void TForm1::SetOverwriteMode(bool) {}
void TForm1::O1Click() {}
void TForm1::RichEdit1KeyPress(char32_t) {}
void TForm1::RichEdit1KeyDown() {}
void TForm1::RichEdit1MouseDown(Qt::MouseButton, int, int) {}
void TForm1::Find2Click() {}
void TForm1::FindNext1Click() {}
void TForm1::GoTopClick() {}
void TForm1::GoBottomClick() {}
void TForm1::GoLineClick() {}
void TForm1::MarkHereClick() {}
void TForm1::GoMarkClick() {}
void TForm1::ToolButton18Click() {}
void TForm1::ShowControlCodeRemoval() {}

} // namespace korin
