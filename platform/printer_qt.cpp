// The real printers: the system's CUPS queues through Qt's print support, and a PDF printer
// of the program's own that is there even when CUPS is not.
#include "platform/printer.h"

#include "platform/dialogs.h"
#include "platform/errors.h"

#include "core/turned_marks.h"

#include "pdf/fontfind.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_writer.h"
#include "queue/cups_calls.h"
#include "queue/scheduler.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QRawFont>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cups/cups.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace korin {

namespace {

using pdf::kPdfDpi;

// Device-mode paper codes of the sheets a printer is likely to hold; any other sheet gets
// a code of its own above the system's range, so that every sheet keeps one code.
constexpr int kOtherPaperBase = 1000;
const std::map<QPageSize::PageSizeId, int>& paperCodes() {
    static const std::map<QPageSize::PageSizeId, int> codes{
        {QPageSize::Letter, 1},       {QPageSize::Tabloid, 3},   {QPageSize::Ledger, 4},
        {QPageSize::Legal, 5},        {QPageSize::Executive, 7}, {QPageSize::A3, 8},
        {QPageSize::A4, kPaperA4},    {QPageSize::A5, 11},       {QPageSize::JisB4, 12},
        {QPageSize::JisB5, kPaperB5},
    };
    return codes;
}

int paperCodeOf(QPageSize::PageSizeId id) {
    const auto it = paperCodes().find(id);
    return it != paperCodes().end() ? it->second : kOtherPaperBase + int(id);
}

std::optional<QPageSize::PageSizeId> pageSizeOf(int code) {
    for (const auto& [id, c] : paperCodes())
        if (c == code)
            return id;
    if (code > kOtherPaperBase && code <= kOtherPaperBase + int(QPageSize::LastPageSize))
        return QPageSize::PageSizeId(code - kOtherPaperBase);
    return std::nullopt;
}

// Point sizes become pixels as the system's fonts do: size × dpi / 72, rounded, at least 1.
int pixelSizeFor(int pointSize, int dpi) {
    const long long px = std::llround(static_cast<long double>(pointSize) * dpi / 72);
    return px < 1 ? 1 : int(std::min<long long>(px, 1 << 20));
}

// What no installed face has, as the PDF writer chooses faces; Qt's own fallback on a
// queue searches the same fontconfig faces.
std::vector<char32_t> missingIn(const PrintFont& f, std::u32string_view text) {
    try {
        return pdf::missingCharacters(f.face.toStdString(), f.style.bold, f.style.italic, text);
    } catch (const std::runtime_error&) {
        return {}; // no usable font at all: the job itself says so
    }
}

// 縦書き in a face with no vertical forms: told once a document, on either printer.
void tellNoVerticalForms(const std::string& face) {
    dialogs().messageDlg(nullptr,
                         QStringLiteral("フォント「%1」には縦書き用の字形がありません。"
                                        "括弧や長音記号は横書きの字形を回して印刷します。")
                             .arg(QString::fromStdString(face)),
                         MsgType::Warning, MbOk);
}

class QtPrinter : public Printer {
public:
    explicit QtPrinter(const QString& name) : name_(name), printer_(QPrinter::HighResolution) {
        printer_.setPrinterName(name);
        printer_.setPageOrientation(QPageLayout::Portrait);
        marginsToImageableArea();
        resolutionOfQueue();
    }
    ~QtPrinter() override { abortDoc(); }

    // A queue can go away between two uses, or with CUPS itself.
    bool reachable() const { return !QPrinterInfo::printerInfo(name_).isNull(); }

    QString deviceName() const override { return name_; }

