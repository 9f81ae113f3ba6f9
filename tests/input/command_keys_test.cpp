// Console key events read as command codes.
#include <gtest/gtest.h>

#include "support/game_fixture.h"

namespace {

using platform::memory::KeyRecord;
namespace vk = platform::vk;

// Feeds key records to ReadCommandKey and checks the command that comes back. Each case is pushed
// as a press and a release, and two reads must use up both, with only the press giving a command.
// The remaining tests cover input that is no key event, and F12, which changes the shared sound
// switch instead of returning a command of its own.
struct CommandCase {
    const char* name;
    uint16_t virtualKey;
    uint8_t character;
    int32_t command;
};

class CommandKeyTest : public GameFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandKeyTest, KeyDownGivesCommand) {
    const CommandCase& c = GetParam();
    platform::InputRecord down = KeyRecord(c.virtualKey, c.character, true);
    down.Key.ControlKeyState = 0x18;  // modifiers are ignored
    twins.console.PushRecord(down);
    twins.console.PushRecord(KeyRecord(c.virtualKey, c.character, false));
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), c.command);
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone) << "the release gives nothing";
    EXPECT_EQ(twins.console.Pending(), 0u);
}

// Letters count in either case, and N gives the same command as Esc. The function keys between the
// assigned ones must give nothing. In the last case the key wins over the character: F1 carrying a
// 'y' is still help.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandKeyTest,
    ::testing::Values(CommandCase{"Esc", vk::Escape, 27, CmdEscape}, CommandCase{"UpperN", 'N', 'N', CmdEscape},
                      CommandCase{"LowerN", 'N', 'n', CmdEscape}, CommandCase{"UpperY", 'Y', 'Y', CmdYes},
                      CommandCase{"LowerY", 'Y', 'y', CmdYes}, CommandCase{"F1", vk::F(1), 0, CmdHelp},
                      CommandCase{"F3", vk::F(3), 0, CmdControls}, CommandCase{"F5", vk::F(5), 0, CmdScores},
                      CommandCase{"F9", vk::F(9), 0, CmdPause}, CommandCase{"F2", vk::F(2), 0, CmdNone},
                      CommandCase{"F4", vk::F(4), 0, CmdNone}, CommandCase{"F10", vk::F(10), 0, CmdNone},
                      CommandCase{"F11", vk::F(11), 0, CmdNone}, CommandCase{"Arrow", vk::Left, 0, CmdNone},
                      CommandCase{"OtherLetter", 'A', 'a', CmdNone},
                      CommandCase{"KeyOverridesCharacter", vk::F(1), 'y', CmdHelp}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GameFixture, EmptyBufferAndOtherEvents) {
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone);
    platform::InputRecord focus;
    focus.EventType = platform::FocusEvent;
    platform::InputRecord mouse;
    // Carries a valid Esc press, so this record gives CmdNone only if the event type is checked
    // before the key data.
    mouse.EventType = platform::MouseEvent;
    mouse.Key = KeyRecord(vk::Escape, 27, true).Key;  // whatever it carries, it is no key event
    twins.console.PushRecord(focus);
    twins.console.PushRecord(mouse);
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone);
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone);
    EXPECT_EQ(twins.console.Pending(), 0u) << "both consumed";
}

TEST_F(GameFixture, F12FlipsSoundAndKeepsCharacterResult) {
    twins.console.TypeKey(vk::F(12));
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone);
    EXPECT_FALSE(KeyboardCTRL::SoundOn);
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdNone) << "its release flips nothing";
    EXPECT_FALSE(KeyboardCTRL::SoundOn);
    // Unlike F1, F12 does not override the character: this one press switches the sound back on
    // and still answers yes.
    twins.console.PushRecord(KeyRecord(vk::F(12), 'y', true));
    EXPECT_EQ(KeyboardCTRL::ReadCommandKey(), CmdYes);
    EXPECT_TRUE(KeyboardCTRL::SoundOn);
}

}  // namespace
