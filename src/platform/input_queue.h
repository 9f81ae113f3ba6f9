// The console input buffer held in memory: a first-in first-out queue of
// input records, filled by a backend (the terminal decoder, a test script).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/console.h"

namespace platform {

class InputQueue : public ConsoleInput {
public:
    void Push(const InputRecord& record) {
        records_.push_back(record);
        ++changes_;
    }
    std::size_t Pending() const { return records_.size(); }
    // Counts every record added or taken: a reader that takes none leaves it still.
    uint64_t Changes() const { return changes_; }

    bool Peek(InputRecord& record) override;
    void Read(InputRecord& record) override;
    void Flush() override {
        records_.clear();
        ++changes_;
    }

protected:
    // Take in what the source has ready, without waiting.
    virtual void Pump() {}
    // Wait until the source may have more; called while the queue is empty.
    virtual void Wait() = 0;

private:
    std::deque<InputRecord> records_;
    uint64_t changes_ = 0;
};

}  // namespace platform
