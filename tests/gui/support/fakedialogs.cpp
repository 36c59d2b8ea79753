/*
 * Stands in for the program's dialogs in tests: construction installs the object through
 * setDialogs and destruction installs null. Each dialog method fills a DialogCall with its kind
 * and arguments and appends it through record, which also hands a copy to onCall. The method then
 * answers from a scripted queue through take, giving it a default. Tests read the log back with
 * callsOf or messages, and clear resets the calls, the queues and the unscripted count.
 */
#include "support/fakedialogs.h"

namespace korin::test {

FakeDialogs::FakeDialogs() {
    setDialogs(this);
}

FakeDialogs::~FakeDialogs() {
    setDialogs(nullptr);
}

// Keeps the recorded order; the result is a separate vector, so later calls do not change it.
std::vector<DialogCall> FakeDialogs::callsOf(DialogCall::Kind kind) const {
    std::vector<DialogCall> out;
    for (const auto& c : calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

// Collects the text of both message kinds, so a test can check what was shown whether it came from
// showMessage or messageDlg; input, file and font calls are left out.
QStringList FakeDialogs::messages() const {
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == DialogCall::ShowMessage || c.kind == DialogCall::MessageDlg)
            out << c.text;
    return out;
}

void FakeDialogs::clear() {
    calls.clear();
    buttons.clear();
    texts.clear();
    files.clear();
    fonts.clear();
    formats.clear();
    unscripted = 0;
}

const DialogCall& FakeDialogs::record(DialogCall c) {
    calls.push_back(std::move(c));
    // Copy: onCall may record further calls and move the vector.
    const DialogCall copy = calls.back();
    if (onCall)
        onCall(copy);
    return calls.back();
}

void FakeDialogs::showMessage(QWidget* parent, const QString& text) {
    DialogCall c;
    c.kind = DialogCall::ShowMessage;
    c.parent = parent;
    c.text = text;
    // Recorded with MbOk as its buttons; showMessage itself returns nothing.
    c.buttons = MbOk;
    record(std::move(c));
}

int FakeDialogs::messageDlg(QWidget* parent, const QString& text, MsgType type, int btns,
                            int helpContext) {
    DialogCall c;
    c.kind = DialogCall::MessageDlg;
    c.parent = parent;
    c.text = text;
    c.type = type;
    c.buttons = btns;
    c.helpContext = helpContext;
    record(std::move(c));
    // MbCancel is the default handed to take for when no button is scripted.
    return take(buttons, int(MbCancel));
}

QString FakeDialogs::inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                              const QString& def) {
    DialogCall c;
    c.kind = DialogCall::InputBox;
    c.parent = parent;
    c.caption = caption;
    c.text = prompt;
    c.defaultText = def;
    record(std::move(c));
    // The prompt's default text is both take's fallback and the value_or fallback, so an empty
    // result still answers with def.
    return take(texts, std::optional<QString>(def)).value_or(def);
}

std::optional<QString> FakeDialogs::inputQuery(QWidget* parent, const QString& caption,
                                               const QString& prompt, const QString& text) {
    DialogCall c;
    c.kind = DialogCall::InputQuery;
    c.parent = parent;
    c.caption = caption;
    c.text = prompt;
    c.defaultText = text;
    record(std::move(c));
    return take(texts, std::optional<QString>());
}

std::optional<QString> FakeDialogs::openFile(QWidget* parent, const FileDialogRequest& r) {
    DialogCall c;
    c.kind = DialogCall::OpenFile;
    c.parent = parent;
    c.text = r.title;
    c.file = r;
    record(std::move(c));
    return take(files, std::optional<QString>());
}

std::optional<QString> FakeDialogs::saveFile(QWidget* parent, const FileDialogRequest& r) {
    DialogCall c;
    c.kind = DialogCall::SaveFile;
    c.parent = parent;
    c.text = r.title;
    c.file = r;
    record(std::move(c));
    std::optional<QString> chosen = take(files, std::optional<QString>());
    // A format is written only when a file was chosen, the request carries a format pointer and a
    // non-empty format list, and a format is queued; that queued format is then popped.
    if (chosen && r.format && !r.formats.isEmpty() && !formats.empty()) {
        *r.format = formats.front();
        formats.pop_front();
    }
    return chosen;
}

std::optional<FontRequest> FakeDialogs::chooseFont(QWidget* parent, const FontRequest& r) {
    DialogCall c;
    c.kind = DialogCall::ChooseFont;
    c.parent = parent;
    c.font = r;
    record(std::move(c));
    return take(fonts, std::optional<FontRequest>());
}

} // namespace korin::test
