// The application shell: the general error handler, F1, the window set, the About box,
// integer input, and the help file's topics.
#include "app/forms.h"
#include "app/tform5.h"
#include "editor/tform4.h"
#include "editor/tform6.h"
#include "editor/toolbar_pictures.h"
#include "platform/dialogs_qt.h"
#include "platform/errors.h"
#include "platform/help.h"
#include "platform/onscreen.h"
#include "print/tform2.h"
#include "print/tform3.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

#include <utility>

using namespace korin;
using namespace korin::test;

namespace {

class Thrower : public QObject {
public:
    std::function<void()> action;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            action();
        return QObject::event(e);
    }
};

struct FakeHelp : HelpViewer {
    QList<int> shown;
    void setHelpFile(const QString&) override {}
    QString helpFile() const override { return {}; }
    void contents() override { shown << -1; }
    void showContext(int c) override { shown << c; }
    void quit() override {}
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void cleanup() { setSettingsFilePathOverride(QString()); }

    void errorHandler_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("AppError: its text") << 0 << QStringList{"ファイルが開けません。"};
        QTest::newRow("Abort: silent") << 1 << QStringList{};
        // A lower layer's English text is shown under a Japanese sentence.
        QTest::newRow("other exception: what()")
            << 2 << QStringList{QStringLiteral("処理を続けられないエラーが起きました。\nboom")};
    }
    void errorHandler() {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        FakeDialogs fake;
        Thrower t;
        bool after = false;
        t.action = [&] {
            if (kind == 0)
                throw AppError(QStringLiteral("ファイルが開けません。"));
            if (kind == 1)
                throw Abort();
            throw std::runtime_error("boom");
            after = true;
        };
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&t, &e);
        QVERIFY(!after);
        QCOMPARE(fake.messages(), shown);
        for (const auto& c : fake.calls)
            QCOMPARE(c.type, MsgType::Error);
        // The program goes on: the next event is handled normally.
        t.action = [] {};
        QCoreApplication::sendEvent(&t, &e);
        QCOMPARE(fake.messages(), shown);
    }

    void f1FindsTheNearestContext() {
        FakeHelp h;
        setHelp(&h);
        QWidget window;
        auto* group = new QWidget(&window);
        auto* edit = new QLineEdit(group);
        auto* plain = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        setHelpContext(&window, 2000);
        setHelpContext(group, 1600);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
        plain->setFocus();
        QTest::keyClick(plain, Qt::Key_F1);
        setHelpContext(&window, 0);
        QTest::keyClick(plain, Qt::Key_F1); // nothing anywhere: nothing happens
        QCOMPARE(h.shown, (QList<int>{1600, 2000}));
        setHelp(nullptr);
    }

    // With no control focused the key reaches the window, and the search starts there;
    // it ends at the window, so a dialog never shows the topic of the window that owns it.
    void f1InAWindowWithoutFocus() {
        FakeHelp h;
        setHelp(&h);
        QWidget owner;
        setHelpContext(&owner, 1000);
        QWidget window(&owner, Qt::Window);
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(window.windowHandle(), Qt::Key_F1); // no topic up to the window
        setHelpContext(&window, 1800);
        QTest::keyClick(window.windowHandle(), Qt::Key_F1);
        QCOMPARE(h.shown, (QList<int>{1800}));
        setHelp(nullptr);
    }

    void windowSetAndTheirLifetimes() {
        FakeDialogs fake;
        documentState() = DocumentState{};
        setSettingsFilePathOverride(dir.filePath("korin.ini"));
        createForms({});
        QVERIFY(Form1() && Form2() && Form3() && Form4() && Form5() && Form6());
        Form1()->show();
        QCOMPARE(findHelpContext(Form1()->RichEdit1), 1000);
        QCOMPARE(helpContext(Form2()), 2000);
        QCOMPARE(helpContext(Form4()), 1500);
        QCOMPARE(helpContext(Form6()), 1800);
        QCOMPARE(Form3()->windowTitle(), QStringLiteral("印刷処理中"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{Form2(), Form3(), Form4(), Form5(), Form6()})
            QVERIFY(!w->isVisible());

        // Closed by the title bar, a secondary window only hides and keeps its state.
        TForm2* f2 = Form2();
        f2->show();
        f2->setProperty("probe", 7);
        QVERIFY(f2->close());
        QVERIFY(!f2->isVisible());
        QCOMPARE(Form2(), f2);
        QCOMPARE(f2->property("probe").toInt(), 7);

        // About: modeless from the tool button; the menu then only raises it; OK hides.
        Form1()->ToolButtons[14]->trigger();
        QVERIFY(Form5()->isVisible());
        QVERIFY(!Form5()->isModal());
        Form1()->About1->trigger(); // must not block
        Form5()->BitBtn1->click();
        QVERIFY(!Form5()->isVisible());
        // Modal from the menu: OK ends the wait.
        QTimer::singleShot(0, Form5(), [] { Form5()->BitBtn1->click(); });
        Form1()->About1Click();
        QVERIFY(!Form5()->isVisible());
        QCOMPARE(Form5()->result(), int(QDialog::Accepted));
        // The window is the ellipse in its rectangle.
        QCOMPARE(Form5()->size(), QSize(259, 214));
        QVERIFY(Form5()->mask().contains(QPoint(129, 107)));
        QVERIFY(!Form5()->mask().contains(QPoint(2, 2)));

        QVERIFY(Form1()->close());
        destroyForms();
        QVERIFY(!Form1());
    }

    // The start builds only the editor window: not the print window (nor asks the print
    // scheduler through it), its progress box, the About box or the two text dialogs;
    // each is built when first asked for. An exit
    // writes the settings file once, and a start that changed nothing leaves it alone.
    void rarelyOpenedWindowsWaitAndUnchangedSettingsStay() {
        FakeDialogs fake;
        documentState() = DocumentState{};
        const QString ini = dir.filePath("start.ini");
        QFile::remove(ini);
        setSettingsFilePathOverride(ini);
        const auto built = [] {
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                n += dynamic_cast<TForm2*>(w) || dynamic_cast<TForm3*>(w) ||
                     dynamic_cast<TForm4*>(w) || dynamic_cast<TForm5*>(w) ||
                     dynamic_cast<TForm6*>(w);
            return n;
        };
        const auto fileId = [&ini] {
            struct stat st {};
            return ::stat(QFile::encodeName(ini).constData(), &st) == 0
                       ? std::pair<ino_t, qint64>(st.st_ino, st.st_mtim.tv_nsec)
                       : std::pair<ino_t, qint64>(0, 0);
        };
        createForms({});
        QCOMPARE(built(), 0);
        Form1()->Exit1Click();
        const auto first = fileId();
        QVERIFY(first.first != 0);
        destroyForms();

        createForms({});
        QCOMPARE(built(), 0);
        QVERIFY(Form5());
        QCOMPARE(built(), 1);
        QCOMPARE(Form5(), Form5());
        Form1()->Exit1Click();
        QCOMPARE(fileId(), first); // nothing changed: not written again
        destroyForms();
        QVERIFY(!Form2() && !Form5());
        QCOMPARE(built(), 0);
    }

    void everyToolButtonHasAHintAndAnImage() {
        FakeDialogs fake;
        auto w = freshWindow(dir);
        for (int n = 1; n <= 24; ++n) {
            QAction* a = w->ToolButtons[std::size_t(n)];
            QVERIFY2(a, qPrintable(QString::number(n)));
            QVERIFY(!a->toolTip().isEmpty());
            QVERIFY(!a->icon().isNull());
        }
        QVERIFY(w->ToolButtons[12]->isVisible()); // the print command
        // The bars stand before the column controls in the strip.
        auto* layout = w->ControlBar1->layout();
        QVERIFY(layout->indexOf(w->ToolBar3) < layout->indexOf(w->BitBtn2));
    }

    // The pictures shipped for the tool buttons are what their drawing gives, at the bar's
    // size and at twice it, and every button shows its own: a drawing changed without the
    // files written again, or resources left out of the program, show here.
    void toolButtonsShowTheirDrawnPictures() {
        FakeDialogs fake;
        auto w = freshWindow(dir);
        const auto argb = [](const QImage& i) {
            return i.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        for (int n = kFirstToolPicture; n <= kLastToolPicture; ++n) {
            const QString file = toolPictureFile(n);
            const QImage shown =
                argb(w->ToolButtons[std::size_t(n)]->icon().pixmap(20, 20).toImage());
            QVERIFY2(shown == argb(QImage(file)), qPrintable(file));
            for (int scale : {1, 2}) {
                const QString path =
                    scale == 1 ? file : QString(file).replace(QLatin1String(".png"), "@2x.png");
                const QImage shipped = argb(QImage(path));
                QVERIFY2(!shipped.isNull(), qPrintable(path));
                QVERIFY2(shipped == drawToolPicture(n, scale, QApplication::style()),
                         qPrintable(path));
            }
        }
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("opened");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("one") << QStringList{"F"} << true;
        QTest::newRow("two") << QStringList{"F", "F"} << false;
        QTest::newRow("empty only") << QStringList{""} << false;
        QTest::newRow("empty ends the list") << QStringList{"F", "", "G"} << true;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(bool, opened);
        FakeDialogs fake;
        const QString doc = dir.filePath("arg.txt");
        writeAll(doc, "from argv");
        for (QString& a : args)
            if (a == "F")
                a = doc;
        auto w = freshWindow(dir, args);
        QCOMPARE(w->windowTitle(), opened ? QStringLiteral("arg.txt") : QStringLiteral("新規文書"));
        QCOMPARE(documentState().CurrentFileName, opened ? doc : QString());
        QVERIFY(fake.messages().isEmpty());
    }

    void strToInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "123" << true << 123;
        QTest::newRow("signs") << "-45" << true << -45;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("full 32-bit hex") << "$FFFFFFFF" << true << -1;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("hex overflow") << "$100000000" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank around") << " 5" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("prefix only") << "0x" << false << 0;
        QTest::newRow("full-width digits") << "１２" << false << 0;
        QTest::newRow("trailing letter") << "12a" << false << 0;
    }
    void strToInt() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid) {
            QCOMPARE(korin::strToInt(text), value);
            return;
        }
        try {
            korin::strToInt(text);
            QFAIL("accepted");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QStringLiteral("'%1' は整数ではありません").arg(text));
        }
    }

    // Qt's own texts are Japanese: the file dialog's columns, a text field's context menu,
    // stock buttons; each filter names its pattern once.
    void stockTextsAreJapanese() {
        QFileDialog d;
        d.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* view = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        const QStringList english = {QStringLiteral("Name"), QStringLiteral("Size"),
                                     QStringLiteral("Type"), QStringLiteral("Date Modified")};
        for (int c = 0; c < english.size(); ++c) {
            const QString shown = view->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(shown != english[c] && !shown.isEmpty(), qPrintable(shown));
        }
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QVERIFY(!menu->actions().isEmpty());
        QVERIFY2(menu->actions().first()->text() != QStringLiteral("&Undo"),
                 qPrintable(menu->actions().first()->text()));
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                 QStringLiteral("キャンセル"));

        const std::pair<QString, QString> filters[] = {
            {QStringLiteral("PDF ファイル (*.pdf)|*.pdf"), QStringLiteral("PDF ファイル (*.pdf)")},
            {QStringLiteral("テキスト(txt)|*.txt|全てのファイル"),
             QStringLiteral("テキスト(txt) (*.txt);;全てのファイル (*)")},
            {QStringLiteral("画像|*.png;*.jpg"), QStringLiteral("画像 (*.png *.jpg)")},
            {QStringLiteral("画像 (*.png *.jpg)|*.png;*.jpg"),
             QStringLiteral("画像 (*.png *.jpg)")},
        };
        for (const auto& [vcl, qt] : filters)
            QCOMPARE(toQtFilter(vcl), qt);
    }

    // A window opens wholly on the screen, frame and all; a question never covers the title
    // bar of the window that asks it.
    void windowsOpenWhollyOnTheScreen() {
        // A window's position is its frame's; a title bar not drawn yet is counted.
        const auto whole = [](const QWidget& w) {
            return QRect(w.pos(), QSize(w.width(), w.height() + kTitleBarAllowance));
        };
        const QRect area = QApplication::primaryScreen()->availableGeometry();
        QWidget big(nullptr, Qt::Window);
        big.setGeometry(area.left() + 40, area.bottom() - 100, 640, area.height() + 200);
        fitOnScreen(&big);
        QVERIFY(area.contains(whole(big)));

        QWidget owner(nullptr, Qt::Window);
        owner.setGeometry(area.left() + 10, area.top() + 40, 500, 300);
        owner.show();
        QWidget box(nullptr, Qt::Window);
        box.setGeometry(owner.x() + 100, owner.y() - 60, 200, 100);
        fitOnScreen(&box, &owner);
        QVERIFY(box.pos().y() >= owner.geometry().top());

        // The help window, on whatever screen the tests run.
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("KORIN.hlp"));
        writeAll(file, "<html><body><a name=\"contents\">x</a></body></html>");
        help().setHelpFile(file);
        help().contents();
        QWidget* helpWindow = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("KORIN ヘルプ") && w->isVisible())
                helpWindow = w;
        QVERIFY(helpWindow);
        const QRect helpArea = helpWindow->screen()->availableGeometry();
        QVERIFY2(helpArea.contains(whole(*helpWindow)), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(helpWindow->x())
                                                                       .arg(helpWindow->y())
                                                                       .arg(helpWindow->width())
                                                                       .arg(helpWindow->height())));
        help().quit();
    }

    void helpFileHasEveryTopic() {
        const QString hlp =
            QFileInfo(qEnvironmentVariable("KORIN_BINARY")).absolutePath() + "/KORIN.hlp";
        QFile f(hlp);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(hlp));
        const QString html = QString::fromUtf8(f.readAll());
        for (int n : {1000, 1500, 1600, 1700, 1800, 2000})
            QVERIFY2(html.contains(QStringLiteral("name=\"context%1\"").arg(n)),
                     qPrintable(QString::number(n)));
        QVERIFY(html.contains(QStringLiteral("name=\"contents\"")));

        // The subjects of the later rounds: each reached from the contents, each question
        // quoted as the program asks it.
        for (const char* anchor : {"recovery", "encodings", "korin-print"}) {
            QVERIFY2(html.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(anchor))),
                     anchor);
            QVERIFY2(html.contains(QStringLiteral("href=\"#%1\"").arg(QLatin1String(anchor))),
                     anchor);
        }
        for (const QString& phrase :
             {QStringLiteral("保存されていない編集内容が残っています。"),
              QStringLiteral("復元しますか？"),
              QStringLiteral("次のファイルの保存が途中で中断されていました"),
              QStringLiteral("元に戻す"), QStringLiteral("このまま"), QStringLiteral("控えを開く"),
              QStringLiteral("このファイルは読み込んだ後に他のプログラムで変更されています。"),
              QStringLiteral("UTF-8"), QStringLiteral("EUC-JP"), QStringLiteral("korin-print"),
              QStringLiteral("korin-grid"), QStringLiteral("text/x-korin-grid")})
            QVERIFY2(html.contains(phrase), qPrintable(phrase));
    }
};

KORIN_TEST_MAIN(TestShell)
#include "tst_shell.moc"
