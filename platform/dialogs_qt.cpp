/*
 * Implements the Dialogs seam with Qt widgets. QtDialogs hands each call to a free helper that
 * builds a dialog, runs it modally with exec() and turns the outcome into what the interface
 * promises: a MsgButton id, an optional string or an optional FontRequest. runMessageBox maps a
 * bit set of MsgButton values to captioned buttons and maps the clicked one back. runInput serves
 * both input calls. prepareFileDialog sets up the dialog shared by openFile and saveFile, and
 * saveFile then loops on its own read-only and overwrite checks. dialogs() returns a static
 * QtDialogs unless setDialogs has stored a replacement pointer in current().
 */
#include "platform/dialogs_qt.h"

#include "platform/dialogs.h"
#include "platform/fontpicker.h"
#include "platform/help.h"
#include "platform/onscreen.h"
#include "platform/savefile.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korin {

// Walks the parts two at a time, description then pattern. Example: "Text|*.txt;*.log|All" gives
// "Text (*.txt *.log);;All (*)": the ';' inside the first pattern becomes a blank, and "All" has
// no partner, so its pattern is "*".
QString toQtFilter(const QString& vclFilter) {
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString pattern = i + 1 < parts.size() ? parts[i + 1] : QString();
        pattern = pattern.trimmed().isEmpty()
                      ? QStringLiteral("*")
                      : pattern.split(QLatin1Char(';')).join(QLatin1Char(' '));
        // A description that already shows its pattern ("PDF ファイル (*.pdf)") shows it once.
        const QString shown = QStringLiteral("(%1)").arg(pattern);
        // The check uses the trimmed description, and a matching one is emitted trimmed; otherwise
        // the untrimmed description gets the parenthesised pattern after one blank.
        entries << (parts[i].trimmed().endsWith(shown)
                        ? parts[i].trimmed()
                        : QStringLiteral("%1 %2").arg(parts[i], shown));
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {

QString titleOf(MsgType type) {
    switch (type) {
    case MsgType::Warning:
        return QStringLiteral("警告");
    case MsgType::Error:
        return QStringLiteral("エラー");
    case MsgType::Information:
        return QStringLiteral("情報");
    case MsgType::Confirmation:
        return QStringLiteral("確認");
    }
    return QString();
}

QMessageBox::Icon iconOf(MsgType type) {
    switch (type) {
    case MsgType::Warning:
        return QMessageBox::Warning;
    case MsgType::Error:
        return QMessageBox::Critical;
    case MsgType::Information:
        return QMessageBox::Information;
    case MsgType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A message box as Qt places it (centred on its parent), then moved wholly onto the
// screen and below the parent's title bar once it knows its size.
class PlacedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Runs after the base class has shown and sized the box, so fitOnScreen works from its final
    // geometry; a box without a parent passes nullptr for the window.
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        fitOnScreen(this, parentWidget() ? parentWidget()->window() : nullptr);
    }
};

int runMessageBox(QWidget* parent, const QString& title, QMessageBox::Icon icon,
                  const QString& text, int buttons, int helpContext) {
    PlacedMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    // Messages quote paths and the user's text, which are never markup.
    box.setTextFormat(Qt::PlainText);
    if (helpContext)
        setHelpContext(&box, helpContext);
    struct Choice {
        int id;
        const char16_t* caption;
        QMessageBox::ButtonRole role;
    };
    // Buttons are added in this table's order, which also decides which choice counts as first;
    // the role lets QMessageBox arrange them. キャンセル also becomes the Escape button.
    static const Choice choices[] = {
        {MbYes, u"はい(&Y)", QMessageBox::YesRole},
        {MbNo, u"いいえ(&N)", QMessageBox::NoRole},
        {MbOk, u"OK", QMessageBox::AcceptRole},
        {MbOverwrite, u"上書き", QMessageBox::AcceptRole},
        {MbRestore, u"元に戻す", QMessageBox::ActionRole},
        {MbKeep, u"このまま", QMessageBox::ActionRole},
        {MbOpenCopy, u"控えを開く", QMessageBox::ActionRole},
        {MbCancel, u"キャンセル", QMessageBox::RejectRole},
    };
    // Pairs each added button with its MsgButton id, so the clicked button can be mapped back
    // after exec().
    QList<QPair<QAbstractButton*, int>> made;
    for (const auto& c : choices) {
        if (buttons & c.id) {
            auto* b = box.addButton(QString::fromUtf16(c.caption), c.role);
            made.append({b, c.id});
            if (c.id == MbCancel)
                box.setEscapeButton(b);
        }
    }
    // A buttons value with no known bit still gets a box with one OK button, which answers MbOk.
    if (made.isEmpty())
        made.append({box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), MbOk});
    // Enter never overwrites: where 上書き is offered beside キャンセル, the safe answer is
    // the default; otherwise the first choice is.
    QAbstractButton* preferred = made.first().first;
    // Example: MbOverwrite | MbCancel makes キャンセル the default; MbYes | MbNo makes はい the default,
    // because it comes first in the table.
    if (buttons & MbOverwrite)
        for (const auto& [b, id] : made)
            if (id == MbCancel)
                preferred = b;
    // addButton with a caption creates a QPushButton, so this cast finds the button.
    box.setDefaultButton(qobject_cast<QPushButton*>(preferred));
    box.exec();
    for (const auto& [b, id] : made)
        if (box.clickedButton() == b)
            return id;
    return MbCancel; // closed by the title bar
}

// Returns the edited text only when OK is pressed; キャンセル, Escape or closing the window gives
// nullopt. The text starts selected, so typing replaces it.
std::optional<QString> runInput(QWidget* parent, const QString& caption, const QString& prompt,
                                const QString& text) {
    QDialog box(parent);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(prompt, &box);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* edit = new QLineEdit(text, &box);
    edit->selectAll();
    label->setBuddy(edit);
    edit->setAccessibleName(prompt);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(&box);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    box.setMinimumWidth(320);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text();
}

void prepareFileDialog(QFileDialog& d, const FileDialogRequest& r, bool save) {
    // The labels set below apply only to Qt's own dialog, and saveFile relies on that dialog's
    // QGridLayout.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    // The overwrite question is asked below, in Japanese, together with the read-only
    // refusal, so both come in the same order whatever the platform dialog would do.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    d.setWindowTitle(r.title);
    d.setNameFilter(toQtFilter(r.filter));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setDefaultSuffix(r.defaultExt);
    d.setLabelText(QFileDialog::LookIn, QStringLiteral("場所:"));
    d.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
    d.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
    d.setLabelText(QFileDialog::Accept,
                   save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)"));
    d.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    // An absolute fileName supplies the folder when initialDir is empty, and only its last
    // component is filled in. Example: "/tmp/a.txt" with no initialDir opens /tmp with a.txt
    // entered. A folder that does not exist is ignored.
    QString dir = r.initialDir;
    if (!r.fileName.isEmpty()) {
        const QFileInfo fi(r.fileName);
        if (dir.isEmpty() && fi.isAbsolute())
            dir = fi.absolutePath();
        d.selectFile(fi.fileName());
    }
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        d.setDirectory(dir);
}

class QtDialogs : public Dialogs {
public:
    void showMessage(QWidget* parent, const QString& text) override {
        runMessageBox(parent, QStringLiteral("KORIN"), QMessageBox::NoIcon, text, MbOk, 0);
    }
    int messageDlg(QWidget* parent, const QString& text, MsgType type, int buttons,
                   int helpContext) override {
        return runMessageBox(parent, titleOf(type), iconOf(type), text, buttons, helpContext);
    }
    QString inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                     const QString& def) override {
        // On cancel def comes back unchanged, so a caller cannot tell a cancel from accepting the
        // default.
        return runInput(parent, caption, prompt, def).value_or(def);
    }
    std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& text) override {
        return runInput(parent, caption, prompt, text);
    }
    std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& r) override {
        QFileDialog d(parent);
        prepareFileDialog(d, r, false);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return std::nullopt;
        return d.selectedFiles().first();
    }
    std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& r) override {
        QFileDialog d(parent);
        prepareFileDialog(d, r, true);
        QComboBox* formats = nullptr;
        // The combo is added only when there is both a list and a place to report the choice. If
        // the layout is no QGridLayout, no combo is shown and *r.format is left alone.
        if (!r.formats.isEmpty() && r.format) {
            // A row of its own under the file type, in the dialog's own grid.
            if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
                auto* label = new QLabel(QStringLiteral("文字コード(&E):"), &d);
                formats = new QComboBox(&d);
                formats->addItems(r.formats);
                // A starting index out of range is clamped; for example, 5 with three formats
                // selects the last one.
                formats->setCurrentIndex(std::clamp(*r.format, 0, int(r.formats.size()) - 1));
                formats->setAccessibleName(QStringLiteral("文字コード"));
                label->setBuddy(formats);
                const int row = grid->rowCount();
                grid->addWidget(label, row, 0);
                grid->addWidget(formats, row, 1);
            }
        }
        // Each refusal reopens the same dialog, with the user's folder and name still in it. Only
        // a cancel or an allowed path leaves the loop.
        for (;;) {
            if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
                return std::nullopt;
            const QString path = d.selectedFiles().first();
            const QFileInfo fi(path);
            if (fi.exists()) {
                // A read-only file is refused before any overwrite question is asked. The message
                // boxes are parented to the file dialog, so they appear over it.
                if (r.noReadOnlyReturn && isReadOnlyFile(path)) {
                    messageDlg(&d,
                               QStringLiteral("%1 は読み取り専用です。別の名前を指定してください。")
                                   .arg(path),
                               MsgType::Warning, MbOk, 0);
                    continue;
                }
                // Any answer other than はい, including closing the box, goes back to the dialog.
                if (r.overwritePrompt &&
                    messageDlg(&d,
                               QStringLiteral("%1 は既に存在します。上書きしますか？").arg(path),
                               MsgType::Confirmation, MbYes | MbNo, 0) != MbYes)
                    continue;
            }
            // *r.format is written only on success, so a cancel leaves the caller's starting
            // format in place.
            if (formats)
                *r.format = formats->currentIndex();
            return path;
        }
    }
    std::optional<FontRequest> chooseFont(QWidget* parent, const FontRequest& r) override {
        return runFontPicker(parent, r);
    }
};

// Returns a reference to the static pointer, so setDialogs can assign through it; the pointer
// starts as null.
Dialogs*& current() {
    static Dialogs* d = nullptr;
    return d;
}

} // namespace

Dialogs& dialogs() {
    static QtDialogs real;
    // The real dialogs are built on the first call and last for the whole program. A replacement
    // is used for as long as it stays set.
    return current() ? *current() : real;
}

void setDialogs(Dialogs* d) {
    current() = d;
}

} // namespace korin
