// The information dialogs: help, control options, pause, the high-score
// table and the play-again question.
#pragma once

namespace Menu {

void ShowHelp();
void ShowControls();
void ShowPause();
void ShowHighScores();
// Leaves CmdYes or CmdEscape in the command code.
void AskPlayAgain();

}  // namespace Menu
