#include "settings/app_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace korin {

namespace {
QString& pathOverride() {
    static QString path;
    return path;
}
} // namespace

AppSettings& appSettings() {
    static AppSettings settings;
    return settings;
}

namespace {

// The executable's path with ".ini" in place of its extension.
QString besideExecutable() {
    const QString exe = QCoreApplication::applicationFilePath();
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    QString name = exe.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return exe.left(slash + 1) + name + QStringLiteral(".ini");
}

bool folderWritable(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    return QFileInfo(folder).isWritable();
}

// An installed program's folder belongs to root; each user then keeps the file in their
// own configuration folder under the same name.
QString userCopy(const QString& beside) {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QLatin1Char('/') + QFileInfo(beside).fileName();
}

} // namespace

QString settingsFilePath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString beside = besideExecutable();
    return folderWritable(beside) ? beside : userCopy(beside);
}

QString settingsReadPath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString beside = besideExecutable();
    if (folderWritable(beside))
        return beside;
    // Until the user has a copy of their own, the file installed beside the program
    // holds the settings (and recent files) to start from.
    const QString copy = userCopy(beside);
    if (!QFileInfo::exists(copy) && QFileInfo::exists(beside))
        return beside;
    return copy;
}

void setSettingsFilePathOverride(const QString& path) {
    pathOverride() = path;
}

} // namespace korin
