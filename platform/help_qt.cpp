#include "platform/help.h"

#include "platform/errors.h"
#include "platform/gridedit_accessible.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace korin {

namespace {

const char* const kContextProperty = "korinHelpContext";

// The help window: the HTML help file in a browser pane, topics reached by the anchors
// "context<number>".
class QtHelpViewer : public HelpViewer {
public:
    void setHelpFile(const QString& path) override { file_ = path; }
    QString helpFile() const override { return file_; }
    void contents() override { showAt(QString()); }
    void showContext(int context) override { showAt(QStringLiteral("context%1").arg(context)); }
    void quit() override {
        if (window_)
            window_->close();
    }

private:
    void showAt(const QString& anchor) {
        if (!QFileInfo(file_).isFile())
            throw AppError(QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(file_));
        // While a modal window runs, only its own windows take input: the help window
        // belongs to it for that time, or F1 there would show a help nobody can scroll.
        QWidget* owner = QApplication::activeModalWidget();
        if (window_ && window_->parentWidget() != owner)
            window_->setParent(owner, Qt::Window);
        if (!window_) {
            installAccessibility(); // announced as a window with its caption
            window_ = new QWidget(owner, Qt::Window);
            window_->setAttribute(Qt::WA_QuitOnClose, false);
            window_->setAttribute(Qt::WA_DeleteOnClose, false);
            window_->setWindowTitle(QStringLiteral("KORIN ヘルプ"));
            window_->resize(640, 560);
            browser_ = new QTextBrowser(window_);
            browser_->setOpenExternalLinks(true);
            auto* layout = new QVBoxLayout(window_);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(browser_);
        }
        QUrl url = QUrl::fromLocalFile(file_);
        if (!anchor.isEmpty())
            url.setFragment(anchor);
        browser_->setSource(url, QTextDocument::HtmlResource);
        if (anchor.isEmpty())
            browser_->scrollToAnchor(QStringLiteral("contents"));
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

    QString file_;
    QPointer<QWidget> window_;
    QTextBrowser* browser_ = nullptr;
};

HelpViewer*& current() {
    static HelpViewer* h = nullptr;
    return h;
}

} // namespace

HelpViewer& help() {
    static QtHelpViewer real;
    return current() ? *current() : real;
}

void setHelp(HelpViewer* h) {
    current() = h;
}

void setHelpContext(QWidget* w, int context) {
    w->setProperty(kContextProperty, context);
}

int helpContext(const QWidget* w) {
    return w ? w->property(kContextProperty).toInt() : 0;
}

int findHelpContext(const QWidget* w) {
    // A dialog's owner window is no enclosing control: its topic is not the dialog's.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (const int n = helpContext(w))
            return n;
    return 0;
}

} // namespace korin
