// The game on the real terminal console over a pseudo-terminal, in this
// process: the time from a key's bytes reaching the terminal to its direction
// being queued, and the period of the game's steps against the interval.
// The pseudo-terminal's slave becomes standard input and output; the table
// goes to the standard output this program was started with.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "console/console_screen.h"
#include "dialogs/menu.h"
#include "game/game_state.h"
#include "game/modules.h"
#include "game/program.h"
#include "input/keyboard_ctrl.h"
#include "platform/beeper.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/terminal.h"
#include "platform/memory/twins.h"
#include "scores/global.h"

namespace {

using platform::linux_os::MonotonicFrequency;
using platform::linux_os::MonotonicSeconds;  // the terminal's own clock
using platform::linux_os::Terminal;

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The terminal emulator's side of the pseudo-terminal: drains what the game
// writes and answers its device-attributes query (not the kitty one, so the
// keys come in the legacy form).
class FarSide {
public:
    explicit FarSide(int master) : master_(master), reader_([this] { Drain(); }) {}
    ~FarSide() {
        stop_ = true;
        reader_.join();
    }
    void Send(std::string_view bytes) { WriteAll(master_, bytes); }

private:
    void Drain() {
        std::string seen;
        char buffer[65536];
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            seen.append(buffer, static_cast<size_t>(n));
            if (seen.find("\x1b[c") != std::string::npos) Send("\x1b[?1;2c");
            seen.erase(0, seen.size() > 2 ? seen.size() - 2 : 0);  // a query may straddle two reads
        }
    }

    int master_;
    std::atomic<bool> stop_ = false;
    std::thread reader_;
};

// A silent beeper, as the game has without a sound device (each tone's time
// owed to the next wait), that notes when each tone starts and ends on the
// game's clock and the step interval then in force.
class TimingBeeper : public platform::Beeper {
public:
    struct Tone {
        uint32_t frequency;
        double start;
        double end;
        double interval;
    };
    explicit TimingBeeper(Terminal& terminal) : terminal_(terminal) {}
    void Beep(uint32_t frequency, uint32_t milliseconds) override {
        const double start = GameSeconds();
        terminal_.OweTime(milliseconds);
        tones.push_back({frequency, start, GameSeconds(), Vardelune::State.StepInterval[1]});
    }
    std::vector<Tone> tones;

private:
    double GameSeconds() const { return static_cast<double>(terminal_.Counter()) / MonotonicFrequency; }

    Terminal& terminal_;
};

// The terminal's key states, with the queries counted.
class CountingKeys : public platform::Keys {
public:
    explicit CountingKeys(platform::Keys& keys) : keys_(keys) {}
    int16_t KeyState(int virtualKey) override {
        ++queries;
        return keys_.KeyState(virtualKey);
    }
    std::atomic<uint64_t> queries = 0;

private:
    platform::Keys& keys_;
};

// The real terminal console, keys and clock installed over the in-memory
// twins of the other services (the files go to a temporary directory).
struct TerminalServices {
    explicit TerminalServices(std::unique_ptr<Terminal> opened)
        : terminal(std::move(opened)), keys(*terminal), clock(*terminal), beeper(*terminal) {
        platform::Services services = platform::InstalledServices();
        services.output = &terminal->Screen();
        services.input = terminal.get();
        services.keys = &keys;
        services.clock = &clock;
        services.beeper = &beeper;
        platform::InstallServices(services);
    }
    platform::memory::Twins twins;  // first made, last gone: its end uninstalls every service
    std::unique_ptr<Terminal> terminal;
    CountingKeys keys;
    platform::linux_os::LinuxClock clock;
    TimingBeeper beeper;
};

