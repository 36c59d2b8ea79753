#ifdef KORIN_BENCH_GUI

// The editor's print command and print job as the user runs them: the hand-off that draws
// the first preview page, and the job on a generated Japanese text to the PDF printer, in
// pages per second with the process's peak memory.
#include "app/forms.h"
#include "bench/gui_app.h"
#include "bench/japanese_text.h"
#include "core/print_metrics.h"
#include "editor/tform1.h"
#include "platform/dialogs.h"
#include "platform/printer.h"
#include "print/print_state.h"
#include "print/tform2.h"
#include "settings/app_settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace korin;

// Every dialog answers at once; the PDF file goes into the benchmark's folder.
class QuietDialogs : public Dialogs {
public:
    QString pdf;
    void showMessage(QWidget*, const QString&) override {}
    int messageDlg(QWidget*, const QString&, MsgType, int, int) override { return MbYes; }
    QString inputBox(QWidget*, const QString&, const QString&, const QString& d) override {
        return d;
    }
    std::optional<QString> inputQuery(QWidget*, const QString&, const QString&,
                                      const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(QWidget*, const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const FileDialogRequest&) override { return pdf; }
    std::optional<FontRequest> chooseFont(QWidget*, const FontRequest&) override {
        return std::nullopt;
    }
};

struct Setup {
    QTemporaryDir dir;
    QuietDialogs dialogs;
    std::size_t loadedBytes = 0;
    Setup() {
        bench::guiApp();
        setSettingsFilePathOverride(dir.filePath(QStringLiteral("korin.ini")));
        createForms({});
        dialogs.pdf = dir.filePath(QStringLiteral("out.pdf"));
        setDialogs(&dialogs);
        printers().select(kPdfPrinterName);
    }
    void load(std::size_t bytes) {
        if (loadedBytes != bytes) {
            Form1()->RichEdit1->loadBytes(bench::japaneseText(bytes));
            loadedBytes = bytes;
        }
    }
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

double peakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// The print command on a 5 MB document: the refresh reads the printer, draws the first
// preview page and computes the grid.
void BM_PrintCommandFirstPreview(benchmark::State& state) {
    Setup& s = setup();
    s.load(5u * 1000 * 1000);
    for (auto _ : state)
        Form1()->StartPrintLayout();
}
BENCHMARK(BM_PrintCommandFirstPreview)->Unit(benchmark::kMillisecond);

// Arg: megabytes of text, 80 columns, 40 lines a page, A4 at 360 dpi, page numbers.
void BM_PrintJobToPdf(benchmark::State& state) {
    Setup& s = setup();
    s.load(std::size_t(state.range(0)) * 1000 * 1000);
    Form1()->StartPrintLayout();
    Form2()->RadioButton2->click();
    const int pages = pageCount(printState().TotalLines, appSettings().PrintYmoji);
    for (auto _ : state)
        Form2()->BitBtn2Click();
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] =
        benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_PrintJobToPdf)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJobToPdf)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#endif
