// The print layout window. It exists from start-up on so that the editor can hand a
// document to it; its controls come with the print commands.
#pragma once

#include <QWidget>

class QLabel;

namespace korin {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;

    // The title: the default printer's description, or a note that there is none.
    static QString printerTitle();
};

} // namespace korin
