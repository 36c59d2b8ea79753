// Where the settings file lives. The editor keeps it beside its executable, named after
// it with ".ini"; an installed program's folder belongs to root, so each user then keeps
// the file under the same name in their configuration folder, and until that copy exists
// the one beside the executable is read (a system-wide default carries over).
#pragma once

#include <string>

namespace korin {

struct SettingsPaths {
    std::string read;  // the file to read (it may not exist: defaults then)
    std::string write; // the file to write back
};

// exeFolder ends without a slash; fileName is "korin.ini"; configHome is $XDG_CONFIG_HOME
// or, when that is unset or empty, $HOME/.config.
SettingsPaths settingsPaths(const std::string& exeFolder, const std::string& fileName,
                            const std::string& configHome);

// $XDG_CONFIG_HOME, else $HOME/.config (empty when neither is set).
std::string userConfigHome();

// The user's state folder, where the journals of rewrites in place and the editor's
// recovery copies are kept: $XDG_STATE_HOME/korin when that is an absolute path, else
// $HOME/.local/state/korin (empty when neither is set). Not made here.
std::string userStateFolder();

// Why a folder may not hold state files. What another user can write there could be a
// planted journal, whose path a restore would write to.
enum class FolderFault { None, System, NotFolder, OtherOwner, OthersWrite };
struct FolderCheck {
    FolderFault fault = FolderFault::None;
    int error = 0; // errno, for System
};

// Makes the folder (its parents as the umask says, itself for this user alone) and checks
// that it may hold state files: a folder of this user's, no one else can write, this user can.
FolderCheck makePrivateFolder(const std::string& folder);

} // namespace korin
