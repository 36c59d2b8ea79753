/*
 * Builds the modeless find dialog, exposes its entries through getters and setters, and passes
 * each click of its find button to the editor window's find-next handler, which reads the entries
 * back.
 */
#include "editor/finddialog.h"

#include "editor/tform1.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korin {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("検索"));
    setModal(false);

    auto* label = new QLabel(QStringLiteral("検索する文字列(&N):"), this);
    edit_ = new QLineEdit(this);
    label->setBuddy(edit_);
    matchCase_ = new QCheckBox(QStringLiteral("大文字と小文字を区別する(&C)"), this);
    wholeWord_ = new QCheckBox(QStringLiteral("単語単位で探す(&W)"), this);
    find_ = new QPushButton(QStringLiteral("次を検索(&F)"), this);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    find_->setDefault(true);
    // Starts disabled because the field starts empty; the textChanged hook below enables it once
    // text arrives, including text put in by setFindText.
    find_->setEnabled(false);
    // Tab goes down the rows as they are shown, then to the buttons beside them.
    setTabOrder(edit_, wholeWord_);
    setTabOrder(wholeWord_, matchCase_);
    setTabOrder(matchCase_, find_);
    setTabOrder(find_, cancel_);

    // Row 0 holds the label and the field, row 1 the two check boxes across both columns, and
    // column 2 the buttons spanning both rows.
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit_, 0, 1);
    auto* options = new QVBoxLayout;
    options->addWidget(wholeWord_);
    options->addWidget(matchCase_);
    grid->addLayout(options, 1, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 2, 1);

    // As in the platform's find box, the button only makes sense with something to find.
    connect(edit_, &QLineEdit::textChanged, this,
            [this](const QString& t) { find_->setEnabled(!t.isEmpty()); });
    connect(find_, &QPushButton::clicked, this, &FindDialog::onFind);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void FindDialog::Execute() {
    show();
    raise();
    activateWindow();
    edit_->setFocus();
    // Selecting the previous entry lets new typing replace it, while Enter still repeats it
    // through the default button.
    edit_->selectAll();
}

QString FindDialog::FindText() const {
    return edit_->text();
}
void FindDialog::setFindText(const QString& text) {
    edit_->setText(text);
}
bool FindDialog::matchCase() const {
    return matchCase_->isChecked();
}
bool FindDialog::wholeWord() const {
    return wholeWord_->isChecked();
}
void FindDialog::setMatchCase(bool on) {
    matchCase_->setChecked(on);
}
void FindDialog::setWholeWord(bool on) {
    wholeWord_->setChecked(on);
}

void FindDialog::onFind() {
    // A parent that is not a TForm1, or no parent, falls back to Form1(); with neither window, the
    // click does nothing.
    TForm1* window = qobject_cast<TForm1*>(parentWidget());
    if (!window)
        window = Form1();
    if (window)
        window->FindNext1Click();
}

} // namespace korin
