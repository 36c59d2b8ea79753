// Saving a file without ever damaging the one already there: the bytes go to a temporary
// file in the same folder, are flushed to disk, take the old file's permissions and are
// renamed over the target in one step.
#pragma once

#include <QString>
#include <string_view>

namespace korin {

// Throws AppError "ファイルに書き込めません。\n<path>\n<reason>" on any failure; the old
// file is then unchanged and no temporary file is left.
void saveFileAtomically(const QString& path, std::string_view bytes);

// A file the user has marked read-only (no write permission bit for anyone) is refused
// for every user, root included: replacing it by rename would need only the folder's
// permission and would silently defeat the protection.
bool isReadOnlyFile(const QString& path);

// Test seam: when set, called before each step; returning false makes that step fail as
// the system call would (EIO).
enum class SaveStep { Write, Flush };
extern bool (*saveFaultHook)(SaveStep step);

} // namespace korin
