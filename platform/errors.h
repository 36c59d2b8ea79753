// Errors that end the running handler and every handler that ran it. The application's
// general error handler (KorinApplication::notify) shows AppError's text in a message box
// and swallows Abort silently; the program then goes on with the next user action.
#pragma once

#include <QString>
#include <exception>

namespace korin {

class AppError : public std::exception {
public:
    explicit AppError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return "korin::AppError"; }

private:
    QString message_;
};

// A cancelled question about unsaved text: unwinds to the message loop and shows nothing.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "korin::Abort"; }
};

// Integer conversion as the input boxes need it: throws AppError
// "'%s' は整数ではありません" for a text that is no 32-bit integer (the empty text too).
int strToInt(const QString& text);

} // namespace korin
