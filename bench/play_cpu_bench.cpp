// Processor time and wakes per second of the built program in pseudo-terminals
// of 80 x 50, side by side with the floor of its cadence (a program with the
// same ticker and step intervals that only polls and writes when something
// falls due), all over the same whole ticker cycle, the processor time also
// compared part by part:
// - playing, the snake kept going round a square, without a sound device and
//   with ALSA's null device;
// - resting on a new board before the first key, and the same after Y at the
//   play-again question.
// Each is run in five copies at once and their processor times summed,
// which evens out what the shared machine does to any one of them. A second
// build of the game given as the second argument is measured beside it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_report.h"
#include "game_ticker.h"
#include "pty_player.h"

namespace {

using bench::Now;
using bench::Player;

constexpr double KeyEvery = 0.9;      // six steps each way: the snake goes round a square
constexpr double PlayCpuGoal = 1.15;  // times the floor's processor time
constexpr double PlayWakesGoal = 19;
constexpr double RestWakesGoal = 13;

// ALSA's settings in the program's home: no device at all, or the null device.
const std::map<std::string, std::string> NoSoundDevice = {{".asoundrc", "pcm.!default { type hw card 63 }\n"}};
const std::map<std::string, std::string> NullSoundDevice = {{".asoundrc", "pcm.!default { type null }\n"}};

constexpr int Parts = 5;  // the window is cut in parts, each program's share compared with the floor's in each

int Copies() { return bench::ShortRun() ? 1 : 5; }

struct Measured {
    std::string name;
    std::vector<std::unique_ptr<Player>> copies;
    double cpu = 0, wakes = 0, bytes = 0;  // at the window's start, then per second over it, per copy
    std::vector<double> partCpu;           // processor seconds per second in each part, per copy

