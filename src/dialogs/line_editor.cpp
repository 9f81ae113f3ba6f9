/*
 * Reads a line of text key by key from the console and puts the two start-up questions on top of
 * it. Each question opens a box, edits a one-character field and turns the text into 1 or 2, so
 * Esc or an empty Enter counts as 1.
 */
#include "dialogs/line_editor.h"

#include <string>

#include "console/boxes.h"
#include "console/console_screen.h"
#include "platform/text.h"

namespace Menu {

using ConsoleScreen::PlaceLine;
using platform::COORD;

// The lower bound keeps out control characters such as Backspace (8), which reach this test after
// the key switch in EditLine.
bool IsAcceptedCharacter(uint8_t character) { return character >= 32 && character <= 122 && character != '='; }

std::string EditLine(COORD at, int maxLength) {
    std::string text;
    const std::string blankField(static_cast<size_t>(std::max(maxLength, 0)), ' ');
    while (true) {
        platform::InputRecord record;
        ConsoleScreen::InputHandle->Read(record);
        // Key releases are skipped too, or one keystroke would enter its character twice.
        if (record.EventType != platform::KeyEvent || !record.Key.KeyDown) continue;
        switch (record.Key.VirtualKeyCode) {
        case platform::vk::Return: return text;
        case platform::vk::Escape: return {};
        case platform::vk::Back:
            if (!text.empty()) text.pop_back();
            break;
        default: break;
        }
        if (IsAcceptedCharacter(record.Key.AsciiChar) && static_cast<int>(text.size()) < maxLength)
            text += static_cast<char>(record.Key.AsciiChar);
        // Blanking the whole field first erases a character that Backspace removed.
        PlaceLine(at, blankField);
        PlaceLine(at, text);
        // PlaceLine ends with a line break, so the cursor has to be put back behind the text.
        ConsoleScreen::OutputHandle->SetCursorPosition({static_cast<int16_t>(at.X + text.size()), at.Y});
    }
}

namespace {

// "2" answers 2; anything else, a blank or a failed conversion, answers 1.
int32_t AnswerOf(const std::string& text) {
    const std::string trimmed(platform::text::Trim(text, [](char c) { return c == ' '; }));
    return platform::text::ParseInt32(trimmed) == 2 ? 2 : 1;
}

// A box with one prompt line and a one-character field after it.
int32_t Ask(int width, const char* title, const char* prompt, int fieldOffset) {
    COORD inner = ConsoleScreen::OpenBox(width, 3, title, 10);
    // The destructor runs after the return expression, so the box stays open while the answer is
    // typed.
    struct Closer {
        ~Closer() { ConsoleScreen::CloseBox(); }
    } closeOnEveryWayOut;
    const int16_t row = static_cast<int16_t>(inner.Y + 1);
    PlaceLine({inner.X, row}, prompt);
    return AnswerOf(EditLine({static_cast<int16_t>(inner.X + fieldOffset), row}, 1));
}

}  // namespace

// The prompt is 21 characters long; offset 23 leaves two blanks before the field.
int32_t AskPlayerCount() { return Ask(60, "Please enter Number of player", "1 or 2 and hit enter:", 23); }

int32_t AskGameMode() {
    return Ask(65, "Please enter 2 if snake are friends...(cannot heat other snake)",
               "1-Snake eat other or 2-Snake are friends...and hit enter:", 57);
}

}  // namespace Menu
