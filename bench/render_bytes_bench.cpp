// Bytes sent to the terminal per game step of a moving snake, against a full
// repaint of the screen. The game runs step by step on the in-memory twins,
// the ticker standing still, the snake steered to each frog in turn, and the
// real renderer diffs the screen after every step.
#include <cstdio>
#include <vector>

#include "bench_report.h"
#include "console/console_screen.h"
#include "dialogs/menu.h"
#include "game/game_state.h"
#include "game/modules.h"
#include "game/main_loop.h"
#include "input/keyboard_ctrl.h"
#include "platform/linux/terminal_renderer.h"
#include "platform/memory/twins.h"
#include "scores/global.h"

using namespace Vardelune;

namespace {

// The way to the frog: along the row first, then along the column.
int32_t TowardsFrog(COORD head) {
    if (head.X != State.Frog.X) return head.X < State.Frog.X ? DirRight : DirLeft;
    return head.Y < State.Frog.Y ? DirDown : DirUp;
}

struct Figures {
    std::vector<double> movingSteps;  // bytes of each step that moved the snake
    std::vector<double> eatingSteps;  // the same for steps that ate a frog (score redrawn)
    double fullRepaint = 0;           // bytes of one whole screen of the game
};

void Play(uint64_t seed, int steps, Figures& figures) {
    platform::memory::Twins twins;
    Vardelune::StartModules();
    Menu::ApplyPlayer2Layout();
    State = GameState{};
    SeedRandom(seed);

    platform::linux_os::TerminalRenderer renderer;
    auto newGame = [&] {
        CommandCode = CmdYes;
        GameStep();  // the board, the frog, the resting snake
        return static_cast<double>(renderer.Render(twins.console.Cells()).size());
    };
    figures.fullRepaint = newGame();
    for (int step = 0; step < steps; ++step) {
        const COORD head = State.Snake[1][0];
        if (State.Frog != COORD{0, 0} && TowardsFrog(head) != State.Direction[1])
            Global::DirectionQueueP1.Append(TowardsFrog(head));
        const int32_t score = State.Score[1];
        // Should this step end the game: a name for the table, Esc on it, and yes to a new game.
        if (twins.console.Pending() == 0) twins.console.TypeText("x\r\x1by");
        GameStep();
        const auto bytes = static_cast<double>(renderer.Render(twins.console.Cells()).size());
        if (State.Snake[1][0] != head)
            (State.Score[1] != score ? figures.eatingSteps : figures.movingSteps).push_back(bytes);
        if (State.Dead) newGame();  // a repaint of the board, not a step
    }

    Vardelune::StopModules();
}

}  // namespace

int main() {
    Figures figures;
    for (uint64_t seed = 1; seed <= 5; ++seed) Play(seed, 400, figures);

    using bench::Format;
    const double median = bench::Median(figures.movingSteps);
    const std::string count = " (" + std::to_string(figures.movingSteps.size()) + " steps)";
    bench::PrintTable(
        stdout, "Terminal bytes per game step (in-memory game, real renderer, ticker still)",
        {
            {"bytes per moving step, median" + count, Format("%.0f", median), "<= 40", median <= 40},
            {"bytes per moving step, 95th percentile", Format("%.0f", bench::Quantile(figures.movingSteps, 0.95)),
             "<= 40", bench::Quantile(figures.movingSteps, 0.95) <= 40},
            {"bytes per moving step, worst", Format("%.0f", bench::Worst(figures.movingSteps)), ""},
            {"bytes per step eating a frog, median (" + std::to_string(figures.eatingSteps.size()) + " steps)",
             Format("%.0f", bench::Median(figures.eatingSteps)), ""},
            {"bytes of a full repaint", Format("%.0f", figures.fullRepaint), ""},
            {"full repaint / median step", Format("%.0f x", figures.fullRepaint / median), ""},
        });
    return 0;
}
