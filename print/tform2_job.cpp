// The print job: the editor's displayed lines through the core's character walk onto the
// current printer, copy after copy, with page numbers and the extended-print font, while
// the progress window shows the share of lines done. The PDF printer asks for its file
// first. An error anywhere drops the printer document (no half-written file, no job left
// in the queue), puts the cursor and the progress window back and reaches the general
// error handler; the program goes on as before the job.
#include "print/tform2.h"

#include "app/forms.h"
#include "core/cp932.h"
#include "core/print_job.h"
#include "editor/editor_state.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/printer.h"
#include "platform/savefile.h"
#include "print/print_state.h"
#include "print/tform3.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace korin {

LineSource editorLines(); // tform2_preview.cpp

namespace {

// The job's sink on a printer of the platform layer.
class PrinterSink : public PrintSink {
public:
    PrinterSink(Printer& printer, PrintFont print, PrintFont ext, QString title, QString file,
                TForm3* progress)
        : printer_(printer), print_(std::move(print)), ext_(std::move(ext)),
          title_(std::move(title)), file_(std::move(file)), progress_(progress) {}

    void beginDoc() override { printer_.beginDoc(title_, file_); }
    void endDoc() override { printer_.endDoc(); }
    void abortDoc() noexcept override {
        try {
            printer_.abortDoc();
        } catch (...) {
        }
    }
    void progress(int32_t percent) override {
        if (progress_)
            progress_->advance(percent);
    }
    void newPage() override { printer_.newPage(); }
    void setFont(FontKind font) override {
        printer_.setFont(font == FontKind::Extended ? ext_ : print_);
    }
    void textOut(int32_t x, int32_t y, std::string_view bytes) override {
        const std::u16string u = cp932::toUtf16(bytes);
        printer_.textOut(x, y, QString::fromUtf16(u.data(), qsizetype(u.size())));
    }
    void drawCells(std::span<const WalkCell> cells) override {
        for (const WalkCell& c : cells)
            if (const char32_t cp = printedChar(c))
                printer_.textOut(c.x, c.y, QString::fromUcs4(&cp, 1));
    }
    void drawGridBoxes(const GridBoxes& boxes) override {
        // Every page has the same boxes.
        if (boxes.x != boxesFrom_.x || boxes.y != boxesFrom_.y || boxes.width != boxesFrom_.width ||
            boxes.height != boxesFrom_.height || boxes.vertical != boxesFrom_.vertical) {
            boxesFrom_ = boxes;
            rects_ = gridRects(boxes);
        }
        printer_.drawRects(rects_, boxes.rgb);
    }

private:
    Printer& printer_;
    PrintFont print_, ext_;
    QString title_, file_;
    TForm3* progress_;
    GridBoxes boxesFrom_;
    std::vector<GridRect> rects_;
};

// The PDF file for a job: the save dialog, pre-filled with the document's name and ".pdf"
// in the document's folder. nullopt when the user cancels.
std::optional<QString> askPdfFile(QWidget* parent) {
    const DocumentState& d = documentState();
    const QFileInfo doc(d.SaveTarget.isEmpty() ? d.CurrentFileName : d.SaveTarget);
    FileDialogRequest r;
    r.title = QStringLiteral("PDF ファイルに印刷");
    r.filter = QStringLiteral("PDF ファイル (*.pdf)|*.pdf");
    r.defaultExt = QStringLiteral("pdf");
    r.overwritePrompt = true;
    if (!d.SaveTarget.isEmpty()) {
        r.initialDir = doc.absolutePath();
        r.fileName = doc.completeBaseName() + QStringLiteral(".pdf");
    } else {
        r.fileName = d.DocumentTitle + QStringLiteral(".pdf");
    }
    // The PDF must never land on the document's own file: asked again until it does not.
    for (;;) {
        const std::optional<QString> chosen = dialogs().saveFile(parent, r);
        if (!chosen || d.SaveTarget.isEmpty() || !isSameFile(*chosen, d.SaveTarget))
            return chosen;
        dialogs().messageDlg(parent,
                             QStringLiteral("印刷する文書のファイルには PDF を書き込めません。\n"
                                            "%1\n%2\n別のファイル名を指定してください。")
                                 .arg(*chosen, d.SaveTarget),
                             MsgType::Error, MbOk);
        r.fileName = *chosen;
    }
}

// The characters the job prints in each font: the job's own walk, drawing nothing.
class CharacterSink : public PrintSink {
public:
    std::u32string print, ext;
    void beginDoc() override {}
    void endDoc() override {}
    void abortDoc() noexcept override {}
    void progress(int32_t) override {}
    void newPage() override {}
    void setFont(FontKind font) override { ext_ = font == FontKind::Extended; }
    void textOut(int32_t, int32_t, std::string_view bytes) override {
        for (char16_t c : cp932::toUtf16(bytes))
            add(c);
    }
    void drawCells(std::span<const WalkCell> cells) override {
        for (const WalkCell& c : cells)
            if (const char32_t cp = printedChar(c))
                add(cp);
    }

private:
    void add(char32_t cp) {
        std::u32string& s = ext_ ? ext : print;
        // Each character once: a long document repeats a few thousand.
        if (seen_.insert({ext_, cp}).second)
            s.push_back(cp);
    }
    bool ext_ = false;
    std::set<std::pair<bool, char32_t>> seen_;
};

// Warns before a job that prints characters as 〓 because no installed face has them;
// false when the user then cancels.
bool acceptMissingCharacters(QWidget* parent, Printer& printer, const PrintJobSettings& js,
                             const PrintFont& print, const PrintFont& ext) {
    CharacterSink chars;
    PrintJobSettings once = js;
    once.Copies = 1;
    try {
        runPrintJob(once, editorLines(), chars);
    } catch (const PrintError&) {
        return true; // the job itself reports settings it cannot lay out
    }
    std::vector<char32_t> missing = printer.missingCharacters(print, chars.print);
    for (char32_t cp : printer.missingCharacters(ext, chars.ext))
        if (std::find(missing.begin(), missing.end(), cp) == missing.end())
            missing.push_back(cp);
    if (missing.empty())
        return true;
    QString named;
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
        named += QStringLiteral("「%1」").arg(QString::fromUcs4(&missing[i], 1));
    if (missing.size() > 5)
        named += QStringLiteral(" ほか");
    return dialogs().messageDlg(
               parent,
               QStringLiteral("%1 文字はインストールされたフォントにないため 〓 で印刷します: "
                              "%2\n印刷しますか?")
                   .arg(missing.size())
                   .arg(named),
               MsgType::Warning, MbOk | MbCancel) == MbOk;
}

} // namespace

