// The real program, started offscreen from a copy in a temporary folder (its settings
// file lives beside it), closed through its exit command by the test hook.
#include "core/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestKorinBinary : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString exe;

    korin::AppSettings settings() const {
        QFile f(dir.filePath("korin.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        return korin::readSettings(
            korin::IniFile(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    }

    int run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORIN_TEST_EXIT_MS", "300");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(exe, args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

private slots:
    void initTestCase() {
        const QString built = qEnvironmentVariable("KORIN_BINARY");
        QVERIFY2(QFileInfo(built).isExecutable(), "KORIN_BINARY names no program");
        exe = dir.filePath("korin");
        QVERIFY(QFile::copy(built, exe));
        QVERIFY(
            QFile::copy(QFileInfo(built).absolutePath() + "/KORIN.hlp", dir.filePath("KORIN.hlp")));
    }

    void startsWithAFileAndWithoutAndWritesItsSettings() {
        QFile doc(dir.filePath("doc.txt"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("abc\r\n\x8a\xbf\x8e\x9a\r\n");
        doc.close();

        // Relative on the command line, recorded by its full path.
        QCOMPARE(run({"doc.txt"}), 0);
        korin::AppSettings s = settings();
        QCOMPARE(QString::fromStdString(s.RecentFiles[0]), doc.fileName());
        QCOMPARE(s.EditXmoji, 80);
        QCOMPARE(s.EditFontName, std::string("ＭＳ ゴシック"));

        // Nothing open: the list stays; the rest of the file is kept and clamped.
        QFile ini(dir.filePath("korin.ini"));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("[Extra]\r\nKey=kept\r\n");
        ini.close();
        QVERIFY(ini.open(QIODevice::ReadWrite));
        QByteArray text = ini.readAll().replace("Xmoji=80\r\nYmoji=25", "Xmoji=5\r\nYmoji=25");
        ini.resize(0);
        ini.write(text);
        ini.close();
        QCOMPARE(run({}), 0);
        s = settings();
        QCOMPARE(QString::fromStdString(s.RecentFiles[0]), doc.fileName());
        QCOMPARE(s.RecentFiles[1], std::string());
        QCOMPARE(s.EditXmoji, 10);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[Extra]\r\nKey=kept"));
    }
};

QTEST_GUILESS_MAIN(TestKorinBinary)
#include "tst_korin_binary.moc"
