// A scriptable stand-in for the program's dialogs: records every call and answers from
// queues, so tests can drive commands that ask the user something. Installs itself on
// construction and restores the real dialogs on destruction.
#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace korin::test {

struct DialogCall {
    enum Kind { ShowMessage, MessageDlg, InputBox, InputQuery, OpenFile, SaveFile, ChooseFont };
    Kind kind = ShowMessage;
    QWidget* parent = nullptr;
    QString text; // message text, or the input prompt
    MsgType type = MsgType::Information;
    int buttons = 0;
    int helpContext = 0;
    QString caption;     // input boxes
    QString defaultText; // input boxes: the default or pre-filled text
    FileDialogRequest file;
    FontRequest font;
};

class FakeDialogs : public Dialogs {
public:
    FakeDialogs();
    ~FakeDialogs() override;
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // ---- script: each call takes the front of its queue; an empty queue answers as if
    // the user closed the box (messageDlg: MbCancel, inputBox: the default, the others:
    // cancel) and counts the call in `unscripted`.
    std::deque<int> buttons;                      // messageDlg
    std::deque<std::optional<QString>> texts;     // inputBox / inputQuery
    std::deque<std::optional<QString>> files;     // openFile / saveFile
    std::deque<std::optional<FontRequest>> fonts; // chooseFont
    // saveFile offering formats: the one left selected when a name is chosen (an empty
    // queue keeps the one selected at the start).
    std::deque<int> formats;
    // Runs inside every call after it is recorded, as code would run while a modal box
    // is up (may throw, as a nested handler can).
    std::function<void(const DialogCall&)> onCall;

    // ---- record --------------------------------------------------------------------------
    std::vector<DialogCall> calls;
    int unscripted = 0;

    // Calls of one kind, in order.
    std::vector<DialogCall> callsOf(DialogCall::Kind kind) const;
    // Texts of every message shown (showMessage and messageDlg), in order.
    QStringList messages() const;
    void clear();

    // ---- Dialogs ----------------------------------------------------------------------------
    void showMessage(QWidget* parent, const QString& text) override;
    int messageDlg(QWidget* parent, const QString& text, MsgType type, int buttons,
                   int helpContext = 0) override;
    QString inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                     const QString& def) override;
    std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                      const QString& prompt, const QString& text) override;
    std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& r) override;
    std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& r) override;
    std::optional<FontRequest> chooseFont(QWidget* parent, const FontRequest& r) override;

private:
    const DialogCall& record(DialogCall c);
    template <class T> T take(std::deque<T>& q, T fallback) {
        if (q.empty()) {
            ++unscripted;
            return fallback;
        }
        T answer(std::move(q.front()));
        q.pop_front();
        return answer;
    }
};

} // namespace korin::test
