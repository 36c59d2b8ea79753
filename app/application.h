// The application object: its notify() is the program's general error handler and its
// F1 key, and it installs the font names the settings speak of and Qt's own Japanese texts.
#pragma once

#include <QApplication>

namespace korin {

class KorinApplication : public QApplication {
    Q_OBJECT
public:
    KorinApplication(int& argc, char** argv);

    // An AppError that no handler caught ends the event's handling and is shown in a
    // message box; an Abort ends it silently. F1 opens the help topic of the control
    // that received the key, or of the nearest enclosing one up to its window that has one.
    bool notify(QObject* receiver, QEvent* event) override;

    // The report of an uncaught error (title "エラー").
    static void reportError(const QString& text);
    // Reports the error being handled, as notify() does: called inside a catch block by
    // code that runs outside any event (the windows' creation at start-up) and must go on.
    static void reportCurrentError();
};

// The faces the settings and the windows name (those of the system the files come from)
// mapped onto the IPA fonts, so that a stored "ＭＳ ゴシック" shows in a Japanese
// fixed-pitch face instead of whatever fontconfig picks.
void installFontSubstitutions();

// Qt's own Japanese texts (file dialogs, stock buttons, context menus), once per run.
void installQtTranslations();

} // namespace korin
