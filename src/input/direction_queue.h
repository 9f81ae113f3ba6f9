// A player's pending directions, oldest first.
#pragma once

#include <cstddef>
#include <deque>

#include "input/codes.h"

class DirectionQueue {
public:
    void Append(int32_t direction) { entries_.push_back(direction); }
    std::size_t Count() const { return entries_.size(); }
    int32_t Last() const { return entries_.back(); }
    // The front entry, removed; DirNone when the queue is empty.
    int32_t TakeFront() {
        if (entries_.empty()) return DirNone;
        int32_t front = entries_.front();
        entries_.pop_front();
        return front;
    }
    void Clear() { entries_.clear(); }

private:
    std::deque<int32_t> entries_;
};
