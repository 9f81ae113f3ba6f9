/*
 * Both calls pump the source before looking at the queue, so a record that has just arrived is
 * seen.
 */
#include "platform/input_queue.h"

#include "platform/hot_path.h"

namespace platform {

HOT_PATH bool InputQueue::Peek(InputRecord& record) {
    Pump();
    if (records_.empty()) return false;
    record = records_.front();
    return true;
}

HOT_PATH void InputQueue::Read(InputRecord& record) {
    Pump();
    // A loop, since a wait may end without a record.
    while (records_.empty()) {
        Wait();
        Pump();
    }
    record = records_.front();
    records_.pop_front();
    ++changes_;
}

}  // namespace platform