    QSize sheetPx() override {
        if (!reachable())
            throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name_));
        return printer_.pageLayout().fullRectPixels(printer_.resolution()).size();
    }
    QSize pagePx() override {
        return printer_.pageLayout().paintRectPixels(printer_.resolution()).size();
    }
    QSize dpi() override { return {printer_.resolution(), printer_.resolution()}; }
    QSizeF sheetExactPx() override {
        // Qt keeps the sheet in whole points; at a coarse resolution that is no whole
        // number of pixels.
        return printer_.pageLayout().fullRect(QPageLayout::Point).size() * printer_.resolution() /
               72.0;
    }

    std::optional<PrinterSettings> settings() override {
        if (!reachable())
            return std::nullopt;
        PrinterSettings s;
        s.paperSize = std::int16_t(paperCodeOf(printer_.pageLayout().pageSize().id()));
        s.orientation = printer_.pageLayout().orientation() == QPageLayout::Landscape
                            ? kOrientLandscape
                            : kOrientPortrait;
        s.copies = copies_;
        return s;
    }

    ApplyResult applySettings(PrinterSettings& s) override {
        if (!reachable())
            return ApplyResult::CannotOpen;
        if (s.orientation != kOrientPortrait && s.orientation != kOrientLandscape)
            return ApplyResult::Rejected;
        if (const auto id = pageSizeOf(s.paperSize); id && supports(*id))
            printer_.setPageSize(QPageSize(*id));
        printer_.setPageOrientation(s.orientation == kOrientLandscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
        marginsToImageableArea();
        resolutionOfQueue();
        copies_ = s.copies < 1 ? std::int16_t(1) : s.copies;
        s = *settings();
        return ApplyResult::Ok;
    }

    void setFont(const PrintFont& f) override {
        font_ = f;
        qfont_ = QFont(f.face);
        qfont_.setPixelSize(pixelSizeFor(f.pointSize, printer_.resolution()));
        qfont_.setBold(f.style.bold);
        qfont_.setItalic(f.style.italic);
        qfont_.setUnderline(f.style.underline);
        qfont_.setStrikeOut(f.style.strikeout);
        if (painter_.isActive())
            applyFont();
    }

    std::vector<char32_t> missingCharacters(const PrintFont& f, std::u32string_view text) override {
        return missingIn(f, text);
    }

    QSize textExtent(const QString& text) override {
        const QFontMetricsF fm(qfont_, &printer_);
        return {int(std::lround(fm.horizontalAdvance(text))), int(std::lround(fm.height()))};
    }

    void textOut(int x, int y, const QString& text) override {
        if (!painter_.isActive())
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        const QFontMetricsF fm(painter_.font(), &printer_);
        const QPointF baseline(x, y + fm.ascent());
        if (!vertical_ || !drawVerticalForms(QPointF(x, y), baseline, text))
            painter_.drawText(baseline, text);
    }

    bool writesFile() const override { return false; }
    void setVertical(bool vertical) override { vertical_ = vertical; }

    void drawRects(const std::vector<GridRect>& rects, std::uint32_t rgb) override {
        if (!painter_.isActive())
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        painter_.save();
        painter_.setPen(QPen(QColor::fromRgb(QRgb(rgb)), kGridLineMm / 25.4 * printer_.resolution(),
                             Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter_.setBrush(Qt::NoBrush);
        for (const GridRect& r : rects)
            painter_.drawRect(QRectF(r.x, r.y, r.w, r.h));
        painter_.restore();
    }

    void beginDoc(const QString& title, const QString& outputFile) override {
        if (painter_.isActive())
            throw AppError(QStringLiteral("プリンタは既に印刷中です。"));
        if (!reachable())
            throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name_));
        Q_UNUSED(outputFile);
        printer_.setOutputFileName(QString());
        printer_.setDocName(title);
        printer_.setCopyCount(1);
        facesTold_.clear();
        lastJobBefore_ = newestJobOfMine();
        if (!painter_.begin(&printer_))
            throw AppError(QStringLiteral("プリンタ「%1」で印刷を開始できません。").arg(name_));
        painter_.setBackgroundMode(Qt::OpaqueMode);
        painter_.setBackground(Qt::white);
        applyFont();
    }

    void newPage() override {
        if (!painter_.isActive() || !printer_.newPage())
            throw AppError(QStringLiteral("プリンタ「%1」で改ページできません。").arg(name_));
    }

    void endDoc() override {
        if (!painter_.isActive() || !painter_.end())
            throw AppError(QStringLiteral("プリンタ「%1」で印刷を終了できません。").arg(name_));
        confirmJob();
    }

    void abortDoc() override {
        if (!painter_.isActive())
            return;
        printer_.abort();
        painter_.end();
    }

    QPrinter& qprinter() { return printer_; }

    bool supports(QPageSize::PageSizeId id) const {
        for (const QPageSize& size : QPrinterInfo::printerInfo(name_).supportedPageSizes())
            if (size.id() == id)
                return true;
        return false;
    }

private:
    // Qt hands the finished document to CUPS and drops the answer: a queue that rejects
    // jobs, or a scheduler that went away, would look like a printed document. The job
    // is looked for among this user's jobs on the queue; none newer than before the
    // document began is a failure, told with what CUPS said to Qt's submission (the last
    // CUPS call on this thread). The job found is then watched for a few seconds
    // (kJobWatch): one the scheduler stops at once (a failing filter or device) or that
    // was cancelled is a failure naming the scheduler's reason; a stopped queue that holds
    // it is a warning, as it prints once the queue is enabled again.
    void confirmJob() {
        const ipp_status_t status = cupsCalls().lastError();
        const QString said = QString::fromUtf8(cupsCalls().lastErrorString());
        const QByteArray queue = name_.section(QLatin1Char('/'), 0, 0).toUtf8();
        cups_job_t* jobs = nullptr;
        const int count = cupsCalls().getJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.constData(), 1,
                                               CUPS_WHICHJOBS_ALL);
        if (count < 0)
            throw AppError(
                QStringLiteral("印刷ジョブを確かめられません。CUPS に接続できません。\n%1")
                    .arg(QString::fromUtf8(cupsCalls().lastErrorString())));
        int id = 0;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id > lastJobBefore_)
                id = std::max(id, jobs[i].id);
        cupsCalls().freeJobs(count, jobs);
        if (!id)
            throw AppError(QStringLiteral("プリンタ「%1」は印刷ジョブを受け付けませんでした。\n%2")
                               .arg(name_, status > IPP_STATUS_OK_EVENTS_COMPLETE
                                               ? said
                                               : QStringLiteral("ジョブがありません。")));
        const JobOutcome out = followJob(CUPS_HTTP_DEFAULT, queue.toStdString(), id);
        const QString job = QStringLiteral("%1-%2").arg(QString::fromUtf8(queue)).arg(id);
        const QString reason = QString::fromStdString(out.reason);
        const QString why = reason.isEmpty() ? QString() : QStringLiteral("\n") + reason;
        switch (out.fate) {
        case JobFate::Printed:
        case JobFate::Going:
            return;
        case JobFate::Failed: {
            const QString what = out.state == "canceled" ? QStringLiteral("取り消されました")
                                 : out.state == "aborted" ? QStringLiteral("中止されました")
                                                          : QStringLiteral("止まりました");
            throw AppError(QStringLiteral("プリンタ「%1」の印刷ジョブ %2 は%3 (%4)。%5")
                               .arg(name_, job, what, QString::fromStdString(out.state), why));
        }
        case JobFate::QueueHeld:
            dialogs().messageDlg(nullptr,
                                 QStringLiteral("プリンタ「%1」は停止中です。印刷ジョブ %2 "
                                                "はプリンタが再開されるまで待ちます。%3")
                                     .arg(name_, job, why),
                                 MsgType::Warning, MbOk);
            return;
        case JobFate::Unknown:
            dialogs().messageDlg(
                nullptr,
                QStringLiteral("印刷ジョブ %1 の状態を CUPS から確かめられません。%2")
                    .arg(job, why),
                MsgType::Warning, MbOk);
            return;
        }
    }

    // The id of this user's newest job on the queue, 0 when there is none.
    int newestJobOfMine() const {
        const QByteArray queue = name_.section(QLatin1Char('/'), 0, 0).toUtf8();
        cups_job_t* jobs = nullptr;
        const int count = cupsCalls().getJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.constData(), 1,
                                               CUPS_WHICHJOBS_ALL);
        int newest = 0;
        for (int i = 0; i < count; ++i)
            newest = std::max(newest, jobs[i].id);
        cupsCalls().freeJobs(std::max(count, 0), jobs);
        return newest;
    }

    // The printable area is what the queue declares (its PPD's imageable area, or the IPP
    // media margins), which Qt holds as the layout's minimum margins for the sheet and
    // orientation. QPrinter's own default margins are no border of the device: left in
    // place they would move every character 10 pt right and down of where the PDF printer
    // puts it. Called after every change of sheet or orientation, which resets them.
    void marginsToImageableArea() {
        const QPageLayout layout = printer_.pageLayout();
        printer_.setFullPage(false);
        printer_.setPageMargins(layout.minimumMargins(), layout.units());
    }

    // Qt runs every queue at 1200 dpi whatever the device has; the grid's arithmetic, the
    // page number's place and the print window's caption are the device's own only at the
    // queue's default resolution (its PPD's, as the scheduler reports it). A queue that
    // names none keeps Qt's. Read again with every change of settings, as a queue's
    // driver can be replaced while the program runs; never while a document is open.
    void resolutionOfQueue() {
        if (painter_.isActive())
            return;
        const QByteArray queue = name_.section(QLatin1Char('/'), 0, 0).toUtf8();
        if (const std::optional<int> dpi = queueResolution(CUPS_HTTP_DEFAULT, queue.toStdString());
            dpi && *dpi != printer_.resolution()) {
            printer_.setResolution(*dpi);
            qfont_.setPixelSize(pixelSizeFor(font_.pointSize, printer_.resolution()));
        }
    }

    // 縦書き: a text that holds a character with a vertical form (、。 at the top right,
    // brackets and long marks turned) is drawn from the glyphs the PDF printer draws: the
    // same face file, the face's `vert`/`vrt2` glyph for each character, at the pen the
    // face's advances move, on the baseline Qt gives the horizontal text. Qt's shaping
    // knows no vertical text, so the glyphs go to the painter as a run of their own. A face
    // with no vertical forms is named once, and a bracket or long mark of it in a square
    // of its own (core/turned_marks.h) is its horizontal glyph turned a quarter clockwise
    // about the middle of the square, as the PDF writer turns it. False leaves the text
    // to Qt: nothing in it turns, or it mixes faces, needs a placeholder, or comes from a
    // collection's later face, which Qt's raw fonts cannot open (those characters keep
    // their horizontal forms).
    bool drawVerticalForms(QPointF topLeft, QPointF baseline, const QString& text) {
        const std::string family = font_.face.toStdString();
        const bool bold = font_.style.bold, italic = font_.style.italic;
        try {
            const pdf::FaceFile primary = pdf::findFace(family, bold, italic);
            std::optional<pdf::FaceFile> face;
            QList<quint32> glyphs;
            QList<QPointF> positions;
            bool turned = false, turnedWhole = false;
            double pen = 0;
            const double px = qfont_.pixelSize();
            const std::u32string chars = text.toStdU32String();
            std::shared_ptr<const pdf::FontFace> f;
            for (const char32_t cp : chars) {
                const pdf::GlyphSource src = pdf::glyphSource(primary, family, bold, italic, cp);
                if (src.placeholder || (face && !(*face == src.face)))
                    return false;
                face = src.face;
                f = pdf::loadFont(src.face);
                std::uint32_t v = 0;
                if (!f->hasVerticalForms()) {
                    if (facesTold_.insert(f->postScriptName()).second)
                        tellNoVerticalForms(f->postScriptName());
                    turnedWhole = chars.size() == 1 && turnsInColumn(cp);
                } else {
                    v = f->verticalGlyph(cp);
                }
                turned = turned || turnedWhole || (v && v != src.gid);
                glyphs << (v ? v : src.gid);
                positions << QPointF(pen, 0);
                pen += double(f->advance(src.gid)) * px / f->unitsPerEm();
            }
            if (!turned || face->index != 0)
                return false;
            QRawFont& raw = rawFonts_[{QString::fromStdString(face->path), int(px)}];
            if (!raw.isValid())
                raw = QRawFont(QString::fromStdString(face->path), px, QFont::PreferNoHinting);
            if (!raw.isValid())
                return false;
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            if (!turnedWhole) {
                run.setUnderline(font_.style.underline);
                run.setStrikeOut(font_.style.strikeout);
                painter_.drawGlyphRun(baseline, run);
                return true;
            }
            // The box the glyph stands in across a line (its advance by the face's
            // ascender and descender) centred on the full-width square: the primary face's
            // cell high, the size wide.
            const std::shared_ptr<const pdf::FontFace> p = pdf::loadFont(primary);
            const double middleY =
                topLeft.y() + (p->ascender() - p->descender()) * px / p->unitsPerEm() / 2;
            const double k = px / f->unitsPerEm();
            painter_.save();
            painter_.translate(topLeft.x() + px / 2, middleY);
            painter_.rotate(90);
            painter_.drawGlyphRun(QPointF(-pen / 2, (f->ascender() + f->descender()) * k / 2), run);
            painter_.restore();
            // The face's lines, across the square as on the upright characters about it.
            const QFontMetricsF fm(painter_.font(), &printer_);
            const auto line = [&](double below) {
                painter_.fillRect(QRectF(topLeft.x(), baseline.y() + below - fm.lineWidth() / 2, px,
                                         fm.lineWidth()),
                                  font_.color);
            };
            if (font_.style.underline)
                line(fm.underlinePos());
            if (font_.style.strikeout)
                line(-fm.strikeOutPos());
            return true;
        } catch (const std::runtime_error&) {
            return false; // no usable face: Qt draws what it can, as horizontally
        }
    }

    void applyFont() {
        painter_.setFont(qfont_);
        painter_.setPen(font_.color);
    }

    QString name_;
    QPrinter printer_;
    QPainter painter_;
    PrintFont font_;
    QFont qfont_;
    std::int16_t copies_ = 1;
    int lastJobBefore_ = 0;
    bool vertical_ = false;
    std::map<std::pair<QString, int>, QRawFont> rawFonts_; // by file and pixel size
    std::set<std::string> facesTold_;                      // with no vertical forms, this document
};

