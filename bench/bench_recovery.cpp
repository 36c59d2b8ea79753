#ifdef KORIN_BENCH_GUI

// Typing into a 50 MB document while its recovery copy is written again and again: the
// longest time the GUI thread is busy with one thing (a keystroke, or a slice of the copy
// taken between two) is the longest a keystroke can wait. For scale, text_copy_ms is what
// one whole copy of the text costs at once.
#include "bench/gui_app.h"
#include "bench/japanese_text.h"
#include "editor/recovery.h"
#include "editor/tform1.h"
#include "settings/app_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

void BM_KeystrokeDuringRecoveryWrite(benchmark::State& state) {
    korin::bench::guiApp();
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
    korin::setSettingsFilePathOverride(home.filePath(QStringLiteral("korin.ini")));
    static const std::string text = korin::bench::japaneseText(std::size_t{50} << 20);
    korin::TForm1 form;
    form.RichEdit1->loadBytes(text);
    form.show();
    QCoreApplication::processEvents();
    // A copy is due 200 ms after the first unwritten keystroke, however fast the typing;
    // with argument 0 none is made, for the same typing without copies to compare with.
    if (state.range(0))
        form.Recovery->setDelays(60000, 200);
    else
        form.Recovery->setDelays(3600000, 3600000);

    QElapsedTimer copy;
    copy.start();
    const std::string whole = form.RichEdit1->textBytes();
    state.counters["text_copy_ms"] = double(copy.nsecsElapsed()) / 1e6;

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    qint64 longestNs = 0, longestKeyNs = 0, totalNs = 0;
    int keys = 0;
    for (auto _ : state) {
        // Typing at 30 keys a second for 4 seconds.
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 4000) {
            QElapsedTimer one;
            one.start();
            QCoreApplication::sendEvent(form.RichEdit1, &key);
            const qint64 keyNs = one.nsecsElapsed();
            longestKeyNs = std::max(longestKeyNs, keyNs);
            totalNs += keyNs;
            ++keys;
            const qint64 next = run.elapsed() + 33;
            while (run.elapsed() < next) {
                QElapsedTimer pass;
                pass.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                longestNs = std::max(longestNs, pass.nsecsElapsed());
            }
        }
        form.Recovery->waitForWrite();
    }
    state.counters["longest_key_ms"] = double(longestKeyNs) / 1e6;
    state.counters["longest_between_keys_ms"] = double(longestNs) / 1e6;
    state.counters["mean_key_ms"] = keys ? double(totalNs) / keys / 1e6 : 0;
    state.counters["copies"] = form.Recovery->writes();
    state.counters["longest_slice_ms"] = double(form.Recovery->longestSliceNs()) / 1e6;
    state.counters["MB"] = double(text.size()) / (1 << 20);
    form.RichEdit1->setModified(false);
}
BENCHMARK(BM_KeystrokeDuringRecoveryWrite)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1)
    ->Arg(0);

} // namespace

#endif
