// The program-wide settings record and where its file lives.
#pragma once

#include "core/settings.h"

#include <QString>

namespace korin {

// One instance for the run; both windows change its fields in place.
AppSettings& appSettings();

// The settings file: the executable's path with ".ini"; where that folder cannot be
// written, the same file name in the user's XDG configuration folder.
QString settingsFilePath();
// Tests point the settings somewhere else; empty restores the rule above.
void setSettingsFilePathOverride(const QString& path);

} // namespace korin