// The built-in PDF printer: the whole sheet printable at kPdfDpi, any paper, drawn by the
// program's own PDF writer (the one korin-print uses), so that a PDF from the editor and
// one from the command line place every character alike. Nothing appears under the file
// name until the document is complete.
class PdfPrinter : public Printer {
public:
    QString deviceName() const override { return kPdfPrinterName; }

    QSize sheetPx() override {
        const QSizeF pt = QPageSize(paper_).sizePoints();
        QSize px(int(std::lround(pt.width())) * kPdfDpi / 72,
                 int(std::lround(pt.height())) * kPdfDpi / 72);
        return landscape_ ? px.transposed() : px;
    }
    QSize pagePx() override { return sheetPx(); }
    QSize dpi() override { return {kPdfDpi, kPdfDpi}; }

    std::optional<PrinterSettings> settings() override {
        PrinterSettings s;
        s.paperSize = std::int16_t(paperCodeOf(paper_));
        s.orientation = landscape_ ? kOrientLandscape : kOrientPortrait;
        s.copies = copies_;
        return s;
    }

    ApplyResult applySettings(PrinterSettings& s) override {
        if (s.orientation != kOrientPortrait && s.orientation != kOrientLandscape)
            return ApplyResult::Rejected;
        if (const auto id = pageSizeOf(s.paperSize))
            paper_ = *id;
        landscape_ = s.orientation == kOrientLandscape;
        copies_ = s.copies < 1 ? std::int16_t(1) : s.copies;
        s = *settings();
        return ApplyResult::Ok;
    }

