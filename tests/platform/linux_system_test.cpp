// The file operations of the Linux system service, on a temporary directory.
#include "platform/linux/linux_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/temp_system.h"

namespace {

namespace fs = std::filesystem;
using platform::FileRead;

// Gives each test an empty directory of its own and removes it afterwards, so Names() can be
// compared with a complete list.
class LinuxFiles : public ::testing::Test {
protected:
    LinuxFiles() {
        std::random_device random;
        // create_directory returns false when the name is already there, so the loop draws again
        // until the directory is new and belongs to this test alone.
        do dir = fs::temp_directory_path() / ("vardelune-files-" + std::to_string(random()));
        while (!fs::create_directory(dir));
    }
    ~LinuxFiles() override { fs::remove_all(dir); }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    // Reads in binary mode, so line breaks and zero bytes compare exactly.
    static std::string Contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Every name in the directory tree, so a left-over temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.push_back(entry.path().lexically_relative(dir).string());
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    platform::linux_os::LinuxSystem system;
};

TEST_F(LinuxFiles, ReplacesAllOrNothing) {
    // The length is explicit because of the zero byte: A=1, CR, LF, zero and B make 7.
    const std::string bytes("A=1\r\n\0B", 7);
    const platform::FileChange written = system.ReplaceFile(PathOf("new/deeper/HS.txt"), bytes);
    ASSERT_TRUE(written) << written.reason;
    EXPECT_EQ(written.reason, "");
    EXPECT_EQ(Contents(PathOf("new/deeper/HS.txt")), bytes);
    // Parent directories made on the way are open to their owner only.
    EXPECT_EQ(fs::status(PathOf("new")).permissions(), fs::perms::owner_all);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "new/deeper", "new/deeper/HS.txt"}));

    fs::create_directory(PathOf("HS.txt"));
    // A directory at the target makes the change fail, and the listing below shows that no
    // temporary file stays behind.
    EXPECT_EQ(system.ReplaceFile(PathOf("HS.txt"), "lost").reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(PathOf("HS.txt")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"HS.txt", "new", "new/deeper", "new/deeper/HS.txt"}));
}

