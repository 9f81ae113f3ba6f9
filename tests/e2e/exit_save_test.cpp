// The save at exit under parallel load: games quit with N and are killed a
// few milliseconds later, in loops side by side. Each game either ends
// normally with the whole table in HS.txt, or dies with no part of a table
// there; none writes the table anywhere else.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/terminal_session.h"

namespace {

using namespace e2e;

// A count from the environment, for longer runs by hand.
int EnvOr(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

std::string DefaultTable() {
    std::string table;
    for (int i = 0; i < 10; ++i) table += "Empty=0\r\n";
    return table;
}

// One game quit with N and sent SIGKILL `delay` microseconds later; what went
// wrong, or "" for a sound result. `normal` tells whether it exited by itself.
std::string QuitAndKill(int delay, bool& normal) {
    normal = false;
    Session session(80, 50, false);
    if (!session.Started()) return "not started: " + session.Error();
    if (!session.StartOnePlayer()) return "no game" + session.Dump();
    session.Send("n");
    timespec pause{0, delay * 1000L};
    nanosleep(&pause, nullptr);
    session.Signal(SIGKILL);
    if (!session.WaitForExit()) return "no end";
    normal = session.ExitCode() >= 0;
    const std::filesystem::path file = session.Directory() / "HS.txt";
    const bool saved = std::filesystem::exists(file);
    const std::string table = Slurp(file);
    std::ostringstream problems;
    if (normal && session.ExitCode() != 0) problems << "exit code " << session.ExitCode() << "; ";
    if ((normal || saved) && table != DefaultTable())
        problems << (normal ? "normal exit" : "killed") << " with HS.txt of " << table.size() << " bytes; ";
    const std::string& output = session.Output();
    const size_t left = output.rfind(LeaveAlternateScreen);
    if (left != std::string::npos && output.find("Empty=0", left) != std::string::npos)
        problems << "the table went to the terminal; ";
    return problems.str();
}

// One loop in a process of its own, as a player's shell would run it; one
// line per run on `report`: "N" or "K" (normal or killed), then any problem.
[[noreturn]] void RunLoop(int loop, int runs, int report) {
    std::mt19937 random(static_cast<unsigned>(loop) * 7919u + 1u);
    std::uniform_int_distribution<int> delay(0, 12000);
    for (int run = 0; run < runs; ++run) {
        bool normal = false;
        // The last run of each loop waits long enough to end by itself, so
        // that both outcomes are seen even on a slow machine.
        const std::string problem = QuitAndKill(run == runs - 1 ? 500000 : delay(random), normal);
        const std::string line = std::string(normal ? "N" : "K") + problem + "\n";
        if (write(report, line.data(), line.size()) < 0) break;
    }
    _exit(0);
}

TEST(ExitSave, QuitThenKilledSideBySideKeepsTheWholeTable) {
    const int loops = EnvOr("VARDELUNE_EXIT_SAVE_LOOPS", 4);
    const int runs = EnvOr("VARDELUNE_EXIT_SAVE_RUNS", 8);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<pid_t> workers;
    for (int loop = 0; loop < loops; ++loop) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            RunLoop(loop, runs, pipeFds[1]);
        }
        workers.push_back(pid);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) report.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    for (pid_t pid : workers) waitpid(pid, nullptr, 0);

    int normal = 0, killed = 0, faulty = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        (line[0] == 'N' ? normal : killed) += 1;
        if (line.size() > 1) ++faulty;
        EXPECT_EQ(line.substr(1), "");
    }
    EXPECT_EQ(normal + killed, loops * runs);
    EXPECT_GT(normal, 0) << "no game ended by itself: the save at a normal exit went untried";
    std::printf("%d runs in %d loops: %d ended normally, %d killed, %d faulty\n", normal + killed, loops, normal,
                killed, faulty);
}

}  // namespace