    void setFont(const PrintFont& f) override {
        font_ = f;
        if (writer_)
            applyFont();
    }

    std::vector<char32_t> missingCharacters(const PrintFont& f, std::u32string_view text) override {
        return missingIn(f, text);
    }

    QSize textExtent(const QString& text) override {
        try {
            const auto e = pdf::textExtent(font_.face.toStdString(), sizePx(), font_.style.bold,
                                           font_.style.italic, text.toStdU32String());
            return {int(std::lround(e.width)), int(std::lround(e.height))};
        } catch (const std::runtime_error& e) {
            // The font layer speaks English and of files; the user chose a face.
            throw AppError(QStringLiteral("PDF プリンタでフォント「%1」を使えません。"
                                          "TrueType のフォントファイルが見つからないか、"
                                          "読み込めません。\n%2")
                               .arg(font_.face, QString::fromStdString(e.what())));
        }
    }

    void textOut(int x, int y, const QString& text) override {
        if (!writer_)
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        double pen = x;
        for (const char32_t cp : text.toStdU32String()) {
            writer_->drawChar(pen, y, cp);
            pen += writer_->advance(cp);
        }
    }

    bool writesFile() const override { return true; }
    void setVertical(bool vertical) override { vertical_ = vertical; }

    void drawRects(const std::vector<GridRect>& rects, std::uint32_t rgb) override {
        if (!writer_)
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        std::vector<pdf::PdfWriter::Rect> out;
        out.reserve(rects.size());
        for (const GridRect& r : rects)
            out.push_back({r.x, r.y, r.w, r.h});
        writer_->strokeRects(out, rgb, kGridLineMm / 25.4 * kPdfDpi);
    }

