// Key latches and the sampling of the movement keys into the queues.
#include <gtest/gtest.h>

#include "input/logic_boolean.h"
#include "support/game_fixture.h"

namespace {

using platform::vk::Down;
using platform::vk::Left;
using platform::vk::Right;
using platform::vk::Up;

// Takes entries from the front until the queue is empty, so the result is in the order of
// appending and a second call in the same test starts from nothing.
std::vector<int32_t> Drain(DirectionQueue& queue) {
    std::vector<int32_t> entries;
    while (queue.Count() > 0) entries.push_back(queue.TakeFront());
    return entries;
}

TEST(LogicBoolean, EdgesAndRelease) {
    TLogicBoolean latch(false);
    latch.KeyDown();
    // A second key-down without a key-up between, as auto-repeat sends it, must still leave one
    // press to take.
    latch.KeyDown();
    EXPECT_TRUE(latch.TakePressed());
    EXPECT_FALSE(latch.TakePressed()) << "taken once";
    latch.KeyUp();
    EXPECT_TRUE(latch.Released);
    latch.KeyDown();
    EXPECT_TRUE(latch.Held);
    EXPECT_TRUE(latch.Pressed);
    EXPECT_TRUE(latch.Released) << "only the constructor clears it";
}

class PollTest : public GameFixture {
protected:
    void Poll() { KeyboardCTRL::PollMovementKeys(); }
};

TEST_F(PollTest, HeldKeyAppendsOnce) {
    twins.keys.Press(Left);
    for (int i = 0; i < 5; ++i) Poll();
    EXPECT_EQ(Drain(Global::DirectionQueueP1), (std::vector<int32_t>{DirLeft}));
}

TEST_F(PollTest, RepeatSuppressionComparesWithLastEntryOnly) {
    // The second Left equals the last entry and is dropped. The last one is kept, as Up stands
    // between, so four taps give three entries.
    for (int key : {Left, Left, Up, Left}) {
        twins.keys.Tap(key);
        Poll();
        Poll();
    }
    EXPECT_EQ(Drain(Global::DirectionQueueP1), (std::vector<int32_t>{DirLeft, DirUp, DirLeft}));
}

TEST_F(PollTest, KeysFoundTogetherAppendInSamplingOrder) {
    twins.keys.Press(Up);
    twins.keys.Press(Right);
    twins.keys.Press(Down);
    Poll();
    // Right was pressed before Down but comes after it: keys found by the same poll are appended
    // in the order of sampling, not of pressing.
    EXPECT_EQ(Drain(Global::DirectionQueueP1), (std::vector<int32_t>{DirUp, DirDown, DirRight}));
}

TEST_F(PollTest, BriefPressBetweenPollsCountsOnce) {
    twins.keys.Tap(Right);
    Poll();
    Poll();
    EXPECT_EQ(Drain(Global::DirectionQueueP1), (std::vector<int32_t>{DirRight}));
}

TEST_F(PollTest, PlayerTwoLayouts) {
    // Polls after each key, so the entries follow the string and not the sampling order. Draining
    // at the end lets the next layout start from an empty queue.
    auto pressAll = [&](const char* keys) {
        for (const char* k = keys; *k; ++k) {
            twins.keys.Tap(*k);
            Poll();
        }
        return Drain(Global::DirectionQueueP2);
    };
    const std::vector<int32_t> upDownLeftRight = {DirUp, DirDown, DirLeft, DirRight};
    EXPECT_EQ(pressAll("WSAD"), upDownLeftRight) << "QWERTY, fed in a one-player game too";
    Menu::ToggleKeyboardLayout();
    Menu::ApplyPlayer2Layout();
    EXPECT_EQ(pressAll("ZSQD"), upDownLeftRight) << "AZERTY";
    Menu::ToggleKeyboardLayout();
    Menu::ApplyPlayer2Layout();
    EXPECT_EQ(pressAll("WSAD"), upDownLeftRight);
    Global::KeyboardP2 = 7;
    Menu::ApplyPlayer2Layout();
    EXPECT_EQ(KeyboardCTRL::KeyUpP2, 'Z') << "any value but 0 is AZERTY";
    // No key of player two's layouts may reach player one's queue.
    EXPECT_TRUE(Global::DirectionQueueP1.Count() == 0);
}

}  // namespace
