#include "cli/messages.h"

#include "core/message_text.h"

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
    setMessageTranslator([](const char* english) { return translated(english); });
}

const char* translated(const char* msgid) {
    return ::dgettext(kDomain, msgid);
}

const char* translated(const char* singular, const char* plural, unsigned long n) {
    return ::dngettext(kDomain, singular, plural, n);
}

} // namespace korin::cli
