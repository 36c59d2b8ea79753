// The settings file and the recent-files items of the File menu.
#include "editor/tform1.h"

#include "core/settings.h"
#include "editor/editor_state.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "print/print_state.h"
#include "settings/app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korin {

namespace {

IniFile readIni(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return IniFile();
    const QByteArray bytes = f.readAll();
    return IniFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

bool sameBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != qint64(bytes.size()))
        return false;
    const QByteArray now = f.readAll();
    return std::string_view(now.constData(), std::size_t(now.size())) == bytes;
}

} // namespace

void TForm1::LoadSettings() {
    appSettings() = readSettings(readIni(settingsReadPath()));
    if (const auto refused = appSettings().RefusedEditFontSize)
        dialogs().messageDlg(this,
                             QStringLiteral("設定ファイルのフォントサイズ %1 では編集画面を表示でき"
                                            "ません。%2 ポイントで表示します。")
                                 .arg(*refused)
                                 .arg(appSettings().EditFontSize),
                             MsgType::Warning, MbOk);
    RefreshRecentMenu();
    printState().EffectiveBottomMargin = appSettings().MarginBottom;
    // The scroll bar clamps the column count to its range; its change handler takes the
    // clamped value back into the settings.
    ScrollBar1->setValue(appSettings().EditXmoji);
    CommittedPrintYmoji() = appSettings().PrintYmoji;
}

void TForm1::SaveSettings() {
    AppSettings& s = appSettings();
    rotateRecentFiles(s, documentState().CurrentFileName.toStdString());
    const QString path = settingsFilePath();
    try {
        // Values are replaced in the file as it is now, so keys and sections the program
        // does not know stay untouched; a user's first copy starts from the installed file.
        IniFile ini = readIni(settingsReadPath());
        writeSettings(ini, s);
        const std::string bytes = ini.serialize();
        // A file that already says it all is left alone: the exit command and the close
        // query both save, and a start that changed nothing writes nothing.
        if (!sameBytes(path, bytes)) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            saveFileSafely(path, bytes);
        }
    } catch (const AppError& e) {
        // The program must stay usable and closable without its settings file.
        if (!(settingsRepeatQuiet_ && settingsFailureShown_))
            dialogs().messageDlg(
                this, QStringLiteral("設定ファイルを保存できません。\n%1").arg(e.message()),
                MsgType::Error, MbOk);
        settingsFailureShown_ = true;
        return;
    }
    RefreshRecentMenu();
}

void TForm1::RefreshRecentMenu() {
    for (int i = 0; i < 5; ++i) {
        QString caption = QString::fromStdString(appSettings().RecentFiles[std::size_t(i)]);
        // A '&' in a path is part of the name, not a mnemonic.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        RecentItems[std::size_t(i)]->setText(caption);
    }
}

void TForm1::Reopen(int index) {
    OpenDocument(QString::fromStdString(appSettings().RecentFiles[std::size_t(index)]));
}

} // namespace korin
