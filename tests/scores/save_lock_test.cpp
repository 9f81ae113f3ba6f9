// Two games saving to one folder: on the Linux files, their saves at the same
// moment keep both entries; as real programs on terminals, a game that finds
// the folder locked waits for the holder, says so, and loses nothing when the
// holder is stopped or killed, nor when the waiter itself is ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console/console_screen.h"
#include "platform/linux/linux_system.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A clock whose sleeps take real time, for a save that waits on another
// process's lock.
class SleepingClock : public platform::Clock {
public:
    bool Frequency(int64_t& frequency) override {
        frequency = 1'000'000'000;
        return true;
    }
    int64_t Counter() override { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    void Sleep(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    void IdleUntil(int64_t) override {}
};

// A game's start-up read of HS.txt and a new entry, told by a byte on
// `ready`, then its save when `go` can be read: in a process of its own.
pid_t StartGame(const std::string& scorePath, const std::string& entry, const int gate[2], const int ready[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(gate[1]);
    close(ready[0]);
    const int go = gate[0];
    platform::memory::Twins twins;  // the screen a waiting save writes to
    platform::linux_os::LinuxSystem system;
    SleepingClock clock;
    platform::Services services = twins.All();
    services.system = &system;
    services.clock = &clock;
    platform::InstallServices(services);
    ConsoleScreen::Startup();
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
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only HS.txt is left";
    }
    fs::remove_all(dir);
}

using e2e::Session;

// A table large enough that its save takes a while, yet below the size the
// game reads: 170,000 lines of a score that 0 beats.
constexpr int BigTableLines = 170'000;
std::string BigTable(const std::string& first = "") {
    std::string table = first.empty() ? "" : first + "\r\n";
    for (int i = first.empty() ? 0 : 1; i < BigTableLines; ++i) table += "K=-1\r\n";
    return table;
}

const std::string WaitMessage = "waiting for another copy of Vardelune to finish saving HS.txt";

// Whether the kernel lists a flock held by `pid`.
bool HoldsFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access;
        pid_t holder = 0;
        if (fields >> number >> kind >> mode >> access >> holder && kind == "FLOCK" && holder == pid) return true;
    }
    return false;
}

// Whether the process runs (or is stopped): neither gone nor a zombie.
bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');  // the name in brackets may hold blanks
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// A game in `folder` that quits with N and is stopped while it holds the
// folder's lock for its save; false (and the game gone) when its save was
// over before it could be caught.
bool QuitAndStopInsideTheSave(std::unique_ptr<Session>& game, const Session& folder) {
    game = std::make_unique<Session>(folder, 80, 50);
    if (!game->Started() || !game->StartOnePlayer()) return false;
    game->Send("n");
    const double deadline = e2e::Now() + e2e::Patience;
    while (e2e::Now() < deadline && Runs(game->Pid())) {
        if (HoldsFlock(game->Pid())) {
            game->Signal(SIGSTOP);
            // Stopped with the lock still held, not just after its release.
            if (HoldsFlock(game->Pid())) return true;
            game->Signal(SIGCONT);
        }
    }
    game->WaitForExit();
    return false;
}

// The holder's end while the other game waits.
enum class HolderEnd { Continued, Killed };

// The waiter's end before the holder goes on.
enum class WaiterEnd { CtrlC, Terminated, Killed };

class StoppedHolderTiming : public ::testing::Test {
protected:
    // The folder's first game, which only holds the folder (and is ended at once).
    StoppedHolderTiming() : folder(80, 50, false, {{"HS.txt", BigTable()}}) {}