    void beginDoc(const QString& title, const QString& outputFile) override {
        Q_UNUSED(title);
        if (writer_)
            throw AppError(QStringLiteral("プリンタは既に印刷中です。"));
        if (outputFile.isEmpty())
            throw AppError(QStringLiteral("PDF の出力先ファイルがありません。"));
        try {
            writer_ = std::make_unique<pdf::PdfWriter>(outputFile.toStdString(), kPdfDpi, kPdfDpi);
            // A face that is not installed prints in a Japanese one of its kind; the user
            // hears of it once a job.
            writer_->onSubstitution([](const pdf::FontSubstitution& s) {
                dialogs().messageDlg(
                    nullptr,
                    QStringLiteral("フォント「%1」が見つからないため、「%2」で印刷します。")
                        .arg(QString::fromStdString(s.requested), QString::fromStdString(s.used)),
                    MsgType::Warning, MbOk);
            });
            writer_->onFontDropped([](const pdf::DroppedFace& d) {
                dialogs().messageDlg(
                    nullptr,
                    QStringLiteral("フォントファイル %1 "
                                   "は壊れているため使わず、次のフォントで印刷します。\n%2")
                        .arg(QString::fromStdString(d.path), QString::fromStdString(d.why)),
                    MsgType::Warning, MbOk);
            });
            if (vertical_)
                writer_->setVertical(true, tellNoVerticalForms);
            const QSize sheet = sheetPx();
            writer_->beginPage(sheet.width(), sheet.height());
            applyFont();
        } catch (const std::runtime_error& e) {
            writer_.reset();
            throw AppError(QStringLiteral("PDF ファイルを作成できません。\n%1")
                               .arg(QString::fromStdString(e.what())));
        }
    }

