#include "input/keyboard_ctrl.h"

#include <array>
#include <memory>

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

// Sample all four keys of a half first, then take their press edges in order.
void PollHalf(const std::array<MovementKey, 4>& half, DirectionQueue& queue) {
    for (const MovementKey& key : half) {
        if (platform::keys().KeyState(key.virtualKey) != 0) key.latch.KeyDown();
        else key.latch.KeyUp();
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
    PollHalf({{{vk::Up, *Latches[0], DirUp},
               {vk::Down, *Latches[1], DirDown},
               {vk::Right, *Latches[3], DirRight},
               {vk::Left, *Latches[2], DirLeft}}},
             Global::DirectionQueueP1);
    PollHalf({{{KeyUpP2, *Latches[4], DirUp},
               {KeyDownP2, *Latches[5], DirDown},
               {KeyRightP2, *Latches[7], DirRight},
               {KeyLeftP2, *Latches[6], DirLeft}}},
             Global::DirectionQueueP2);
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