// Seconds from writing an arrow key into the pseudo-terminal to its
// direction in player 1's queue, the game polling the movement keys; with
// `readCommands` it also reads the command keys between polls, as the main
// loop does (the terminal then waits up to a millisecond for input).
std::vector<double> KeyLatencies(FarSide& far, Terminal& terminal, bool readCommands, int repetitions) {
    Vardelune::StartModules();
    Menu::ApplyPlayer2Layout();
    auto sample = [&] {
        KeyboardCTRL::PollMovementKeys();
        if (readCommands) KeyboardCTRL::ReadCommandKey();
    };
    std::vector<double> latencies;
    for (int i = 0; i < repetitions; ++i) {
        // The key released and seen so by the latch; then a while of idle
        // polling, so the key arrives at any point of the loop.
        const double idleUntil = MonotonicSeconds() + 0.001 + 0.002 * (i % 7) / 7.0;
        while (MonotonicSeconds() < idleUntil) sample();
        terminal.Flush();
        Global::DirectionQueueP1.Clear();

        // Another arrow each time: the same one again so soon would be its auto-repeat.
        static constexpr const char* Arrows[] = {"\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"};
        const double sent = MonotonicSeconds();
        far.Send(Arrows[i % 4]);
        while (Global::DirectionQueueP1.Count() == 0 && MonotonicSeconds() - sent < 1.0) sample();
        latencies.push_back(MonotonicSeconds() - sent);
    }
    Vardelune::StopModules();
    return latencies;
}

struct StepTiming {
    std::vector<double> periods;
    std::vector<double> deviations;  // period minus (interval + the cue's 30 ms)
    std::vector<double> cues;        // the move cue's own time, first tone's start to last tone's end
    std::vector<double> lateness;    // next step's start after the interval from the cue's end ran out
    double processorShare = 0;       // the game thread's processor time per second of steady play
    double pollsPerSecond = 0;       // samplings of the eight movement keys per second of it
};

// Seconds a thread has spent on a processor, read from any thread.
double ProcessorSeconds(clockid_t threadClock) {
    timespec used{};
    clock_gettime(threadClock, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// The whole program run with keys sent on a schedule: the snake goes round a
// square, then Esc ends it. A step begins with its move cue (500, 100, 500 Hz).
StepTiming StepPeriods(FarSide& far, TimingBeeper& beeper, CountingKeys& keys) {
    beeper.tones.clear();
    clockid_t gameThread{};
    pthread_getcpuclockid(pthread_self(), &gameThread);
    StepTiming timing;
    std::thread sender([&] {
        using namespace std::chrono_literals;
        // Steady play: from the first key, when the snake starts moving, to Esc.
        double start = 0, processor = 0;
        uint64_t queries = 0;
        // One player at the start-up question, then Esc closes the first table.
        std::this_thread::sleep_for(0.3s);
        far.Send("1\r");
        std::this_thread::sleep_for(0.3s);
        far.Send("\x1b");
        for (const char* key : {"\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A"}) {
            std::this_thread::sleep_for(1.2s);
            far.Send(key);
            if (start == 0) {
                start = MonotonicSeconds();
                processor = ProcessorSeconds(gameThread);
                queries = keys.queries;
            }
        }
        std::this_thread::sleep_for(1.2s);
        const double wall = MonotonicSeconds() - start;
        timing.processorShare = (ProcessorSeconds(gameThread) - processor) / wall;
        timing.pollsPerSecond = static_cast<double>(keys.queries - queries) / 8 / wall;
        far.Send("\x1b");
    });
    Vardelune::RunProgram();
    sender.join();

    const auto& tones = beeper.tones;
    auto isMoveCue = [&](std::size_t i) {
        return i + 1 < tones.size() && tones[i].frequency == 500 && tones[i + 1].frequency == 100;
    };
    std::size_t previous = tones.size();  // the last step's first tone
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (!isMoveCue(i)) continue;
        // Only from one plain step to the next: an eating step has a second cue.
        if (previous < tones.size() && i == previous + 3) {
            const double period = tones[i].start - tones[previous].start;
            const double cue = tones[previous + 2].end - tones[previous].start;
            timing.periods.push_back(period);
            timing.deviations.push_back(period - (tones[i].interval + 0.030));
            timing.cues.push_back(cue);
            timing.lateness.push_back(period - cue - tones[i].interval);
        }
        previous = i;
    }
    return timing;
}

std::string Milliseconds(double seconds, const char* format = "%.3f ms") {
    return bench::Format(format, seconds * 1000);
}

}  // namespace

