// The print command: the editor hands its document and the print settings to the print
// window, whose refresh then reads the printer and lays out the grid.
#include "editor/tform1.h"

#include "app/forms.h"
#include "editor/editor_state.h"
#include "print/print_state.h"
#include "print/tform2.h"
#include "settings/app_settings.h"

#include <algorithm>

namespace korin {

void TForm1::StartPrintLayout() {
    TForm2* f = Form2();
    if (!f)
        return;
    AppSettings& s = appSettings();
    s.PrintYmoji = std::clamp(CommittedPrintYmoji(), 10, 150);
    setFirstLine(f->Memo2, QString::number(s.PrintYmoji));
    f->ScrollBar2->setValue(s.PrintYmoji);
    // A bar clamps a margin into its range; when it moves, its handler keeps the clamped
    // value as the margin.
    const std::pair<QLineEdit*, QScrollBar*> margins[] = {{f->Edit3, f->ScrollBar3},
                                                          {f->Edit4, f->ScrollBar4},
                                                          {f->Edit5, f->ScrollBar5},
                                                          {f->Edit6, f->ScrollBar6}};
    const int* values[] = {&s.MarginLeft, &s.MarginRight, &s.MarginTop, &s.MarginBottom};
    for (int i = 0; i < 4; ++i) {
        margins[i].first->setText(QStringLiteral(" ") + QString::number(*values[i]));
        margins[i].second->setValue(*values[i]);
    }
    f->Edit7->setText(documentState().CurrentFileName);
    ++PrintRequestCount();
    s.PrintXmoji = s.EditXmoji;
    // The counter's text differs every time, so the refresh runs now.
    f->Edit8->setText(QString::number(PrintRequestCount()));
    f->show();
    f->raise();
    f->activateWindow();
}

} // namespace korin
