// Saving never damages the file already there: every failure leaves it byte for byte,
// leaves no temporary file, names the path, and keeps the document modified.
#include "platform/errors.h"
#include "platform/savefile.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korin;
using namespace korin::test;

namespace {
SaveStep g_failAt;
bool failStep(SaveStep s) {
    return s != g_failAt;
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
    QString mounted; // a file system the test mounted, unmounted after it

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        saveFaultHook = nullptr;
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        mounted.clear();
        dir.reset();
    }

    void replacesAndKeepsPermissions() {
        const QString p = dir->filePath("a.txt");
        writeAll(p, oldBytes);
        QVERIFY(::chmod(QFile::encodeName(p).constData(), 0640) == 0);
        saveFileAtomically(p, "new");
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
        saveFileAtomically(link, "new");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), std::string("new"));
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("write fails") << "write";
        QTest::newRow("flush fails") << "flush";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("read-only file") << "readonly-file";
        QTest::newRow("read-only folder") << "readonly";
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
            } else if (kind == "full") {
                QSKIP("a full file system needs the right to mount one (root)");
            }
        }
        if (kind != "folder")
            writeAll(target, oldBytes);
        // Refused for root as well, though root could write it and the folder allows the
        // rename: the mark is the user's protection of that file.
        if (kind == "readonly-file")
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        if (kind == "readonly") {
            if (mounted.isEmpty())
                QVERIFY(::chmod(QFile::encodeName(watched).constData(), 0555) == 0);
            else
                QVERIFY(remountReadOnly(mounted));
        }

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
        if (kind == "readonly" && mounted.isEmpty())
            ::chmod(QFile::encodeName(watched).constData(), 0755);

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
