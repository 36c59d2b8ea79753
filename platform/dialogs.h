// Message boxes, input boxes and the common file and font dialogs, behind one seam so that
// tests can answer them. The program reaches them only through dialogs().
#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace korin {

enum class MsgType { Warning, Error, Information, Confirmation };
enum MsgButton : int {
    MbYes = 1,
    MbNo = 2,
    MbOk = 4,
    MbCancel = 8,
    MbOverwrite = 16, // "上書き"
    MbRestore = 32,   // "元に戻す"
    MbKeep = 64,      // "このまま"
    MbOpenCopy = 128, // "控えを開く"
};

struct FileDialogRequest {
    QString title;
    QString filter;     // "desc|pattern|desc|pattern…" as the menus state it
    QString initialDir; // empty: the dialog's own default
    QString fileName;   // pre-filled name
    QString defaultExt; // added to a typed name without extension; empty: none
    bool overwritePrompt = false;
    bool noReadOnlyReturn = false;
    // Save only: when not empty, the ways the file can be written (文字コード), offered
    // beside the name; *format holds the one selected at the start and, once a name is
    // chosen, the one the user left selected.
    QStringList formats;
    int* format = nullptr;
};

// A font as the font dialog shows and returns it, and what the dialog offers: the faces
// (all, or fixed-pitch only), any whole point size in [minPointSize, maxPointSize], and
// on request the style (bold, italic) and the effects (underline, strike-out, colour).
// What is not offered comes back as it went in.
struct FontRequest {
    QString face;
    int pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black;

    bool fixedPitchOnly = true;
    bool offerStyle = false;
    bool offerEffects = false;
    int minPointSize = 1;
    int maxPointSize = 999;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Plain message box with an OK button.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // Typed message dialog; returns the MsgButton that closed it (closing it otherwise:
    // MbCancel). Titles: 警告 / エラー / 情報 / 確認.
    virtual int messageDlg(QWidget* parent, const QString& text, MsgType type, int buttons,
                           int helpContext = 0) = 0;
    // Returns the entered text, or def when cancelled.
    virtual QString inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                             const QString& def) = 0;
    // nullopt on cancel.
    virtual std::optional<QString> inputQuery(QWidget* parent, const QString& caption,
                                              const QString& prompt, const QString& text) = 0;
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& r) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& r) = 0;
    // On confirm, the chosen font.
    virtual std::optional<FontRequest> chooseFont(QWidget* parent, const FontRequest& r) = 0;
};

Dialogs& dialogs();
// Replaces the dialogs (tests); nullptr restores the real ones. Not owned.
void setDialogs(Dialogs* d);

} // namespace korin
