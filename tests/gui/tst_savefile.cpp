// Saving never damages the file already there: every failure leaves it byte for byte,
// leaves no temporary file, names the path, and keeps the document modified. A file with
// a second name, or in a folder the user cannot write, is saved in place and stays the
// same file.
#include "editor/recovery.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/readonlyfolder.h"
#include "support/testapp.h"

#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace korin;
using namespace korin::test;

namespace {
SaveStep g_failAt;
int g_failAfter = 0; // steps of that kind that still succeed
bool failStep(SaveStep s) {
    return s != g_failAt || g_failAfter-- > 0;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A small file system of its own (root only): the real way a folder is read-only for
// root too, and the real way a disk fills up.
bool mountTmpfs(const QString& where, const char* options) {
    return ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options) == 0;
}
bool remountReadOnly(const QString& where) {
    return ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
}

// Runs body in a child process and returns how it ended: its exit code, or -signal.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 90;
        try {
            rc = body();
        } catch (const AppError& e) {
            std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
            rc = 91;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The step at which the child's save is killed, and the steps it has passed.
int g_killAt = 0;
int g_steps = 0;
bool killAtStep(SaveStep) {
    if (++g_steps == g_killAt)
        ::raise(SIGKILL);
    return true;
}
bool killAtSecondWrite(SaveStep s) {
    if (s == SaveStep::Write && ++g_steps == 2)
        ::raise(SIGKILL);
    return true;
}

bool killAtFinish(SaveStep s) {
    if (s == SaveStep::Finish)
        ::raise(SIGKILL);
    return true;
}

struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner ownerOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {st.st_uid, st.st_gid};
}
std::string attribute(const QString& path, const char* name) {
    char value[512];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, std::size_t(n));
}
} // namespace

class TestSaveFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    const std::string oldBytes = "old\r\ncontent\r\n";
    QString mounted;                          // a file system the test mounted, unmounted after it
    std::unique_ptr<ReadOnlyFolder> readOnly; // undone after the test
    QTemporaryDir state;

