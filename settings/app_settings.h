// The program-wide settings record and where its file lives.
#pragma once

#include "core/settings.h"

#include <QString>

namespace korin {

// One instance for the run; both windows change its fields in place.
AppSettings& appSettings();

// The settings file written: the executable's path with ".ini"; where that folder cannot
// be written, the same file name in the user's XDG configuration folder.
QString settingsFilePath();
// The settings file read: the one written, except that a user without a copy of their
// own yet starts from the file beside the executable.
QString settingsReadPath();
// Tests point the settings somewhere else; empty restores the rule above.
void setSettingsFilePathOverride(const QString& path);

} // namespace korin
