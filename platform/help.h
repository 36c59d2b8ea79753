// The program's help: an HTML file (KORIN.hlp next to the executable) shown in a help
// window of the program, at its contents or at a topic by context number.
#pragma once

#include <QString>

class QWidget;

namespace korin {

class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void setHelpFile(const QString& path) = 0;
    virtual QString helpFile() const = 0;
    virtual void contents() = 0;               // HELP_CONTENTS
    virtual void showContext(int context) = 0; // a topic by context number
    virtual void quit() = 0;                   // HELP_QUIT: close the help window
};

HelpViewer& help();
void setHelp(HelpViewer* h); // tests; nullptr restores the real one. Not owned.

// The help context of a widget (0: none), kept as a dynamic property.
void setHelpContext(QWidget* w, int context);
int helpContext(const QWidget* w);
// F1: the first non-zero context from w up through its parents to its window, or 0.
int findHelpContext(const QWidget* w);

} // namespace korin
