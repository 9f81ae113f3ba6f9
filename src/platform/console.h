// Console service: the 80 x 50 screen buffer and the console input buffer.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace platform {

// The screen buffer, as the console output handle exposes it. Every call
// clips to the 80 x 50 buffer; nothing scrolls.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    // Fill `count` cells from `at` along the rows with a character / attribute.
    virtual void FillCharacters(uint8_t ch, int count, COORD at) = 0;
    virtual void FillAttributes(uint16_t attribute, int count, COORD at) = 0;
    // Read or write the whole screen in one transfer.
    virtual bool ReadScreen(ScreenImage& image) = 0;
    virtual bool WriteScreen(const ScreenImage& image) = 0;
    virtual void SetTextAttribute(uint16_t attribute) = 0;
    // A position outside the buffer is refused and leaves the cursor where it was.
    virtual bool SetCursorPosition(COORD at) = 0;
    // Console write at the cursor in the current attribute: CR, LF, BS and TAB
    // move the cursor, every other byte is a glyph; wraps after column 79.
    virtual void Write(std::string_view bytes) = 0;
    // The process's standard output stream, flushed; lands at the cursor like Write.
    virtual void WriteStdOut(std::string_view bytes) = 0;
    virtual CursorInfo GetCursorInfo() = 0;
    virtual void SetCursorInfo(CursorInfo info) = 0;
    // Ask for full-screen display; false when the console cannot.
    virtual bool SetFullScreen() = 0;
};

// The console input buffer.
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    // Copy the oldest pending record without removing it; false when none.
    virtual bool Peek(InputRecord& record) = 0;
    // Remove and return the oldest record, waiting until one is there.
    virtual void Read(InputRecord& record) = 0;
    // Drop every pending record.
    virtual void Flush() = 0;
};

// The standard handles; null until a backend is installed.
ConsoleOutput* GetStdOutput();
ConsoleInput* GetStdInput();

}  // namespace platform
