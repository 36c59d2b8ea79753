// Placeholder definitions; each is replaced by its real handler.
#include "editor/tform1.h"

#include <QPaintEvent>
#include <QResizeEvent>

namespace korin {

void TForm1::createControls() {}
void TForm1::ScrollBar1Change() {}
void TForm1::LayoutEditGrid() {}
void TForm1::FormReSize() {}
void TForm1::AskEditColumns() {}
void TForm1::AskEditRows() {}
void TForm1::Font1Click() {}
void TForm1::PaintLineNumbers(int) {}
void TForm1::GetCaretLineColumn() {}
void TForm1::UpdateCaretStatus() {}
void TForm1::DispCaret() {}
void TForm1::RichEdit1KeyUp() {}
void TForm1::RichEdit1MouseMove() {}
void TForm1::BitBtn2Click() {}
void TForm1::ApplyEditorFont() {}
void TForm1::resizeEvent(QResizeEvent* e) { QMainWindow::resizeEvent(e); }
void TForm1::paintEvent(QPaintEvent* e) { QMainWindow::paintEvent(e); }

} // namespace korin
