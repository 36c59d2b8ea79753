/*
 * Decides where the settings file is read and written, finds the user's configuration and state
 * folders from the environment, and makes the state folder and checks it before it may hold
 * journals.
 */
#include "core/settings_path.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace korin {

SettingsPaths settingsPaths(const std::string& exeFolder, const std::string& fileName,
                            const std::string& configHome) {
    const std::string beside = (exeFolder.empty() ? std::string(".") : exeFolder) + "/" + fileName;
    // A writable executable folder, or no known configuration folder, puts both paths beside the
    // executable; otherwise the user copy is always written but read only once it exists, an error
    // checking it counting as absent.
    if (::access(exeFolder.empty() ? "." : exeFolder.c_str(), W_OK) == 0 || configHome.empty())
        return {beside, beside};
    const std::string user = configHome + "/" + fileName;
    std::error_code ec;
    return {std::filesystem::exists(user, ec) ? user : beside, user};
}

std::string userConfigHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return x;
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.config";
    return {};
}

std::string userStateFolder() {
    // Unlike XDG_CONFIG_HOME, a relative XDG_STATE_HOME is passed over for $HOME.
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
        return std::string(x) + "/korin";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/state/korin";
    return {};
}

FolderCheck makePrivateFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec); // a failure shows in the stat below
    // A folder that already exists keeps its mode and is only checked; stat follows a link.
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700); // the umask may have taken the owner's bits too
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {FolderFault::System, errno};
    if (!S_ISDIR(st.st_mode))
        return {FolderFault::NotFolder, 0};
    if (st.st_uid != ::geteuid())
        return {FolderFault::OtherOwner, 0};
    if (st.st_mode & 022)
        return {FolderFault::OthersWrite, 0};
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return {FolderFault::System, errno};
    return {};
}

} // namespace korin
