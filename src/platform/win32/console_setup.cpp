#include "platform/win32/console_setup.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/types.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

// Ctrl+C reaches the control handler; no line editing, echo, mouse or window
// events. Mend for today's Windows: quick-edit mode, on there by default, is
// turned off, as a click would select text and hold the game's output.
constexpr DWORD GameInputMode = ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
// The classic console output: CR, LF, BS and TAB act, every other byte is a
// glyph (no escape sequences, which today's consoles may have switched on).
constexpr DWORD GameOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr UINT GlyphCodePage = 437;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

SHORT Span(SHORT first, SHORT last) { return static_cast<SHORT>(last - first + 1); }

}  // namespace

std::unique_ptr<ConsoleSetup> ConsoleSetup::Take(std::string& error) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(output) || !IsConsole(input)) {
        error = "needs a console: run it in a console window of at least 80 x 50 characters";
        return nullptr;
    }
    std::unique_ptr<ConsoleSetup> setup(new ConsoleSetup());
    setup->output_ = output;
    setup->input_ = input;
    setup->Save();
    setup->Apply();
    return setup;
}

void ConsoleSetup::Save() {
    DWORD mode = 0;
    GetConsoleMode(input_, &mode);
    inputMode_ = mode;
    GetConsoleMode(output_, &mode);
    outputMode_ = mode;
    outputCodePage_ = GetConsoleOutputCP();
    inputCodePage_ = GetConsoleCP();
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    GetConsoleCursorInfo(output_, &cursor);
    cursorSize_ = cursor.dwSize;
    cursorVisible_ = cursor.bVisible != 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    attribute_ = info.wAttributes;
    bufferWidth_ = info.dwSize.X;
    bufferHeight_ = info.dwSize.Y;
    windowLeft_ = info.srWindow.Left;
    windowTop_ = info.srWindow.Top;
    windowRight_ = info.srWindow.Right;
    windowBottom_ = info.srWindow.Bottom;
}

void ConsoleSetup::Apply() {
    SetConsoleMode(input_, GameInputMode);
    SetConsoleMode(output_, GameOutputMode);
    // Mend for today's Windows: the console output may start in another code
    // page (a UTF-8 or ANSI one); the frame and arrow glyphs are code page 437
    // bytes. The key characters are read in the same code page.
    SetConsoleOutputCP(GlyphCodePage);
    SetConsoleCP(GlyphCodePage);
    // Standard output passes bytes as they are: the game ends its lines with
    // CR LF itself, and the text mode's conversions are not wanted.
    std::fflush(stdout);
    stdoutMode_ = _setmode(_fileno(stdout), _O_BINARY);
    ShowPlayfield();
}

// Mend for today's Windows: the full-screen switch that once showed the
// whole 80 x 50 screen is refused there, and the console window is smaller
// (or scrolled away from the top of a tall buffer). Where the window does not
// show the cells (0, 0) to (79, 49), the buffer is made at least 80 x 50 and
// the window is put on its top left, as large as the display allows.
void ConsoleSetup::ShowPlayfield() {
    SHORT windowWidth = Span(windowLeft_, windowRight_);
    SHORT windowHeight = Span(windowTop_, windowBottom_);
    bool bufferFits = bufferWidth_ >= ScreenWidth && bufferHeight_ >= ScreenHeight;
    if (bufferFits && windowLeft_ == 0 && windowTop_ == 0 && windowWidth >= ScreenWidth && windowHeight >= ScreenHeight)
        return;
    resized_ = true;
    ::COORD buffer{std::max<SHORT>(bufferWidth_, ScreenWidth), std::max<SHORT>(bufferHeight_, ScreenHeight)};
    if (!bufferFits) SetConsoleScreenBufferSize(output_, buffer);
    ::COORD largest = GetLargestConsoleWindowSize(output_);
    SHORT width = std::max<SHORT>(windowWidth, ScreenWidth);
    SHORT height = std::max<SHORT>(windowHeight, ScreenHeight);
    if (largest.X > 0 && largest.Y > 0) {
        width = std::min(width, largest.X);
        height = std::min(height, largest.Y);
    }
    SMALL_RECT window{0, 0, static_cast<SHORT>(std::min(width, buffer.X) - 1),
                      static_cast<SHORT>(std::min(height, buffer.Y) - 1)};
    SetConsoleWindowInfo(output_, TRUE, &window);
}

ConsoleSetup::~ConsoleSetup() {
    // The game's screen goes, as on a terminal: cleared in the colours found, cursor home.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(std::min<SHORT>(info.dwSize.Y, ScreenHeight));
    DWORD done = 0;
    FillConsoleOutputCharacterA(output_, ' ', cells, ::COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output_, attribute_, cells, ::COORD{0, 0}, &done);
    SetConsoleCursorPosition(output_, ::COORD{0, 0});
    if (resized_) {
        // The window's size as found, on the top left where the cursor now is;
        // set first, so that the buffer it must fit in may shrink after it.
        SMALL_RECT window{0, 0, static_cast<SHORT>(std::min(Span(windowLeft_, windowRight_), bufferWidth_) - 1),
                          static_cast<SHORT>(std::min(Span(windowTop_, windowBottom_), bufferHeight_) - 1)};
        SetConsoleWindowInfo(output_, TRUE, &window);
        SetConsoleScreenBufferSize(output_, ::COORD{bufferWidth_, bufferHeight_});
    }
    std::fflush(stdout);
    if (stdoutMode_ != -1) _setmode(_fileno(stdout), stdoutMode_);
    CONSOLE_CURSOR_INFO cursor{cursorSize_, cursorVisible_ ? TRUE : FALSE};
    SetConsoleCursorInfo(output_, &cursor);
    SetConsoleTextAttribute(output_, attribute_);
    SetConsoleCP(inputCodePage_);
    SetConsoleOutputCP(outputCodePage_);
    SetConsoleMode(output_, outputMode_);
    SetConsoleMode(input_, inputMode_);
}

}  // namespace platform::win32
