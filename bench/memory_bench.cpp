// Peak memory and start-up time of the built program in a pseudo-terminal
// of 80 x 50, beside a program linked as the game is that only shows a
// screen: rounds of both side by side, medians.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_report.h"
#include "pty_player.h"

namespace {

using bench::Median;
using bench::Now;
using bench::Player;

const int Rounds = bench::ShortRun() ? 3 : 7;
constexpr char FirstScreen[] = "1 or 2 and hit enter:";
constexpr double PeakGoalKb = 4096;

// The peak resident memory of a process so far, in KiB (VmHWM).
double PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6));
    return -1;
}

struct Run {
    double startupMs = -1;  // to the first full screen; negative: it never came
    double peakAtStartKb = -1;
    double peakInPlayKb = -1;  // after a second of play; the floor program has none
};

// One run of `binary`: its first screen, then, when `play`, one player's game for a second.
Run Measure(const std::string& binary, bool play, const std::map<std::string, std::string>& files = {}) {
    Run run;
    Player player(binary, 80, 50, files);
    const double started = Now();
    if (!player.Started() || !player.RunUntil(FirstScreen, started + 10)) return run;
    run.startupMs = (Now() - started) * 1000;
    player.Run(Now() + 0.2);
    run.peakAtStartKb = PeakKb(player.Pid());
    if (!play) return run;
    player.Send("1\r");
    if (!player.RunUntil("High Score: (internet", Now() + 10)) return run;
    player.Send("\x1b");
    player.Run(Now() + 0.5);
    player.Send("\x1b[C");  // a few steps to the right
    player.Run(Now() + 1);
    run.peakInPlayKb = PeakKb(player.Pid());
    player.Send("\x1b");
    player.Run(Now() + 2);
    return run;
}

struct Series {
    explicit Series(std::string seriesName) : name(std::move(seriesName)) {}
    std::string name;
    std::vector<double> startupMs, peakAtStartKb, peakInPlayKb;
    void Add(const Run& run) {
        if (run.startupMs >= 0) startupMs.push_back(run.startupMs);
        if (run.peakAtStartKb >= 0) peakAtStartKb.push_back(run.peakAtStartKb);
        if (run.peakInPlayKb >= 0) peakInPlayKb.push_back(run.peakInPlayKb);
    }
};

std::string Mb(double kb) { return bench::Format("%.2f MB", kb / 1024); }

}  // namespace

int main(int argc, char** argv) {
    const std::string game = VARDELUNE_BINARY;
    const std::string other = argc > 1 ? argv[1] : "";  // another build of the game to compare
    // ALSA's settings in the program's home: no sound device, or the null device.
    const std::map<std::string, std::string> noSound = {{".asoundrc", "pcm.!default { type hw card 63 }\n"}};
    const std::map<std::string, std::string> nullSound = {{".asoundrc", "pcm.!default { type null }\n"}};
    // A shared table on a server that refuses at once: the FTP client is loaded, nothing waits.
    std::map<std::string, std::string> sharing = {
        {"vardelune.ini", "[Ftp]\r\nHost=127.0.0.1:1\r\nUser=\r\nPassword=\r\n"}};
    sharing.insert(noSound.begin(), noSound.end());
    Series floor("program linked as the game"), alone("game, no shared table"),
        withSound("game, no shared table, null sound device"), shared("game, a shared table set"),
        before("other build, no shared table"), beforeWithSound("other build, no shared table, null sound device"),
        beforeShared("other build, a shared table set");
    for (int round = 0; round < Rounds; ++round) {
        floor.Add(Measure(VARDELUNE_HELLO_BINARY, false));
        alone.Add(Measure(game, true, noSound));
        withSound.Add(Measure(game, true, nullSound));
        shared.Add(Measure(game, true, sharing));
        if (other.empty()) continue;
        before.Add(Measure(other, true, noSound));
        beforeWithSound.Add(Measure(other, true, nullSound));
        beforeShared.Add(Measure(other, true, sharing));
    }

    using bench::Format;
    const double floorMs = Median(floor.startupMs), floorKb = Median(floor.peakAtStartKb);
    std::vector<bench::Row> rows = {
        {floor.name + ": start-up to the first screen", Format("%.1f ms", floorMs), ""},
        {floor.name + ": peak memory", Mb(floorKb), ""},
    };
    for (const Series* series : {&alone, &withSound, &shared, &before, &beforeWithSound, &beforeShared}) {
        if (series->startupMs.empty()) continue;
        const double ms = Median(series->startupMs), kb = Median(series->peakInPlayKb);
        const bool judged = series == &alone;
        rows.push_back({series->name + ": start-up to the first screen",
                        Format("%.1f ms", ms) + Format(" (%.2f x the floor)", ms / floorMs), ""});
        rows.push_back({series->name + ": peak memory at start-up", Mb(Median(series->peakAtStartKb)), ""});
        rows.push_back({series->name + ": peak memory after a second of play", Mb(kb), judged ? "<= 4 MB" : "",
                        judged ? std::optional<bool>(kb <= PeakGoalKb) : std::nullopt});
    }
    bench::PrintTable(stdout,
                      "Peak resident memory (VmHWM) and start-up time in a pseudo-terminal of 80 x 50, medians of " +
                          std::to_string(Rounds) + " rounds side by side",
                      rows);
    return 0;
}
