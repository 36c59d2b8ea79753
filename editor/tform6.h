// The control-code removal dialog: deletes every occurrence of one of the five characters
// that can switch the extended-print font from the editor's whole text. Modal; closing it
// by its title bar cancels.
#pragma once

#include <QDialog>
#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace korin {

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    QGroupBox* GroupBox1 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr,
                 *RadioButton4 = nullptr, *RadioButton5 = nullptr;
    QPushButton* Button1 = nullptr; // "実　行"
    QPushButton* Button2 = nullptr; // "キャンセル"

    // The half-width character of the selected radio button.
    char selectedCode() const;

    void Button1Click();
    void Button2Click();
};

// The control-code removal dialog of the run (the last one constructed), or null.
TForm6* Form6();

} // namespace korin
