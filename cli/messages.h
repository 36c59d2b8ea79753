// korin-print's and korin-grid's messages in one language a run, the locale's: the English
// texts written in the code are gettext's message ids, and po/ja.po gives them in Japanese
// for a ja locale (LANGUAGE=ja, LANG=ja_JP.UTF-8). Only the messages' language follows the
// locale: numbers in the PDF are written the same whatever it is.
#pragma once

#include "core/message_text.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace korin::cli {

// Reads the locale's message language, finds the catalogue (the build tree's, a "locale"
// folder beside the program, for running it where it was built; else the installed one)
// and has core's and the PDF writer's messages translated by it too.
void setUpMessages();

// The message in the run's language; msgid itself when the catalogue has none.
const char* translated(const char* msgid);
// The same for a message about n things, in the form the language uses for n.
const char* translated(const char* singular, const char* plural, unsigned long n);

// The message rule of core/message_text.h: "%s" the next argument, "%N$s" the N-th.
inline std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return formatMessage(pattern, args);
}

} // namespace korin::cli

#define _(msgid) ::korin::cli::translated(msgid)
#define P_(singular, plural, n) ::korin::cli::translated(singular, plural, n)
