#include "app/application.h"

#include "core/font_names.h"

#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/help.h"

#include <QFont>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <new>

namespace korin {

void installFontSubstitutions() {
    for (const auto& [from, to] : kFontSubstitutions)
        QFont::insertSubstitution(QString::fromUtf8(from.data(), qsizetype(from.size())),
                                  QString::fromUtf8(to.data(), qsizetype(to.size())));
}

KorinApplication::KorinApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("korin"));
    installFontSubstitutions();
    installQtTranslations();
}

void installQtTranslations() {
    // Every text of the program is Japanese whatever the user's locale, so are the stock
    // dialogs, buttons and context menus Qt draws. Without the catalogue (Debian's
    // qt6-translations-l10n) they stay in English.
    static QTranslator* qt = [] {
        auto* t = new QTranslator(qApp);
        if (!t->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete t;
            return static_cast<QTranslator*>(nullptr);
        }
        QCoreApplication::installTranslator(t);
        return t;
    }();
    (void)qt;
}

void KorinApplication::reportError(const QString& text) {
    dialogs().messageDlg(QApplication::activeWindow(), text, MsgType::Error, MbOk);
}

void KorinApplication::reportCurrentError() {
    try {
        throw;
    } catch (const Abort&) {
    } catch (const AppError& e) {
        reportError(e.message());
    } catch (const std::bad_alloc&) {
        reportError(QStringLiteral("メモリが足りません。"));
    } catch (const std::exception& e) {
        // An error of a layer below the windows (the font files, the standard library)
        // carries an English text: it is shown under a Japanese one.
        reportError(QStringLiteral("処理を続けられないエラーが起きました。\n%1")
                        .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        reportError(QStringLiteral("処理を続けられないエラーが起きました。"));
    }
}

bool KorinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                // The key goes to the focused control, or to the window itself when no
                // control has the focus; the search starts where it arrived.
                if (const int context = findHelpContext(static_cast<QWidget*>(receiver)))
                    help().showContext(context);
                return true;
            }
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentError();
    }
    return false;
}

} // namespace korin
