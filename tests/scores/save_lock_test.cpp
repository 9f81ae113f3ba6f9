// Two games in one folder exiting together: each saves its own new entry at
// the same moment, on the Linux files; both entries are in HS.txt after.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_system.h"
#include "platform/services.h"
#include "scores/global.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A game's start-up read of HS.txt and a new entry, told by a byte on
// `ready`, then its save when `go` can be read: in a process of its own.
pid_t StartGame(const std::string& scorePath, const std::string& entry, const int gate[2], const int ready[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(gate[1]);
    close(ready[0]);
    const int go = gate[0];
    platform::linux_os::LinuxSystem system;
    platform::InstallServices({.system = &system});
    Global::ScorePath = scorePath;
    Global::LoadScoreTable();
    Global::ScoreTable.insert(Global::ScoreTable.begin(), entry);
    Global::ScoreTable.pop_back();
    if (write(ready[1], "r", 1) != 1) _exit(3);
    char byte = 0;
    if (read(go, &byte, 1) != 0) _exit(2);  // the pipe's close starts both
    Global::SaveScoreTable();
    _exit(Global::WriteFailed ? 1 : 0);
}

// Both games' bytes on `fd`: false when one ended without telling.
bool BothReady(int fd) {
    char bytes[2];
    for (std::size_t got = 0; got < sizeof bytes;) {
        const ssize_t count = read(fd, bytes + got, sizeof bytes - got);
        if (count <= 0) return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

TEST(SaveLock, TwoGamesExitingTogetherKeepBothEntries) {
    std::random_device random;
    fs::path dir;
    do dir = fs::temp_directory_path() / ("vardelune-lock-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    const std::string scores = (dir / "HS.txt").string();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string start;
        for (int i = 0; i < 10; ++i) start += "Empty=0\r\n";
        std::ofstream(scores, std::ios::binary) << start;
        int gate[2], ready[2];
        ASSERT_EQ(pipe(gate), 0);
        ASSERT_EQ(pipe(ready), 0);
        const pid_t first = StartGame(scores, "Ann=" + std::to_string(round + 2), gate, ready);
        const pid_t second = StartGame(scores, "Bob=1", gate, ready);
        close(gate[0]);
        close(ready[1]);
        // Both have read the table before either saves.
        EXPECT_TRUE(BothReady(ready[0]));
        close(ready[0]);
        close(gate[1]);
        int status = 0;
        for (pid_t game : {first, second}) {
            ASSERT_EQ(waitpid(game, &status, 0), game);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::string expected = "Ann=" + std::to_string(round + 2) + "\r\nBob=1\r\n";
        for (int i = 0; i < 8; ++i) expected += "Empty=0\r\n";
        EXPECT_EQ(Contents(scores), expected);
    }
    fs::remove_all(dir);
}

}  // namespace
