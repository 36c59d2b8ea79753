// The unsaved text's recovery copy: written a short while after typing stops and at the
// latest every so often while typing goes on, gone once the text is safe, and offered
// back at the next start after a crash, byte for byte.
#include "core/state_file.h"
#include "editor/recovery.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

using namespace korin;
using namespace korin::test;

namespace {

// 漢字 a, invalid bytes (0x80, 0xFF), a CR LF and a lone lead byte at the end.
const std::string kOddBytes = "\x8a\xbf\x8e\x9a a\x80\xff\r\nz\x82";

QStringList copies() {
    return QDir(saveBackupFolder()).entryList({QStringLiteral("recovery-*.txt")}, QDir::Files);
}

StateFile decoded(const QString& file, std::string& holder) {
    holder = readAll(file);
    const auto d = decodeStateFile(holder);
    return d ? *d : StateFile{};
}

// A copy as an editor now gone left it.
QString leftover(const QString& name, const QString& path, std::string_view bytes) {
    const QString file = saveBackupFolder() + "/" + name;
    writeAll(file, encodeStateHeader(
                       {"recovery", QFile::encodeName(path).toStdString(), 0, bytes.size()}) +
                       std::string(bytes));
    return file;
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        for (const QString& f : QDir(saveBackupFolder()).entryList(QDir::Files))
            QFile::remove(saveBackupFolder() + "/" + f);
    }
    void cleanup() { dir.reset(); }

