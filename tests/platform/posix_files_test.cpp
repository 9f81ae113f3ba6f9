// The shared crash-safe file helpers, on a temporary directory that another
// account's planted links, pipes and leftovers are simulated in.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PosixFiles : public ::testing::Test {
protected:
    PosixFiles() {
        std::random_device random;
        do root = fs::temp_directory_path() / ("vardelune-posix-" + std::to_string(random()));
        while (!fs::create_directory(root));
        fs::create_directory(root / "dir");
        fs::create_directory(root / "outside");
        dir = posix::OpenDirectory((root / "dir").string());
    }
    ~PosixFiles() override { fs::remove_all(root); }

    static std::string Contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "dir")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The pid of a process that has ended.
    static pid_t DeadPid() {
        pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

    fs::path root;
    posix::Fd dir;
};

TEST_F(PosixFiles, ReplacesKeepingTheModeAndNeverWritesThroughALinkAtTheTemporaryName) {
    std::ofstream(root / "dir/HS.txt") << "old";
    fs::permissions(root / "dir/HS.txt", fs::perms::owner_read | fs::perms::owner_write);
    // A link planted at the first temporary name must not be followed.
    fs::create_symlink(root / "outside/victim", root / "dir" / posix::TemporaryName("HS.txt", 0));

    ASSERT_TRUE(posix::ReplaceAt(dir.Get(), "HS.txt", "A=1\r\n")) << std::strerror(errno);
    EXPECT_EQ(Contents(root / "dir/HS.txt"), "A=1\r\n");
    EXPECT_EQ(fs::status(root / "dir/HS.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(root / "outside/victim"));
    EXPECT_EQ(Names(), (std::vector<std::string>{posix::TemporaryName("HS.txt", 0), "HS.txt"}));
}

TEST_F(PosixFiles, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    fs::create_directory(root / "dir/HS.txt");
    EXPECT_FALSE(posix::ReplaceAt(dir.Get(), "HS.txt", "lost"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HS.txt"}));
}

TEST_F(PosixFiles, RemovesOnlyTheTemporariesOfWritersThatAreGone) {
    const std::string dead = std::to_string(DeadPid());
    const std::string alive = std::to_string(getppid());
    for (const std::string& name : std::vector<std::string>{".HS.txt." + dead + "-0.tmp", ".HS.txt." + dead + ".tmp",
                                                            ".HS.txt." + alive + "-0.tmp", ".HS_NET." + dead + "-0.tmp",
                                                            ".HS.txt.x-0.tmp", "HS.txt"})
        std::ofstream(root / "dir" / name) << "x";

    EXPECT_EQ(posix::RemoveStaleTemporaries(dir.Get(), "HS.txt"), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{".HS.txt." + alive + "-0.tmp", ".HS.txt.x-0.tmp",
                                                 ".HS_NET." + dead + "-0.tmp", "HS.txt"}));
}

TEST_F(PosixFiles, OpensOnlyRegularFilesWithoutFollowingLinksOrBlocking) {
    std::ofstream(root / "dir/plain") << "table";
    std::ofstream(root / "outside/private") << "secret";
    fs::create_symlink(root / "outside/private", root / "dir/link");
    fs::create_hard_link(root / "outside/private", root / "dir/hard");
    ASSERT_EQ(mkfifo((root / "dir/fifo").c_str(), 0600), 0);
    fs::create_directory(root / "dir/sub");

    posix::Fd plain = posix::OpenRegularAt(dir.Get(), "plain", true);
    std::string bytes;
    ASSERT_TRUE(plain.IsOpen());
    ASSERT_TRUE(posix::ReadAll(plain.Get(), bytes));
    EXPECT_EQ(bytes, "table");

    struct Case {
        const char* name;
        bool singleLink;
        int error;
    } refused[] = {{"link", false, ELOOP}, {"hard", true, EMLINK}, {"fifo", false, EINVAL}, {"sub", false, EINVAL}};
    for (const Case& item : refused) {
        errno = 0;
        EXPECT_FALSE(posix::OpenRegularAt(dir.Get(), item.name, item.singleLink).IsOpen()) << item.name;
        EXPECT_EQ(errno, item.error) << item.name;
    }
    EXPECT_TRUE(posix::OpenRegularAt(dir.Get(), "hard", false).IsOpen());
}

}  // namespace
