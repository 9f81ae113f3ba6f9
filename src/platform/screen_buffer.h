// The console screen buffer held in memory: the truth that the terminal
// shows, and on its own the in-memory console of the tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/changed_cells.h"
#include "platform/console.h"

namespace platform {

class ScreenBuffer : public ConsoleOutput {
public:
    ScreenBuffer();

    void FillCharacters(uint8_t ch, int count, COORD at) override;
    void FillAttributes(uint16_t attribute, int count, COORD at) override;
    bool ReadScreen(ScreenImage& image) override;
    bool WriteScreen(const ScreenImage& image) override;
    void SetTextAttribute(uint16_t attribute) override;
    bool SetCursorPosition(COORD at) override;
    void Write(std::string_view bytes) override;
    void WriteStdOut(std::string_view bytes) override;
    CursorInfo GetCursorInfo() override;
    void SetCursorInfo(CursorInfo info) override;
    bool SetFullScreen() override;

    const ScreenImage& Cells() const { return cells_; }
    const CharInfo& Cell(int x, int y) const { return cells_[y * ScreenWidth + x]; }
    // The text of `length` cells from (x, y) along the row.
    std::string Text(int x, int y, int length) const;
    COORD Cursor() const { return cursor_; }
    uint16_t TextAttribute() const { return attribute_; }
    // Grows with every change of a cell, so a view can tell it is stale. A
    // write of what a cell already holds is no change.
    uint64_t Version() const { return version_; }
    // The cells that may have changed since the last ForgetChanges().
    const ChangedCells& Changes() const { return changes_; }
    void ForgetChanges() { changes_.Clear(); }

private:
    void Put(uint8_t glyph);
    size_t PutRun(std::string_view glyphs);
    void MarkChanged(int firstCell, int endCell);
    // Sets one member of the cells a fill covers, marking those it changed.
    template <typename Value>
    void Fill(Value CharInfo::*field, Value value, int count, COORD at);

    ScreenImage cells_{};
    COORD cursor_{};
    bool cursorBelow_ = false;  // the last write filled the bottom-right cell
    uint16_t attribute_ = 7;
    CursorInfo cursorInfo_{};
    uint64_t version_ = 0;
    ChangedCells changes_ = ChangedCells::All();
};

}  // namespace platform