    // B: a new entry "Bob=0" and the play-again question; A: the stopped
    // holder; then B's N, and B waiting with its message shown.
    void BothAtTheSave() {
        ASSERT_TRUE(folder.Started()) << folder.Error();
        folder.Signal(SIGKILL);
        folder.WaitForExit();
        waiter = std::make_unique<Session>(folder, 80, 50);
        ASSERT_TRUE(waiter->Started()) << waiter->Error();
        ASSERT_TRUE(waiter->StartOnePlayer()) << waiter->Dump();
        ASSERT_TRUE(PlayToPlayAgain(*waiter, "Bob"));
        bool caught = false;
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) caught = QuitAndStopInsideTheSave(holder, folder);
        ASSERT_TRUE(caught) << "the holder's save was never caught with the lock held";
        waiter->Send("n");
        EXPECT_TRUE(waiter->WaitFor([&] { return waiter->Dump().find(WaitMessage) != std::string::npos; }))
            << "no word of the wait" << waiter->Dump();
        // Longer than any fixed wait for a lock: it still waits.
        waiter->TakeFor(3.5);
        EXPECT_TRUE(Runs(waiter->Pid())) << "the waiter gave up while the holder lives";
    }

    // The name prompt, the table and the play-again question of a new high
    // score of 0, as PlayToHighScore plays it, without the quit.
    static ::testing::AssertionResult PlayToPlayAgain(Session& session, const std::string& name) {
        if (::testing::AssertionResult died = e2e::DieToTheNamePrompt(session); !died) return died;
        session.Send(name + "\r");
        if (!session.WaitFor([&] { return session.TableShown(); }))
            return ::testing::AssertionFailure() << "no table" << session.Dump();
        session.Send("\x1b");
        if (!session.WaitFor([&] { return session.Text(34, 24, 10) == "Game Over!"; }))
            return ::testing::AssertionFailure() << "no play-again question" << session.Dump();
        return ::testing::AssertionSuccess();
    }

    fs::path Scores() const { return folder.Directory() / "HS.txt"; }

    Session folder;
    std::unique_ptr<Session> holder;
    std::unique_ptr<Session> waiter;
};

TEST_F(StoppedHolderTiming, TheWaiterSavesOnceTheHolderIsDoneOrGone) {
    for (HolderEnd end : {HolderEnd::Continued, HolderEnd::Killed}) {
        SCOPED_TRACE(end == HolderEnd::Continued ? "continued" : "killed");
        std::ofstream(Scores(), std::ios::binary) << BigTable();
        BothAtTheSave();
        if (HasFatalFailure()) return;
        if (end == HolderEnd::Continued) {
            holder->Signal(SIGCONT);
            ASSERT_TRUE(holder->WaitForExit());
            EXPECT_EQ(holder->ExitCode(), 0);
        } else {
            holder->Signal(SIGKILL);  // its lock goes with it
        }
        ASSERT_TRUE(waiter->WaitForExit());
        EXPECT_EQ(waiter->ExitCode(), 0);
        EXPECT_TRUE(Contents(Scores()) == BigTable("Bob=0")) << "Bob=0 is not the first of the table's lines";
        waiter.reset();
        holder.reset();
    }
}

TEST_F(StoppedHolderTiming, AWaiterEndedMeanwhileLeavesItsEntryToTheNextStart) {
    for (WaiterEnd end : {WaiterEnd::CtrlC, WaiterEnd::Terminated, WaiterEnd::Killed}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::ofstream(Scores(), std::ios::binary) << BigTable();
        BothAtTheSave();
        if (HasFatalFailure()) return;
        if (end == WaiterEnd::CtrlC) waiter->Send("\x03");
        else waiter->Signal(end == WaiterEnd::Terminated ? SIGTERM : SIGKILL);
        ASSERT_TRUE(waiter->WaitForExit());
        if (end != WaiterEnd::Killed) {
            EXPECT_NE(waiter->ExitCode(), 0) << "HS.txt was not saved";
        }
        holder->Signal(SIGCONT);
        ASSERT_TRUE(holder->WaitForExit());
        EXPECT_EQ(holder->ExitCode(), 0);

        // The next game shows the entry and saves it.
        Session next(folder, 80, 50);
        ASSERT_TRUE(next.Started()) << next.Error();
        ASSERT_TRUE(next.StartOnePlayer()) << next.Dump();
        EXPECT_NE(next.TableAtStart().find("Bob=0"), std::string::npos) << next.TableAtStart();
        next.Send("\x1b");
        ASSERT_TRUE(next.WaitForExit());
        EXPECT_EQ(next.ExitCode(), 0);
        EXPECT_TRUE(Contents(Scores()) == BigTable("Bob=0")) << "Bob=0 is not the first of the table's lines";
        int others = 0;
        for (const auto& entry : fs::directory_iterator(folder.Directory()))
            others += entry.path().filename().string().starts_with("HS.txt.");
        EXPECT_EQ(others, 0) << "the kept table is removed once saved";
        waiter.reset();
        holder.reset();
    }
}

}  // namespace