    double CpuSeconds() const {
        return Sum([](const Player& p) { return bench::CpuSeconds(p.Pid()); });
    }
    double Wakes() const {
        return Sum([](const Player& p) { return bench::Wakes(p.Pid()); });
    }
    double Bytes() const {
        return Sum([](const Player& p) { return static_cast<double>(p.BytesRead()); });
    }
    bool Ended() const {
        return std::any_of(copies.begin(), copies.end(), [](const auto& p) { return p->Ended(); });
    }
    void Send(std::string_view keys) {
        for (auto& p : copies) p->Send(keys);
    }

private:
    double Sum(const std::function<double(const Player&)>& of) const {
        double total = 0;
        for (const auto& p : copies) total += of(*p);
        return total;
    }
};

// Take in every program's output until `until` or until `done` says so.
void Pump(std::vector<Measured>& all, double until, const std::function<bool()>& done = {}) {
    while (Now() < until && !(done && done())) {
        for (Measured& m : all)
            for (auto& p : m.copies) p->Run(Now() + 0.002);
    }
}

// Each copy of the game up to its board: one player, then Esc on the high-score table.
bool StartPlaying(std::vector<Measured>& all, Measured& game) {
    for (auto& copy : game.copies) {
        Player& player = *copy;
        Pump(all, Now() + 10, [&] { return player.Ended() || player.TakeOutputContains("1 or 2"); });
        player.Send("1\r");
        Pump(all, Now() + 10, [&] { return player.Ended() || player.TakeOutputContains("High Score"); });
        player.Send("\x1b");
        Pump(all, Now() + 10, [&] { return player.Ended() || player.TakeOutputContains("\u2554"); });
    }
    return !game.Ended();
}

// Every program's processor time, wakes and output over `seconds`, and its
// processor time in each part of them; `tick` runs at each turn of the loop
// (the keys of play).
void MeasureWindow(std::vector<Measured>& all, double seconds, const std::function<void()>& tick = {}) {
    for (Measured& m : all) {
        m.cpu = m.CpuSeconds();
        m.wakes = m.Wakes();
        m.bytes = m.Bytes();
        m.partCpu.clear();
    }
    const double start = Now();
    for (int part = 1; part <= Parts; ++part) {
        const double partStart = Now(), partEnd = start + seconds * part / Parts;
        std::vector<double> before;
        for (Measured& m : all) before.push_back(m.CpuSeconds());
        while (Now() < partEnd) {
            if (tick) tick();
            Pump(all, std::min(partEnd, Now() + 0.05));
        }
        for (size_t i = 0; i < all.size(); ++i) {
            const double copies = static_cast<double>(all[i].copies.size());
            all[i].partCpu.push_back((all[i].CpuSeconds() - before[i]) / (Now() - partStart) / copies);
        }
    }
    const double wall = Now() - start;
    for (Measured& m : all) {
        const double copies = static_cast<double>(m.copies.size());
        m.cpu = (m.CpuSeconds() - m.cpu) / wall / copies;
        m.wakes = (m.Wakes() - m.wakes) / wall / copies;
        m.bytes = (m.Bytes() - m.bytes) / wall / copies;
    }
}

Measured Start(const std::string& name, const std::string& binary,
               const std::map<std::string, std::string>& files = NoSoundDevice) {
    Measured measured;
    measured.name = name;
    for (int i = 0; i < Copies(); ++i) measured.copies.push_back(std::make_unique<Player>(binary, 80, 50, files));
    return measured;
}

std::vector<bench::Row> Rows(const std::vector<Measured>& all, const Measured& floor, double cpuRatioGoal,
                             double wakesGoal) {
    using bench::Format;
    std::vector<bench::Row> rows;
    for (const Measured& m : all) {
        const bool isFloor = &m == &floor;
        std::vector<double> ratios;
        for (int part = 0; part < Parts; ++part) {  // a part where the floor stood still has no ratio
            if (floor.partCpu[part] > 0) ratios.push_back(m.partCpu[part] / floor.partCpu[part]);
        }
        const double ratio = bench::Median(ratios);
        if (m.Ended()) {
            rows.push_back({m.name, "ended early", "", false});
            continue;
        }
        rows.push_back({m.name + ": processor", Format("%.3f %%", m.cpu * 100), ""});
        if (!isFloor) {
            const bool judged = cpuRatioGoal > 0;
            rows.push_back({m.name + ": processor / the floor's, median [min-max] of the parts",
                            Format("%.2f x", ratio) + Format(" [%.2f", bench::Quantile(ratios, 0)) +
                                Format("-%.2f]", bench::Worst(ratios)),
                            judged ? "<= " + Format("%.2f x", cpuRatioGoal) : "",
                            judged ? std::optional<bool>(ratio <= cpuRatioGoal) : std::nullopt});
        }
        const bool judgeWakes = !isFloor;
        rows.push_back({m.name + ": wakes", Format("%.1f /s", m.wakes),
                        judgeWakes ? "<= " + Format("%.0f /s", wakesGoal) : "",
                        judgeWakes ? std::optional<bool>(m.wakes <= wakesGoal) : std::nullopt});
        rows.push_back({m.name + ": terminal output", Format("%.0f bytes/s", m.bytes), ""});
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> builds = {{"game", argc > 1 ? argv[1] : VARDELUNE_BINARY}};
    if (argc > 2) builds.push_back({"compared", argv[2]});  // another build, measured beside it
    // A whole ticker cycle holds its pauses in their share; a short run only keeps the benchmark working.
    const double cycle = bench::ShortRun() ? 2.0 : bench::TickerCycleSeconds();
    const std::string window =
        " (" + bench::Format("%.1f", cycle) + (bench::ShortRun() ? " s, a short run)" : " s, one ticker cycle)");

    // Play.
    std::vector<Measured> play;
    play.push_back(Start("floor, playing", PLAY_FLOOR_BINARY));
    for (const auto& [name, binary] : builds) {
        play.push_back(Start(name + ", playing, no sound device", binary, NoSoundDevice));
        play.push_back(Start(name + ", playing, null sound device", binary, NullSoundDevice));
    }
    for (size_t i = 1; i < play.size(); ++i) {
        if (!StartPlaying(play, play[i]))
            std::fprintf(stderr, "play_cpu_bench: %s did not start\n", play[i].name.c_str());
    }
    const char* keys[] = {"\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"};
    int nextKey = 0;
    double keyAt = Now();
    auto steer = [&] {
        if (Now() < keyAt) return;
        for (Measured& m : play) m.Send(keys[nextKey % 4]);
        ++nextKey;
        keyAt += KeyEvery;
    };
    for (double until = Now() + 1; Now() < until;) {  // moving before the window opens
        steer();
        Pump(play, Now() + 0.05);
    }
    MeasureWindow(play, cycle, steer);
    bench::PrintTable(stdout, "Playing in a pseudo-terminal of 80 x 50" + window,
                      Rows(play, play[0], PlayCpuGoal, PlayWakesGoal));
    for (Measured& m : play) m.Send(m.name.starts_with("floor") ? "q" : "\x1b");
    Pump(play, Now() + 3, [&] {
        for (Measured& m : play)
            for (auto& p : m.copies)
                if (!p->Ended()) return false;
        return true;
    });

    // Rest, and rest after Y: a table the game's scores never enter, so that
    // a game over goes straight to the play-again question.
    std::map<std::string, std::string> table = NoSoundDevice;
    for (int i = 0; i < 10; ++i) table["HS.txt"] += "Someone=50\r\n";
    std::vector<Measured> rest;
    rest.push_back(Start("floor, resting", REST_FLOOR_BINARY));
    for (const auto& [name, binary] : builds) {
        rest.push_back(Start(name + ", resting on a new board", binary, table));
        rest.push_back(Start(name + ", resting after Y", binary, table));
    }
    for (size_t i = 1; i < rest.size(); ++i) {
        if (!StartPlaying(rest, rest[i]))
            std::fprintf(stderr, "play_cpu_bench: %s did not start\n", rest[i].name.c_str());
    }
    for (size_t i = 2; i < rest.size(); i += 2) {
        for (auto& copy : rest[i].copies) {
            Player& player = *copy;
            player.Send("\x1b[A");  // into the top frame
            Pump(rest, Now() + 15, [&] { return player.Ended() || player.TakeOutputContains("Game Over!"); });
            player.Send("y");
        }
    }
    Pump(rest, Now() + 1);
    MeasureWindow(rest, cycle);
    bench::PrintTable(stdout, "Resting in a pseudo-terminal of 80 x 50" + window,
                      Rows(rest, rest[0], 0, RestWakesGoal));
    return 0;
}
