// Processor time per second of play of the built program in a
// pseudo-terminal of 80 x 50: the snake kept moving by a key every so often,
// the program's time on the processor read from /proc against wall time.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "support/pty_process.h"

namespace {

using pty_test::Now;

// Seconds all the process's threads have spent on a processor (nanoseconds in schedstat).
double CpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code failure;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failure)) {
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t nanoseconds = 0;
        if (schedstat >> nanoseconds) total += static_cast<double>(nanoseconds) * 1e-9;
    }
    return total;
}

// User plus system time from /proc/<pid>/stat, in clock ticks: a coarser second opinion.
double StatCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));  // after the command name
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program on a pseudo-terminal, its output drained and its
// device-attributes query answered.
class Player {
public:
    Player() : program_(VARDELUNE_BINARY, 80, 50) {}
    bool Started() const { return program_.Started(); }
    const std::string& Error() const { return program_.Error(); }
    pid_t Pid() const { return program_.Pid(); }
    bool Ended() const { return program_.Ended(); }
    int Status() const { return program_.Status(); }
    void Send(std::string_view keys) { program_.Write(keys); }
    std::size_t BytesRead() const { return bytesRead_; }

    // Take in the output until `deadline`, or until the board's corner is drawn when `untilBoard`.
    bool Run(double deadline, bool untilBoard = false) {
        while (Now() < deadline && !program_.Ended()) {
            const std::string bytes = program_.Read(deadline);
            bytesRead_ += bytes.size();
            seen_ += bytes;
            if (seen_.find("\x1b[c") != std::string::npos) Send("\x1b[?1;2c");
            if (untilBoard && seen_.find("\u2554") != std::string::npos) return true;
            seen_.erase(0, seen_.size() > 2 ? seen_.size() - 2 : 0);
        }
        return !untilBoard;
    }

private:
    pty_test::PtyProcess program_;
    std::string seen_;  // the last bytes read, where a query or the corner may straddle two reads
    std::size_t bytesRead_ = 0;
};

constexpr int Windows = 4;
constexpr double WindowSeconds = 1.5;
constexpr double KeyEvery = 0.9;  // six steps each way: the snake goes round a square

}  // namespace

int main() {
    const double launched = Now();
    Player player;
    if (!player.Started() || !player.Run(Now() + 10, true)) {
        std::fprintf(stderr, "play_cpu_bench: the game did not come up: %s\n", player.Error().c_str());
        return 1;
    }
    // One player at the start-up question, then Esc closes the first table.
    player.Send("1\r");
    player.Run(Now() + 0.3);
    player.Send("\x1b");
    player.Run(Now() + 0.3);
    const char* keys[] = {"\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"};
    int nextKey = 0;
    double keyAt = Now();
    auto play = [&](double until) {
        while (Now() < until && !player.Ended()) {
            if (Now() >= keyAt) {
                player.Send(keys[nextKey++ % 4]);
                keyAt += KeyEvery;
            }
            player.Run(std::min(until, keyAt));
        }
    };
    play(Now() + 0.5);  // moving before the first window

    std::vector<double> shares, statShares, bytesPerSecond;
    for (int window = 0; window < Windows; ++window) {
        const double start = Now(), cpu = CpuSeconds(player.Pid()), statCpu = StatCpuSeconds(player.Pid());
        const std::size_t bytes = player.BytesRead();
        play(start + WindowSeconds);
        const double wall = Now() - start;
        shares.push_back((CpuSeconds(player.Pid()) - cpu) / wall);
        statShares.push_back((StatCpuSeconds(player.Pid()) - statCpu) / wall);
        bytesPerSecond.push_back(static_cast<double>(player.BytesRead() - bytes) / wall);
    }
    player.Send("\x1b");
    player.Run(Now() + 5);
    const double life = Now() - launched;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double lifeCpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                           static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) * 1e-6;

    using bench::Format;
    const double median = bench::Median(shares);
    const std::string windows = " (" + std::to_string(Windows) + " x " + Format("%.1f", WindowSeconds) + " s)";
    bench::PrintTable(stdout, "The built program playing in a pseudo-terminal of 80 x 50",
                      {
                          {"processor time per second of play, median" + windows, Format("%.2f %%", median * 100),
                           "<= 1 % of a core", median <= 0.01},
                          {"processor time per second of play, worst window", Format("%.2f %%", bench::Worst(shares) * 100),
                           "<= 1 % of a core", bench::Worst(shares) <= 0.01},
                          {"  the same from /proc/<pid>/stat ticks, median", Format("%.2f %%", bench::Median(statShares) * 100), ""},
                          {"  whole run with start-up and exit (getrusage)", Format("%.2f %%", lifeCpu / life * 100), ""},
                          {"terminal output per second of play, median", Format("%.0f bytes/s", bench::Median(bytesPerSecond)), ""},
                          {"exit code after Esc", !player.Ended() ? "still running" : std::to_string(WEXITSTATUS(player.Status())), "0",
                           player.Ended() && WIFEXITED(player.Status()) && WEXITSTATUS(player.Status()) == 0},
                      });
    return 0;
}
