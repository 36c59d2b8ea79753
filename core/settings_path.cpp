#include "core/settings_path.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace korin {

SettingsPaths settingsPaths(const std::string& exeFolder, const std::string& fileName,
                            const std::string& configHome) {
    const std::string beside = (exeFolder.empty() ? std::string(".") : exeFolder) + "/" + fileName;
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
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
        return std::string(x) + "/korin";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.local/state/korin";
    return {};
}

} // namespace korin