    void newPage() override {
        if (!writer_)
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        const QSize sheet = sheetPx();
        writer_->endPage();
        writer_->beginPage(sheet.width(), sheet.height());
    }

    void endDoc() override {
        if (!writer_)
            throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
        auto writer = std::move(writer_);
        try {
            writer->finish();
        } catch (const std::runtime_error& e) {
            throw AppError(QStringLiteral("PDF ファイルを書き込めません。\n%1")
                               .arg(QString::fromStdString(e.what())));
        }
    }

    void abortDoc() override {
        if (writer_)
            writer_->abort();
        writer_.reset();
    }

private:
    double sizePx() const { return double(font_.pointSize) * kPdfDpi / 72.0; }
    void applyFont() {
        writer_->setFont(font_.face.toStdString(), sizePx(), font_.style.bold, font_.style.italic,
                         std::uint32_t(font_.color.rgb() & 0xFFFFFF), font_.style.underline,
                         font_.style.strikeout);
    }

    QPageSize::PageSizeId paper_ = QPageSize::A4;
    bool landscape_ = false;
    std::int16_t copies_ = 1;
    PrintFont font_;
    std::unique_ptr<pdf::PdfWriter> writer_;
    bool vertical_ = false;
};

// ---- the print dialog ---------------------------------------------------------------------

