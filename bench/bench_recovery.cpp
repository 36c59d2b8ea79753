#ifdef KORIN_BENCH_GUI

// Typing into a 50 MB document while its recovery copy is written again and again: the
// longest time the GUI thread is busy with one thing (a keystroke, or the copy's snapshot
// taken between two) is the longest a keystroke can wait. The copy itself is flushed and
// renamed on a thread of its own.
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
    // A copy is due 200 ms after the first unwritten keystroke, however fast the typing.
    form.Recovery->setDelays(60000, 200);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    qint64 longestNs = 0, totalNs = 0;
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
            longestNs = std::max(longestNs, keyNs);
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
    state.counters["longest_ms"] = double(longestNs) / 1e6;
    state.counters["mean_key_ms"] = keys ? double(totalNs) / keys / 1e6 : 0;
    state.counters["copies"] = form.Recovery->writes();
    state.counters["MB"] = double(text.size()) / (1 << 20);
    form.RichEdit1->setModified(false);
}
BENCHMARK(BM_KeystrokeDuringRecoveryWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

#endif
