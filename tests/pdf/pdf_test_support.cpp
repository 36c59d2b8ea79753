/*
 * Gives the PDF tests a per-process scratch folder, a private fontconfig set-up and helpers that
 * read a PDF back through poppler's command-line tools, zlib and a grey raster. The scratch folder
 * is made on first use and removed with its contents at process exit. PrivateFonts, a
 * namespace-scope static, writes the font folder and fonts.conf during static initialisation and
 * points FONTCONFIG_FILE at it. Every reader runs its tool through run() and parses the captured
 * standard output.
 */
#include "pdf_test_support.h"

#include "tiny_font.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korin::test {

namespace {

// A function-local static, so the folder is made on the first call, even one during static
// initialisation, and removed when the process exits. The pid in the name keeps test processes
// running at once apart; errors on removal are ignored.
const fs::path& processDir() {
    static const struct Dir {
        fs::path p = fs::temp_directory_path() / ("korin-pdf-" + std::to_string(::getpid()));
        Dir() { fs::create_directories(p); }
        ~Dir() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } d;
    return d.p;
}

// Before main, so that fontconfig never reads the machine's own configuration.
struct PrivateFonts {
    PrivateFonts() {
        const fs::path dir = processDir() / "fonts";
        fs::create_directories(dir);
        std::ofstream(dir / "broken.ttf", std::ios::binary)
            << tinyFont("Korin Broken Test", 3, {{U'A', 60000}, {U'B', 1}});
        const fs::path conf = processDir() / "fonts.conf";
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"fonts.dtd\">\n<fontconfig>\n";
        for (const char* d :
             {"/usr/share/fonts/opentype/ipafont-gothic",
              "/usr/share/fonts/opentype/ipafont-mincho",
              "/usr/share/fonts/opentype/ipaexfont-gothic",
              "/usr/share/fonts/opentype/ipaexfont-mincho", "/usr/share/fonts/opentype/noto",
              "/usr/share/fonts/truetype/vlgothic", "/usr/share/fonts/truetype/dejavu"})
            out << "<dir>" << d << "</dir>\n";
        // The generated folder and the build's fonts come after the system folders, with the cache
        // kept in a folder of the build.
        out << "<dir>" << dir.string() << "</dir>\n";
        out << "<dir>" << KORIN_TEST_FONT_DIR << "</dir>\n";
        out << "<cachedir>" << KORIN_TEST_FC_CACHE << "</cachedir>\n";
        // The distribution's rule that marks a missing bold or italic for synthesis.
        out << "<include ignore_missing=\"yes\">/etc/fonts/conf.d/90-synthetic.conf</include>\n";
        out << "</fontconfig>\n";
        // Closed before setenv so that the file is complete on disk before fontconfig can read it.
        out.close();
        ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    }
} gPrivateFonts;

} // namespace

// Reads until fread returns 0. A failed popen gives an empty string, and the command's exit status
// is not looked at.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

std::vector<Word> words(const std::string& pdf) {
    const std::string html = run("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    std::vector<Word> out;
    // <word xMin="X" yMin="Y" xMax=… yMax=…>TEXT</word>, one per line.
    auto attribute = [](const std::string& line, const char* name) {
        const std::size_t at = line.find(name);
        // stod starts right after the opening quote and stops at the closing one: for xMin="12.5",
        // at + 6 begins at 12.5 and gives 12.5. An attribute that is absent gives 0.
        return at == std::string::npos ? 0.0 : std::stod(line.substr(at + std::strlen(name)));
    };
    std::size_t from = 0;
    while ((from = html.find("<word ", from)) != std::string::npos) {
        const std::size_t open = html.find('>', from), close = html.find("</word>", from);
        if (open == std::string::npos || close == std::string::npos)
            break;
        const std::string tag = html.substr(from, open - from);
        out.push_back({attribute(tag, "xMin=\""), attribute(tag, "yMin=\""),
                       html.substr(open + 1, close - open - 1)});
        // The next search starts at this word's closing tag, so each word is read once.
        from = close;
    }
    return out;
}

std::string text(const std::string& pdf) {
    return run("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null");
}

std::string fonts(const std::string& pdf) {
    return run("pdffonts '" + pdf + "' 2>&1");
}

std::string inflatedStreams(const std::string& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string d = ss.str();
    std::string out;
    // Scans the raw bytes for each stream body between "stream\n" (7 bytes) and "\nendstream".
    // Each body is given to inflate, whatever its filter.
    for (std::size_t at = 0; (at = d.find("stream\n", at)) != std::string::npos;) {
        at += 7;
        const std::size_t end = d.find("\nendstream", at);
        if (end == std::string::npos)
            break;
        std::string chunk(1 << 20, '\0');
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data() + at));
        z.avail_in = uInt(end - at);
        // Inflates into a 1 MiB buffer that is reused on each pass, appending what each pass
        // wrote. Z_STREAM_END or any error ends the loop, so a stream that is not zlib data adds
        // nothing.
        for (int r = Z_OK; r == Z_OK;) {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            r = inflate(&z, Z_NO_FLUSH);
            out.append(chunk.data(), chunk.size() - z.avail_out);
        }
        inflateEnd(&z);
        at = end;
    }
    return out;
}

// The rectangle is half-open and clipped to the image: on a 10×10 page, (-5,-5,3,3) counts at most
// the 3×3 = 9 pixels at the corner.
int Grey::dark(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            n += at(x, y) < 128;
    return n;
}

Grey render(const std::string& pdf, int dpi, int page) {
    // With no output file given, pdftoppm writes one binary PGM (P5) to standard output.
    const std::string ppm =
        run("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
            std::to_string(page) + " '" + pdf + "' 2>/dev/null");
    Grey g;
    std::istringstream in(ppm);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    // Skips the single whitespace byte between maxval and the pixel data.
    in.get();
    if (magic != "P5" || g.width <= 0 || g.height <= 0)
        return {};
    g.pixels.resize(std::size_t(g.width) * std::size_t(g.height));
    in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
    return g;
}

fs::path tempDir() {
    // Numbers folders t1, t2, … within the process's scratch folder.
    static int n = 0;
    std::string name = "t";
    name += std::to_string(++n); // appended: GCC 12 misreads "t" + string at -O2
    const fs::path d = processDir() / name;
    fs::create_directories(d);
    return d;
}

const fs::path& testFontDir() {
    static const fs::path d = processDir() / "fonts";
    return d;
}

} // namespace korin::test
