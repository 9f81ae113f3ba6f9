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
#include "pty_player.h"

namespace {

using pty_test::Now;

using bench::CpuSeconds;
using bench::Player;
using bench::StatCpuSeconds;

const int Windows = bench::ShortRun() ? 2 : 4;
const double WindowSeconds = bench::ShortRun() ? 1.0 : 1.5;
constexpr double KeyEvery = 0.9;  // six steps each way: the snake goes round a square

}  // namespace

int main(int argc, char** argv) {
    const double launched = Now();
    Player player(argc > 1 ? argv[1] : VARDELUNE_BINARY);  // another build of the game to compare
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
    bench::PrintTable(
        stdout, "The built program playing in a pseudo-terminal of 80 x 50",
        {
            {"processor time per second of play, median" + windows, Format("%.2f %%", median * 100),
             "<= 0.2 % of a core", median <= 0.002},
            {"processor time per second of play, worst window", Format("%.2f %%", bench::Worst(shares) * 100),
             "<= 0.2 % of a core", bench::Worst(shares) <= 0.002},
            {"  the same from /proc/<pid>/stat ticks, median", Format("%.2f %%", bench::Median(statShares) * 100), ""},
            {"  whole run with start-up and exit (getrusage)", Format("%.2f %%", lifeCpu / life * 100), ""},
            {"terminal output per second of play, median", Format("%.0f bytes/s", bench::Median(bytesPerSecond)), ""},
            {"exit code after Esc", !player.Ended() ? "still running" : std::to_string(WEXITSTATUS(player.Status())),
             "0", player.Ended() && WIFEXITED(player.Status()) && WEXITSTATUS(player.Status()) == 0},
        });
    return 0;
}
