// The editor window's construction, start-up and shutdown, menus and tool bars, help,
// About and drag and drop.
#include "editor/tform1.h"

#include "app/forms.h"
#include "app/tform5.h"
#include "editor/editor_state.h"
#include "editor/recovery.h"
#include "editor/toolbar_pictures.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/help.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QUrl>

namespace korin {

namespace {

// Holds a pointer to the first TForm1 built, in a function-local static. It is returned by
// reference so the constructor and destructor can set and clear it, while Form1() only reads it.
TForm1*& theForm1() {
    static TForm1* form = nullptr;
    return form;
}

} // namespace

// Returns null before any editor window exists and after the registered one is destroyed, so
// callers must check the result.
TForm1* Form1() {
    return theForm1();
}

// Only the first window built registers itself; a later TForm1 leaves Form1() pointing at the
// first. The steps run in order: controls, then menus, tool bars and editor events. Recovery is
// built from RichEdit1's model, and FormCreate runs last, once all of these exist.
TForm1::TForm1(const QStringList& args, QWidget* parent) : QMainWindow(parent) {
    if (!theForm1())
        theForm1() = this;
    createControls();
    createMenus();
    createToolBars();
    connectEditorEvents();
    setHelpContext(this, 1000);
    // The save target and the caret are passed as callbacks, so each copy Recovery writes reads
    // them at that moment, not their values at construction.
    Recovery = new DocumentRecovery(
        RichEdit1->model(), [] { return documentState().SaveTarget; },
        [this] { return RichEdit1->caretPos(); }, this);
    // Whenever the recovery copy cannot be kept, the user sees Recovery's own message as a
    // warning. The connection's context is this window, so it ends with the window.
    connect(Recovery, &DocumentRecovery::cannotKeepCopy, this, [this](const QString& message) {
        dialogs().messageDlg(this, message, MsgType::Warning, MbOk);
    });
    FormCreate(args);
}

// Clears the registration only when this window holds it, so destroying a second TForm1 does not
// unregister the first.
TForm1::~TForm1() {
    if (theForm1() == this)
        theForm1() = nullptr;
}

// ---- menus and tool bars -------------------------------------------------------------

void TForm1::createMenus() {
    // Adds an action to a menu and connects its triggered signal to the handler, with this window
    // as the context. An empty key sequence means no shortcut. The action is returned so it can be
    // kept in a member.
    const auto item = [this](QMenu* menu, const QString& caption, auto handler,
                             QKeySequence key = {}) {
        QAction* a = menu->addAction(caption);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenuBar* bar = menuBar();

    File1 = bar->addMenu(QStringLiteral("ファイル(&F)"));
    New1 = item(
        File1, QStringLiteral("新規作成(&N)"), [this] { New1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_N));
    Open1 = item(
        File1, QStringLiteral("開く(&O)"), [this] { Open1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_O));
    Save1 = item(
        File1, QStringLiteral("上書き保存(&S)"), [this] { Save1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAs1 = item(
        File1, QStringLiteral("名前を付けて保存(&M)"), [this] { SaveAs1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_M));
    File1->addSeparator();
    Exit1 = item(File1, QStringLiteral("終了(&X)"), [this] { Exit1Click(); });
    File1->addSeparator();
    // Five recent-file items start with empty captions, which RefreshRecentMenu fills from
    // RecentFiles. Each lambda captures its own i by value, so item 3 always calls Reopen(3).
    for (int i = 0; i < 5; ++i)
        RecentItems[i] = item(File1, QString(), [this, i] { Reopen(i); });

    Edit2 = bar->addMenu(QStringLiteral("編集(&E)"));
    Undo1 = item(
        Edit2, QStringLiteral("元に戻す(&U)"), [this] { Undo1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_Z));
    Edit2->addSeparator();
    Cut1 = item(
        Edit2, QStringLiteral("切り取り(&T)"), [this] { Cut1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = item(
        Edit2, QStringLiteral("コピー(&C)"), [this] { Copy1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_C));
    P1 = item(
        Edit2, QStringLiteral("貼付け(&P)"), [this] { P1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_V));
    Delete1 = item(
        Edit2, QStringLiteral("削除(&D)"), [this] { Delete1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_D));
    A1 = item(
        Edit2, QStringLiteral("全て選択(&L)"), [this] { A1Click(); },
        QKeySequence(Qt::CTRL | Qt::Key_L));
    Edit2->addSeparator();
    O1 = item(
        Edit2, QStringLiteral("上書きモード(&O)"), [this] { O1Click(); },
        QKeySequence(Qt::Key_Insert));
    O1->setCheckable(true);
    // The check mark follows OverwriteMode, which only SetOverwriteMode changes; a
    // checkable action would flip it on its own before the handler runs.
    connect(O1, &QAction::triggered, this, [this] { O1->setChecked(OverwriteMode); });

    Find1 = bar->addMenu(QStringLiteral("検索(&S)"));
    Find2 = item(Find1, QStringLiteral("検索(&F)"), [this] { Find2Click(); });
    FindNext1 = item(
        Find1, QStringLiteral("次を検索(&N)"), [this] { FindNext1Click(); },
        QKeySequence(Qt::Key_F3));
    Find1->addSeparator();
    // The Replace item shares ToolButton18Click with tool button 18, so both take the same path.
    Replace1 = item(Find1, QStringLiteral("置換(&C)"), [this] { ToolButton18Click(); });
    Find1->addSeparator();
    G1 = item(Find1, QStringLiteral("先頭へ移動(&G)"), [this] { GoTopClick(); });
    B1 = item(Find1, QStringLiteral("最後へ移動(&B)"), [this] { GoBottomClick(); });
    L1 = item(Find1, QStringLiteral("指定行番号へ移動(&L)"), [this] { GoLineClick(); });
    M1 = item(Find1, QStringLiteral("現在位置を記憶(&M)"), [this] { MarkHereClick(); });
    R1 = item(Find1, QStringLiteral("記憶位置へ移動(&R)"), [this] { GoMarkClick(); });

    A2 = bar->addMenu(QStringLiteral("編集設定(&A)"));
    Font1 = item(A2, QStringLiteral("フォント(&F)"), [this] { Font1Click(); });
    K1 = item(A2, QStringLiteral("桁数(&K)"), [this] { AskEditColumns(); });
    G2 = item(A2, QStringLiteral("行数(&G)"), [this] { AskEditRows(); });
    A2->addSeparator();
    N8 = item(A2, QStringLiteral("拡張印字制御コード削除(&D)"),
              [this] { ShowControlCodeRemoval(); });

    Print1 = bar->addMenu(QStringLiteral("印刷(&P)"));
    G3 = item(
        Print1, QStringLiteral("印刷実行(&G)"), [this] { StartPrintLayout(); },
        QKeySequence(Qt::CTRL | Qt::Key_G));

    Help1 = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    Contents1 = item(Help1, QStringLiteral("目次(&C)"), [this] { Contents1Click(); });
    Help1->addSeparator();
    About1 = item(Help1, QStringLiteral("バージョン情報(&A)"), [this] { About1Click(); });

    // The context menu: opened only by RichEdit1MouseDown, never by itself.
    PopupMenu1 = new QMenu(this);
    // The context menu reuses the Edit menu's handlers but sets no shortcuts; those belong only to
    // the Edit menu's actions.
    Undo2 = item(PopupMenu1, QStringLiteral("元に戻す(&U)"), [this] { Undo1Click(); });
    PopupMenu1->addSeparator();
    Cut2 = item(PopupMenu1, QStringLiteral("切り取り(&T)"), [this] { Cut1Click(); });
    Copy2 = item(PopupMenu1, QStringLiteral("コピー(&C)"), [this] { Copy1Click(); });
    Paste1 = item(PopupMenu1, QStringLiteral("貼り付け(&P)"), [this] { P1Click(); });
    Delete2 = item(PopupMenu1, QStringLiteral("削除(&D)"), [this] { Delete1Click(); });
    PopupMenu1->addSeparator();
    A3 = item(PopupMenu1, QStringLiteral("全て選択(&A)"), [this] { A1Click(); });
}

void TForm1::createToolBars() {
    const auto bar = [this](const QString& name) {
        auto* tb = new QToolBar(name, this);
        tb->setObjectName(name);
        tb->setIconSize(QSize(kToolPicturePx, kToolPicturePx));
        tb->setMovable(false);
        return tb;
    };
    // Number n selects the picture, names the action ToolButton<n> and fills slot ToolButtons[n].
    // It does not set the position on the bar: 15 follows 11, and 22 and 23 come before 19.
    const auto button = [this](QToolBar* tb, int n, const QString& hint, auto handler) {
        QAction* a = tb->addAction(toolPicture(n), hint);
        a->setToolTip(hint);
        a->setObjectName(QStringLiteral("ToolButton%1").arg(n));
        connect(a, &QAction::triggered, this, handler);
        ToolButtons[n] = a;
        return a;
    };

    ToolBar1 = bar(QStringLiteral("ToolBar1"));
    // Button 1 runs ToolButton1Click, the same path as the Exit menu item.
    button(ToolBar1, 1, QStringLiteral("終了"), [this] { ToolButton1Click(); });
    button(ToolBar1, 2, QStringLiteral("新規作成"), [this] { New1Click(); });
    button(ToolBar1, 3, QStringLiteral("開く"), [this] { Open1Click(); });
    button(ToolBar1, 4, QStringLiteral("上書き保存"), [this] { Save1Click(); });
    button(ToolBar1, 5, QStringLiteral("名前を付けて保存"), [this] { SaveAs1Click(); });

    ToolBar2 = bar(QStringLiteral("ToolBar2"));
    button(ToolBar2, 6, QStringLiteral("元に戻す"), [this] { Undo1Click(); });
    button(ToolBar2, 7, QStringLiteral("切り取り"), [this] { Cut1Click(); });
    button(ToolBar2, 8, QStringLiteral("コピー"), [this] { Copy1Click(); });
    button(ToolBar2, 9, QStringLiteral("貼り付け"), [this] { P1Click(); });
    button(ToolBar2, 10, QStringLiteral("削除"), [this] { Delete1Click(); });
    button(ToolBar2, 11, QStringLiteral("全て選択"), [this] { A1Click(); });
    button(ToolBar2, 15, QStringLiteral("上書き"), [this] { O1Click(); });

    ToolBar4 = bar(QStringLiteral("ToolBar4"));
    button(ToolBar4, 16, QStringLiteral("検索"), [this] { Find2Click(); });
    button(ToolBar4, 17, QStringLiteral("次を検索"), [this] { FindNext1Click(); });
    button(ToolBar4, 18, QStringLiteral("置換"), [this] { ToolButton18Click(); });
    button(ToolBar4, 22, QStringLiteral("先頭へ"), [this] { GoTopClick(); });
    button(ToolBar4, 23, QStringLiteral("末尾へ"), [this] { GoBottomClick(); });
    button(ToolBar4, 19, QStringLiteral("指定行へ移動"), [this] { GoLineClick(); });
    button(ToolBar4, 20, QStringLiteral("現在行をメモ"), [this] { MarkHereClick(); });
    button(ToolBar4, 21, QStringLiteral("メモ行へ移動"), [this] { GoMarkClick(); });
    button(ToolBar4, 24, QStringLiteral("編集用フォント指定"), [this] { Font1Click(); });

    ToolBar3 = bar(QStringLiteral("ToolBar3"));
    button(ToolBar3, 13, QStringLiteral("ヘルプ"), [this] { ToolButton13Click(); });
    button(ToolBar3, 14, QStringLiteral("バージョン情報"), [this] { ToolButton14Click(); });
    ToolBar3->addSeparator();
    // The print button and the Ctrl+G menu item both call StartPrintLayout.
    button(ToolBar3, 12, QStringLiteral("印刷処理"), [this] { StartPrintLayout(); });

    // The bars stand in the strip before the column controls.
    auto* layout = ControlBar1 ? qobject_cast<QBoxLayout*>(ControlBar1->layout()) : nullptr;
    // The count rises with each insert, so the four bars keep this list's order ahead of what
    // ControlBar1's box layout already holds. Without such a layout, they go to the main window's
    // own tool bar area.
    int at = 0;
    for (QToolBar* tb : {ToolBar1, ToolBar2, ToolBar4, ToolBar3}) {
        if (layout) {
            tb->setParent(ControlBar1);
            layout->insertWidget(at++, tb);
        } else {
            addToolBar(tb);
        }
    }
}

// ---- start-up -----------------------------------------------------------------------------

void TForm1::FormCreate(const QStringList& args) {
    MarkPosition = 0;
    PrintRequestCount() = 0;
    DocumentState& doc = documentState();
    doc.DocumentTitle = QStringLiteral("新規文書");
    setWindowTitle(doc.DocumentTitle);
    RichEdit1->clear();
    // Settings are read before the editor font is applied and before a start document opens.
    // LoadSettings also fills the recent menu and sets ScrollBar1 from the stored column count.
    LoadSettings();
    ApplyEditorFont();
    setAcceptDrops(true);
    help().setHelpFile(QCoreApplication::applicationDirPath() + QStringLiteral("/KORIN.hlp"));

    // Exactly one argument names the document; an empty one ends the list.
    QStringList given;
    // With ["a.txt"] one name is given and opened. With ["a.txt","b.txt"] there are two names and
    // nothing opens. With ["", "a.txt"] the list ends at once and nothing opens.
    for (const QString& a : args) {
        if (a.isEmpty())
            break;
        given << a;
    }
    // A name relative to the shell's folder would mean another file at the next start
    // from the recent-files list, so the document is known by its full path.
    if (given.size() == 1) {
        // startFile_ is kept for OfferRecovery, which then offers only what was left behind for
        // this file.
        startFile_ = QFileInfo(given.first()).absoluteFilePath();
        OpenDocument(startFile_);
    }

    // Runs after any start document has opened, so the column count, overwrite mode and line
    // numbers apply to the text that is now shown.
    ScrollBar1Change();
    SetOverwriteMode(false);
    PaintLineNumbers(0);
}

// ---- shutdown --------------------------------------------------------------------------------

void TForm1::ToolButton1Click() {
    // The exit command writes the settings here and again in the close query; one
    // message about an unwritable settings file is enough for the two.
    const QScopedValueRollback quiet(settingsRepeatQuiet_, true);
    // Reset so that this call shows its failure. close() below runs the close query while the
    // rollback still holds quiet as true. Its SaveSettings then finds both flags set and shows
    // nothing the second time.
    settingsFailureShown_ = false;
    SaveSettings();
    help().quit();
    // Override cursors stack, and one restore removes only the top one, so the loop runs until
    // none is left.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    close();
}

void TForm1::Exit1Click() {
    ToolButton1Click();
}

// Returns false when ConfirmSaveChanges throws Abort, which keeps the window open. An AppError
// from it passes on to closeEvent.
bool TForm1::FormCloseQuery() {
    try {
        ConfirmSaveChanges();
    } catch (const Abort&) {
        return false;
    }
    DocumentSafe(); // saved, or given up by the user's answer
    SaveSettings();
    help().quit();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return true;
}

void TForm1::closeEvent(QCloseEvent* e) {
    // An AppError leaves the close ignored and is thrown on, so the window and its unsaved text
    // stay.
    bool allowed = false;
    try {
        allowed = FormCloseQuery();
    } catch (const AppError&) {
        // The document could not be saved: keep the window, and the text, open.
        e->ignore();
        throw;
    }
    if (!allowed) {
        e->ignore();
        return;
    }
    e->accept();
    // Closing the main window ends the program and every window with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && !w->testAttribute(Qt::WA_QuitOnClose))
            w->hide();
}

// ---- help and About ------------------------------------------------------------------------

void TForm1::Contents1Click() {
    help().contents();
}

void TForm1::ToolButton13Click() {
    Contents1Click();
}

// The menu's About is modal, while tool button 14 shows the same form modeless, so a form already
// visible is only brought forward.
void TForm1::About1Click() {
    TForm5* about = Form5();
    if (!about)
        return;
    // Shown modeless already: it cannot become modal while visible, so bring it forward.
    if (about->isVisible()) {
        about->raise();
        about->activateWindow();
        return;
    }
    about->exec();
}

// Shows About modeless, which is why About1Click may find it already visible.
void TForm1::ToolButton14Click() {
    if (TForm5* about = Form5()) {
        about->show();
        about->raise();
        about->activateWindow();
    }
}

// ---- drag and drop --------------------------------------------------------------------------

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    // Any drag carrying URLs is accepted here; the check for local files waits until the drop.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    QStringList paths;
    // Only the first item counts; one that is no local file (a link from a browser) must
    // not let a later one stand in for it.
    for (const QUrl& url : e->mimeData()->urls()) {
        // With [web link, /a.txt] nothing is collected. With [/a.txt, web link, /b.txt] only
        // /a.txt is collected.
        if (!url.isLocalFile())
            break;
        paths << url.toLocalFile();
    }
    // The drop is accepted even when no path was collected; AcceptDroppedFile gets the list, which
    // may be empty.
    e->acceptProposedAction();
    AcceptDroppedFile(paths);
}

} // namespace korin
