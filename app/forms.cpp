#include "app/forms.h"

#include "app/tform5.h"
#include "editor/tform1.h"
#include "editor/tform4.h"
#include "editor/tform6.h"
#include "print/tform2.h"
#include "print/tform3.h"

namespace korin {

namespace {
struct Forms {
    TForm1* f1 = nullptr;
    TForm2* f2 = nullptr;
    TForm3* f3 = nullptr;
    TForm4* f4 = nullptr;
    TForm5* f5 = nullptr;
    TForm6* f6 = nullptr;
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
    f.f2 = secondary(new TForm2);
    f.f3 = secondary(new TForm3);
    f.f4 = secondary(new TForm4);
    f.f5 = secondary(new TForm5);
    f.f6 = secondary(new TForm6);
}

void destroyForms() {
    Forms& f = forms();
    delete f.f6;
    delete f.f5;
    delete f.f4;
    delete f.f3;
    delete f.f2;
    delete f.f1;
    f = Forms{};
}

// Form4() and Form6() are kept by their own windows.
TForm2* Form2() {
    return forms().f2;
}
TForm3* Form3() {
    return forms().f3;
}
TForm5* Form5() {
    return forms().f5;
}

} // namespace korin
