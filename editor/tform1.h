// The editor window: the document, its files, the character grid and the editing
// commands. Handlers keep the names of the controls and events they serve; each is short:
// it reads controls, calls core, writes controls. The handlers are spread over several
// source files by subject (tform1_shell, tform1_settings, tform1_document, tform1_grid,
// tform1_commands).
#pragma once

#include "platform/gridedit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <array>

class QDropEvent;

namespace korin {

class FindDialog;
class DocumentRecovery;
struct SaveJournal;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls and runs FormCreate with the program's arguments (argv[1..]).
    explicit TForm1(const QStringList& args = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- controls -------------------------------------------------------------------
    QMenu* File1 = nullptr;
    QAction *New1 = nullptr, *Open1 = nullptr, *Save1 = nullptr, *SaveAs1 = nullptr,
            *Exit1 = nullptr;
    std::array<QAction*, 5> RecentItems{}; // N11, N21, N31, N41, N51
    QMenu* Edit2 = nullptr;
    QAction *Undo1 = nullptr, *Cut1 = nullptr, *Copy1 = nullptr, *P1 = nullptr, *Delete1 = nullptr,
            *A1 = nullptr, *O1 = nullptr;
    QMenu* Find1 = nullptr;
    QAction *Find2 = nullptr, *FindNext1 = nullptr, *Replace1 = nullptr, *G1 = nullptr,
            *B1 = nullptr, *L1 = nullptr, *M1 = nullptr, *R1 = nullptr;
    QMenu* A2 = nullptr;
    QAction *Font1 = nullptr, *K1 = nullptr, *G2 = nullptr, *N8 = nullptr;
    QMenu* Print1 = nullptr;
    QAction* G3 = nullptr;
    QMenu* Help1 = nullptr;
    QAction *Contents1 = nullptr, *About1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Undo2 = nullptr, *Cut2 = nullptr, *Copy2 = nullptr, *Paste1 = nullptr,
            *Delete2 = nullptr, *A3 = nullptr;

    QWidget* ControlBar1 = nullptr;
    QToolBar *ToolBar1 = nullptr, *ToolBar2 = nullptr, *ToolBar4 = nullptr, *ToolBar3 = nullptr;
    // ToolButton1..ToolButton24 (index = number); unused numbers stay null.
    std::array<QAction*, 25> ToolButtons{};
    QPushButton* BitBtn2 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QLineEdit* Edit1 = nullptr; // the column ruler
    GridEdit* RichEdit1 = nullptr;
    QWidget* PaintBox1 = nullptr; // hidden; its font measures the cell
    QLabel* Label1 = nullptr;     // " 挿入" / " 上書"
    QStatusBar* StatusBar1 = nullptr;
    std::array<QLabel*, 4> Panels{}; // status panels 0..3
    FindDialog* FindDialog1 = nullptr;
    DocumentRecovery* Recovery = nullptr; // the unsaved text's recovery copy

    bool OverwriteMode = false;
    int64_t MarkPosition = 0;

    // ---- start-up and shutdown ----------------------------------------------------------
    void FormCreate(const QStringList& args);
    void ToolButton1Click(); // exit command
    void Exit1Click();
    void Contents1Click();
    void ToolButton13Click();
    void About1Click();
    void ToolButton14Click();
    // The close query; false when the user cancelled the unsaved-text question.
    bool FormCloseQuery();

    // ---- settings ------------------------------------------------------------------------
    void LoadSettings();
    void SaveSettings();
    void RefreshRecentMenu();
    void Reopen(int index); // Reopen1..Reopen5 with index 0..4

    // ---- document files --------------------------------------------------------------------
    void OpenDocument(const QString& name);
    void Open1Click();
    void New1Click();
    void Save1Click();
    void SaveAs1Click();
    void DpCaption();
    void ConfirmSaveChanges(); // throws Abort on cancel
    void AcceptDroppedFile(const QStringList& paths);
    void EnterNamedState(const QString& name);
    void RichEdit1Change();
    // At start: saves cut short and unsaved texts that editors now gone left behind are
    // offered back (tform1_recovery.cpp); those of the file named at start only, when one
    // was. Once started, what belongs to a file is offered when that file is opened.
    void OfferRecovery();
    void OfferRecoveryOf(const QString& path);
    void RestoreLeftover(const QString& copy);
    bool OfferSaveJournal(const SaveJournal& journal);
    // fileChanged: the file was written after the text was left (a save asks first).
    void RestoreUnsavedText(const QString& path, const std::string& bytes, int64_t caret,
                            bool fileChanged = false);
    // The text is saved or given up: its recovery copy goes.
    void DocumentSafe();
    // Records the file as it stands now, as the one the text belongs to.
    void StampFile(const QString& path);

    // ---- grid geometry -----------------------------------------------------------------------
    void ScrollBar1Change();
    void LayoutEditGrid();
    void FormReSize();
    void AskEditColumns();
    void AskEditRows();
    void Font1Click();
    void PaintLineNumbers(int y);
    void GetCaretLineColumn();
    void UpdateCaretStatus();
    // Rewraps the grid with AppSettings::Burasage and says in the status bar how many rows
    // it changed (the print window's ぶら下げ check box).
    void ApplyBurasage();
    void DispCaret();
    void RichEdit1KeyUp();
    void RichEdit1MouseMove();
    void BitBtn2Click();
    // Face and size applied to the edit control, the ruler and the measuring box.
    void ApplyEditorFont();

    // ---- editing commands and navigation --------------------------------------------------
    void Undo1Click();
    void Cut1Click();
    void Copy1Click();
    void P1Click();
    void Delete1Click();
    void A1Click();
    void SetOverwriteMode(bool value);
    // The typing mode as the edit control's description says it.
    static QString modeDescription(bool overwrite);
    void O1Click();
    void RichEdit1KeyPress(char32_t ch);
    void RichEdit1KeyDown();
    void RichEdit1MouseDown(Qt::MouseButton button, int x, int y);
    void Find2Click();
    void FindNext1Click();
    void GoTopClick();
    void GoBottomClick();
    void GoLineClick();
    void MarkHereClick();
    void GoMarkClick();
    void ToolButton18Click(); // replace dialog
    void ShowControlCodeRemoval();

    // ---- printing (tform1_print.cpp) ------------------------------------------------------
    void StartPrintLayout();

    // The gutter as last painted, for the paint event and for tests: the number in the
    // top row, the rows drawn and their font.
    struct Gutter {
        int topNumber = 1;
        int rows = 0;
        QFont font;
        bool painted = false;
    } gutter;

protected:
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    bool settingsRepeatQuiet_ = false;  // inside the exit command
    bool settingsFailureShown_ = false; // a settings write failed and was reported
    QString startFile_;                 // the file named at start
    bool recoveryOffered_ = false;      // start-up asked about what was left behind
    void offerLeftovers(const QString& only);
    void createMenus();    // tform1_shell.cpp
    void createToolBars(); // tform1_shell.cpp
    void createControls(); // tform1_grid.cpp: ruler, edit control, gutter, status bar
    void stretchControlBar();
    void connectEditorEvents(); // tform1_commands.cpp: RichEdit1's hooks
};

// The one editor window of the run.
TForm1* Form1();

} // namespace korin
