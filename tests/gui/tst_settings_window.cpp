// The settings file as the editor window reads and writes it.
#include "core/cp932.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

using namespace korin;
using namespace korin::test;

namespace {
// Gives the CP932 bytes of a UTF-8 string, so the fixture's recent-file entries are written in the
// settings file's own encoding.
std::string sjis(const char* utf8) {
    return *cp932::utf8ToCp932(utf8);
}
} // namespace

// Each test function gets a new temporary directory and a new dialog recorder, so no settings file
// or message carries over between tests.
class TestSettingsWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeDialogs> fake;
    // The settings file lives in the same directory that freshWindow is handed.
    QString ini() const { return dir->filePath("korin.ini"); }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = std::make_unique<FakeDialogs>();
    }
    // Clearing the path override matters: the unwritable-path tests set it, and leaving it would
    // send later tests' settings to a path that cannot be written.
    void cleanup() {
        fake.reset();
        dir.reset();
        setSettingsFilePathOverride(QString());
    }

    void loadClampsColumnsAndSaveKeepsTheFilesOwnSpelling() {
        const QString doc = dir->filePath("x.txt");
        // Xmoji=200 is beyond the column range and is expected back as 150; [Mine] is a section
        // the program does not know; File1 is empty.
        writeAll(ini(), "[Edit]\r\nXmoji=200\r\n[Mine]\r\nKeep=1\r\n[EDFile]\r\nFile0=" +
                            sjis("/a/b.txt") + "\r\nFile1=\r\nFile2=" + sjis("/c&d/漢.txt") +
                            "\r\n");
        auto w = freshWindow(*dir);
        QCOMPARE(w->ScrollBar1->value(), 150);
        QCOMPARE(appSettings().EditXmoji, 150);
        QCOMPARE(w->RecentItems[0]->text(), QStringLiteral("/a/b.txt"));
        QCOMPARE(w->RecentItems[1]->text(), QString());
        // An ampersand in a recent path is doubled in the menu text, so it shows literally instead
        // of marking a shortcut key.
        QCOMPARE(w->RecentItems[2]->text(), QStringLiteral("/c&&d/漢.txt"));

        writeAll(doc, "abc");
        // Opening the document puts it at the front of the recent list: it becomes File0 and the
        // old File0, /a/b.txt, moves to File1.
        w->OpenDocument(doc);
        w->SaveSettings();
        const std::string saved = readAll(ini());
        QVERIFY(saved.find("Xmoji=150") != std::string::npos);
        QVERIFY(saved.find("[Mine]\r\nKeep=1") != std::string::npos);
        QVERIFY(saved.find("[EDFile]") != std::string::npos);
        // The section keeps the spelling read from the file, [EDFile], and is not written again as
        // [EDfile].
        QVERIFY(saved.find("[EDfile]") == std::string::npos);
        QVERIFY(saved.find("File0=" + doc.toStdString() + "\r\nFile1=/a/b.txt") !=
                std::string::npos);
        QCOMPARE(w->RecentItems[0]->text(), doc);
        QVERIFY(fake->messages().isEmpty());
    }

    // A font size the grid cannot show is refused as the file is read: the grid keeps the
    // default size, one message says so; a small size it can show passes in silence.
    void aGridFontTooSmallIsRefusedWithOneMessage_data() {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("messages");
        // Sizes 0, 1 and 5 fall back to the default 12 with one message each; 6 is kept with none.
        QTest::newRow("0") << QByteArray("0") << 12 << 1;
        QTest::newRow("1") << QByteArray("1") << 12 << 1;
        QTest::newRow("5") << QByteArray("5") << 12 << 1;
        QTest::newRow("6") << QByteArray("6") << 6 << 0;
    }
    void aGridFontTooSmallIsRefusedWithOneMessage() {
        QFETCH(QByteArray, size);
        QFETCH(int, shown);
        writeAll(ini(), "[Edit]\r\nSize=" + size.toStdString() + "\r\n");
        auto w = freshWindow(*dir);
        QCOMPARE(appSettings().EditFontSize, shown);
        QTEST(int(fake->messages().size()), "messages");
        // The message names the refused value, for example "5".
        if (!fake->messages().isEmpty())
            QVERIFY(fake->messages().first().contains(QString::fromLatin1(size)));
        // The cells stay big enough for a ruler digit and a gutter number.
        QVERIFY(editorView().CharWidthPx >= 4);
        QVERIFY(editorView().LineHeightPx >= 8);
    }

    void reopenTakesTheEntry() {
        const QString doc = dir->filePath("r.txt");
        writeAll(doc, "reopened");
        // The section here is spelled [EDfile], and the entries still load; File0 is empty.
        writeAll(ini(), "[EDfile]\r\nFile0=\r\nFile1=" + doc.toStdString() + "\r\n");
        auto w = freshWindow(*dir);
        w->RecentItems[1]->trigger();
        QCOMPARE(w->RichEdit1->textBytes(), std::string("reopened"));
        QCOMPARE(w->windowTitle(), QStringLiteral("r.txt"));
        // The empty entry gives the invalid-filename message instead of opening anything.
        w->RecentItems[0]->trigger();
        QCOMPARE(fake->messages(), QStringList{QStringLiteral("ファイル名が不正です。")});
    }

    void unwritableSettingsFileIsReportedAndTheWindowStillCloses() {
        // A settings path below a plain file cannot be written, even by root.
        writeAll(dir->filePath("plain"), "x");
        // The parent of this path is a plain file, so no directory can be made there.
        const QString bad = dir->filePath("plain/korin.ini");
        auto w = freshWindow(*dir);
        // The override is set after the window is built, so loading used the good directory and
        // only saving meets the bad path.
        setSettingsFilePathOverride(bad);
        w->show();
        w->RichEdit1->insertText(QStringLiteral("unsaved"));
        // Answering No to the save question lets the close go on without a save dialog.
        fake->buttons = {MbNo}; // do not save the text
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        const QStringList msgs = fake->messages();
        // Two messages: the save question, then one error naming the path; the failed write does
        // not stop the close.
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs[0], QStringLiteral("テキストは変更されています。保存しますか？"));
        QVERIFY2(msgs[1].contains(bad), qPrintable(msgs[1]));
        QCOMPARE(fake->callsOf(DialogCall::MessageDlg).back().type, MsgType::Error);
    }

    void unwritableSettingsFileIsReportedAtEveryCommandButOnceForTheExit() {
        writeAll(dir->filePath("plain"), "x");
        const QString bad = dir->filePath("plain/korin.ini");
        auto w = freshWindow(*dir);
        setSettingsFilePathOverride(bad);
        w->show();
        // Counts only the messages that name the bad path, leaving the save question out.
        const auto settingsErrors = [&] {
            int n = 0;
            for (const QString& m : fake->messages())
                n += m.contains(bad);
            return n;
        };
        w->Save1Click(); // empty text: nothing to save, the settings are written all the same
        QCOMPARE(settingsErrors(), 1);
        w->Save1Click();
        QCOMPARE(settingsErrors(), 2); // a later command must not fail silently
        // This command writes twice but adds only one report, since the exit reports once.
        w->ToolButton1Click();         // writes before and after the (unasked) question
        QCOMPARE(settingsErrors(), 3);
        QVERIFY(!w->isVisible());
    }

    void exitWithCancelKeepsRunningButHasWrittenTheSettings() {
        auto w = freshWindow(*dir);
        w->show();
        w->RichEdit1->insertText(QStringLiteral("unsaved"));
        fake->buttons = {MbCancel};
        w->Exit1Click();
        QVERIFY(w->isVisible());
        // The settings were written before the question, so the file exists although the window
        // stays open with its text still modified.
        QVERIFY(QFile::exists(ini()));
        QVERIFY(w->RichEdit1->modified());
    }
};

// The moc include follows because the class uses Q_OBJECT inside a .cpp file.
KORIN_TEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