class PrintDialog : public QDialog {
public:
    PrintDialog(QWidget* parent, const QStringList& names, const QString& current,
                const PrinterSettings& s, const PrintDialogOptions& options,
                std::function<QList<QPageSize>(const QString&)> sizesOf)
        : QDialog(parent), sizesOf_(std::move(sizesOf)) {
        setWindowTitle(QStringLiteral("印刷"));
        auto* main = new QVBoxLayout(this);

        auto* printerBox = new QGroupBox(QStringLiteral("プリンタ"), this);
        auto* printerForm = new QFormLayout(printerBox);
        printer = new QComboBox(printerBox);
        printer->addItems(names);
        printer->setCurrentIndex(std::max(0, int(names.indexOf(current))));
        printerForm->addRow(QStringLiteral("プリンタ名(&N):"), printer);
        where = new QLabel(printerBox);
        printerForm->addRow(QStringLiteral("場所:"), where);
        main->addWidget(printerBox);

        auto* paperBox = new QGroupBox(QStringLiteral("用紙"), this);
        auto* paperForm = new QFormLayout(paperBox);
        paper = new QComboBox(paperBox);
        paperForm->addRow(QStringLiteral("サイズ(&Z):"), paper);
        auto* orientRow = new QHBoxLayout;
        portrait = new QRadioButton(QStringLiteral("縦(&O)"), paperBox);
        landscape = new QRadioButton(QStringLiteral("横(&A)"), paperBox);
        (s.orientation == kOrientLandscape ? landscape : portrait)->setChecked(true);
        orientRow->addWidget(portrait);
        orientRow->addWidget(landscape);
        paperForm->addRow(QStringLiteral("印刷の向き:"), orientRow);
        main->addWidget(paperBox);

        auto* lower = new QHBoxLayout;
        auto* rangeBox = new QGroupBox(QStringLiteral("印刷範囲"), this);
        auto* range = new QVBoxLayout(rangeBox);
        auto* all = new QRadioButton(QStringLiteral("すべて(&A)"), rangeBox);
        all->setChecked(true);
        range->addWidget(all);
        auto* pagesRow = new QHBoxLayout;
        auto* pages = new QRadioButton(QStringLiteral("ページ指定(&G)"), rangeBox);
        auto* from = new QSpinBox(rangeBox);
        auto* to = new QSpinBox(rangeBox);
        from->setRange(1, 9999);
        to->setRange(1, 9999);
        pagesRow->addWidget(pages);
        pagesRow->addWidget(new QLabel(QStringLiteral("から"), rangeBox));
        pagesRow->addWidget(from);
        pagesRow->addWidget(new QLabel(QStringLiteral("まで"), rangeBox));
        pagesRow->addWidget(to);
        range->addLayout(pagesRow);
        auto* selection = new QRadioButton(QStringLiteral("選択した部分(&S)"), rangeBox);
        range->addWidget(selection);
        for (QWidget* w :
             {static_cast<QWidget*>(pages), static_cast<QWidget*>(from), static_cast<QWidget*>(to)})
            w->setEnabled(options.pageNums);
        selection->setEnabled(options.selection);
        lower->addWidget(rangeBox);

        auto* copiesBox = new QGroupBox(QStringLiteral("印刷部数"), this);
        auto* copiesForm = new QFormLayout(copiesBox);
        copies = new QSpinBox(copiesBox);
        copies->setRange(1, 9999);
        copies->setValue(std::max<int>(1, s.copies));
        copiesForm->addRow(QStringLiteral("部数(&C):"), copies);
        lower->addWidget(copiesBox);
        main->addLayout(lower);

        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        main->addWidget(buttons);

        fillPapers(s.paperSize);
        connect(printer, &QComboBox::currentIndexChanged, this,
                [this] { fillPapers(paper->currentData().toInt()); });
    }

