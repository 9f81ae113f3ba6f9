#include "dialogs/info_dialogs.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "console/boxes.h"
#include "console/console_screen.h"
#include "dialogs/dialog_wait.h"
#include "dialogs/menu.h"
#include "input/command_code.h"
#include "input/keyboard_ctrl.h"
#include "scores/global.h"

namespace Menu {

using ConsoleScreen::BlinkArea;
using ConsoleScreen::PlaceLine;
using ConsoleScreen::PlaceText;
using platform::COORD;

namespace {

COORD At(COORD inner, int dx, int dy) {
    return {static_cast<int16_t>(inner.X + dx), static_cast<int16_t>(inner.Y + dy)};
}

// Works because the virtual-key code of a letter key equals its upper-case character code.
std::string Letter(int32_t virtualKey) { return std::string(1, static_cast<char>(virtualKey)); }

// The blinking part of a box, corner to corner.
struct Highlight {
    COORD from, to;
};

// The box just opened waits for command keys, blinking its highlight if it
// has one and waiting for input between keys, until `ends` says that a key
// ends it (after acting on it); then the box closes.
void RunOpenBox(std::optional<Highlight> highlight, const std::function<bool(int32_t code)>& ends) {
    DialogWait wait;
    while (true) {
        if (highlight && wait.BlinkDue()) BlinkArea(highlight->from, highlight->to);
        const int32_t code = KeyboardCTRL::ReadCommandKey();
        if (ends(code)) break;
        if (code == CmdNone) wait.Idle(highlight.has_value());
    }
    ConsoleScreen::CloseBox();
}

}  // namespace

void ShowHelp() {
    COORD inner = ConsoleScreen::OpenBox(30, 10, "F1-Help", 15);
    PlaceText(At(inner, 1, 1), " F3- Controls Options");
    PlaceText(At(inner, 1, 3), " F5- Display High Score");
    PlaceText(At(inner, 1, 5), " F9- Pause Game");
    PlaceText(At(inner, 1, 7), "F12- Toggle Sound On/Off");
    RunOpenBox(std::nullopt, [](int32_t code) {
        if (code == CmdControls) ShowControls();
        return code == CmdEscape;
    });
}

void ShowControls() {
    using namespace KeyboardCTRL;
    COORD inner = ConsoleScreen::OpenBox(50, 11, "F3-Control Options", 15);
    PlaceText(At(inner, 6, 1), std::string(" Current Keyboard: ") + (Global::KeyboardP2 == 0 ? "QWERTY" : "AZERTY"));
    PlaceText(At(inner, 6, 4), std::string(13, ' ') + Letter(KeyUpP2) + "  =Move Up");
    PlaceText(At(inner, 6, 5), std::string("Move Left= ")
                                   .append(Letter(KeyLeftP2))
                                   .append("   ")
                                   .append(Letter(KeyRightP2))
                                   .append(" =Move Right"));
    PlaceText(At(inner, 6, 6), std::string(13, ' ') + Letter(KeyDownP2) + "  =Move Down");
    PlaceText(At(inner, 1, 8), "Press F3 again to change keyboard for PLAYER 2");
    RunOpenBox(Highlight{At(inner, 17, 3), At(inner, 21, 6)}, [](int32_t code) {
        if (code != CmdControls) return code == CmdEscape;
        // The new layout shows in a new box on top; closing it closes this one too.
        ToggleKeyboardLayout();
        ApplyPlayer2Layout();
        ShowControls();
        return true;
    });
}

void ShowPause() {
    COORD inner = ConsoleScreen::OpenBox(28, 4, "F9-Pause Game", 15);
    PlaceText(At(inner, 1, 1), "Press ESC to continue...");
    RunOpenBox(Highlight{At(inner, 7, 1), At(inner, 10, 1)}, [](int32_t code) {
        if (code == CmdHelp) ShowHelp();
        else if (code == CmdControls) ShowControls();
        return code == CmdEscape;
    });
}

void AskPlayAgain() {
    COORD inner = ConsoleScreen::OpenBox(37, 6, "", 12);
    PlaceText(At(inner, 11, 1), "Game Over!");
    PlaceText(At(inner, 1, 3), "Do you whant to play again? (y/n)");
    RunOpenBox(Highlight{At(inner, 11, 1), At(inner, 21, 1)}, [](int32_t code) {
        Vardelune::CommandCode = code;
        return code == CmdEscape || code == CmdYes;
    });
}

std::string HighScoreTitle() {
    return std::string("High Score: (internet Connection is ") + (Global::InternetOnline ? "ON!)" : "OFF!)");
}

void ShowHighScores() {
    COORD inner = ConsoleScreen::OpenBox(60, 15, HighScoreTitle(), 13);
    const auto& table = Global::ScoreTable;
    // Lines are centred on column 40. A line wider than the screen shows the
    // part that fits its row, and rows below the screen are left out.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int row = inner.Y + 3 + static_cast<int>(i);
        if (row >= platform::ScreenHeight) break;
        const int column = 40 - static_cast<int>(table[i].size() / 2);
        const std::size_t skip = column < 0 ? static_cast<std::size_t>(-column) : 0;
        const int start = std::max(column, 0);
        PlaceLine({static_cast<int16_t>(start), static_cast<int16_t>(row)},
                  table[i].substr(skip, static_cast<std::size_t>(platform::ScreenWidth - start)));
    }
    const std::string prompt = "please press ESC to continue...";
    const int promptRow = std::min(inner.Y + 4 + static_cast<int>(table.size()), platform::ScreenHeight - 1);
    const int16_t r = static_cast<int16_t>(promptRow);
    PlaceLine({25, r}, prompt);
    RunOpenBox(Highlight{{38, r}, {41, r}}, [](int32_t code) { return code == CmdEscape; });
}

}  // namespace Menu