void TForm2::BitBtn2Click() {
    const AppSettings& s = appSettings();
    const PrintState& st = printState();
    Printer& printer = printers().current();
    PrintJobSettings js;
    js.printer = printerMetrics();
    js.grid = gridMetrics();
    js.CharPitch = int16_t(UpDown1->position());
    js.LinePitch = int16_t(UpDown2->position());
    js.MarginLeft = s.MarginLeft;
    js.MarginTop = s.MarginTop;
    js.Vertical = s.Vertical;
    js.MarginRight = s.MarginRight;
    if (s.GridLines)
        js.GridColumns = s.PrintXmoji;
    js.PrintFontSize = s.PrintFontSize;
    js.ExtFontSize = st.ExtFontSize;
    js.PrintYmoji = s.PrintYmoji;
    js.TotalLines = st.TotalLines;
    js.Copies = st.Copies;
    js.pageNumbers = PageNumbers(int(st.PageNumberStyle));
    js.ControlCodeEnabled = st.ControlCodeEnabled;
    js.ControlCode = cp932::fromUtf16(st.ControlCode.toStdU16String());

    const PrintFont print{QString::fromStdString(s.PrintFontName), s.PrintFontSize,
                          st.PrintFontStyle, Qt::black};
    const PrintFont ext{st.ExtFontName, st.ExtFontSize, st.ExtFontStyle, st.ExtFontColor};
    printer.setVertical(s.Vertical);
    if (!acceptMissingCharacters(this, printer, js, print, ext))
        return;
    QString file;
    if (printer.writesFile()) {
        const auto chosen = askPdfFile(this);
        if (!chosen)
            return;
        file = *chosen;
    }
    TForm3* progress = Form3();
    PrinterSink sink(printer, print, ext, documentState().DocumentTitle, file, progress);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (progress)
        progress->startJob();
    const auto finish = [&] {
        QApplication::restoreOverrideCursor();
        if (progress)
            progress->hide();
    };
    try {
        runPrintJob(js, editorLines(), sink);
    } catch (const PrintError& e) {
        finish();
        throw AppError(QString::fromUtf8(e.what()));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace korin