TEST_F(LinuxFiles, ReplacingKeepsTheModeAndTheLink) {
    std::ofstream(PathOf("real.ini")) << "old";
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
    // that did not carry the mode over would show.
    fs::permissions(PathOf("real.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.ini", PathOf("vardelune.ini"));

    // Writing through the link must replace the file it leads to. Renaming a new file over the
    // link itself would leave real.ini with the old text.
    const platform::FileChange written = system.ReplaceFile(PathOf("vardelune.ini"), "new");
    ASSERT_TRUE(written) << written.reason;
    EXPECT_TRUE(fs::is_symlink(PathOf("vardelune.ini")));
    EXPECT_EQ(Contents(PathOf("real.ini")), "new");
    EXPECT_EQ(fs::status(PathOf("real.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), (std::vector<std::string>{"real.ini", "vardelune.ini"}));
}

TEST_F(LinuxFiles, ReadsFilesAndTellsMissingOnes) {
    // Starts with old content, so a read that only appended to the string would show.
    std::string bytes = "stale";
    std::ofstream(PathOf("HS.txt"), std::ios::binary) << std::string("x\0y", 3);
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt"), bytes), FileRead::Ok);
    EXPECT_EQ(bytes, std::string("x\0y", 3));
    EXPECT_EQ(system.ReadFile(PathOf("none"), bytes), FileRead::Missing);
    EXPECT_EQ(system.ReadFile(dir.string(), bytes), FileRead::Missing);  // a directory is no file
    EXPECT_EQ(bytes, "");
    // A path that runs through a regular file is an error, not an absent file, so a caller can
    // tell it from a first start without one.
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt/below"), bytes), FileRead::Failed);  // ENOTDIR

    EXPECT_TRUE(system.IsWritableDirectory(dir.string()));
    EXPECT_FALSE(system.IsWritableDirectory(PathOf("HS.txt")));
    EXPECT_FALSE(system.IsWritableDirectory(PathOf("none")));
}

// A removal says why it failed, on the Linux files as on the tests' twin.
TEST_F(LinuxFiles, RemovalsTellWhyTheyFailed) {
    platform::memory::TempSystem twin;
    const struct {
        // A reference to the base class lets one loop hold both implementations to the same
        // results and the same reason texts.
        platform::System& files;
        std::string path;
    } systems[] = {{system, PathOf("HS.txt")}, {twin, twin.PathOf("HS.txt")}};
    for (const auto& [files, path] : systems) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(files.ReplaceFile(path, "Ann=1\r\n"));
        const platform::FileChange removed = files.RemoveFile(path);
        EXPECT_TRUE(removed);
        EXPECT_EQ(removed.reason, "");
        EXPECT_FALSE(files.FileExists(path));
        // Removing a file that is already gone counts as a failure and gives the system's text for
        // it.
        const platform::FileChange again = files.RemoveFile(path);
        EXPECT_FALSE(again);
        EXPECT_EQ(again.reason, "No such file or directory");
    }
}

TEST_F(LinuxFiles, UserDirectoriesFollowTheXdgVariables) {
    const char* savedHome = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate the pointer that getenv returned.
    std::string home = savedHome != nullptr ? savedHome : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    // The XDG rules accept absolute paths only, so this value falls back to .config under HOME.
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
    EXPECT_FALSE(platform::linux_os::IsInstalledCopy(PathOf("prefix/bin")));
    // Only a regular file counts as the marker. The directory has to go again before the file can
    // take its name.
    fs::create_directories(dir / "prefix/share/vardelune/installed");  // a directory is no marker
    EXPECT_FALSE(platform::linux_os::IsInstalledCopy(PathOf("prefix/bin")));
    fs::remove(dir / "prefix/share/vardelune/installed");
    std::ofstream(dir / "prefix/share/vardelune/installed") << "marker\n";
    EXPECT_TRUE(platform::linux_os::IsInstalledCopy(PathOf("prefix/bin")));
    EXPECT_FALSE(platform::linux_os::IsInstalledCopy(PathOf("unpacked")));
    // These tests run from the build folder, which is no installed copy.
    EXPECT_TRUE(system.KeepsFilesBesideProgram());
}

// A link that another account put at the name is neither read nor written
// through; the file it leads to stays as it was.
TEST_F(LinuxFiles, AnotherAccountsLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another account takes root";
    std::ofstream(PathOf("victim")) << "secret";
    for (const char* name : {"HS.txt", "vardelune.ini"}) {
        SCOPED_TRACE(name);
        fs::create_symlink("victim", PathOf(name));
        // lchown changes the owner of the link itself; chown would follow it and change the victim
        // file instead.
        ASSERT_EQ(lchown(PathOf(name).c_str(), 65534, 65534), 0);
        std::string bytes;
        const FileRead read = system.ReadFile(PathOf(name), bytes);
        EXPECT_EQ(read, FileRead::Failed);
        EXPECT_EQ(read.reason, "Permission denied");
        EXPECT_EQ(bytes, "");
        const platform::FileChange written = system.ReplaceFile(PathOf(name), "planted");
        EXPECT_FALSE(written);
        EXPECT_EQ(written.reason, "Permission denied");
        // The refused write leaves the link where it was, and the final listing shows no temporary
        // file either.
        EXPECT_TRUE(fs::is_symlink(PathOf(name)));
    }
    EXPECT_EQ(Contents(PathOf("victim")), "secret");
    EXPECT_EQ(Names(), (std::vector<std::string>{"HS.txt", "vardelune.ini", "victim"}));
}

TEST_F(LinuxFiles, LockOfAFileIsHeldUntilItGoes) {
    platform::FileLockAttempt attempt = system.TryLockFile(PathOf("HS.txt"));
    ASSERT_NE(attempt.lock, nullptr);
    EXPECT_FALSE(attempt.busy);
    // The lock is taken on the folder that holds the file. A separate open has its own open file
    // description, so flock conflicts with it even within one process.
    const int other = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // another writer's look at the folder
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    attempt.lock.reset();
    // This call also takes the lock, which is what makes the next attempt busy; closing the
    // descriptor gives it up again.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // Held by another: busy at once, without waiting.
    platform::FileLockAttempt second = system.TryLockFile(PathOf("HS.txt"));
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_TRUE(second.busy);
    close(other);
    // The temporary attempt dies at the end of the statement, and its lock with it.
    EXPECT_NE(system.TryLockFile(PathOf("HS.txt")).lock, nullptr);
    // A folder that is not there gives no lock, and nothing to wait for.
    second = system.TryLockFile(PathOf("none/HS.txt"));
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_FALSE(second.busy);
}

TEST_F(LinuxFiles, FileOverTheLimitIsNotRead) {
    std::ofstream(PathOf("HS.txt"), std::ios::binary) << std::string(1000, 'x');
    std::string bytes = "stale";
    // The limit is inclusive: 1000 bytes are too large for 999 and fit 1000. A refused read also
    // empties the string.
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt"), bytes, 999), FileRead::TooLarge);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(system.ReadFile(PathOf("HS.txt"), bytes, 1000), FileRead::Ok);
    EXPECT_EQ(bytes.size(), 1000u);
}

TEST_F(LinuxFiles, ListsTheFilesWhosePathBeginsSo) {
    for (const char* name : {"HS.txt", "HS.txt.unsaved-1", "HS.txt.unsaved-12", "xHS.txt.unsaved-2"})
        std::ofstream(PathOf(name)) << "A=1\r\n";
    fs::create_directory(PathOf("HS.txt.unsaved-3"));
    fs::create_symlink("HS.txt", PathOf("HS.txt.unsaved-4"));
    // Only regular files count, so the directory ending in 3 and the link ending in 4 are left
    // out. The name that begins with x contains the text but does not start with it.
    std::vector<std::string> found = system.FilesStartingWith(PathOf("HS.txt.unsaved-"));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{PathOf("HS.txt.unsaved-1"), PathOf("HS.txt.unsaved-12")}));
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(system.FilesStartingWith(PathOf("none/HS.txt")).empty());
}

TEST_F(LinuxFiles, LeftoversOfKilledWritersGo) {
    const pid_t gone = fork();
    // _exit skips the exit handlers and buffered output inherited from the test process.
    if (gone == 0) _exit(0);
    // Until the child is reaped, its process id still exists, and its file would not pass for that
    // of a dead writer.
    waitpid(gone, nullptr, 0);
    std::string dead = ".HS.txt.";  // appended, not added up: GCC 12 warns falsely on the sum
    dead.append(std::to_string(gone)).append("-0.tmp");
    std::string alive = ".HS.txt.";
    // The parent process is still running, so a file that carries its id belongs to a live writer
    // and must stay.
    alive.append(std::to_string(getppid())).append("-0.tmp");
    for (const std::string& name : {dead, alive}) std::ofstream(PathOf(name)) << "half";
    std::ofstream(PathOf("HS.txt")) << "A=1\r\n";
    system.RemoveLeftovers(PathOf("HS.txt"));
    EXPECT_EQ(Names(), (std::vector<std::string>{alive, "HS.txt"}));
}

}  // namespace
