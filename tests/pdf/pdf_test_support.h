// What the PDF tests read documents back with: poppler's command-line tools (text with
// positions, fonts, rendered pixels), the decompressed content streams, and a private
// fontconfig set-up holding the Debian fonts the writer is tried with, so that a test does
// not depend on what else the machine has installed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korin::test {

// Standard output of a shell command.
std::string run(const std::string& cmd);

struct Word {
    double xMin, yMin;
    std::string text;
};
// The words pdftotext -bbox finds, in its order.
std::vector<Word> words(const std::string& pdf);
// pdftotext's plain text of the whole document.
std::string text(const std::string& pdf);
// pdffonts' rows (name, type, embedded...).
std::string fonts(const std::string& pdf);
// Every FlateDecode stream of the file, inflated and joined.
std::string inflatedStreams(const std::string& pdf);

// A page rendered in grey at the given resolution; 0 is black, 255 white.
struct Grey {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Pixels darker than mid-grey in the rectangle.
    int dark(int x0, int y0, int x1, int y1) const;
};
Grey render(const std::string& pdf, int dpi, int page = 1);

// A fresh folder for one test, removed with its contents at the end of the process.
std::filesystem::path tempDir();

// The folder of the test fonts made at start: "Korin Broken Test" maps 'A' past its
// three glyphs. The fonts of the build (tests/fonts) are installed too: "Korin Yoko Test"
// has a few Japanese marks and no vertical forms.
const std::filesystem::path& testFontDir();

} // namespace korin::test
