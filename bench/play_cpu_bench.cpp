// Processor time and wakes per second of the built program in pseudo-terminals
// of 80 x 50, side by side with the floor of its cadence (a program with the
// same ticker and step intervals that only polls and writes when something
// falls due), all over the same whole ticker cycle, the processor time also
// compared part by part:
// - playing, the snake kept going round a square, without a sound device and
//   with ALSA's null device;
// - resting on a new board before the first key, and the same after Y at the
//   play-again question.
// Each runs in seven copies at once, started in turn with pauses of their own,
// and read, sent keys and started in an order that turns, so that no program
// keeps a place. Where its wakes fall among the others' makes one copy dearer
// than another, so the middle copy's processor time is the figure. A second
// set of floor copies is measured like a program: its ratio is the bench's own
// spread. A floor that also sends each step's cue to the null sound device,
// through the game's own sound backend, shows the share of that.
// A second build of the game given as the second argument is measured beside it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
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

int Copies() { return bench::ShortRun() ? 1 : 7; }

struct Measured {
    std::string name, binary;
    std::map<std::string, std::string> files;
    bool game = true;  // false for the floor's sets, which are neither started nor judged like the game
    std::vector<std::unique_ptr<Player>> copies;
    double cpu = 0, wakes = 0, bytes = 0;  // per second over the window: the middle copy's processor time, mean wakes and output
    std::vector<double> partCpu;           // the middle copy's processor seconds per second in each part

