#include "input/keyboard_ctrl.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "input/logic_boolean.h"
#include "platform/hot_path.h"
#include "platform/keys.h"
#include "platform/types.h"
#include "scores/global.h"  // the direction queues, owned by Global: input and scores lean on each other

namespace KeyboardCTRL {

int32_t KeyUpP2 = 0, KeyDownP2 = 0, KeyLeftP2 = 0, KeyRightP2 = 0;

namespace {

// A player's four latches, up, down, left, right; player 1's are latches 1-4, player 2's 5-8.
using PlayerLatches = std::array<TLogicBoolean, 4>;
// A player's four key states, in the order they are sampled: up, down, right, left.
using PlayerStates = std::span<const int16_t, 4>;

struct Player {
    PlayerLatches latches{TLogicBoolean(false), TLogicBoolean(false), TLogicBoolean(false), TLogicBoolean(false)};
    // The states of the previous poll, all four as one value: that poll left
    // each latch held just when its key was found down, and no press edge
    // untaken, so the same states again change nothing.
    uint64_t previous = 0;
};
std::array<Player, 2> Players;

// The latch and direction of each sampled key.
struct SampledKey {
    size_t latch;
    int32_t direction;
};
constexpr std::array<SampledKey, 4> Sampled = {{{0, DirUp}, {1, DirDown}, {3, DirRight}, {2, DirLeft}}};

// Latch the four keys of a half from their sampled states first, then take
// their press edges in order; a direction that is already the last one
// queued is not queued again.
HOT_PATH void PollHalf(Player& player, PlayerStates states, DirectionQueue& queue) {
    uint64_t packed = 0;
    static_assert(sizeof packed == sizeof(int16_t) * PlayerStates::extent);
    std::memcpy(&packed, states.data(), sizeof packed);
    if (packed == player.previous) return;
    player.previous = packed;
    for (size_t i = 0; i < Sampled.size(); ++i) {
        TLogicBoolean& latch = player.latches[Sampled[i].latch];
        if (states[i] != 0) latch.KeyDown();
        else latch.KeyUp();
    }
    for (const SampledKey& key : Sampled) {
        if (!player.latches[key.latch].TakePressed()) continue;
        if (queue.Count() > 0 && queue.Last() == key.direction) continue;
        queue.Append(key.direction);
    }
}

}  // namespace

HOT_PATH void PollMovementKeys() {
    using namespace platform;
    // All eight keys at one instant.
    const std::array<int32_t, 8> virtualKeys = {vk::Up,  vk::Down,  vk::Right,  vk::Left,
                                                KeyUpP2, KeyDownP2, KeyRightP2, KeyLeftP2};
    std::array<int16_t, 8> states{};
    keys().KeyStates(virtualKeys, states);
    PollHalf(Players[0], std::span(states).first<4>(), Global::DirectionQueueP1);
    PollHalf(Players[1], std::span(states).last<4>(), Global::DirectionQueueP2);
}

void Startup() {
    SoundOn = true;
    KeyUpP2 = KeyDownP2 = KeyLeftP2 = KeyRightP2 = 0;
    Players.fill(Player{});
}

void Shutdown() { Players.fill(Player{}); }

}  // namespace KeyboardCTRL
