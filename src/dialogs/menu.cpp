/*
 * Derives player 2's key codes from the layout setting; a toggle takes effect on them only after
 * ApplyPlayer2Layout is called.
 */
#include "dialogs/menu.h"

#include "input/keyboard_ctrl.h"
#include "scores/global.h"

namespace Menu {

void ApplyPlayer2Layout() {
    using namespace KeyboardCTRL;
    bool qwerty = Global::KeyboardP2 == 0;
    KeyUpP2 = qwerty ? 'W' : 'Z';
    KeyDownP2 = 'S';
    KeyLeftP2 = qwerty ? 'A' : 'Q';
    KeyRightP2 = 'D';
}

void ToggleKeyboardLayout() { Global::KeyboardP2 = 1 - Global::KeyboardP2; }

}  // namespace Menu
