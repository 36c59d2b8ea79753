// The real program, started offscreen from a copy in a temporary folder (its settings
// file lives beside it), closed through its exit command by the test hook.
#include "core/settings.h"
#include "support/readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestKorinBinary : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString exe;

    korin::AppSettings settings(const QString& path = {}) const {
        QFile f(path.isEmpty() ? dir.filePath("korin.ini") : path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        return korin::readSettings(
            korin::IniFile(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    }

    int run(const QStringList& args, const QString& program = {}, const QString& configHome = {},
            const QStringList& extraEnv = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORIN_TEST_EXIT_MS", "300");
        if (!configHome.isEmpty())
            env.insert("XDG_CONFIG_HOME", configHome);
        for (const QString& e : extraEnv)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(program.isEmpty() ? exe : program, args);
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

    // A file ending in a lone lead byte shows the invalid-bytes notice while the editor
    // window is still being made; the exit hook closes it and still ends the run.
    void exitHookEndsARunThatStartsWithANotice() {
        QFile doc(dir.filePath("cut.txt"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("abc\x82");
        doc.close();
        QCOMPARE(run({"cut.txt"}), 0);
    }

    // An editor that never prints never loads the print scheduler's library (libcups and the
    // TLS, Kerberos and Avahi libraries it pulls in) nor Qt's CUPS support: on a start
    // they cost more than the whole editor window. The dynamic loader lists what it loads.
    void emptyStartLoadsNoPrintingLibrary() {
        QTemporaryDir log;
        QCOMPARE(run({}, {}, {}, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log.filePath("ld")}), 0);
        QByteArray loaded;
        for (const QString& name : QDir(log.path()).entryList(QDir::Files)) {
            QFile f(log.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            loaded += f.readAll();
        }
        QVERIFY2(loaded.contains("libQt6Widgets"), "the loader wrote no list");
        for (const char* library : {"libcups.so", "libqcupsprintersupport.so", "libgnutls.so"})
            QVERIFY2(!loaded.contains(library), library);
    }

    // A large Shift-JIS file is held once: the text model takes the read buffer over and
    // gives its pages back as it takes the lines, instead of copying the text beside it.
    // Held twice, the peak above an empty start is two bytes a byte of the file and more;
    // held once, at most about one and a half (what is above one is the file's last huge
    // pages not yet given back, and the screen's first rows).
    void largeFileIsHeldOnce() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitizer's shadow memory says nothing of the program's own peak");
#endif
        if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable())
            QSKIP("/usr/bin/time (Debian's time) is not installed");
        QFile big(dir.filePath("big.txt"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray line =
            QByteArray("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd").repeated(12) + "\r\n";
        const qint64 size = 12000000 / line.size() * line.size();
        for (qint64 n = 0; n < size; n += line.size())
            big.write(line);
        big.close();
        const auto peakKb = [this](const QStringList& args) {
            const QString out = dir.filePath("peak");
            if (run(QStringList{"-f", "%M", "-o", out, exe} + args, "/usr/bin/time") != 0)
                return -1L;
            QFile f(out);
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLong() : -1L;
        };
        const long empty = peakKb({});
        const long opened = peakKb({big.fileName()});
        QVERIFY(empty > 0 && opened > 0);
        const double perByte = double(opened - empty) * 1024 / double(size);
        QVERIFY2(perByte < 1.75, qPrintable(QStringLiteral("%1 bytes a byte").arg(perByte)));
        QVERIFY(big.remove());
    }

    // Installed where the user cannot write: the settings file beside the program is read
    // until the user has a copy of their own, which is written from then on.
    void installedProgramStartsFromTheFileBesideIt() {
        QTemporaryDir installed, config;
        const QString program = installed.filePath("korin");
        QVERIFY(QFile::copy(exe, program));
        const QString beside = installed.filePath("korin.ini");
        const QByteArray shipped = "[Edit]\r\nXmoji=100\r\nSize=14\r\n[EDfile]\r\n"
                                   "File0=/srv/a.txt\r\nFile1=/srv/b.txt\r\n[Site]\r\nKey=1\r\n";
        QFile f(beside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shipped);
        f.close();
        korin::test::ReadOnlyFolder readOnly(installed.path());
        if (!readOnly.ok())
            QSKIP(korin::test::ReadOnlyFolder::kSkipReason);

        QCOMPARE(run({}, program, config.path()), 0);
        const QString copy = config.filePath("korin.ini");
        korin::AppSettings s = settings(copy);
        QCOMPARE(s.EditXmoji, 100);
        QCOMPARE(s.EditFontSize, 14);
        QCOMPARE(s.RecentFiles[0], std::string("/srv/a.txt"));
        QCOMPARE(s.RecentFiles[1], std::string("/srv/b.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), shipped);
        f.close();
        QFile c(copy);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QVERIFY(c.readAll().contains("[Site]\r\nKey=1"));
        c.close();

        // From now on the user's copy rules, whatever the installed file says.
        readOnly.release();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Edit]\r\nXmoji=50\r\n");
        f.close();
        korin::test::ReadOnlyFolder again(installed.path());
        QVERIFY(again.ok());
        QCOMPARE(run({}, program, config.path()), 0);
        QCOMPARE(settings(copy).EditXmoji, 100);
    }
};

QTEST_GUILESS_MAIN(TestKorinBinary)
#include "tst_korin_binary.moc"
