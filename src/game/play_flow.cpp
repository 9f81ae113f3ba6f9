/*
 * Strings the dialogs and the score keeping together around the games. PrepareGames runs once
 * before the first step, DispatchCommand after each pass of the main loop, and FinishGame at the
 * end of a step that left a snake dead.
 */
#include "game/play_flow.h"

#include "console/console_screen.h"
#include "dialogs/info_dialogs.h"
#include "dialogs/line_editor.h"
#include "game/game_state.h"
#include "game/main_loop.h"
#include "platform/hot_path.h"
#include "scores/global.h"
#include "scores/high_score.h"
#include "scores/internet_scores.h"

namespace Vardelune {

void PrepareGames() {
    HighScore::FetchInternetScoresAndSendAgain(Global::FilesDirectory());
    ConsoleScreen::SetFullScreen();
    ConsoleScreen::HideCursor();
    ConsoleScreen::ParkMouse();
    State.PlayerCount = Menu::AskPlayerCount();
    // Not asked for a single player, whose mode stays as State has it, ModeRivals at start-up.
    if (State.PlayerCount == 2) State.GameMode = Menu::AskGameMode();
    Menu::ShowHighScores();
}

HOT_PATH void DispatchCommand() {
    switch (CommandCode) {
    case CmdHelp: Menu::ShowHelp(); break;
    case CmdControls: Menu::ShowControls(); break;
    case CmdPause: Menu::ShowPause(); break;
    case CmdScores: Menu::ShowHighScores(); break;
    default: break;
    }
}

void FinishGame() {
    if (State.GameMode == ModeRivals) {
        if (HighScore::RecordHighScore(1, State.Score[1])) Menu::ShowHighScores();
        // Player 2 plays only in a two-player game.
        if (State.PlayerCount == 2 && HighScore::RecordHighScore(2, State.Score[2])) Menu::ShowHighScores();
    } else {
        // Friends have equal scores, so player 1's stands for both and is recorded once, under 3.
        if (HighScore::RecordHighScore(3, State.Score[1])) Menu::ShowHighScores();
    }
    Menu::AskPlayAgain();
}

}  // namespace Vardelune
