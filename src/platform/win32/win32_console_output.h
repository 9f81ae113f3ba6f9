// The console screen buffer behind the standard output handle, through the
// console's own calls. Fills and the cursor stay inside the 80 x 50 area the
// game draws, whatever size the real buffer has.
#pragma once

#include "platform/console.h"

namespace platform::win32 {

class Win32ConsoleOutput : public ConsoleOutput {
public:
    explicit Win32ConsoleOutput(void* handle) : handle_(handle) {}

    void FillCharacters(uint8_t ch, int count, COORD at) override;
    void FillAttributes(uint16_t attribute, int count, COORD at) override;
    bool ReadScreen(ScreenImage& image) override;
    bool WriteScreen(const ScreenImage& image) override;
    void SetTextAttribute(uint16_t attribute) override;
    bool SetCursorPosition(COORD at) override;
    void Write(std::string_view bytes) override;
    // The C runtime's stdout, which the session has put in binary mode.
    void WriteStdOut(std::string_view bytes) override;
    CursorInfo GetCursorInfo() override;
    void SetCursorInfo(CursorInfo info) override;
    bool SetFullScreen() override;

private:
    void* handle_;
};

}  // namespace platform::win32
