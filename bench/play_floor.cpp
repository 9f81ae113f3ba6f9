// The floor of the game's cadence: a program that does what the game must
// while it plays or rests, and nothing more. At each instant something falls
// due it makes one poll and one write: the ticker's row at the ticker's pace
// and pauses, and in play a snake's move at each step, the step lasting its
// interval plus its move cue. Keys that come are read and dropped.
// FLOOR_PLAYS chooses play (1) or rest (0). FLOOR_SOUNDS (1) also sends each
// step's cue to the default ALSA device through the game's sound backend,
// after the step's write, as the game does.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/drawing.h"
#include "game/game_state.h"
#include "game_ticker.h"
#if FLOOR_SOUNDS
#include <chrono>
#include <memory>

#include "platform/linux/alsa_beeper.h"
#endif

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void WriteAll(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace

int main() {
    constexpr bool play = FLOOR_PLAYS;
    termios raw{};
    if (tcgetattr(STDIN_FILENO, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // A moving snake's step: its interval, then the three tones of its cue.
    const double stepPeriod = Vardelune::StartInterval + 3 * Vardelune::CueToneMilliseconds / 1000.0;
    const std::string move = "\x1b[25;37H\xe2\x96\x88\x1b[25;38H\x1b[34m\xe2\x96\xba";
#if FLOOR_SOUNDS
    const auto sound = platform::linux_os::OpenAlsaTones("default", std::chrono::milliseconds(500));
    if (!sound) return 1;
#endif

    bench::TickerRow ticker;
    std::string shown(78, ' ');
    const double start = Now();
    double tickerDue = start + ticker.Interval();
    double stepDue = play ? start + stepPeriod : 1e300;
    while (true) {
        const double due = std::min(tickerDue, stepDue);
        const double wait = std::max(due - Now(), 0.0);
        timespec limit{static_cast<time_t>(wait),
                       static_cast<long>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e9)};
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, &limit, nullptr) > 0) {
            char bytes[256];
            const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0 || std::memchr(bytes, 'q', static_cast<size_t>(n)) != nullptr) return 0;
            continue;
        }
        const double now = Now();
        std::string out;
        if (now >= tickerDue) {
            // Only the part of the row that changed, as a diffing terminal view sends.
            const std::string row = ticker.Advance();
            size_t first = 0, last = row.size();
            while (first < last && row[first] == shown[first]) ++first;
            while (last > first && row[last - 1] == shown[last - 1]) --last;
            if (first < last)
                out += "\x1b[50;" + std::to_string(first + 1) + "H\x1b[37m" + row.substr(first, last - first);
            shown = row;
            tickerDue = now + ticker.Interval();
        }
        const bool step = now >= stepDue;
        if (step) {
            out += move;
            stepDue = now + stepPeriod;
        }
        WriteAll(out);
#if FLOOR_SOUNDS
        if (step) {  // the tones of the game's move cue
            for (uint32_t frequency : {500u, 100u, 500u}) sound->Queue(frequency, Vardelune::CueToneMilliseconds);
            sound->Send();
        }
#endif
    }
}
