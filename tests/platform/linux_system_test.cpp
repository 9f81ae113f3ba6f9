// The file operations of the Linux system service, on a temporary directory.
#include "platform/linux/linux_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::FileRead;

class LinuxFiles : public ::testing::Test {
protected:
    LinuxFiles() {
        std::random_device random;
        do dir = fs::temp_directory_path() / ("vardelune-files-" + std::to_string(random()));
        while (!fs::create_directory(dir));
    }
    ~LinuxFiles() override { fs::remove_all(dir); }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    static std::string Contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Every name in the directory tree, so a left-over temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().lexically_relative(dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    platform::linux_term::LinuxSystem system;
};

TEST_F(LinuxFiles, ReplacesAllOrNothing) {
    const std::string bytes("A=1\r\n\0B", 7);
    ASSERT_TRUE(system.ReplaceFile(PathOf("new/deeper/HS.txt"), bytes)) << system.LastFileError();
    EXPECT_EQ(Contents(PathOf("new/deeper/HS.txt")), bytes);
    EXPECT_EQ(fs::status(PathOf("new")).permissions(), fs::perms::owner_all);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "new/deeper", "new/deeper/HS.txt"}));

    fs::create_directory(PathOf("HS.txt"));
    EXPECT_FALSE(system.ReplaceFile(PathOf("HS.txt"), "lost"));
    EXPECT_EQ(system.LastFileError(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(PathOf("HS.txt")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"HS.txt", "new", "new/deeper", "new/deeper/HS.txt"}));
}

TEST_F(LinuxFiles, ReplacingKeepsTheModeAndTheLink) {
    std::ofstream(PathOf("real.ini")) << "old";
    fs::permissions(PathOf("real.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.ini", PathOf("vardelune.ini"));

    ASSERT_TRUE(system.ReplaceFile(PathOf("vardelune.ini"), "new")) << system.LastFileError();
    EXPECT_TRUE(fs::is_symlink(PathOf("vardelune.ini")));
    EXPECT_EQ(Contents(PathOf("real.ini")), "new");
    EXPECT_EQ(fs::status(PathOf("real.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), (std::vector<std::string>{"real.ini", "vardelune.ini"}));
}

TEST_F(LinuxFiles, ReadsFilesAndTellsMissingOnes) {
    std::string bytes = "stale";
    std::ofstream(PathOf("HS.txt"), std::ios::binary) << std::string("x\0y", 3);
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt"), bytes), FileRead::Ok);
    EXPECT_EQ(bytes, std::string("x\0y", 3));
    EXPECT_EQ(system.ReadFile(PathOf("none"), bytes), FileRead::Missing);
    EXPECT_EQ(system.ReadFile(dir.string(), bytes), FileRead::Missing);  // a directory is no file
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt/below"), bytes), FileRead::Failed);  // ENOTDIR

    EXPECT_TRUE(system.IsWritableDirectory(dir.string()));
    EXPECT_FALSE(system.IsWritableDirectory(PathOf("HS.txt")));
    EXPECT_FALSE(system.IsWritableDirectory(PathOf("none")));
}

TEST_F(LinuxFiles, UserDirectoriesFollowTheXdgVariables) {
    const char* savedHome = std::getenv("HOME");
    std::string home = savedHome != nullptr ? savedHome : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(system.UserDataDirectory(), "/srv/data/vardelune");
    EXPECT_EQ(system.UserConfigDirectory(), "/home/player/.config/vardelune");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(system.UserDataDirectory(), "/home/player/.local/share/vardelune");
    if (savedHome != nullptr) setenv("HOME", home.c_str(), 1);
}

// An installed copy is told by the marker the install puts beside its
// folder: prefix/bin finds prefix/share/vardelune/installed.
TEST_F(LinuxFiles, AnInstalledCopyIsToldByItsMarker) {
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "unpacked");
    EXPECT_FALSE(platform::linux_term::IsInstalledCopy(PathOf("prefix/bin")));
    fs::create_directories(dir / "prefix/share/vardelune/installed");  // a directory is no marker
    EXPECT_FALSE(platform::linux_term::IsInstalledCopy(PathOf("prefix/bin")));
    fs::remove(dir / "prefix/share/vardelune/installed");
    std::ofstream(dir / "prefix/share/vardelune/installed") << "marker\n";
    EXPECT_TRUE(platform::linux_term::IsInstalledCopy(PathOf("prefix/bin")));
    EXPECT_FALSE(platform::linux_term::IsInstalledCopy(PathOf("unpacked")));
    // These tests run from the build folder, which is no installed copy.
    EXPECT_TRUE(system.KeepsFilesBesideProgram());
}

}  // namespace
