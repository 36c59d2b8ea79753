// Saving a file without ever damaging the one already there, and without changing which
// file it is. Normally the bytes go to a temporary file in the same folder, are flushed to
// disk, take the old file's permissions and owner and are renamed over the target in one
// step. A file with a second name (hard link), or one in a folder the user may not write,
// cannot be replaced that way: it is rewritten in place, after a copy of its old bytes
// went to the user's own state folder, and that copy is written back if anything fails.
#pragma once

#include <QString>
#include <string_view>

namespace korin {

// Throws AppError "ファイルに書き込めません。\n<path>\n<reason>" on any failure; the old
// file is then unchanged and no temporary file is left. Should even putting the old bytes
// back fail, the message also names the copy that still holds them.
void saveFileSafely(const QString& path, std::string_view bytes);

// A file the user has marked read-only (no write permission bit for anyone) is refused
// for every user, root included: replacing it by rename would need only the folder's
// permission and would silently defeat the protection.
bool isReadOnlyFile(const QString& path);

// Where the copy of the old bytes goes during a save in place: $XDG_STATE_HOME/korin
// (~/.local/state/korin), or the cache folder when that cannot be made.
QString saveBackupFolder();

// Test seam: when set, called before each step; returning false makes that step fail as
// the system call would (EIO). Write is asked before every block of at most
// kSaveBlockBytes; Restore before the old bytes are written back after a failure.
enum class SaveStep { Write, Flush, Restore };
extern bool (*saveFaultHook)(SaveStep step);
constexpr std::size_t kSaveBlockBytes = 64 * 1024;

} // namespace korin
