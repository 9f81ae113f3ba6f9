/*
 * Announces a new high score in a box title and reads a name of up to 30 characters below it.
 */
#include "dialogs/name_prompt.h"

#include "console/boxes.h"
#include "console/console_screen.h"
#include "dialogs/line_editor.h"

namespace Menu {

std::string AskHighScoreName(int rankIndex, int kind) {
    struct Kind {
        const char* label;
        uint16_t attribute;
        const char* prompt;
    };
    static const Kind Player1{"1", 9, "Please enter your name:"}, Player2{"2", 12, "Please enter your name:"},
        Team{"TEAM", 10, "Please enter TEAM name:"}, Other{"", 8, "Please enter your name:"};
    // Any kind outside 1 to 3 falls back to an empty label and the plain name prompt.
    const Kind& k = kind == 1 ? Player1 : kind == 2 ? Player2 : kind == 3 ? Team : Other;

    const std::string banner = std::string("*** New High Score detected! PLAYER->") + k.label +
                               "<- Rank:" + std::to_string(rankIndex + 1) + " ***";
    platform::COORD inner = ConsoleScreen::OpenBox(70, 3, banner, k.attribute);
    const int16_t row = static_cast<int16_t>(inner.Y + 1);
    ConsoleScreen::PlaceLine({inner.X, row}, k.prompt);
    // All the prompts are 23 characters long, so one offset puts the field right behind each.
    std::string name = EditLine({static_cast<int16_t>(inner.X + 23), row}, 30);
    // An empty string also gives npos here, so Esc, a bare Enter and blanks alike become "Vide".
    if (name.find_first_not_of(' ') == std::string::npos) name = "Vide";
    ConsoleScreen::CloseBox();
    return name;
}

}  // namespace Menu
