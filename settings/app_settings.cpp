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

QString settingsFilePath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString exe = QCoreApplication::applicationFilePath();
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    const QString folder = exe.left(slash + 1);
    QString name = exe.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".ini");
    // An installed program's folder belongs to root; each user then keeps the file in
    // their own configuration folder under the same name.
    if (QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isWritable())
        return folder + name;
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QLatin1Char('/') + name;
}

void setSettingsFilePathOverride(const QString& path) {
    pathOverride() = path;
}

} // namespace korin