private slots:
    void initTestCase() {
        // The copies of old bytes go here, where the tests can see them.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        QCOMPARE(saveBackupFolder(), state.filePath("korin"));
    }
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        saveFaultHook = nullptr;
        g_failAfter = 0;
        readOnly.reset();
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        mounted.clear();
        dir.reset();
    }

    void replacesAndKeepsPermissions() {
        const QString p = dir->filePath("a.txt");
        writeAll(p, oldBytes);
        QVERIFY(::chmod(QFile::encodeName(p).constData(), 0640) == 0);
        saveFileSafely(p, "new");
        QCOMPARE(readAll(p), std::string("new"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(p).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(entriesExcept(dir->path(), {"a.txt"}), QStringList());
    }

    void savingThroughALinkKeepsTheLink() {
        const QString real = dir->filePath("real.txt"), link = dir->filePath("link.txt");
        writeAll(real, oldBytes);
        QVERIFY(QFile::link(real, link));
        saveFileSafely(link, "new");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), std::string("new"));
    }

    // Every link of a chain is followed, relative ones from their own folder: the file at
    // its end takes the text and every link stays a link. A loop is an error.
    void savingThroughAChainOfLinks() {
        QVERIFY(QDir(dir->path()).mkpath("mid") && QDir(dir->path()).mkpath("real"));
        const QString a = dir->filePath("a.txt"), b = dir->filePath("mid/b.txt"),
                      c = dir->filePath("real/c.txt");
        writeAll(c, oldBytes);
        QVERIFY(QFile::link("../real/c.txt", b) && QFile::link("mid/b.txt", a));
        saveFileSafely(a, "new");
        QCOMPARE(readAll(c), std::string("new"));
        QVERIFY(QFileInfo(a).isSymLink() && QFileInfo(b).isSymLink());
        QCOMPARE(entriesExcept(dir->filePath("real"), {"c.txt"}), QStringList());

        const QString loop = dir->filePath("loop.txt");
        QVERIFY(QFile::link("loop.txt", loop));
        QVERIFY_THROWS_EXCEPTION(AppError, saveFileSafely(loop, "new"));
    }

    // A name near the system's limit (81 Japanese characters and ".txt": 247 bytes)
    // leaves no room for a temporary name built from it; the save goes through all the
    // same and leaves nothing behind.
    void savesAFileWithANameNearTheLimit() {
        QString name;
        for (int i = 0; i < 81; ++i)
            name += QChar(0x6f22); // 漢, three bytes each
        name += QStringLiteral(".txt");
        QCOMPARE(QFile::encodeName(name).size(), 247);
        const QString p = dir->filePath(name);
        writeAll(p, oldBytes);
        QCOMPARE(readAll(p), oldBytes);
        saveFileSafely(p, "new");
        QCOMPARE(readAll(p), std::string("new"));
        QCOMPARE(entriesExcept(dir->path(), {name}), QStringList());
    }

    // A named pipe or a device is written as it is, never replaced by a file; a pipe
    // nobody reads fails at once instead of hanging the editor.
    void aPipeOrADeviceIsWrittenAsItIs() {
        const QString fifo = dir->filePath("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        try {
            saveFileSafely(fifo, "new");
            QFAIL("the save went through");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(fifo), qPrintable(e.message()));
        }
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QCOMPARE(entriesExcept(dir->path(), {"fifo"}), QStringList());
    }

    // bob saves alice's file: in a folder of their shared group, and in a sticky folder
    // open to all (where only a file's owner may rename over it). The file stays alice's,
    // with its group, mode, extended attributes and ACL, and holds bob's text.
    void anotherUsersFileKeepsEverythingItCarries_data() {
        QTest::addColumn<bool>("sticky");
        QTest::newRow("group-writable folder of a shared group") << false;
        QTest::newRow("sticky folder open to all") << true;
    }
    void anotherUsersFileKeepsEverythingItCarries() {
        QFETCH(bool, sticky);
        if (::geteuid() != 0)
            QSKIP("acting as two other users needs root");
        constexpr uid_t alice = 4301, bob = 4302;
        constexpr gid_t shared = 4310;
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
        const QString folder = dir->filePath("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QByteArray nativeFolder = QFile::encodeName(folder);
        if (sticky)
            QVERIFY(::chmod(nativeFolder.constData(), 01777) == 0);
        else
            QVERIFY(::chown(nativeFolder.constData(), alice, shared) == 0 &&
                    ::chmod(nativeFolder.constData(), 0775) == 0);
        const QString p = folder + "/shared.txt";
        const QByteArray native = QFile::encodeName(p);
        writeAll(p, oldBytes);
        const Owner owner{alice, sticky ? gid_t(alice) : shared};
        const int mode = sticky ? 0666 : 0664;
        QVERIFY(::chown(native.constData(), owner.uid, owner.gid) == 0 &&
                ::chmod(native.constData(), mode_t(mode)) == 0);
        QVERIFY(::setxattr(native.constData(), "user.tag", "blue", 4, 0) == 0);
        const bool haveAcl = QProcess::execute("setfacl", {"-m", "u:4303:r", p}) == 0;
        const std::string acl = attribute(p, "system.posix_acl_access");
        // The state folder, where a save in place keeps its journal, is bob's too.
        QTemporaryDir bobState;
        QVERIFY(::chmod(QFile::encodeName(bobState.path()).constData(), 01777) == 0);

        const int rc = inChild([&] {
            const gid_t groups[] = {bob, shared};
            if (::setgroups(2, groups) != 0 || ::setgid(bob) != 0 || ::setuid(bob) != 0)
                return 80;
            qputenv("XDG_STATE_HOME", QFile::encodeName(bobState.path()));
            saveFileSafely(p, "bob's text");
            return 0;
        });
        QCOMPARE(rc, 0);
        QCOMPARE(readAll(p), std::string("bob's text"));
        const Owner now = ownerOf(p);
        QCOMPARE(now.uid, owner.uid);
        QCOMPARE(now.gid, owner.gid);
        QCOMPARE(modeOf(p), mode);
        QCOMPARE(attribute(p, "user.tag"), std::string("blue"));
        if (haveAcl)
            QCOMPARE(attribute(p, "system.posix_acl_access"), acl);
        QCOMPARE(entriesExcept(folder, {"shared.txt"}), QStringList());
        QCOMPARE(entriesExcept(bobState.filePath("korin"), {}), QStringList());
        if (!haveAcl)
            QSKIP("setfacl (package acl) is missing: the ACL was not checked");
    }

    // The file's own owner saving: the new file is given the attributes and the ACL, so
    // the save goes by rename and the file carries on as it was.
    void attributesAndAclGoOverToTheNewFile() {
        const QString p = dir->filePath("tagged.txt");
        const QByteArray native = QFile::encodeName(p);
        writeAll(p, oldBytes);
        QVERIFY(::setxattr(native.constData(), "user.tag", "red", 3, 0) == 0);
        if (QProcess::execute("setfacl", {"-m", "u:4303:rw", p}) != 0)
            QSKIP("setfacl (package acl) is missing");
        const std::string acl = attribute(p, "system.posix_acl_access");
        QVERIFY(acl != "<none>");
        const ino_t before = inodeOf(p);
        saveFileSafely(p, "new");
        QCOMPARE(readAll(p), std::string("new"));
        QVERIFY(inodeOf(p) != before); // replaced, not rewritten
        QCOMPARE(attribute(p, "user.tag"), std::string("red"));
        QCOMPARE(attribute(p, "system.posix_acl_access"), acl);
    }

    // A save in place killed at every one of its steps, in a child process: the file is
    // always either whole (old or new) or has a complete journal of its old bytes that
    // names it; the journal is found afterwards and puts the old text back, or is let go.
    // Two files of one name in different folders get journals of their own.
    void killedSaveInPlaceLeavesAWholeFileOrAJournal() {
        const QString p = dir->filePath("doc.txt"), second = dir->filePath("second.txt");
        // Old and new differ in length, with a double-byte character across a block seam.
        std::string old = oldBytes + std::string(kSaveBlockBytes - oldBytes.size() - 1, 'o');
        old.append("\x8a\xbf").append(2 * kSaveBlockBytes, 'p');
        // Appended rather than joined: GCC 12 misreads the joined form in Release builds.
        std::string fresh(kSaveBlockBytes + 100, 'n');
        fresh.append("\x8e\x9a");
        writeAll(p, old);
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(second).constData()) ==
                0);
        int kills = 0;
        for (g_killAt = 1;; ++g_killAt) {
            writeAll(p, old);
            const int rc = inChild([&] {
                g_steps = 0;
                saveFaultHook = killAtStep;
                saveFileSafely(p, fresh);
                return 0;
            });
            if (rc == 0)
                break;
            QCOMPARE(rc, -SIGKILL);
            ++kills;
            const std::string now = readAll(p);
            const std::vector<SaveJournal> journals = leftoverSaveJournals();
            if (journals.empty()) {
                QVERIFY2(now == old || now == fresh, qPrintable(QString::number(g_killAt)));
            } else {
                QCOMPARE(journals.size(), std::size_t(1));
                QCOMPARE(journals[0].target, p);
                QCOMPARE(journals[0].oldSize, qint64(old.size()));
                QCOMPARE(journalOldBytes(journals[0]), old);
                if (g_killAt % 2) {
                    restoreSaveJournal(journals[0]);
                    QCOMPARE(readAll(p), old);
                    QCOMPARE(readAll(second), old);
                } else {
                    removeSaveJournal(journals[0]);
                    QCOMPARE(readAll(p), now);
                }
            }
            // Nothing piles up: copies cut short went with the look for journals.
            QCOMPARE(entriesExcept(saveBackupFolder(), {}), QStringList());
        }
        QCOMPARE(readAll(p), fresh);
        QCOMPARE(readAll(second), fresh);
        QCOMPARE(entriesExcept(saveBackupFolder(), {}), QStringList());
        QVERIFY2(kills >= 8, qPrintable(QString::number(kills))); // journal, blocks, flush

        QStringList targets;
        for (const char* sub : {"a", "b"}) {
            QVERIFY(QDir(dir->path()).mkdir(sub));
            const QString f = dir->filePath(QString(sub) + "/f.txt");
            writeAll(f, old);
            QVERIFY(::link(QFile::encodeName(f).constData(),
                           QFile::encodeName(f + ".2").constData()) == 0);
            QCOMPARE(inChild([&] {
                         g_steps = 0;
                         saveFaultHook = killAtSecondWrite;
                         saveFileSafely(f, fresh);
                         return 0;
                     }),
                     -SIGKILL);
            targets << f;
        }
        QStringList found;
        for (const SaveJournal& j : leftoverSaveJournals()) {
            found << j.target;
            restoreSaveJournal(j);
        }
        found.sort();
        QCOMPARE(found, targets);
        for (const QString& f : targets)
            QCOMPARE(readAll(f), old);
    }

    // At start the editor finds a save that was cut short, says plainly what the file
    // holds, and asks what to do with it. A file left incomplete is never offered "as it
    // is": its journal stays until the file is whole again, put back or saved anew.
    void journalIsOfferedAtStart_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("incomplete: put the old text back") << int(MbRestore) << true;
        QTest::newRow("incomplete: open the old text, then save it") << int(MbOpenCopy) << true;
        QTest::newRow("incomplete: box closed, asked again next time") << int(MbCancel) << true;
        QTest::newRow("whole: keep the file as it is") << int(MbKeep) << false;
        QTest::newRow("whole: open the saved copy") << int(MbOpenCopy) << false;
    }
    void journalIsOfferedAtStart() {
        QFETCH(int, answer);
        QFETCH(bool, incomplete);
        const QString p = dir->filePath("doc.txt"), second = dir->filePath("second.txt");
        const std::string old = oldBytes + std::string(2 * kSaveBlockBytes, 'o');
        writeAll(p, old);
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(second).constData()) ==
                0);
        // Killed after the first block (the file is half new, half old), or once the new
        // bytes were all on the disk, before the journal went.
        QCOMPARE(inChild([&] {
                     g_steps = 0;
                     saveFaultHook = incomplete ? killAtSecondWrite : killAtFinish;
                     saveFileSafely(p, std::string(3 * kSaveBlockBytes, 'n'));
                     return 0;
                 }),
                 -SIGKILL);
        const std::string damaged = readAll(p);
        QVERIFY(damaged != old);

        QTemporaryDir settingsDir;
        FakeDialogs fake;
        auto w = freshWindow(settingsDir);
        fake.buttons = {answer};
        w->OfferRecovery();
        const auto asked = fake.callsOf(DialogCall::MessageDlg);
        QCOMPARE(asked.size(), std::size_t(1));
        QVERIFY2(asked[0].text.contains(p), qPrintable(asked[0].text));
        QVERIFY2(asked[0].text.contains(incomplete ? QStringLiteral("不完全")
                                                   : QStringLiteral("最後まで書き込まれて")),
                 qPrintable(asked[0].text));
        QCOMPARE(asked[0].buttons,
                 incomplete ? int(MbRestore | MbOpenCopy) : int(MbRestore | MbKeep | MbOpenCopy));
        QCOMPARE(readAll(p), answer == MbRestore ? old : damaged);
        const bool kept = answer == MbCancel || (incomplete && answer == MbOpenCopy);
        QCOMPARE(leftoverSaveJournals().size(), std::size_t(kept ? 1 : 0));
        if (answer == MbCancel) {
            // A later save of the same file keeps the unanswered journal, to be asked about.
            saveFileSafely(p, "later");
            const std::vector<SaveJournal> left = leftoverSaveJournals();
            QCOMPARE(left.size(), std::size_t(1));
            QCOMPARE(journalOldBytes(left[0]), old);
        }
        if (answer == MbOpenCopy) {
            QCOMPARE(w->RichEdit1->textBytes(), old);
            QVERIFY(w->RichEdit1->modified());
            QCOMPARE(documentState().SaveTarget, p);
            QCOMPARE(w->windowTitle(), QStringLiteral("doc.txt"));
            // Safe in the editor's recovery copy before the journal may go.
            QVERIFY(QFile::exists(w->Recovery->file()));
        }
        if (answer == MbOpenCopy && incomplete) {
            // Saved anew from the editor: whole again, and the journal goes.
            w->Save1Click();
            QCOMPARE(readAll(p), old);
            QCOMPARE(readAll(second), old);
            QCOMPARE(leftoverSaveJournals().size(), std::size_t(0));
        }
        for (const SaveJournal& j : leftoverSaveJournals())
            removeSaveJournal(j);
    }

    // 元に戻す writes only into the file the journal was taken from. A name that another
    // user turned into a link to someone's file, or another file renamed over it, is left
    // alone: the question says the file was replaced and offers the old bytes through Save
    // As. A file whose every name went is made anew with the mode it had.
    void restoringWritesOnlyIntoTheSameFile_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a link planted under the name") << "link";
        QTest::newRow("another file renamed over it") << "renamed";
        QTest::newRow("every name removed") << "removed";
    }
    void restoringWritesOnlyIntoTheSameFile() {
        QFETCH(QString, change);
        const QString p = dir->filePath("f.txt"), second = dir->filePath("second.txt");
        const QByteArray native = QFile::encodeName(p);
        const std::string old = oldBytes + std::string(2 * kSaveBlockBytes, 'o');
        writeAll(p, old);
        QVERIFY(::chmod(native.constData(), 0751) == 0);
        QVERIFY(::link(native.constData(), QFile::encodeName(second).constData()) == 0);
        QCOMPARE(inChild([&] {
                     g_steps = 0;
                     saveFaultHook = killAtSecondWrite;
                     saveFileSafely(p, std::string(3 * kSaveBlockBytes, 'n'));
                     return 0;
                 }),
                 -SIGKILL);
        const QString victim = dir->filePath("victim.txt");
        const std::string victimBytes = "someone else's file\n";
        writeAll(victim, victimBytes);
        QVERIFY(QFile::remove(p));
        if (change == "link") {
            QVERIFY(QFile::link(victim, p));
        } else if (change == "renamed") {
            writeAll(dir->filePath("other.txt"), "other\n");
            QVERIFY(QFile::rename(dir->filePath("other.txt"), p));
        } else {
            QVERIFY(QFile::remove(second));
        }
        std::vector<SaveJournal> journals = leftoverSaveJournals();
        QCOMPARE(journals.size(), std::size_t(1));
        if (change == "removed") {
            QCOMPARE(journals[0].state, JournalTarget::Missing);
            restoreSaveJournal(journals[0]);
            QCOMPARE(readAll(p), old);
            QCOMPARE(modeOf(p), 0751);
            QCOMPARE(leftoverSaveJournals().size(), std::size_t(0));
            return;
        }
        QCOMPARE(journals[0].state, JournalTarget::Replaced);
        const std::string now = readAll(p);
        QVERIFY_THROWS_EXCEPTION(JournalReplaced, restoreSaveJournal(journals[0]));
        QCOMPARE(readAll(victim), victimBytes);
        QCOMPARE(readAll(p), now);

        QTemporaryDir settingsDir;
        FakeDialogs fake;
        auto w = freshWindow(settingsDir);
        const QString saved = dir->filePath("saved.txt");
        fake.buttons = {MbOpenCopy};
        fake.files = {saved};
        w->OfferRecovery();
        const auto asked = fake.callsOf(DialogCall::MessageDlg);
        QCOMPARE(asked.size(), std::size_t(1));
        QVERIFY2(asked[0].text.contains(QStringLiteral("置き換えられて")),
                 qPrintable(asked[0].text));
        QCOMPARE(asked[0].buttons, int(MbKeep | MbOpenCopy));
        QCOMPARE(readAll(saved), old);
        QCOMPARE(readAll(victim), victimBytes);
        QCOMPARE(readAll(p), now);
        QCOMPARE(leftoverSaveJournals().size(), std::size_t(0));
    }

    // Set-id bits stay through a save by rename and in place, saved by the file's owner,
    // who is not root (the system clears the bits on a write by anyone else than root).
    void setIdBitsStay_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("by rename") << false;
        QTest::newRow("in place") << true;
    }
    void setIdBitsStay() {
        QFETCH(bool, inPlace);
        if (::geteuid() != 0)
            QSKIP("saving as another user needs root");
        constexpr uid_t user = 4305;
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0777) == 0);
        QTemporaryDir userState;
        QVERIFY(::chmod(QFile::encodeName(userState.path()).constData(), 01777) == 0);
        const QString p = dir->filePath("tool"), second = dir->filePath("tool.2");
        const QByteArray native = QFile::encodeName(p);
        for (const int mode : {04755, 02750, 02640, 06711}) {
            writeAll(p, oldBytes);
            QVERIFY(::chown(native.constData(), user, user) == 0);
            QVERIFY(::chmod(native.constData(), mode_t(mode)) == 0);
            if (inPlace)
                QVERIFY(::link(native.constData(), QFile::encodeName(second).constData()) == 0);
            const int rc = inChild([&] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
                    return 80;
                qputenv("XDG_STATE_HOME", QFile::encodeName(userState.path()));
                saveFileSafely(p, "new");
                return 0;
            });
            QCOMPARE(rc, 0);
            QCOMPARE(readAll(p), std::string("new"));
            QCOMPARE(modeOf(p), mode);
            QFile::remove(second);
        }
    }

    // Where a rename would not do, the file is rewritten in place: it keeps its inode,
    // its other names, its mode, and the folder gains nothing.
    void savesInPlace_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("hard link") << "hardlink";
        QTest::newRow("writable file in a read-only folder") << "rofolder";
    }
    void savesInPlace() {
        QFETCH(QString, kind);
        const QString folder = dir->filePath("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString p = folder + "/doc.txt", second = dir->filePath("second.txt");
        writeAll(p, oldBytes + std::string(3 * kSaveBlockBytes, 'o'));
        QVERIFY(::chmod(QFile::encodeName(p).constData(), 0640) == 0);
        if (kind == "hardlink") {
            QVERIFY(::link(QFile::encodeName(p).constData(),
                           QFile::encodeName(second).constData()) == 0);
        } else {
            readOnly = std::make_unique<ReadOnlyFolder>(folder);
            if (!readOnly->ok())
                QSKIP(ReadOnlyFolder::kSkipReason);
        }
        const ino_t inode = inodeOf(p);

        saveFileSafely(p, "new\r\ntext\r\n");
        readOnly.reset();
        QCOMPARE(readAll(p), std::string("new\r\ntext\r\n"));
        if (kind == "hardlink")
            QCOMPARE(readAll(second), std::string("new\r\ntext\r\n"));
        QCOMPARE(inodeOf(p), inode);
        QCOMPARE(modeOf(p), 0640);
        QCOMPARE(entriesExcept(folder, {"doc.txt"}), QStringList());
        QCOMPARE(entriesExcept(saveBackupFolder(), {}), QStringList()); // the copy went
    }

    // A save in place that fails part of the way puts the old bytes back; should that
    // fail too, the copy of them stays and the message says where.
    void inPlaceFailures_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("restoreFails");
        QTest::newRow("write fails half-way") << int(SaveStep::Write) << 1 << false;
        QTest::newRow("flush fails") << int(SaveStep::Flush) << 0 << false;
        QTest::newRow("putting back fails too") << int(SaveStep::Write) << 1 << true;
    }
    void inPlaceFailures() {
        QFETCH(int, step);
        QFETCH(int, after);
        QFETCH(bool, restoreFails);
        const QString p = dir->filePath("doc.txt"), second = dir->filePath("second.txt");
        const std::string old = oldBytes + std::string(kSaveBlockBytes, 'o');
        writeAll(p, old);
        QVERIFY(::link(QFile::encodeName(p).constData(), QFile::encodeName(second).constData()) ==
                0);
        g_failAt = SaveStep(step);
        g_failAfter = after;
        saveFaultHook = restoreFails
                            ? +[](SaveStep s) { return s != SaveStep::Restore && failStep(s); }
                            : failStep;
        const std::string fresh(3 * kSaveBlockBytes, 'n');
        QString message;
        try {
            saveFileSafely(p, fresh);
            QFAIL("the save went through");
        } catch (const AppError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(p), qPrintable(message));
        const QStringList copies = entriesExcept(saveBackupFolder(), {});
        if (!restoreFails) {
            QCOMPARE(readAll(p), old);
            QCOMPARE(readAll(second), old);
            QCOMPARE(copies, QStringList());
        } else {
            // The journal holds them, names the file, and is found as a leftover.
            QCOMPARE(copies.size(), 1);
            const QString copy = saveBackupFolder() + "/" + copies[0];
            QVERIFY2(message.contains(copy), qPrintable(message));
            const std::vector<SaveJournal> journals = leftoverSaveJournals();
            QCOMPARE(journals.size(), std::size_t(1));
            QCOMPARE(journals[0].target, p);
            QCOMPARE(journalOldBytes(journals[0]), old);
            removeSaveJournal(journals[0]);
        }
        QCOMPARE(entriesExcept(dir->path(), {"doc.txt", "second.txt"}), QStringList());
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("write fails") << "write";
        QTest::newRow("flush fails") << "flush";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("read-only file") << "readonly-file";
        QTest::newRow("read-only file system") << "readonly";
        QTest::newRow("full file system") << "full";
    }
    void failures() {
        QFETCH(QString, kind);
        QString target = dir->filePath("doc.txt");
        QString watched = dir->path(); // the folder that must hold no temporary file
        if (kind == "write") {
            g_failAt = SaveStep::Write;
            saveFaultHook = failStep;
        } else if (kind == "flush") {
            g_failAt = SaveStep::Flush;
            saveFaultHook = failStep;
        } else if (kind == "folder") {
            target = dir->filePath("folder.txt");
            QVERIFY(QDir(dir->path()).mkdir("folder.txt"));
        } else if (kind == "readonly-file") {
            // the target itself carries the protection (below)
        } else {
            QVERIFY(QDir(dir->path()).mkdir("ro"));
            target = dir->filePath("ro/doc.txt");
            watched = dir->filePath("ro");
            // Root writes into any folder whatever its mode, so for root the folder is a
            // file system of its own: read-only, or too small for the new text.
            if (::geteuid() == 0) {
                if (!mountTmpfs(watched, "size=64k"))
                    QSKIP("running as root without the right to mount a file system");
                mounted = watched;
            } else {
                QSKIP("a read-only or full file system needs the right to mount one (root)");
            }
        }
        if (kind != "folder")
            writeAll(target, oldBytes);
        // Refused for root as well, though root could write it and the folder allows the
        // rename: the mark is the user's protection of that file.
        if (kind == "readonly-file")
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        if (kind == "readonly")
            QVERIFY(remountReadOnly(mounted));

        // Through the document: a named, edited document saved over the old file.
        QTemporaryDir settingsDir;
        FakeDialogs fake;
        auto w = freshWindow(settingsDir);
        // Larger than the small file system when it has to fill up.
        w->RichEdit1->setText(kind == "full" ? QString(200000, QLatin1Char('x'))
                                             : QStringLiteral("new text"));
        documentState().SaveTarget = target;
        QVERIFY(w->RichEdit1->modified());
        try {
            w->Save1Click();
            QFAIL("the save went through");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(target), qPrintable(e.message()));
        }

        if (kind != "folder")
            QCOMPARE(readAll(target), oldBytes);
        else
            QVERIFY(QFileInfo(target).isDir());
        const QString name = QFileInfo(target).fileName();
        QCOMPARE(entriesExcept(watched, {name, "ro"}), QStringList());
        QVERIFY(w->RichEdit1->modified());
        QCOMPARE(w->windowTitle(), QStringLiteral("新規文書"));
        if (!saveFaultHook) // (an injected fault fails the settings write as well)
            QVERIFY(QFile::exists(settingsDir.filePath("korin.ini"))); // saved all the same
    }
};

KORIN_TEST_MAIN(TestSaveFile)
#include "tst_savefile.moc"
