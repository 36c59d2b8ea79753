#include "app/forms.h"

#include "app/tform5.h"
#include "editor/tform1.h"
#include "print/tform2.h"
#include "print/tform3.h"

#include <utility>

namespace korin {

namespace {
struct Forms {
    TForm1* f1 = nullptr;
    TForm2* f2 = nullptr;
    TForm3* f3 = nullptr;
    TForm5* f5 = nullptr;
};
Forms& forms() {
    static Forms f;
    return f;
}

// Secondary windows are hidden, never destroyed, when closed, and they do not keep the
// program alive once the editor has closed.
template <class W> W* secondary(W* w) {
    if (w)
        w->setAttribute(Qt::WA_QuitOnClose, false);
    return w;
}
} // namespace

void createForms(const QStringList& args) {
    Forms& f = forms();
    f.f1 = new TForm1(args);
}

void destroyForms() {
    // Cleared first: a window asked for while the others go is not made again.
    const Forms f = std::exchange(forms(), Forms{});
    delete f.f5;
    delete f.f3;
    delete f.f2;
    delete f.f1;
}

// The print window, its progress box and the About box are rarely opened and cost more to
// build than the editor window itself (the print window also asks the print scheduler), so
// each is made the first time it is asked for, once the editor window stands. What
// start-up needs of them comes from the settings, never from their controls.
template <class W> W* onDemand(W*& slot) {
    if (!slot && forms().f1)
        slot = secondary(new W);
    return slot;
}

// Form4() and Form6() are kept by their own windows, children of the editor window.
TForm2* Form2() {
    return onDemand(forms().f2);
}
TForm3* Form3() {
    return onDemand(forms().f3);
}
TForm5* Form5() {
    return onDemand(forms().f5);
}

} // namespace korin
