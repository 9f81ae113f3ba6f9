// Processor time and terminal output per second of the built program while
// it waits in each dialog, the line editor and the "too small" message, in a
// pseudo-terminal: nothing pressed, only the highlight (if any) blinking.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_report.h"
#include "pty_player.h"

namespace {

using bench::CpuSeconds;
using bench::Now;
using bench::Player;

const double WindowSeconds = bench::ShortRun() ? 0.5 : 1.5;
constexpr double Settle = 0.2;  // after the state shows, before the window opens
constexpr double CpuGoal = 0.001;
constexpr double BytesGoal = 1000;

struct Figure {
    std::string state;
    double share = -1;  // negative: the state never showed
    double bytesPerSecond = 0;
    double wakesPerSecond = 0;
};

// The program's processor share and output rate over `seconds` of waiting.
Figure Measure(Player& player, const std::string& state, double seconds = WindowSeconds, double settle = Settle) {
    player.Run(Now() + settle);
    const double start = Now(), cpu = CpuSeconds(player.Pid()), wakes = bench::Wakes(player.Pid());
    const std::size_t bytes = player.BytesRead();
    player.Run(start + seconds);
    const double wall = Now() - start;
    return {state, (CpuSeconds(player.Pid()) - cpu) / wall, static_cast<double>(player.BytesRead() - bytes) / wall,
            (bench::Wakes(player.Pid()) - wakes) / wall};
}

// Waits for `text` on the screen, then measures; a figure without a share when it never came.
Figure MeasureWhenShown(Player& player, const std::string& state, const std::string& text) {
    if (!player.RunUntil(text, Now() + 10)) return {state};
    player.TakeOutput();
    return Measure(player, state);
}

// Every state of one game: the questions, the dialogs of play, the end of a
// game to a new high score (a table line scores -1, so 0 ranks), the play-again question.
std::vector<Figure> DialogStates(const std::string& binary) {
    std::string table;
    for (int i = 0; i < 9; ++i) table += "Empty=0\r\n";
    table += "Low=-1\r\n";
    Player player(binary, 80, 50, {{"HS.txt", table}});
    std::vector<Figure> figures;
    figures.push_back(MeasureWhenShown(player, "line editor: number of players", "1 or 2 and hit enter:"));
    player.Send("1\r");
    figures.push_back(MeasureWhenShown(player, "high-score table (start-up)", "High Score: (internet"));
    player.Send("\x1b");
    player.Run(Now() + 0.5);
    struct Dialog {
        const char* state;
        const char* key;
        const char* shown;
    };
    for (const Dialog& d :
         {Dialog{"help (F1)", "\x1bOP", "F12- Toggle Sound"},
          Dialog{"control options (F3)", "\x1bOR", "Press F3 again"}, Dialog{"pause (F9)", "\x1b[20~", "F9-Pause Game"},
          Dialog{"high-score table (F5)", "\x1b[15~", "High Score: (internet"}}) {
        player.TakeOutput();
        player.Send(d.key);
        figures.push_back(MeasureWhenShown(player, d.state, d.shown));
        player.Send("\x1b");
        player.Run(Now() + 0.3);
    }
    player.TakeOutput();
    player.Send("\x1b[A");  // into the top frame
    figures.push_back(MeasureWhenShown(player, "line editor: new-high-score name", "Please enter your name:"));
    player.Send("Eve\r");
    player.Run(Now() + 0.3);
    player.TakeOutput();
    player.Send("\x1b");
    figures.push_back(MeasureWhenShown(player, "play-again question", "Game Over!"));
    player.Send("y");
    // After Y the loop waits 0.12 s for the new game's first step, with the
    // key's release record left unread; the ticker moves meanwhile.
    figures.push_back(Measure(player, "after Y, until the next game", 0.09, 0.01));
    player.Send("\x1b");
    player.Run(Now() + 2);
    return figures;
}

Figure TooSmall(const std::string& binary) {
    Player player(binary, 80, 40);
    Figure figure = MeasureWhenShown(player, "\"too small\" message", "at least 80 x 50");
    player.Send("\x1b");
    player.Run(Now() + 2);
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binary = argc > 1 ? argv[1] : VARDELUNE_BINARY;  // another build of the game to compare
    std::vector<Figure> figures = DialogStates(binary);
    figures.push_back(TooSmall(binary));

    using bench::Format;
    std::vector<bench::Row> rows;
    for (const Figure& f : figures) {
        if (f.share < 0) {
            rows.push_back({f.state, "never shown", "", false});
            continue;
        }
        rows.push_back(
            {f.state + ": processor", Format("%.3f %%", f.share * 100), "<= 0.10 % of a core", f.share <= CpuGoal});
        rows.push_back({f.state + ": wakes", Format("%.1f /s", f.wakesPerSecond), ""});
        const bool ticker = f.state.starts_with("after Y");  // the ticker's bytes are no dialog's
        if (ticker)
            rows.push_back({f.state + ": output, with the ticker", Format("%.0f bytes/s", f.bytesPerSecond), ""});
        else
            rows.push_back({f.state + ": output", Format("%.0f bytes/s", f.bytesPerSecond), "<= 1000 bytes/s",
                            f.bytesPerSecond <= BytesGoal});
    }
    bench::PrintTable(stdout,
                      "The built program waiting in each state, in a pseudo-terminal of 80 x 50 (" +
                          Format("%.1f", WindowSeconds) + " s each)",
                      rows);
    return 0;
}
