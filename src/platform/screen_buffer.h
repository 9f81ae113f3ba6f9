// The console screen buffer held in memory: the truth that the terminal
// shows, and on its own the in-memory console of the tests.
#pragma once

#include <bitset>
#include <cstdint>

#include <utility>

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
    // Grows by one with every change of a cell, so a view can tell it is stale.
    uint64_t Version() const { return version_; }
    // The rows whose cells may have changed since the last call, which forgets them.
    std::bitset<ScreenHeight> TakeChangedRows() { return std::exchange(changedRows_, {}); }

private:
    void Put(uint8_t glyph);
    size_t PutRun(std::string_view glyphs);
    void MarkChanged(int firstCell, int lastCell);

    ScreenImage cells_{};
    COORD cursor_{};
    bool cursorBelow_ = false;  // the last write filled the bottom-right cell
    uint16_t attribute_ = 7;
    CursorInfo cursorInfo_{};
    uint64_t version_ = 0;
    std::bitset<ScreenHeight> changedRows_;
};

}  // namespace platform