    // The copy holds the text's bytes exactly (invalid ones too), the file and the caret;
    // it goes when the text is saved, given up for a new one, or closed without saving.
    void copyFollowsTheTextAndGoesWhenItIsSafe() {
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        w->Recovery->setDelays(50, 100000);
        const QString p = dir->filePath("doc.txt");
        writeAll(p, kOddBytes);
        w->OpenDocument(p);
        QVERIFY(copies().isEmpty());

        w->RichEdit1->insertText(QStringLiteral("漢x"));
        QTRY_VERIFY(QFile::exists(w->Recovery->file()));
        w->Recovery->waitForWrite();
        std::string holder;
        const StateFile copy = decoded(w->Recovery->file(), holder);
        QCOMPARE(copy.bytes, w->RichEdit1->textBytes());
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(copy.header.path)), p);
        QCOMPARE(copy.header.caret, w->RichEdit1->caretPos());

        w->Save1Click();
        QVERIFY(!QFile::exists(w->Recovery->file()));

        const auto typeAndWait = [&] {
            w->RichEdit1->insertText(QStringLiteral("y"));
            QTRY_VERIFY(QFile::exists(w->Recovery->file()));
        };
        typeAndWait();
        fake.buttons = {MbNo};
        w->New1Click();
        QVERIFY(!QFile::exists(w->Recovery->file()));

        typeAndWait();
        fake.buttons = {MbNo};
        QVERIFY(w->FormCloseQuery());
        QCOMPARE(copies(), QStringList());
    }

    // The copy is taken in slices between events while the text goes on changing (at
    // the caret, at the start, near the end): it is still one whole text, the text as it
    // was when the last slice was taken.
    void copyTakenInSlicesIsOneWholeText() {
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        std::string text;
        for (int i = 0; text.size() < std::size_t(4 * DocumentRecovery::kSliceBytes); ++i)
            text.append("line ").append(std::to_string(i)).append(" \x8a\xbf\x8e\x9a\r\n");
        w->RichEdit1->loadBytes(text);
        w->RichEdit1->setSelStart(w->RichEdit1->model().snap(int64_t(text.size() / 2)));
        w->Recovery->setDelays(0, 100000);
        w->RichEdit1->insertText(QStringLiteral("x"));
        TextModel& model = w->RichEdit1->model();
        int step = 0;
        for (; w->Recovery->writes() == 0 && step < 10000; ++step) {
            const int64_t caret = w->RichEdit1->caretPos();
            if (step % 7 == 3)
                model.replace(0, 0, "s");
            else if (step % 11 == 5)
                model.replace(model.length() - 9, 3, "");
            else
                model.replace(caret, 0, step % 2 ? "\x82\xa0" : "\r\n");
            QCoreApplication::processEvents();
        }
        QVERIFY2(w->Recovery->writes() == 1, qPrintable(QString::number(step)));
        QVERIFY(step > 4); // it did take several slices
        w->Recovery->waitForWrite();
        std::string holder;
        const StateFile copy = decoded(w->Recovery->file(), holder);
        QVERIFY(copy.bytes == model.text());
        QCOMPARE(copy.header.caret, w->RichEdit1->caretPos());
        w->RichEdit1->setModified(false);
    }

    // Typing that never pauses long enough is still copied, at the latest after the
    // longest delay.
    void typingOnIsCopiedAtTheLatestEverySoOften() {
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        w->Recovery->setDelays(60000, 150);
        QElapsedTimer typing;
        typing.start();
        while (typing.elapsed() < 1000) {
            w->RichEdit1->insertText(QStringLiteral("a"));
            QTest::qWait(10);
        }
        w->Recovery->waitForWrite();
        QVERIFY2(w->Recovery->writes() >= 2, qPrintable(QString::number(w->Recovery->writes())));
    }

    // The real program with unsaved text, killed: at the next start the text comes back
    // byte for byte, invalid bytes included, as the unsaved, modified document it was.
    void killedEditorsTextComesBackByteForByte() {
        const QString built = qEnvironmentVariable("KORIN_BINARY");
        QVERIFY2(QFileInfo(built).isExecutable(), "KORIN_BINARY names no program");
        const QString exe = dir->filePath("korin"); // its settings file stays in the folder
        QVERIFY(QFile::copy(built, exe));
        const QString p = dir->filePath("doc.txt");
        writeAll(p, kOddBytes);

        QProcess korin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORIN_TEST_TYPE", QStringLiteral("漢字abc"));
        korin.setProcessEnvironment(env);
        korin.start(exe, {p});
        QVERIFY(korin.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copies().size() == 1, 30000);
        korin.kill(); // SIGKILL
        QVERIFY(korin.waitForFinished());
        const std::string typed = "\x8a\xbf\x8e\x9a"
                                  "abc";

        FakeDialogs fake;
        auto w = freshWindow(*dir);
        fake.buttons = {MbYes};
        w->OfferRecovery();
        const QStringList asked = fake.messages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("復元しますか？")) &&
                     asked[0].contains("doc.txt"),
                 qPrintable(asked[0]));
        QCOMPARE(w->RichEdit1->textBytes(), typed + kOddBytes);
        QVERIFY(w->RichEdit1->modified());
        QCOMPARE(documentState().SaveTarget, p);
        QCOMPARE(w->windowTitle(), QStringLiteral("doc.txt"));
        QCOMPARE(w->RichEdit1->caretPos(), int64_t(typed.size()));
        // The copy is this editor's own now; saving lets it go.
        QCOMPARE(copies(), QStringList{QFileInfo(w->Recovery->file()).fileName()});
        w->Save1Click();
        QCOMPARE(readAll(p), typed + kOddBytes);
        QCOMPARE(copies(), QStringList());
    }

    // A copy declined goes; one older than its saved document goes unasked; one whose
    // editor still runs is left alone.
    void copiesThatAreNotOffered() {
        const QString p = dir->filePath("doc.txt");
        writeAll(p, "saved later");
        const QString outdated = leftover("recovery-1-1.txt", p, "older text");
        const struct utimbuf later { std::time(nullptr) + 3600, std::time(nullptr) + 3600 };
        QVERIFY(::utime(QFile::encodeName(p).constData(), &later) == 0);
        const QString declined = leftover("recovery-2-2.txt", QString(), "untitled text");
        const QString live = leftover("recovery-3-3.txt", QString(), "another editor's");
        const int lock = ::open(QFile::encodeName(saveBackupFolder() + "/recovery-3-3.lock"),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);

        FakeDialogs fake;
        auto w = freshWindow(*dir);
        fake.buttons = {MbNo};
        w->OfferRecovery();
        const QStringList asked = fake.messages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("新規文書")), qPrintable(asked[0]));
        // The date and the time hold together: a message box wraps the line elsewhere.
        QVERIFY2(asked[0].contains(QRegularExpression(
                     QStringLiteral("\\d{4}/\\d\\d/\\d\\d\u00A0\\d\\d:\\d\\d:\\d\\d"))),
                 qPrintable(asked[0]));
        QVERIFY(!QFile::exists(outdated) && !QFile::exists(declined) && QFile::exists(live));
        QCOMPARE(w->RichEdit1->textLength(), 0);
        ::close(lock);
    }
};

KORIN_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