    PrinterSettings chosen() const {
        PrinterSettings s;
        s.paperSize = std::int16_t(paper->currentData().toInt());
        s.orientation = landscape->isChecked() ? kOrientLandscape : kOrientPortrait;
        s.copies = std::int16_t(copies->value());
        return s;
    }

    QComboBox* printer = nullptr;
    QComboBox* paper = nullptr;
    QLabel* where = nullptr;
    QRadioButton *portrait = nullptr, *landscape = nullptr;
    QSpinBox* copies = nullptr;

private:
    void fillPapers(int keepCode) {
        const QString name = printer->currentText();
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        where->setText(name == kPdfPrinterName ? QStringLiteral("PDF ファイル") : info.location());
        paper->clear();
        for (const QPageSize& size : sizesOf_(name))
            paper->addItem(size.name(), paperCodeOf(size.id()));
        int at = paper->findData(keepCode);
        if (at < 0)
            at = paper->findData(int(kPaperA4));
        paper->setCurrentIndex(std::max(0, at));
    }

    std::function<QList<QPageSize>(const QString&)> sizesOf_;
};

// ---- the system ------------------------------------------------------------------------------

class QtPrinterSystem : public PrinterSystem {
public:
    QStringList printerNames() override {
        QStringList names = QPrinterInfo::availablePrinterNames();
        names.removeAll(kPdfPrinterName); // the built-in one stands for that name
        names << kPdfPrinterName;
        return names;
    }

    Printer& current() override { return printer(currentName()); }

    void select(const QString& name) override {
        if (name != kPdfPrinterName && !QPrinterInfo::availablePrinterNames().contains(name))
            throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name));
        current_ = name;
    }

    bool runPrintDialog(QWidget* parent, const PrintDialogOptions& options) override {
        const QString was = currentName();
        PrinterSettings s = current().settings().value_or(PrinterSettings{});
        PrintDialog dialog(parent, printerNames(), was, s, options, [this](const QString& n) {
            if (n == kPdfPrinterName) {
                QList<QPageSize> all;
                for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
                    if (id != int(QPageSize::Custom))
                        all << QPageSize(QPageSize::PageSizeId(id));
                return all;
            }
            return QPrinterInfo::printerInfo(n).supportedPageSizes();
        });
        if (dialog.exec() != QDialog::Accepted)
            return false;
        select(dialog.printer->currentText());
        PrinterSettings chosen = dialog.chosen();
        if (current().applySettings(chosen) != Printer::ApplyResult::Ok)
            throw AppError(QStringLiteral("プリンタ「%1」を設定できません。").arg(currentName()));
        return true;
    }

private:
    QString currentName() {
        if (current_.isEmpty()) {
            const QString def = QPrinterInfo::defaultPrinterName();
            current_ = def.isEmpty() || def == kPdfPrinterName ? kPdfPrinterName : def;
        }
        return current_;
    }

    Printer& printer(const QString& name) {
        auto& slot = printers_[name];
        if (!slot) {
            if (name == kPdfPrinterName)
                slot = std::make_unique<PdfPrinter>();
            else
                slot = std::make_unique<QtPrinter>(name);
        }
        return *slot;
    }

    QString current_;
    std::map<QString, std::unique_ptr<Printer>> printers_;
};

PrinterSystem*& override_() {
    static PrinterSystem* p = nullptr;
    return p;
}

} // namespace

PrinterSystem& printers() {
    if (override_())
        return *override_();
    // Kept to the very end: its printers may still be asked to abort a document while
    // the program winds down.
    static auto* real = new QtPrinterSystem;
    return *real;
}

void setPrinters(PrinterSystem* p) {
    override_() = p;
}

} // namespace korin
