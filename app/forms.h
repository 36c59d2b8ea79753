// The six windows of the run, created once in a fixed order and kept until the end.
#pragma once

#include <QStringList>

namespace korin {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

// Creates TForm1 (running its start-up with the program's arguments) and then TForm2 to
// TForm6. Only the editor window is shown by the caller.
void createForms(const QStringList& args);
// Destroys them in reverse order (end of the program, end of a test).
void destroyForms();

TForm2* Form2();
TForm3* Form3();
TForm4* Form4();
TForm5* Form5();
TForm6* Form6();

} // namespace korin
