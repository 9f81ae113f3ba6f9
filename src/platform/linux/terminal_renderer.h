// Turns screen images into the terminal bytes that show them, sending only
// what changed since the last image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/changed_cells.h"
#include "platform/types.h"

namespace platform::linux_os {

// Neighbouring cells [first, end) of one row, all in one colour: what the
// renderer lists, orders and draws.
struct CellRun {
    int first = 0, end = 0;
    uint8_t colour = 0;
};

// The terminal must be in the alternate screen with the cursor hidden and
// auto-wrap off, at least 80 x 50; the image goes at its top-left corner.
// The bytes never depend on wrapping, so they also work with auto-wrap on.
class TerminalRenderer {
public:
    // Bytes that bring a terminal showing the last rendered image to `image`,
    // valid until the next call. The first call, and the first after
    // Invalidate(), repaints every cell.
    const std::string& Render(const ScreenImage& image);
    // The same when only the cells in `changed` can differ from the last image.
    const std::string& Render(const ScreenImage& image, const ChangedCells& changed);
    // Forget what the terminal shows (after a resize, a redraw request, start-up).
    void Invalidate();

private:
    // Where the terminal's cursor is; -1 when unknown. After the last column
    // is written the column is unknown: the cursor may wait there to wrap.
    struct Cursor {
        int row = -1;
        int col = -1;
    };
    // The terminal's cursor and its colour attribute for the next glyph.
    struct State {
        Cursor cursor;
        std::optional<uint8_t> pen;
    };
    class Painter;

    // Lists in changed_, as runs in screen order, the cells of `changed`
    // that look different from what the terminal shows, and takes them into
    // shown_; whether they all have one colour.
    bool ListChanges(const ScreenImage& image, const ChangedCells& changed);

    std::optional<ScreenImage> shown_;  // what the terminal shows, once known
    State terminal_;                    // meaningful only with shown_

    // Kept from call to call: once grown, a render allocates nothing.
    std::string out_;
    std::vector<CellRun> changed_, grouped_;
    std::string inScreenOrder_, byColour_;
};

}  // namespace platform::linux_os
