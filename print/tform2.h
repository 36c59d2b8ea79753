// The print window: it takes the editor's document at every print command, reads the
// current printer, works out the character grid and shows all of it beside a preview of
// the sheet. Handlers keep the names of the controls and events they serve and are spread
// over source files by subject: tform2 (controls, creation), tform2_settings (hand-off,
// refresh, settings controls, fonts), tform2_printer (printer setup, paper and
// orientation), tform2_grid (grid metrics and fine adjustment), tform2_preview (the
// preview page and the buttons of the layout walk-through and the job).
//
// Controls run their handlers as the window relies on: a scroll bar and an edit field only
// when their value really changes, a radio button only when it becomes selected (after the
// others of its group are deselected), an up-down control only on a step of its arrows;
// all of them also when the program makes the change, before the change returns.
#pragma once

#include "core/preview_geometry.h"
#include "platform/paintbox.h"
#include "platform/updown.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWidget>
#include <vector>

class QEventLoop;

namespace korin {

class Printer;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // ---- controls -----------------------------------------------------------------------
    QWidget* ControlBar1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *Button3 = nullptr, *Button6 = nullptr, *Button7 = nullptr,
                *Button5 = nullptr, *BitBtn3 = nullptr, *BitBtn2 = nullptr;
    PaintBox* PaintBox1 = nullptr;
    QLineEdit* Edit7 = nullptr; // the document's path
    QLineEdit* Edit8 = nullptr; // hidden: its text is the refresh trigger

    QGroupBox* GroupBox3 = nullptr; // 1ページ行数
    QScrollBar* ScrollBar2 = nullptr;
    QPlainTextEdit *Memo3 = nullptr, *Memo2 = nullptr, *Memo4 = nullptr;

    QGroupBox* GroupBox4 = nullptr; // マージン(mm)
    QScrollBar *ScrollBar3 = nullptr, *ScrollBar4 = nullptr, *ScrollBar5 = nullptr,
               *ScrollBar6 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;

    QGroupBox* GroupBox2 = nullptr; // 文字間隔
    QLineEdit *Edit1 = nullptr, *Edit10 = nullptr, *Edit9 = nullptr, *Edit11 = nullptr;
    UpDown *UpDown1 = nullptr, *UpDown2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QGroupBox* GroupBox5 = nullptr; // 印刷フォント
    QLabel *Label11 = nullptr, *Label12 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;

    QGroupBox* GroupBox6 = nullptr; // 用紙
    QRadioButton *RadioButton5 = nullptr, *RadioButton6 = nullptr, *RadioButton9 = nullptr;
    QGroupBox* GroupBox7 = nullptr; // 配置
    QRadioButton *RadioButton7 = nullptr, *RadioButton8 = nullptr;
    QCheckBox *CheckBox7 = nullptr, *CheckBox8 = nullptr; // 縦書き, ぶら下げ
    QCheckBox* CheckBox9 = nullptr;                       // 枡目

    QGroupBox* GroupBox8 = nullptr; // 印刷部数
    QPlainTextEdit* Memo5 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;

    QGroupBox* GroupBox1 = nullptr; // ページ印刷
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr,
                 *RadioButton4 = nullptr;

    QGroupBox* GroupBox9 = nullptr; // 拡張印字設定
    QPushButton* BitBtn4 = nullptr;
    QPlainTextEdit* Memo6 = nullptr;
    QCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr,
              *CheckBox6 = nullptr;
    QGroupBox* GroupBox10 = nullptr; // 制御コード
    QRadioButton *RadioButton10 = nullptr, *RadioButton11 = nullptr, *RadioButton12 = nullptr,
                 *RadioButton13 = nullptr, *RadioButton14 = nullptr, *RadioButton15 = nullptr;

    // The preview sheet in screen pixels and the printer's unprintable border per side in
    // whole millimetres, as the last DrawPreviewPage left them.
    PreviewGeometry Preview;

    // ---- creation and closing (tform2.cpp) ---------------------------------------------
    void Form2Create();

    // ---- hand-off, refresh and settings controls (tform2_settings.cpp) ------------------
    void Edit8Change();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void ScrollBar4Change();
    void ScrollBar5Change();
    void ScrollBar6Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void Button3Click();
    void BitBtn4Click();
    void RadioButton10Click();
    void RadioButton11Click();
    void RadioButton12Click();
    void RadioButton13Click();
    void RadioButton14Click();
    void RadioButton15Click();
    void ShowFontInfo();
    void UpdateControlCodeUi();

    // ---- printer setup (tform2_printer.cpp) -----------------------------------------------
    void ReadPrinterMetrics();
    void ApplyPrinterSetup();
    void Button6Click();
    void RadioButton5Click();
    void RadioButton6Click();
    void RadioButton7Click();
    void RadioButton8Click();
    void RadioButton9Click();
    void CheckBox7Click(); // 縦書き: the grid on exchanged axes
    void CheckBox8Click(); // ぶら下げ: the editor rewraps, the lines are counted again
    void CheckBox9Click(); // 枡目: squares under the text, on the preview and on paper
    // "プリンター情報 ：<name>  X=<dpi>, Y=<dpi> dpi", the name cut to 32 bytes of CP932.
    static QString printerCaption(const QString& deviceName, int dpiX, int dpiY);

    // ---- grid metrics (tform2_grid.cpp) ----------------------------------------------------
    void ComputeGridMetrics();
    void UpDown1Click();
    void UpDown2Click();

    // ---- preview page and the buttons of the walk-through and the job (tform2_preview.cpp)
    void DrawPreviewPage();
    void ApplyPageNumberStyle();
    void Button5Click(); // レイアウト
    void BitBtn3Click(); // 確認
    void Button7Click(); // 戻る
    void BitBtn2Click(); // 印刷実行

protected:
    void closeEvent(QCloseEvent*) override;

private:
    bool takingCopies_ = false; // ReadPrinterMetrics is taking the printer's copies
    // The walk-throughs waiting for a page's confirmation, innermost last. Each wait is an
    // event loop of its own; woken marks one that a confirmation (not the end of the
    // program) ended.
    struct PageWait {
        QEventLoop* loop;
        bool woken;
    };
    std::vector<PageWait*> waits_;
    void wakeWaits();
    // The sheet, printable area and text area of a fresh preview page; DrawPreviewPage
    // adds the first page's squares, the walk-through its pages' own.
    void drawPreviewSheet(); // tform2_preview.cpp
    void createControls();   // tform2.cpp
    void connectHandlers();
    void marginChanged(QScrollBar* bar, QLineEdit* box, int border, int& margin);
    void settleBar(QScrollBar* bar, int before, void (TForm2::*handler)());
    void pageNumberClicked(QRadioButton* button, int style);
    void paperOrOrientationClicked();
};

// The first line of a memo, the other lines kept.
void setFirstLine(QPlainTextEdit* memo, const QString& text);
QString firstLine(const QPlainTextEdit* memo);
// The print window's palette, named as the window's colour rules name them; its source
// files say `using namespace palette`.
namespace palette {
inline const QColor kNavy(0, 0, 128), kRed(255, 0, 0), kYellow(255, 255, 0), kTeal(0, 128, 128),
    kBlue(0, 0, 255), kSilver(192, 192, 192), kGray(128, 128, 128), kAqua(0, 255, 255);
} // namespace palette

// The colours a box shows: its background and its text.
void setBoxColor(QWidget* box, const QColor& background);
void setTextColor(QWidget* w, const QColor& text);
// A radio button's or check box's indicator drawn black, whatever colour its caption takes.
void keepIndicatorInk(QWidget* button);

} // namespace korin
