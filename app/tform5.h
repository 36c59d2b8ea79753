// The About box: a borderless, elliptic window with the program's name and version.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace korin {

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void AboutCreate();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent*) override;
};

} // namespace korin
