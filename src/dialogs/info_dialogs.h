// The information dialogs: help, control options, pause, the high-score
// table and the play-again question.
#pragma once

#include <string>

namespace Menu {

void ShowHelp();
void ShowControls();
void ShowPause();
void ShowHighScores();
// The high-score box's title: which table it shows, the shared one or not.
std::string HighScoreTitle();
// Leaves CmdYes or CmdEscape in the command code.
void AskPlayAgain();

}  // namespace Menu
