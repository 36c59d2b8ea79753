// Saving never damages the file already there: every failure leaves it byte for byte,
// leaves no temporary file, names the path, and keeps the document modified.
#include "platform/errors.h"
#include "platform/savefile.h"
#include "support/docfixture.h"
#include "support/fakedialogs.h"
#include "support/testapp.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace korin;
using namespace korin::test;

namespace {
SaveStep g_failAt;
bool failStep(SaveStep s) {
    return s != g_failAt;
}
} // namespace

class TestSaveFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    const std::string oldBytes = "old\r\ncontent\r\n";

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        saveFaultHook = nullptr;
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
        QTest::newRow("read-only folder") << "readonly";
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
        } else {
            // Root writes into any folder whatever its mode; the injected faults above
            // cover the same path through the code for root.
            if (::geteuid() == 0)
                QSKIP("running as root: folder permissions do not apply");
            QVERIFY(QDir(dir->path()).mkdir("ro"));
            target = dir->filePath("ro/doc.txt");
            watched = dir->filePath("ro");
        }
        if (kind != "folder")
            writeAll(target, oldBytes);
        if (kind == "readonly")
            QVERIFY(::chmod(QFile::encodeName(watched).constData(), 0555) == 0);

        // Through the document: a named, edited document saved over the old file.
        QTemporaryDir settingsDir;
        FakeDialogs fake;
        auto w = freshWindow(settingsDir);
        w->RichEdit1->setText(QStringLiteral("new text"));
        documentState().SaveTarget = target;
        QVERIFY(w->RichEdit1->modified());
        try {
            w->Save1Click();
            QFAIL("the save went through");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(target), qPrintable(e.message()));
        }
        if (kind == "readonly")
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
