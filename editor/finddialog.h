// The find dialog of the editor window: search text, match case and whole word, searching
// forward only. It is modeless and keeps its entries for the whole run; every search
// closes it, and the find command opens it again with the previous entries.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace korin {

class FindDialog : public QDialog {
    Q_OBJECT
public:
    // With a TForm1 as parent, the find button searches in that window; otherwise in
    // Form1().
    explicit FindDialog(QWidget* parent = nullptr);

    // Shows the dialog modeless and returns at once (brings it to the front when open).
    void Execute();

    QString FindText() const;
    void setFindText(const QString& text);
    bool matchCase() const;
    bool wholeWord() const;
    void setMatchCase(bool on);
    void setWholeWord(bool on);

    QLineEdit* searchField() const { return edit_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QCheckBox* wholeWordBox() const { return wholeWord_; }
    QPushButton* findButton() const { return find_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void onFind();

    QLineEdit* edit_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace korin
