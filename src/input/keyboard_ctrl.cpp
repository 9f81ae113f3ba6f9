#include "input/keyboard_ctrl.h"

#include <array>
#include <memory>
#include <span>

#include "input/logic_boolean.h"
#include "platform/keys.h"
#include "platform/types.h"
#include "scores/global.h"  // the direction queues, owned by Global: input and scores lean on each other

namespace KeyboardCTRL {

int32_t KeyUpP2 = 0, KeyDownP2 = 0, KeyLeftP2 = 0, KeyRightP2 = 0;

namespace {

// Latches 1-4 for player 1's up, down, left, right; 5-8 for player 2's.
std::array<std::unique_ptr<TLogicBoolean>, 8> Latches;

struct MovementKey {
    int32_t virtualKey;
    TLogicBoolean& latch;
    int32_t direction;
};

// Latch the four keys of a half from their sampled states first, then take
// their press edges in order.
void PollHalf(const std::array<MovementKey, 4>& half, std::span<const int16_t> states, DirectionQueue& queue) {
    for (size_t i = 0; i < half.size(); ++i) {
        if (states[i] != 0) half[i].latch.KeyDown();
        else half[i].latch.KeyUp();
    }
    for (const MovementKey& key : half) {
        if (!key.latch.TakePressed()) continue;
        if (queue.Count() > 0 && queue.Last() == key.direction) continue;
        queue.Append(key.direction);
    }
}

}  // namespace

void PollMovementKeys() {
    using namespace platform;
    const std::array<MovementKey, 4> player1 = {{{vk::Up, *Latches[0], DirUp},
                                                 {vk::Down, *Latches[1], DirDown},
                                                 {vk::Right, *Latches[3], DirRight},
                                                 {vk::Left, *Latches[2], DirLeft}}};
    const std::array<MovementKey, 4> player2 = {{{KeyUpP2, *Latches[4], DirUp},
                                                 {KeyDownP2, *Latches[5], DirDown},
                                                 {KeyRightP2, *Latches[7], DirRight},
                                                 {KeyLeftP2, *Latches[6], DirLeft}}};
    // All eight keys at one instant.
    std::array<int32_t, 8> virtualKeys{};
    for (size_t i = 0; i < 4; ++i) {
        virtualKeys[i] = player1[i].virtualKey;
        virtualKeys[i + 4] = player2[i].virtualKey;
    }
    std::array<int16_t, 8> states{};
    keys().KeyStates(virtualKeys, states);
    PollHalf(player1, std::span(states).first<4>(), Global::DirectionQueueP1);
    PollHalf(player2, std::span(states).last<4>(), Global::DirectionQueueP2);
}

void Startup() {
    SoundOn = true;
    KeyUpP2 = KeyDownP2 = KeyLeftP2 = KeyRightP2 = 0;
    for (auto& latch : Latches) latch = std::make_unique<TLogicBoolean>(false);
}

void Shutdown() {
    for (auto& latch : Latches) latch.reset();
}

}  // namespace KeyboardCTRL
