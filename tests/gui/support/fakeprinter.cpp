/*
 * Implements the test printer and printer system. Sheet sizes come from paper millimetres at the
 * printer's dpi. Applied settings are recorded, then cut down to what the printer takes. The
 * document calls move a page counter that is -1 outside a document. FakePrinters owns each printer
 * through a unique_ptr, so references returned by add and printer stay valid as the list grows. It
 * registers itself as the printer system while it lives, and runPrintDialog replays the scripted
 * answers in order.
 */
#include "support/fakeprinter.h"

#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korin::test {

namespace {
// Rounds to the nearest pixel: 210 mm at 360 dpi is 2976.38, giving 2976.
int px(double mm, int dpi) {
    return int(std::lround(mm * dpi / 25.4));
}
// Takes a 3.5 mm border off each side and 5 mm off top and bottom. For A4 at 360 dpi that is 2976
// − 2×50 = 2876 by 4209 − 2×71 = 4067.
Sheet sheetOf(double wMm, double hMm, int dpi) {
    const QSize sheet(px(wMm, dpi), px(hMm, dpi));
    return {sheet, QSize(sheet.width() - 2 * px(3.5, dpi), sheet.height() - 2 * px(5, dpi))};
}
} // namespace

FakePrinter::FakePrinter(QString n, int dpi) : name(std::move(n)), resolution(dpi, dpi) {
    papers[kPaperA4] = a4(dpi);
    papers[kPaperB5] = b5(dpi);
}

Sheet FakePrinter::a4(int dpi) {
    return sheetOf(210, 297, dpi);
}

Sheet FakePrinter::b5(int dpi) {
    return sheetOf(182, 257, dpi);
}

// A paper code the printer does not take gives an empty Sheet with zero sizes; landscape swaps the
// sides of both sizes.
Sheet FakePrinter::currentSheet() const {
    const auto it = papers.find(current.paperSize);
    Sheet s = it != papers.end() ? it->second : Sheet{};
    if (current.orientation == kOrientLandscape) {
        s.sheetPx.transpose();
        s.pagePx.transpose();
    }
    return s;
}

QSize FakePrinter::sheetPx() {
    if (unreachable)
        throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name));
    return currentSheet().sheetPx;
}

QSize FakePrinter::pagePx() {
    return currentSheet().pagePx;
}

QSize FakePrinter::dpi() {
    return resolution;
}

std::optional<PrinterSettings> FakePrinter::settings() {
    if (unreachable)
        return std::nullopt;
    return current;
}

// The request is recorded before any failure check, so refused requests appear in applied too. An
// unknown paper or orientation keeps the current one, and copies are always taken. s is then
// overwritten so the caller sees what actually stuck.
Printer::ApplyResult FakePrinter::applySettings(PrinterSettings& s) {
    applied.push_back(s);
    if (unreachable)
        return ApplyResult::CannotOpen;
    if (rejects)
        return ApplyResult::Rejected;
    if (papers.count(s.paperSize))
        current.paperSize = s.paperSize;
    if (s.orientation == kOrientPortrait || s.orientation == kOrientLandscape)
        current.orientation = s.orientation;
    current.copies = s.copies;
    s = current;
    return ApplyResult::Ok;
}

// Each missing code point is reported once, in order of first appearance; the font argument plays
// no part.
std::vector<char32_t> FakePrinter::missingCharacters(const PrintFont&, std::u32string_view text) {
    std::vector<char32_t> out;
    for (char32_t cp : text)
        if (missing.find(cp) != std::u32string::npos &&
            std::find(out.begin(), out.end(), cp) == out.end())
            out.push_back(cp);
    return out;
}

// ASCII and U+FF61–U+FF9F count as one column, everything else as two, and each column is half a
// full cell. At 12 pt that cell is 60, so "aあ" measures 90 by 60.
QSize FakePrinter::textExtent(const QString& text) {
    if (failMeasure)
        throw std::runtime_error("no TrueType font is installed for " + font.face.toStdString());
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() < 0x80 || (c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F) ? 1 : 2;
    const int full = font.pointSize * pixelsPerPoint;
    return {columns * full / 2, full};
}

// failAfterDraws counts every text in drawn across documents; with 2, the third textOut throws.
void FakePrinter::textOut(int x, int y, const QString& text) {
    if (page < 0)
        throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
    if (failAfterDraws >= 0 && int(drawn.size()) >= failAfterDraws)
        throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name));
    drawn.push_back({page, x, y, text, font});
}

// Opening a document while one is already open throws like a failed start.
void FakePrinter::beginDoc(const QString& title, const QString& outputFile) {
    if (failBegin || page >= 0)
        throw AppError(QStringLiteral("プリンタ「%1」で印刷を開始できません。").arg(name));
    events << QStringLiteral("begin %1 %2").arg(title, outputFile);
    page = 0;
}

void FakePrinter::newPage() {
    if (page < 0)
        throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
    events << QStringLiteral("newPage");
    ++page;
}

void FakePrinter::endDoc() {
    if (page < 0)
        throw AppError(QStringLiteral("プリンタは印刷中ではありません。"));
    events << QStringLiteral("end");
    page = -1;
}

// Does nothing with no document open, so cleanup paths may call it unconditionally.
void FakePrinter::abortDoc() {
    if (page < 0)
        return;
    events << QStringLiteral("abort");
    page = -1;
}

FakePrinters::FakePrinters() {
    add(QStringLiteral("Fake"));
    setPrinters(this);
}

FakePrinters::~FakePrinters() {
    setPrinters(nullptr);
}

FakePrinter& FakePrinters::add(const QString& name, int dpi) {
    list.push_back(std::make_unique<FakePrinter>(name, dpi));
    return *list.back();
}

FakePrinter& FakePrinters::printer(const QString& name) {
    for (auto& p : list)
        if (p->name == name)
            return *p;
    throw AppError(QStringLiteral("no fake printer %1").arg(name));
}

QStringList FakePrinters::printerNames() {
    QStringList names;
    for (auto& p : list)
        names << p->name;
    return names;
}

// An unknown name throws and leaves currentIndex unchanged.
void FakePrinters::select(const QString& name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->name == name) {
            currentIndex = int(i);
            return;
        }
    }
    throw AppError(QStringLiteral("プリンタ「%1」が見つかりません。").arg(name));
}

// Every run is recorded, even a cancelled one. The named printer is selected, then its settings go
// through applySettings; that result is ignored, so true is returned even when the printer rejects
// them.
bool FakePrinters::runPrintDialog(QWidget*, const PrintDialogOptions& options) {
    dialogRuns.push_back(options);
    if (dialogAnswers.empty())
        return false;
    const std::optional<DialogAnswer> answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    if (!answer)
        return false;
    select(answer->printer);
    PrinterSettings s = answer->settings;
    fake().applySettings(s);
    return true;
}

} // namespace korin::test
