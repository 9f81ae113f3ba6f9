// Menu: the player-2 key layout switch.
#pragma once

namespace Menu {

// Set player 2's key codes from the layout setting.
void ApplyPlayer2Layout();
// Swap the layout setting between QWERTY and AZERTY (not applied, not saved).
void ToggleKeyboardLayout();

}  // namespace Menu
