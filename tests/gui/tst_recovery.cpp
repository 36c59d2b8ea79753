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

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

QStringList stateFiles() {
    return QDir(saveBackupFolder()).entryList(QDir::Files | QDir::System);
}

// Sets a file's modification time that many seconds from now.
bool touchIn(const QString& file, int seconds) {
    const struct utimbuf t { std::time(nullptr) + seconds, std::time(nullptr) + seconds };
    return ::utime(QFile::encodeName(file).constData(), &t) == 0;
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The real program, started with the test's state folder and no display.
struct Program {
    QProcess process;
    QString exe;
    Program(const QTemporaryDir& dir, const QStringList& args, const QStringList& vars = {}) {
        const QString built = qEnvironmentVariable("KORIN_BINARY");
        exe = dir.filePath("korin"); // its settings file stays in the folder
        if (!QFileInfo::exists(exe))
            QFile::copy(built, exe);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& v : vars)
            env.insert(v.section('=', 0, 0), v.section('=', 1));
        process.setProcessEnvironment(env);
        process.start(exe, args);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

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
    QString mounted;      // a file system the test mounted, unmounted after it
    QByteArray stateHome; // the state folder's parent, put back after a test moved it

private slots:
    void initTestCase() { stateHome = qgetenv("XDG_STATE_HOME"); }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        for (const QString& f : QDir(saveBackupFolder()).entryList(QDir::Files))
            QFile::remove(saveBackupFolder() + "/" + f);
    }
    void cleanup() {
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        mounted.clear();
        qputenv("XDG_STATE_HOME", stateHome);
        // The state folder as a failed check may have left it: the user's alone.
        const QByteArray folder = stateHome + "/korin";
        if (::chown(folder.constData(), ::geteuid(), ::getegid()) != 0 ||
            ::chmod(folder.constData(), 0700) != 0)
            qWarning("the state folder could not be given back");
        dir.reset();
    }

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

    // A copy declined goes; one whose editor still runs is left alone.
    void copiesThatAreNotOffered() {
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
        QVERIFY(!QFile::exists(declined) && QFile::exists(live));
        QCOMPARE(w->RichEdit1->textLength(), 0);
        ::close(lock);
    }

    // A copy older than its file (saved or touched since) is still unsaved text: it is
    // offered, with the file's name and time and the copy's, and a save of it asks
    // before it overwrites the newer file.
    void copyOlderThanItsFileIsOfferedWithBothTimes() {
        const QString p = dir->filePath("race.txt");
        writeAll(p, "saved later");
        const QString copy = leftover("recovery-1-1.txt", p, "typed line");
        QVERIFY(touchIn(p, 3600));
        const QString fileTime = QFileInfo(p).lastModified().toString("yyyy/MM/dd HH:mm:ss");
        const QString copyTime = QFileInfo(copy).lastModified().toString("yyyy/MM/dd HH:mm:ss");

        FakeDialogs fake;
        auto w = freshWindow(*dir);
        fake.buttons = {MbYes};
        w->OfferRecovery();
        const QStringList asked = fake.messages();
        QCOMPARE(asked.size(), 1);
        for (const QString& part :
             {QStringLiteral("変更されています"), p, fileTime, copy, copyTime})
            QVERIFY2(asked[0].contains(part), qPrintable(part + " in " + asked[0]));
        QCOMPARE(w->RichEdit1->textBytes(), std::string("typed line"));
        fake.clear();
        fake.buttons = {MbCancel};
        QVERIFY_THROWS_EXCEPTION(Abort, w->Save1Click());
        QCOMPARE(readAll(p), std::string("saved later"));
    }

    // At start with a file, only that file's copy is offered and the file is what the
    // window shows; the others wait for a start without a file, or for their file to be
    // opened. Several are one question, and yes brings each of them back.
    void startWithAFileOffersOnlyItsOwnCopy() {
        const QString p = dir->filePath("long120.txt");
        const QString other = dir->filePath("other.txt");
        writeAll(p, "named");
        writeAll(other, "other");
        const QString untitledCopy = leftover("recovery-1-1.txt", QString(), "untitled text");
        const QString otherCopy = leftover("recovery-2-2.txt", other, "other text");
        FakeDialogs fake;
        {
            auto w = freshWindow(*dir, {p});
            w->OfferRecovery();
            QCOMPARE(fake.messages(), QStringList());
            QCOMPARE(w->RichEdit1->textBytes(), std::string("named"));
            QCOMPARE(w->windowTitle(), QStringLiteral("long120.txt"));

            const QString ownCopy = leftover("recovery-3-3.txt", p, "named text");
            fake.buttons = {MbNo};
            w->OpenDocument(p); // opened again: its own copy is asked about
            QCOMPARE(fake.messages().size(), 1);
            QVERIFY2(fake.messages()[0].contains("long120.txt"), qPrintable(fake.messages()[0]));
            QVERIFY(!QFile::exists(ownCopy) && QFile::exists(untitledCopy) &&
                    QFile::exists(otherCopy));
        }

        fake.clear();
        QStringList elsewhere;
        const auto saved = DocumentRecovery::openElsewhere;
        DocumentRecovery::openElsewhere = [&elsewhere](const QString& copy) {
            elsewhere << copy;
            return true;
        };
        QVERIFY(touchIn(otherCopy, 10)); // the newest
        auto w = freshWindow(*dir);
        fake.buttons = {MbYes};
        w->OfferRecovery();
        DocumentRecovery::openElsewhere = saved;
        const QStringList asked = fake.messages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("other.txt") && asked[0].contains(QStringLiteral("新規文書")),
                 qPrintable(asked[0]));
        QCOMPARE(w->RichEdit1->textBytes(), std::string("other text"));
        QCOMPARE(elsewhere, QStringList{untitledCopy});
        QVERIFY(!QFile::exists(otherCopy) && QFile::exists(untitledCopy));
        w->RichEdit1->setModified(false);
    }

    // The editor started for one of several copies takes that copy over and asks nothing.
    void editorStartedForACopyTakesItOver() {
        const QString copy = leftover("recovery-1-1.txt", QString(), "untitled text");
        leftover("recovery-2-2.txt", QString(), "another text");
        Program korin(*dir, {}, {QStringLiteral("KORIN_RESTORE_COPY=") + copy});
        QVERIFY(korin.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(copy) && copies().size() == 2, 30000);
        std::string holder;
        QStringList names = copies();
        names.removeAll("recovery-2-2.txt");
        QCOMPARE(names.size(), 1);
        QCOMPARE(std::string(decoded(saveBackupFolder() + "/" + names[0], holder).bytes),
                 std::string("untitled text"));
    }

    // Locks of editors that were killed go once their copies are dealt with: the one of a
    // declined copy, of a copy cut short, of an editor killed before its first copy.
    void leftoverLocksGoWithTheirCopies() {
        const QString folder = saveBackupFolder() + "/";
        leftover("recovery-1-1.txt", QString(), "declined");
        writeAll(folder + "recovery-1-1.lock", "");
        writeAll(folder + "recovery-2-2.txt.a1b2c3", "cut short");
        writeAll(folder + "recovery-2-2.lock", "");
        writeAll(folder + "recovery-3-3.lock", "");
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        fake.buttons = {MbNo};
        w->OfferRecovery();
        QCOMPARE(fake.messages().size(), 1);
        QCOMPARE(stateFiles(), QStringList());
    }

    // The state folder is the user's alone: made 0700 whatever the umask; one another
    // user owns or can write is not used (said once, and no copy is made); a state file
    // another user planted in a good folder is never offered.
    void stateFolderIsTheUsersAlone() {
        const QString folder = saveBackupFolder();
        QVERIFY(QDir(folder).removeRecursively());
        const mode_t before = ::umask(0);
        const QString made = saveBackupFolder();
        ::umask(before);
        QCOMPARE(made, folder);
        QCOMPARE(modeOf(folder), 0700);
        if (::geteuid() != 0)
            QSKIP("needs root to give files to another user");

        const QByteArray native = QFile::encodeName(folder);
        const QString p = dir->filePath("doc.txt");
        writeAll(p, "mine");
        const QString planted = leftover("recovery-1-1.txt", p, "planted text");
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 4242, 4242) == 0);
        {
            FakeDialogs fake;
            auto w = freshWindow(*dir);
            w->OfferRecovery();
            QCOMPARE(fake.messages(), QStringList());
            QVERIFY(QFile::exists(planted));
        }
        QVERIFY(QFile::remove(planted));

        for (const char* how : {"owner", "mode"}) {
            if (std::string_view(how) == "owner")
                QVERIFY(::chown(native.constData(), 4242, 4242) == 0);
            else
                QVERIFY(::chmod(native.constData(), 0777) == 0);
            QVERIFY2(saveBackupFolder().isEmpty(), how);
            FakeDialogs fake;
            auto w = freshWindow(*dir);
            w->Recovery->setDelays(20, 100000);
            w->OpenDocument(p);
            for (int i = 0; i < 3; ++i) {
                w->RichEdit1->insertText(QStringLiteral("x"));
                QTest::qWait(100);
            }
            const QStringList asked = fake.messages();
            QCOMPARE(asked.size(), 1);
            QVERIFY2(asked[0].contains(folder) && asked[0].contains(QStringLiteral("控え")),
                     qPrintable(asked[0]));
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
            w->RichEdit1->setModified(false);
            QVERIFY(::chown(native.constData(), ::geteuid(), ::getegid()) == 0 &&
                    ::chmod(native.constData(), 0700) == 0);
        }
    }

    // Odd files in the state folder never hold up the start: links to a FIFO in place of
    // a journal and of a copy, a FIFO in place of a lock, a link to a device without end.
    void oddStateFilesNeverHoldUpTheStart() {
        const QString folder = saveBackupFolder() + "/";
        const QByteArray fifo = QFile::encodeName(dir->filePath("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        const auto link = [&folder](const QByteArray& to, const char* name) {
            return ::symlink(to.constData(), QFile::encodeName(folder + name).constData()) == 0;
        };
        QVERIFY(link(fifo, "save-0000000000000001.journal"));
        QVERIFY(link(fifo, "recovery-1-1.txt"));
        QVERIFY(link("/dev/zero", "save-0000000000000002.journal"));
        leftover("recovery-2-2.txt", QString(), "untitled text");
        QVERIFY(::mkfifo(QFile::encodeName(folder + "recovery-2-2.lock").constData(), 0600) == 0);

        Program korin(*dir, {}, {"KORIN_TEST_EXIT_MS=500"});
        QVERIFY(korin.process.waitForStarted());
        QVERIFY2(korin.process.waitForFinished(30000), "the start hung on the state folder");
        QCOMPARE(korin.process.exitStatus(), QProcess::NormalExit);
    }

    // A copy that cannot be written (the state folder on a small file system, a large
    // text) is said once, and tried again later: once there is room, it is kept.
    void copyThatCannotBeWrittenIsSaidOnceAndTriedAgain() {
        const QString small = dir->filePath("small");
        QVERIFY(QDir().mkpath(small + "/korin"));
        QVERIFY(::chmod(QFile::encodeName(small + "/korin").constData(), 0700) == 0);
        if (::mount("tmpfs", QFile::encodeName(small + "/korin").constData(), "tmpfs", 0,
                    "size=200k,mode=0700") != 0)
            QSKIP("cannot mount a small file system here (needs root)");
        mounted = small + "/korin";
        qputenv("XDG_STATE_HOME", QFile::encodeName(small));
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        w->Recovery->setDelays(20, 300);
        w->RichEdit1->loadBytes(std::string(1 << 20, 'a'));
        w->RichEdit1->insertText(QStringLiteral("x"));
        QTRY_VERIFY(w->Recovery->writes() >= 3); // tried again
        w->Recovery->waitForWrite();
        QCoreApplication::processEvents();
        const QStringList asked = fake.messages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("控え")) &&
                     asked[0].contains(QStringLiteral("ディスクの空きが足りません")),
                 qPrintable(asked[0]));
        QVERIFY(::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH) == 0);
        mounted.clear();
        QTRY_VERIFY(QFile::exists(w->Recovery->file()));
        QCOMPARE(fake.messages().size(), 1);
        w->RichEdit1->setModified(false);
    }

    // Typing undone back to the file's text leaves it unmodified: no copy is made, and
    // one made meanwhile goes.
    void textUndoneToItsFileHasNoCopy() {
        FakeDialogs fake;
        auto w = freshWindow(*dir);
        w->Recovery->setDelays(50, 100000);
        const QString p = dir->filePath("doc.txt");
        writeAll(p, "abc");
        w->OpenDocument(p);
        for (const char* c : {"a", "b", "c"})
            w->RichEdit1->insertText(QString::fromLatin1(c));
        QTRY_VERIFY(QFile::exists(w->Recovery->file()));
        while (w->RichEdit1->model().canUndo())
            w->RichEdit1->undo();
        QVERIFY(!w->RichEdit1->modified());
        QVERIFY(!QFile::exists(w->Recovery->file()));
        QTest::qWait(200);
        QCOMPARE(copies(), QStringList());
    }
};

KORIN_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
