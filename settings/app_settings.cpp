#include "settings/app_settings.h"

#include "core/settings_path.h"

#include <QCoreApplication>
#include <QFileInfo>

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

// The executable's folder and its name with ".ini"; the rule for where the file lives is
// the core's, shared with korin-print.
SettingsPaths paths() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return settingsPaths(exe.absolutePath().toStdString(),
                         (exe.completeBaseName() + QStringLiteral(".ini")).toStdString(),
                         userConfigHome());
}

} // namespace

QString settingsFilePath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    return QString::fromStdString(paths().write);
}

QString settingsReadPath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    return QString::fromStdString(paths().read);
}

void setSettingsFilePathOverride(const QString& path) {
    pathOverride() = path;
}

} // namespace korin
