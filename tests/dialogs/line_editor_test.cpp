// The line editor and the start-up questions.
#include <gtest/gtest.h>

#include "console/boxes.h"
#include "dialogs/line_editor.h"
#include "support/game_fixture.h"

namespace {

using Menu::EditLine;
using platform::memory::KeyRecord;
namespace vk = platform::vk;

// Keys are queued on the fake console, before the editor is called or from a clock callback while
// it waits. The queue must end in Enter or Esc, which is what makes EditLine return.
class EditorTest : public GameFixture {
protected:
    void Type(std::string_view text) { twins.console.TypeText(text); }
    void Key(uint16_t key, uint8_t character = 0) { twins.console.TypeKey(key, character); }
};

TEST_F(EditorTest, AcceptedAndRefusedCharacters) {
    for (int c = 0; c < 256; ++c) {
        // '=' is refused because a table line is split at its first "=": a name holding one would
        // spoil the reading of its score.
        bool expected = c == ' ' || (c >= 33 && c <= 122 && c != '=');
        EXPECT_EQ(Menu::IsAcceptedCharacter(static_cast<uint8_t>(c)), expected) << c;
    }
    Type("a=b~c{d");
    twins.console.TypeKey(vk::Space, 130);  // an accented letter of the code page
    Type(" e\r");
    EXPECT_EQ(EditLine({10, 10}, 30), "abcd e");
}

// With room for one character, "12" leaves "1", since the 2 is refused and not held back.
// Backspace then empties the text and the new 2 fits.
TEST_F(EditorTest, MaximumLengthAndBackspace) {
    Type("12");
    Key(vk::Back, 8);
    Type("2\r");
    EXPECT_EQ(EditLine({10, 10}, 1), "2");
    Key(vk::Back, 8);  // on an empty text
    Type("x\r");
    EXPECT_EQ(EditLine({10, 10}, 1), "x");
}

// Esc drops what was typed and returns the same empty text as Enter on an empty field, so a caller
// cannot tell the two apart.
TEST_F(EditorTest, EscEmptiesAndEnterOnEmpty) {
    Type("2");
    Key(vk::Escape, 27);
    EXPECT_EQ(EditLine({10, 10}, 5), "");
    Type("\r");
    EXPECT_EQ(EditLine({10, 10}, 5), "");
}

TEST_F(EditorTest, RedrawsOnEveryKeyDownButNotOnOtherRecords) {
    twins.console.SetTextAttribute(10);
    ConsoleScreen::PlaceText({10, 10}, "#####");
    twins.console.PushRecord(KeyRecord('A', 'a', false));  // a release
    platform::InputRecord focus;
    focus.EventType = platform::FocusEvent;
    twins.console.PushRecord(focus);
    // Read the screen just before the arrow key: the records above drew nothing.
    std::string beforeArrow;
    // The editor is still waiting at 0.5 s, having read the release and the focus record, so the
    // field must show its old marks until the arrow key arrives.
    twins.clock.At(0.5, [&] {
        beforeArrow = twins.console.Text(10, 10, 5);
        Key(vk::Left);
        Type("ok\r");
    });
    EXPECT_EQ(EditLine({10, 10}, 5), "ok");
    EXPECT_EQ(beforeArrow, "#####");
    // The field is redrawn over its full five cells, which wipes the old marks behind "ok"; the
    // cursor stands after the text, at 10 + 2.
    EXPECT_EQ(twins.console.Text(10, 10, 5), "ok   ");
    EXPECT_EQ(twins.console.Cursor(), (platform::COORD{12, 10}));
    EXPECT_EQ(Cell(10, 10).Attributes, 10);
}

TEST_F(EditorTest, ArrowRedrawsWithoutChangingText) {
    ConsoleScreen::PlaceText({10, 10}, "#####");
    Key(vk::Left);
    Type("\r");
    EXPECT_EQ(EditLine({10, 10}, 5), "");
    EXPECT_EQ(twins.console.Text(10, 10, 5), "     ") << "the blank field was drawn";
}

struct AnswerCase {
    std::string typed;
    int32_t answer;
};

class QuestionTest : public EditorTest, public ::testing::WithParamInterface<AnswerCase> {};

// Both questions share one rule: "2" gives 2, and the other answers tried, the empty one included,
// fall back to 1.
TEST_P(QuestionTest, OnlyTwoGivesTwo) {
    for (auto ask : {Menu::AskPlayerCount, Menu::AskGameMode}) {
        Type(GetParam().typed + "\r");
        EXPECT_EQ(ask(), GetParam().answer) << "typed '" << GetParam().typed << "'";
        EXPECT_EQ(ConsoleScreen::SavedScreens(), 0) << "the box is closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionTest,
                         ::testing::Values(AnswerCase{"2", 2}, AnswerCase{"", 1}, AnswerCase{"0", 1},
                                           AnswerCase{"3", 1}, AnswerCase{"9", 1}, AnswerCase{"a", 1},
                                           AnswerCase{"-", 1}, AnswerCase{" ", 1}, AnswerCase{"1", 1}));

TEST_F(EditorTest, QuestionBoxesAsDrawn) {
    const platform::ScreenImage before = twins.console.Cells();
    // The screen is read from callbacks while the box is open, because it is closed again by the
    // time the question returns.
    std::string prompt, title, field;
    twins.clock.At(0.1, [&] {
        title = twins.console.Text(10, 24, 60);
        prompt = twins.console.Text(11, 26, 24);
        Type("2");
    });
    twins.clock.At(0.2, [&] {
        // Column 34 is the last cell of the prompt read above, 11 + 23, so the typed character
        // appears in the prompt's trailing blank.
        field = twins.console.Text(34, 26, 1);
        Type("\r");
    });
    EXPECT_EQ(Menu::AskPlayerCount(), 2);
    EXPECT_EQ(prompt, "1 or 2 and hit enter:   ");
    EXPECT_NE(title.find("\xB5Please enter Number of player\xC6"), std::string::npos);
    EXPECT_EQ(field, "2");
    EXPECT_EQ(twins.console.Cells(), before);

    twins.clock.At(0.3, [&] {
        title = twins.console.Text(8, 24, 65);
        prompt = twins.console.Text(9, 26, 58);
        Type("1\r");
    });
    EXPECT_EQ(Menu::AskGameMode(), 1);
    EXPECT_EQ(prompt, "1-Snake eat other or 2-Snake are friends...and hit enter: ");
    // A box 65 cells wide leaves 65 - 4 = 61 characters for the title, which is why the expected
    // text stops in the middle of a word.
    EXPECT_NE(title.find("\xB5Please enter 2 if snake are friends...(cannot heat other snak\xC6"), std::string::npos);
}

// Opening a question must not flush the input, or an answer typed ahead would be lost.
TEST_F(EditorTest, KeysAlreadyWaitingAreTyping) {
    Type("2\r");
    EXPECT_EQ(Menu::AskPlayerCount(), 2);
}

}  // namespace
