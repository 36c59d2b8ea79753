#include "cli/messages.h"

#include <clocale>
#include <filesystem>
#include <libintl.h>

namespace korin::cli {

namespace {
constexpr const char* kDomain = "korin-print";
}

void setUpMessages() {
    // LC_MESSAGES for the language, LC_CTYPE for the character set; LC_NUMERIC stays "C",
    // as the PDF's numbers are written with printf.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    // The build tree's catalogues beside the program; an installed program's in its
    // prefix's share/locale, wherever the prefix was moved at install time; else the
    // folder of the configured prefix (the CUPS filter lives outside any prefix).
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path dir = KORIN_LOCALE_DIR;
    if (!ec) {
        for (const auto& candidate :
             {exe.parent_path() / "locale", exe.parent_path().parent_path() / "share/locale"})
            if (std::filesystem::is_directory(candidate, ec)) {
                dir = candidate;
                break;
            }
    }
    ::bindtextdomain(kDomain, dir.c_str());
    ::bind_textdomain_codeset(kDomain, "UTF-8");
    ::textdomain(kDomain);
}

const char* translated(const char* msgid) {
    return ::dgettext(kDomain, msgid);
}

const char* translated(const char* singular, const char* plural, unsigned long n) {
    return ::dngettext(kDomain, singular, plural, n);
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        std::size_t n = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            n = n * 10 + std::size_t(pattern[j++] - '0');
        const bool positional = j > i + 1 && j + 1 < pattern.size() && pattern[j] == '$' &&
                                pattern[j + 1] == 's' && n >= 1;
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (pattern[i + 1] == 's' || positional) {
            const std::size_t k = positional ? n - 1 : next++;
            if (k < args.size())
                out += args.begin()[k];
            i = positional ? j + 1 : i + 1;
        } else {
            out += '%';
        }
    }
    return out;
}

} // namespace korin::cli
