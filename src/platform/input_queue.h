// The console input buffer held in memory: a first-in first-out queue of
// input records, filled by a backend (the terminal decoder, a test script).
#pragma once

#include <cstddef>
#include <deque>

#include "platform/console.h"

namespace platform {

class InputQueue : public ConsoleInput {
public:
    void Push(const InputRecord& record) { records_.push_back(record); }
    std::size_t Pending() const { return records_.size(); }

    bool Peek(InputRecord& record) override;
    void Read(InputRecord& record) override;
    void Flush() override { records_.clear(); }

protected:
    // Take in what the source has ready, without waiting.
    virtual void Pump() {}
    // Wait until the source may have more; called while the queue is empty.
    virtual void Wait() = 0;

private:
    std::deque<InputRecord> records_;
};

}  // namespace platform
