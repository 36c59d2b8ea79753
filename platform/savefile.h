// Saving a file without ever damaging the one already there, and without changing which
// file it is or what it carries. Normally the bytes go to a temporary file in the same
// folder, are flushed to disk, take the old file's permissions, owner, group, extended
// attributes and ACLs, and are renamed over the target in one step. Where that cannot be
// done (a file with a second name, a folder the user may not write or rename in, an owner
// or an attribute the user cannot give a new file), the file is rewritten in place as a
// journal: first a complete, flushed copy of its old bytes goes to the user's state folder
// with the file's full path and size, then the file is written, and only once it is on the
// disk is the copy removed. A save cut short by a crash leaves the copy, which the next
// start finds and offers back (leftoverSaveJournals).
#pragma once

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace korin {

// Throws AppError "ファイルに書き込めません。\n<path>\n<reason>" on any failure; the old
// file is then unchanged and no temporary file is left. Should even putting the old bytes
// back fail, the message also names the copy that still holds them.
void saveFileSafely(const QString& path, std::string_view bytes);

// A file the user has marked read-only (no write permission bit for anyone) is refused
// for every user, root included: replacing it by rename would need only the folder's
// permission and would silently defeat the protection.
bool isReadOnlyFile(const QString& path);

// The file a path names once every symbolic link on the way, the last one included, is
// followed; it need not exist yet. Empty when the links go round in a loop.
QString resolveLinkChain(const QString& path);

// Whether two paths name the same file: the same device and inode, or, for a file not
// there yet, the same path once the links are followed.
bool isSameFile(const QString& a, const QString& b);

// Which file a path names and how it stood when it was read: a save compares it with the
// file as it is now, to notice another program's change.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
FileStamp fileStamp(const QString& path);

// The user's state folder, $XDG_STATE_HOME/korin (~/.local/state/korin), or the cache
// folder when that cannot be made: the journals of saves in place, and recovery files.
// It is made for the user alone (0700, whatever the umask). One that another user owns or
// may write is not used: then the folder is empty, and stateFolderProblem names it and
// says why (empty when the folder is fine).
QString saveBackupFolder();
QString stateFolderProblem();

// A save in place that did not finish: the target's full path, the size of its old
// bytes, and when the copy was made.
struct SaveJournal {
    QString file; // the journal in the state folder
    QString target;
    qint64 oldSize = 0;
    QDateTime written;
};
// The complete journals no running save holds; incomplete copies of saves that never
// touched their file are removed on the way.
std::vector<SaveJournal> leftoverSaveJournals();
// The old bytes a journal holds; throws AppError when it cannot be read.
std::string journalOldBytes(const SaveJournal& journal);
// Writes the old bytes back into the target (in place, so it stays the same file), then
// removes the journal; throws AppError, keeping the journal, when that fails.
void restoreSaveJournal(const SaveJournal& journal);
void removeSaveJournal(const SaveJournal& journal);

// Test seam: when set, called before each step; returning false makes that step fail as
// the system call would (EIO). Write is asked before every block of at most
// kSaveBlockBytes of the document, Journal before every block of the journal and before
// it is flushed and named, Truncate and Flush before the file is cut to size and flushed,
// Finish before a finished save removes its journal, Restore before the old bytes are
// written back after a failure.
enum class SaveStep { Journal, Write, Truncate, Flush, Finish, Restore };
extern bool (*saveFaultHook)(SaveStep step);
constexpr std::size_t kSaveBlockBytes = 64 * 1024;

} // namespace korin
