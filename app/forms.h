// The six windows of the run, each created once and kept until the end: the editor window
// at start, every other window when first asked for.
#pragma once

#include <QStringList>

namespace korin {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

// Creates TForm1, running its start-up with the program's arguments; the caller shows it.
void createForms(const QStringList& args);
// Destroys them in reverse order (end of the program, end of a test).
void destroyForms();

// Made on the first call after createForms; null before it and after destroyForms.
TForm2* Form2();
TForm3* Form3();
TForm4* Form4();
TForm5* Form5();
TForm6* Form6();

} // namespace korin
