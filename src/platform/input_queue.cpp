/*
 * Both calls pump before they look at the queue, so input already waiting at the source is seen.
 */
#include "platform/input_queue.h"

namespace platform {

bool InputQueue::Peek(InputRecord& record) {
    Pump();
    if (records_.empty()) return false;
    record = records_.front();
    return true;
}

void InputQueue::Read(InputRecord& record) {
    Pump();
    while (records_.empty()) {
        Wait();
        // Wait may end with nothing new, hence the loop.
        Pump();
    }
    record = records_.front();
    records_.pop_front();
    ++changes_;
}

}  // namespace platform