int main() {
    // The table goes to the standard output as it was; the slave takes its place.
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int savedInput = dup(STDIN_FILENO);
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 50;
    if (report == nullptr || openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        return 1;
    }
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);

    std::vector<double> pollOnly, mainLoop;
    StepTiming steps;
    std::string error;
    {
        FarSide far(master);
        std::unique_ptr<Terminal> terminal = Terminal::Open(error);
        if (terminal) {
            TerminalServices services(std::move(terminal));
            const int keys = bench::ShortRun() ? 100 : 300;
            pollOnly = KeyLatencies(far, *services.terminal, false, keys);
            mainLoop = KeyLatencies(far, *services.terminal, true, keys);
            steps = StepPeriods(far, services.beeper, services.keys);
        }
    }
    dup2(savedInput, STDIN_FILENO);
    dup2(fileno(report), STDOUT_FILENO);
    close(master);
    if (!error.empty()) {
        std::fprintf(report, "terminal_timing_bench: %s\n", error.c_str());
        return 1;
    }

    using bench::Median;
    using bench::Quantile;
    using bench::Worst;
    auto absolute = [](std::vector<double> values) {
        for (double& v : values) v = v < 0 ? -v : v;
        return values;
    };
    const std::string stepCount = " (" + std::to_string(steps.periods.size()) + " steps)";
    const std::string keyCount = " (" + std::to_string(pollOnly.size()) + " keys)";
    bench::PrintTable(
        report, "The game on the real terminal console over a pseudo-terminal, in-process (silent beeper)",
        {
            {"key to queued direction, polling keys, median" + keyCount, Milliseconds(Median(pollOnly)), "< 1 ms",
             Median(pollOnly) < 0.001},
            {"key to queued direction, polling keys, 99th percentile", Milliseconds(Quantile(pollOnly, 0.99)), "< 1 ms",
             Quantile(pollOnly, 0.99) < 0.001},
            {"key to queued direction, polling keys, worst", Milliseconds(Worst(pollOnly)), ""},
            {"key to queued direction, main-loop pattern, median", Milliseconds(Median(mainLoop)), "< 1 ms",
             Median(mainLoop) < 0.001},
            {"key to queued direction, main-loop pattern, 99th percentile", Milliseconds(Quantile(mainLoop, 0.99)),
             "< 1 ms", Quantile(mainLoop, 0.99) < 0.001},
            {"key to queued direction, main-loop pattern, worst", Milliseconds(Worst(mainLoop)), ""},
            {"step period, median" + stepCount, Milliseconds(Median(steps.periods), "%.2f ms"), ""},
            {"step period - (interval + 30 ms cue), median", Milliseconds(Median(steps.deviations), "%+.3f ms"),
             "within 1 ms", Median(absolute(steps.deviations)) <= 0.001},
            {"step period - (interval + 30 ms cue), worst", Milliseconds(Worst(absolute(steps.deviations)), "%.3f ms"),
             "within 1 ms", Worst(absolute(steps.deviations)) <= 0.001},
            {"  of which the move cue's own time, median", Milliseconds(Median(steps.cues)), "30 ms"},
            {"  of which the step's start after its interval, median", Milliseconds(Median(steps.lateness)), ""},
            {"  of which the step's start after its interval, worst", Milliseconds(Worst(steps.lateness)), ""},
            {"game thread's processor time per second of moving play",
             bench::Format("%.2f %%", steps.processorShare * 100), "<= 1 % of a core",
             !steps.periods.empty() && steps.processorShare <= 0.01},
            {"  movement-key samplings per second of it", bench::Format("%.0f", steps.pollsPerSecond), ""},
        });
    return 0;
}
