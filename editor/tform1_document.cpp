// Placeholder definitions; each is replaced by its real handler.
#include "editor/tform1.h"

namespace korin {

void TForm1::OpenDocument(const QString&) {}
void TForm1::Open1Click() {}
void TForm1::New1Click() {}
void TForm1::Save1Click() {}
void TForm1::SaveAs1Click() {}
void TForm1::DpCaption() {}
void TForm1::ConfirmSaveChanges() {}
void TForm1::AcceptDroppedFile(const QStringList&) {}
void TForm1::RichEdit1Change() {}

} // namespace korin