    std::vector<double> CpuSeconds() const {
        std::vector<double> each;
        for (const auto& p : copies) each.push_back(bench::CpuSeconds(p->Pid()));
        return each;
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

// The middle copy's processor seconds per second between two readings of them all.
double MiddleCopysRate(const std::vector<double>& before, const std::vector<double>& after, double seconds) {
    std::vector<double> rates;
    for (size_t i = 0; i < before.size(); ++i) rates.push_back((after[i] - before[i]) / seconds);
    return bench::Median(rates);
}

// Copy 1 of every program, then copy 2 of each, and so on, the programs in an
// order that turns by one at each call: no program is always the first to be
// read or sent keys.
void ForEachCopy(std::vector<Measured>& all, const std::function<void(Player&)>& visit) {
    static size_t turn = 0;
    ++turn;
    size_t copies = 0;
    for (const Measured& m : all) copies = std::max(copies, m.copies.size());
    for (size_t copy = 0; copy < copies; ++copy)
        for (size_t k = 0; k < all.size(); ++k) {
            Measured& m = all[(turn + k) % all.size()];
            if (copy < m.copies.size()) visit(*m.copies[copy]);
        }
}

// Take in every program's output until `until` or until `done` says so.
void Pump(std::vector<Measured>& all, double until, const std::function<bool()>& done = {}) {
    while (Now() < until && !(done && done())) ForEachCopy(all, [](Player& p) { p.Run(Now() + 0.002); });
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
    std::vector<std::vector<double>> atStart;
    for (Measured& m : all) {
        atStart.push_back(m.CpuSeconds());
        m.wakes = m.Wakes();
        m.bytes = m.Bytes();
        m.partCpu.clear();
    }
    const double start = Now();
    for (int part = 1; part <= Parts; ++part) {
        const double partStart = Now(), partEnd = start + seconds * part / Parts;
        std::vector<std::vector<double>> before;
        for (Measured& m : all) before.push_back(m.CpuSeconds());
        while (Now() < partEnd) {
            if (tick) tick();
            Pump(all, std::min(partEnd, Now() + 0.05));
        }
        for (size_t i = 0; i < all.size(); ++i)
            all[i].partCpu.push_back(MiddleCopysRate(before[i], all[i].CpuSeconds(), Now() - partStart));
    }
    const double wall = Now() - start;
    for (size_t i = 0; i < all.size(); ++i) {
        Measured& m = all[i];
        const double copies = static_cast<double>(m.copies.size());
        m.cpu = MiddleCopysRate(atStart[i], m.CpuSeconds(), wall);
        m.wakes = (m.Wakes() - m.wakes) / wall / copies;
        m.bytes = (m.Bytes() - m.bytes) / wall / copies;
    }
}

// A program to measure, its copies not yet started.
Measured Program(const std::string& name, const std::string& binary,
                 const std::map<std::string, std::string>& files = NoSoundDevice) {
    Measured measured;
    measured.name = name;
    measured.binary = binary;
    measured.files = files;
    return measured;
}

Measured Floor(const std::string& name, const std::string& binary,
               const std::map<std::string, std::string>& files = NoSoundDevice) {
    Measured floor = Program(name, binary, files);
    floor.game = false;
    return floor;
}

// Copy 1 of every program, then copy 2 of each, and so on, the programs in a
// turning order, each copy after a pause of its own so that no two copies keep
// waking together.
void StartCopies(std::vector<Measured>& all) {
    std::mt19937 random(18);
    std::uniform_real_distribution<double> pause(0, 0.3);
    for (size_t copy = 0; copy < static_cast<size_t>(Copies()); ++copy)
        for (size_t k = 0; k < all.size(); ++k) {
            Measured& m = all[(copy + k) % all.size()];
            m.copies.push_back(std::make_unique<Player>(m.binary, 80, 50, m.files));
            Pump(all, Now() + pause(random));
        }
}

// A program's processor time over a floor's in each part: a part where the
// floor stood still has no ratio.
std::vector<double> PartRatios(const Measured& m, const Measured& floor) {
    std::vector<double> ratios;
    for (int part = 0; part < Parts; ++part)
        if (floor.partCpu[part] > 0) ratios.push_back(m.partCpu[part] / floor.partCpu[part]);
    return ratios;
}

// The median of the part ratios, and their range.
std::string RatioFigure(const std::vector<double>& ratios) {
    using bench::Format;
    return Format("%.2f x", bench::Median(ratios)) + Format(" [%.2f", bench::Quantile(ratios, 0)) +
           Format("-%.2f]", bench::Worst(ratios));
}

std::vector<bench::Row> Rows(const std::vector<Measured>& all, const Measured& floor, double cpuRatioGoal,
                             double wakesGoal) {
    using bench::Format;
    std::vector<bench::Row> rows;
    for (const Measured& m : all) {
        const bool isFloor = &m == &floor;
        const std::vector<double> ratios = PartRatios(m, floor);
        const double ratio = bench::Median(ratios);
        if (m.Ended()) {
            rows.push_back({m.name, "ended early", "", false});
            continue;
        }
        rows.push_back({m.name + ": processor", Format("%.3f %%", m.cpu * 100), ""});
        if (!isFloor) {
            const bool judged = m.game && cpuRatioGoal > 0;
            rows.push_back({m.name + ": processor / the floor's, median [min-max] of the parts", RatioFigure(ratios),
                            judged ? "<= " + Format("%.2f x", cpuRatioGoal) : "",
                            judged ? std::optional<bool>(ratio <= cpuRatioGoal) : std::nullopt});
        }
        const bool judgeWakes = m.game;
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
    play.push_back(Floor("floor, playing", PLAY_FLOOR_BINARY));
    for (const auto& [name, binary] : builds) {
        play.push_back(Program(name + ", playing, no sound device", binary, NoSoundDevice));
        play.push_back(Program(name + ", playing, null sound device", binary, NullSoundDevice));
    }
    play.push_back(Floor("floor, a second set", PLAY_FLOOR_BINARY));
    play.push_back(Floor("floor sounding its cues on the null sound device", SOUNDING_FLOOR_BINARY, NullSoundDevice));
    const Measured& soundingFloor = play.back();
    StartCopies(play);
    for (size_t i = 1; i < play.size(); ++i) {
        if (!play[i].game) continue;
        if (!StartPlaying(play, play[i]))
            std::fprintf(stderr, "play_cpu_bench: %s did not start\n", play[i].name.c_str());
    }
    const char* keys[] = {"\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"};
    int nextKey = 0;
    double keyAt = Now();
    auto steer = [&] {
        if (Now() < keyAt) return;
        ForEachCopy(play, [&](Player& p) { p.Send(keys[nextKey % 4]); });
        ++nextKey;
        keyAt += KeyEvery;
    };
    for (double until = Now() + 1; Now() < until;) {  // moving before the window opens
        steer();
        Pump(play, Now() + 0.05);
    }
    MeasureWindow(play, cycle, steer);
    std::vector<bench::Row> rows = Rows(play, play[0], PlayCpuGoal, PlayWakesGoal);
    for (const Measured& m : play) {  // for context: the device's own share
        if (m.game && m.files == NullSoundDevice && !m.Ended() && !soundingFloor.Ended())
            rows.push_back(
                {m.name + ": processor / the sounding floor's", RatioFigure(PartRatios(m, soundingFloor)), ""});
    }
    bench::PrintTable(stdout, "Playing in a pseudo-terminal of 80 x 50" + window, rows);
    for (Measured& m : play) m.Send(m.game ? "\x1b" : "q");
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
    rest.push_back(Floor("floor, resting", REST_FLOOR_BINARY));
    for (const auto& [name, binary] : builds) {
        rest.push_back(Program(name + ", resting on a new board", binary, table));
        rest.push_back(Program(name + ", resting after Y", binary, table));
    }
    StartCopies(rest);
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
