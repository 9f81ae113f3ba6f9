// Takes the console over for the game and gives it back as it was: the
// console modes, the code pages, the cursor, the text attribute, the
// screen buffer and window sizes, and the C runtime's stdout mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::win32 {

class ConsoleSetup {
public:
    // Null with `error` set when standard input or output is not a console.
    static std::unique_ptr<ConsoleSetup> Take(std::string& error);
    ~ConsoleSetup();

    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

    void* Output() const { return output_; }
    void* Input() const { return input_; }

private:
    ConsoleSetup() = default;
    void Save();
    void Apply();
    void ShowPlayfield();

    void* output_ = nullptr;
    void* input_ = nullptr;

    uint32_t inputMode_ = 0;
    uint32_t outputMode_ = 0;
    uint32_t outputCodePage_ = 0;
    uint32_t inputCodePage_ = 0;
    uint32_t cursorSize_ = 25;
    bool cursorVisible_ = true;
    uint16_t attribute_ = 7;
    int16_t bufferWidth_ = 0, bufferHeight_ = 0;
    int16_t windowLeft_ = 0, windowTop_ = 0, windowRight_ = 0, windowBottom_ = 0;
    bool resized_ = false;
    int stdoutMode_ = -1;
};

}  // namespace platform::win32
