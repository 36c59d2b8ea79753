// Small helpers for tests that drive the editor window with files: a temporary folder,
// CP932 file contents, and a fresh window whose settings file lives in that folder.
#pragma once

#include "editor/editor_state.h"
#include "editor/tform1.h"
#include "settings/app_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace korin::test {

inline std::string readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

inline void writeAll(const QString& path, std::string_view bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes.data(), qint64(bytes.size()));
}

// A window as the program starts it (no arguments by default), with the module-level
// records reset and the settings file inside `dir`.
inline std::unique_ptr<TForm1> freshWindow(const QTemporaryDir& dir, const QStringList& args = {}) {
    documentState() = DocumentState{};
    editorView() = EditorView{};
    appSettings() = AppSettings{};
    setSettingsFilePathOverride(dir.filePath(QStringLiteral("korin.ini")));
    return std::make_unique<TForm1>(args);
}

// Entries of a folder other than those listed, to find left-over temporary files.
inline QStringList entriesExcept(const QString& dir, const QStringList& known) {
    QStringList out;
    const auto all = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& e : all)
        if (!known.contains(e))
            out << e;
    return out;
}

} // namespace korin::test
