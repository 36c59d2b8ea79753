// Where the settings live: beside the executable while its folder can be written, else in
// the user's configuration folder, read from beside the executable until that copy exists.
#include "core/settings_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using korin::settingsPaths;

TEST(SettingsPath, BesideTheProgramOrInTheUsersFolder) {
    const fs::path root = fs::temp_directory_path() / ("korin-sp-" + std::to_string(::getpid()));
    const fs::path bin = root / "bin", config = root / "config";
    fs::create_directories(bin);
    fs::create_directories(config);
    std::ofstream(bin / "korin.ini") << "[Edit]\r\n";

    auto p = settingsPaths(bin.string(), "korin.ini", config.string());
    EXPECT_EQ(p.read, (bin / "korin.ini").string());
    EXPECT_EQ(p.write, p.read);

    // A folder the user cannot write (root writes anywhere, but not into an immutable one).
    if (std::system(("chattr +i '" + bin.string() + "' 2>/dev/null").c_str()) != 0 ||
        ::access(bin.c_str(), W_OK) == 0) {
        if (std::system(("chattr -i '" + bin.string() + "' 2>/dev/null").c_str()) != 0) {
        }
        fs::remove_all(root);
        GTEST_SKIP() << "no folder here is unwritable for this user";
    }
    p = settingsPaths(bin.string(), "korin.ini", config.string());
    EXPECT_EQ(p.read, (bin / "korin.ini").string()); // no copy of the user's yet
    EXPECT_EQ(p.write, (config / "korin.ini").string());
    std::ofstream(config / "korin.ini") << "[Edit]\r\n";
    p = settingsPaths(bin.string(), "korin.ini", config.string());
    EXPECT_EQ(p.read, (config / "korin.ini").string());
    EXPECT_EQ(std::system(("chattr -i '" + bin.string() + "'").c_str()), 0);
    fs::remove_all(root);
}
