/*
 * A single process-wide translator pointer, null until one is installed, decides whether
 * messageText returns a catalogue's text or the English itself; formatMessage then fills the
 * text's placeholders, so a caller translates the pattern first and formats it after.
 */
#include "core/message_text.h"

namespace korin {

namespace {
MessageTranslator gTranslator = nullptr;
}

void setMessageTranslator(MessageTranslator translator) {
    gTranslator = translator;
}

const char* messageText(const char* english) {
    return gTranslator ? gTranslator(english) : english;
}

std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' at the very end is copied as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        std::size_t n = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            n = n * 10 + std::size_t(pattern[j++] - '0');
        // "%2$s" gives n 2 with j on '$'; i then moves to the 's', which the loop's step passes.
        // "%0$s" is not positional.
        const bool positional = j > i + 1 && j + 1 < pattern.size() && pattern[j] == '$' &&
                                pattern[j + 1] == 's' && n >= 1;
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (pattern[i + 1] == 's' || positional) {
            // A plain "%s" counts on its own, whatever positional ones came before; an argument
            // past the list adds nothing.
            const std::size_t k = positional ? n - 1 : next++;
            if (k < args.size())
                out += args.begin()[k];
            i = positional ? j + 1 : i + 1;
        } else {
            // Only the '%' is copied here; the character after it is read again on the next turn.
            out += '%';
        }
    }
    return out;
}

} // namespace korin
