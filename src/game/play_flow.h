// The play flow around the games: what happens before the first game, on a
// function-key command, and when a game ends.
#pragma once

namespace Vardelune {

void PrepareGames();
void DispatchCommand();
void FinishGame();

}  // namespace Vardelune
