// The replace dialog: replaces a search string by a replacement string in the editor's
// whole text, either the first occurrence (ignoring letter case) or every occurrence
// (matching case exactly). Modeless; closing it only hides it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korin {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    QLineEdit* Edit1 = nullptr; // search string, refilled from the clipboard at each showing
    QLabel* Image1 = nullptr;
    QLineEdit* Edit2 = nullptr;           // replacement string
    QRadioButton* RadioButton1 = nullptr; // "一つづつ置換"
    QRadioButton* RadioButton2 = nullptr; // "一括置換"
    QPushButton* Button1 = nullptr;       // "キャンセル"
    QPushButton* Button2 = nullptr;       // "実　行"

    void Form4Show();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* e) override;
};

// The replace dialog of the run (the last one constructed), or null.
TForm4* Form4();

} // namespace korin
