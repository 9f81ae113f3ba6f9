// Game steps from a turn key to the turn, in the built program on a
// pseudo-terminal that sends no key releases: with each key tapped, and with
// the previous key held (auto-repeating 0.5 s after its press, 30 times a
// second) until the turn key comes. The snake goes round a square.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench_report.h"
#include "pty_player.h"

namespace {

using bench::Now;
using bench::Player;

struct Direction {
    const char* key;
    std::string_view head;  // the snake's head glyph going that way
};
const Direction Square[] = {{"\x1b[C", "\u25ba"}, {"\x1b[A", "\u25b2"}, {"\x1b[D", "\u25c4"}, {"\x1b[B", "\u25bc"}};

const std::size_t Turns = bench::ShortRun() ? 4 : 12;
constexpr double RepeatDelay = 0.5, RepeatEvery = 1.0 / 30;

size_t Count(const std::string& text, std::string_view part, size_t end) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos && at < end; at = text.find(part, at + 1)) ++count;
    return count;
}

// Steps from each turn key to the step that draws the new head: the old
// heads drawn meanwhile, plus one.
std::vector<double> StepsPerTurn(Player& player, bool held, int& leg) {
    std::vector<double> steps;
    for (std::size_t turn = 0; turn <= Turns; ++turn, ++leg) {
        const Direction& from = Square[(leg + 3) % 4];
        const Direction& to = Square[leg % 4];
        player.TakeOutput();
        const double pressed = Now();
        player.Send(to.key);
        // About six steps a leg, the turn key landing at a different point of the step each time.
        const double legEnds = pressed + 0.9 + 0.025 * (leg % 6);
        for (double repeat = pressed + RepeatDelay; held && repeat < legEnds; repeat += RepeatEvery) {
            player.Run(repeat);
            player.Send(to.key);
        }
        player.Run(legEnds);
        if (turn == 0) continue;  // the leg before the first measured turn
        const std::string output = player.TakeOutput();
        const size_t turned = output.find(to.head);
        if (turned == std::string::npos) break;  // never turned
        steps.push_back(static_cast<double>(Count(output, from.head, turned) + 1));
        // This leg's own output is gone with TakeOutput: the next turn is counted from its key.
    }
    return steps;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
    Player player(argc > 1 ? argv[1] : VARDELUNE_BINARY);  // another build of the game to compare
    if (!player.RunUntil("1 or 2 and hit enter:", Now() + 10)) {
        std::fprintf(stderr, "turn_steps_bench: the game did not come up: %s\n", player.Error().c_str());
        return 1;
    }
    player.Send("1\r");
    player.RunUntil("High Score: (internet", Now() + 5);
    player.Send("\x1b");
    player.Run(Now() + 0.5);
    int leg = 0;
    const std::vector<double> taps = StepsPerTurn(player, false, leg);
    const std::vector<double> held = StepsPerTurn(player, true, leg);
    player.Send("\x1b");
    player.Run(Now() + 2);

    using bench::Format;
    auto rows = [](const char* how, const std::vector<double>& steps) {
        const bool complete = steps.size() == Turns;
        return std::vector<bench::Row>{
            {std::string("turns seen, ") + how, std::to_string(steps.size()), std::to_string(Turns), complete},
            {std::string("steps from turn key to turn, ") + how + ", mean", Format("%.2f", Mean(steps)), "1",
             complete && Mean(steps) <= 1.0},
            {std::string("steps from turn key to turn, ") + how + ", worst", Format("%.0f", bench::Worst(steps)), "1",
             complete && bench::Worst(steps) <= 1.0},
        };
    };
    std::vector<bench::Row> table = rows("keys tapped", taps);
    for (const bench::Row& row : rows("previous key auto-repeating at 30/s", held)) table.push_back(row);
    bench::PrintTable(stdout, "Turns of the built program on a terminal without key releases (pseudo-terminal)", table);
    return 0;
}
