// Saving never damages the file already there: every failure leaves it byte for byte,
// leaves no temporary file, names the path, and keeps the document modified. A file with
// a second name, or in a folder the user cannot write, is saved in place and stays the
// same file.
#include "platform/errors.h"
#include "platform/savefile.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/readonlyfolder.h"
#include "support/testapp.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
            QCOMPARE(copies.size(), 1);
            const QString copy = saveBackupFolder() + "/" + copies[0];
            QVERIFY2(message.contains(copy), qPrintable(message));
            QCOMPARE(readAll(copy), old);
            QFile::remove(copy);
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
