// The English texts that core and the PDF writer put into the messages of their exceptions,
// in the language of the program that shows them: korin-print installs its catalogue's
// lookup at start (cli/messages.h); the editor words these failures itself, installs none,
// and the texts stay as written. One pattern rule serves every such message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korin {

using MessageTranslator = const char* (*)(const char* english);
void setMessageTranslator(MessageTranslator translator);

// The text in the installed translator's language, else as given. The English is the
// catalogue's message id (xgettext --keyword=messageText).
const char* messageText(const char* english);

// The pattern with each "%s" replaced by the next argument, "%N$s" by the N-th (for a
// translation that needs another word order) and "%%" by "%".
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace korin
