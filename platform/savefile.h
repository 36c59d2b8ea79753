// The editor's save: the document's bytes through core/safe_rewrite.h (the one rule that
// leaves a file's old bytes on any failure), with the messages in the editor's words; and
// the journals a save in place left behind, found at start and offered back.
#pragma once

#include "core/safe_rewrite.h"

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
// bytes, when the copy was made, and how the file stands now.
struct SaveJournal {
    QString file; // the journal in the state folder
    QString target;
    qint64 oldSize = 0;
    QDateTime written;
    JournalTarget state = JournalTarget::Unknown;
};
// The complete journals no running save holds; incomplete copies of saves that never
// touched their file are removed on the way.
std::vector<SaveJournal> leftoverSaveJournals();
// The old bytes a journal holds; throws AppError when it cannot be read.
std::string journalOldBytes(const SaveJournal& journal);
// Writes the old bytes back into the target (in place, so it stays the same file, or made
// anew with its old mode when it has no name left), then removes the journal; throws
// AppError, keeping the journal, when that fails, and JournalReplaced when the name now
// stands for another file (the bytes are then offered through Save As).
struct JournalReplaced {};
void restoreSaveJournal(const SaveJournal& journal);
void removeSaveJournal(const SaveJournal& journal);

} // namespace korin
