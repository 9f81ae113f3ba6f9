#include "game/play_flow.h"

namespace Vardelune {

// The core runs one player in the rivals mode; the questions, the dialogs
// and the end-of-game ranking come with the dialogs.
void PrepareGames() {}

void DispatchCommand() {}

void FinishGame() {}

}  // namespace Vardelune
