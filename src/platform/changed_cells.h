// Which cells of a screen image may differ from the image it replaced: for
// each marked row, the columns outside which the row is unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/hot_path.h"
#include "platform/types.h"

namespace platform {

class ChangedCells {
public:
    // The columns [first, end) of a row.
    struct Columns {
        int first = 0, end = 0;
        friend bool operator==(Columns, Columns) = default;
    };

    // Every cell: what a look at an image with nothing to compare it with needs.
    static ChangedCells All() {
        ChangedCells all;
        all.MarkCells(0, ScreenCells);
        return all;
    }

    // Widens the marked columns of `row` to take in [first, end).
    HOT_PATH void Mark(int row, int first, int end) {
        Columns& columns = columns_[static_cast<size_t>(row)];
        const uint64_t bit = uint64_t{1} << row;
        if ((rows_ & bit) == 0) {
            rows_ |= bit;
            columns = {first, end};
        } else {
            columns = {std::min(columns.first, first), std::max(columns.end, end)};
        }
    }

    // Marks the cells [firstCell, endCell) in screen order, row by row.
    HOT_PATH void MarkCells(int firstCell, int endCell) {
        for (int row = firstCell / ScreenWidth; row * ScreenWidth < endCell; ++row)
            Mark(row, std::max(firstCell - row * ScreenWidth, 0), std::min(endCell - row * ScreenWidth, ScreenWidth));
    }

    void Clear() { rows_ = 0; }
    bool Empty() const { return rows_ == 0; }
    // One bit per marked row, row 0 the lowest.
    uint64_t Rows() const { return rows_; }
    // Meaningful only for a marked row.
    Columns Marked(int row) const { return columns_[static_cast<size_t>(row)]; }

    friend bool operator==(const ChangedCells& a, const ChangedCells& b) {
        if (a.rows_ != b.rows_) return false;
        for (int row = 0; row < ScreenHeight; ++row)
            if ((a.rows_ >> row & 1) != 0 && a.Marked(row) != b.Marked(row)) return false;
        return true;
    }

private:
    static_assert(ScreenHeight <= 64);
    uint64_t rows_ = 0;
    std::array<Columns, ScreenHeight> columns_{};
};

}  // namespace platform
