#ifdef KORIN_BENCH_GUI

// One screen of the grid edit control after a Page Down, on a 50 MB document: the paint
// must stay within a frame (16 ms) however large the text.
#include "bench/gui_app.h"
#include "platform/gridedit.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <string>

namespace {

using korin::bench::guiApp;

// About 50 MB of CP932 text: lines of 0 to 300 bytes mixing ASCII, kana, kanji and the
// odd tab, so that most lines wrap at 80 columns and some rows end one column short.
const std::string& document() {
    static const std::string text = [] {
        const char* pieces[] = {"The quick brown fox ",
                                "\x93\xfa\x96\x7b\x8c\xea",
                                "\t",
                                "\x82\xa0\x82\xa2\x82\xa4",
                                "0123456789",
                                "\x83\x65\x83\x4c\x83\x58\x83\x67",
                                " jumps over "};
        std::string s;
        s.reserve(52u << 20);
        unsigned seed = 12345;
        while (s.size() < (50u << 20)) {
            seed = seed * 1103515245u + 12345u;
            const unsigned lineLen = (seed >> 16) % 301;
            const std::size_t start = s.size();
            while (s.size() - start < lineLen) {
                seed = seed * 1103515245u + 12345u;
                s += pieces[(seed >> 16) % std::size(pieces)];
            }
            s += "\r\n";
        }
        return s;
    }();
    return text;
}

void BM_PaintAfterPageDown(benchmark::State& state) {
    guiApp();
    korin::GridEdit edit;
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(16);
    edit.setGridFont(font);
    edit.setGrid(80, 8, 18);
    edit.loadBytes(document());
    edit.resize(edit.sizeHint().width(), 25 * 18 + 2 * edit.frameWidth());
    edit.show();
    QCoreApplication::processEvents();

    QImage image(edit.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    const int64_t lastRow = edit.lineCount() - 25;
    for (auto _ : state) {
        QCoreApplication::sendEvent(&edit, &pageDown);
        edit.viewport()->render(&image);
        if (edit.firstVisibleRow() >= lastRow) {
            state.PauseTiming();
            edit.setSelStart(0);
            state.ResumeTiming();
        }
    }
    // Proof that the screen was drawn: the share of inked pixels on the last one.
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != qRgb(255, 255, 255);
    state.counters["ink%"] = 100.0 * static_cast<double>(ink) / (image.width() * image.height());
    state.counters["rows"] = static_cast<double>(edit.lineCount());
    state.counters["MB"] = static_cast<double>(document().size()) / (1 << 20);
}
BENCHMARK(BM_PaintAfterPageDown)->Unit(benchmark::kMillisecond);

} // namespace

#endif
