/*
 * Translates between the platform's cells and the console's. Fills are split into row runs, whole
 * screens pass through a temporary CHAR_INFO array, and text leaves either by the console call or
 * through the C runtime. The object holds nothing but the handle, and the full-screen switch does
 * not use even that.
 */
#include "platform/win32/win32_console_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

bool Inside(COORD at) { return at.X >= 0 && at.X < ScreenWidth && at.Y >= 0 && at.Y < ScreenHeight; }

::COORD Native(COORD at) { return ::COORD{at.X, at.Y}; }

// A fill of `count` cells from `at`, run along the rows of the 80-column area
// one row at a time, so a wider real buffer is filled exactly as an 80 x 50 one.
template <typename FillRow>
void FillRows(int count, COORD at, FillRow fillRow) {
    // From column 70 of row 3, a count of 100 becomes runs of 10, 80 and 10 on rows 3, 4 and 5.
    // What would pass the last row is dropped, and a count of zero or less fills nothing.
    if (!Inside(at)) return;
    int x = at.X;
    for (int y = at.Y; count > 0 && y < ScreenHeight; ++y, x = 0) {
        int run = std::min(count, ScreenWidth - x);
        fillRow(static_cast<DWORD>(run), ::COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
        count -= run;
    }
}

constexpr ::COORD ImageSize{ScreenWidth, ScreenHeight};

// The edges are inclusive, hence 79 and 49. Each transfer needs a fresh copy, because the console
// writes the rectangle it really used back into it.
SMALL_RECT ImageRegion() { return SMALL_RECT{0, 0, ScreenWidth - 1, ScreenHeight - 1}; }

}  // namespace

void Win32ConsoleOutput::FillCharacters(uint8_t ch, int count, COORD at) {
    FillRows(count, at, [&](DWORD run, ::COORD from) {
        DWORD written = 0;
        FillConsoleOutputCharacterA(handle_, static_cast<CHAR>(ch), run, from, &written);
    });
}

void Win32ConsoleOutput::FillAttributes(uint16_t attribute, int count, COORD at) {
    FillRows(count, at, [&](DWORD run, ::COORD from) {
        DWORD written = 0;
        FillConsoleOutputAttribute(handle_, attribute, run, from, &written);
    });
}

bool Win32ConsoleOutput::ReadScreen(ScreenImage& image) {
    std::vector<CHAR_INFO> cells(ScreenCells);
    SMALL_RECT region = ImageRegion();
    // `image` is filled only after the read has succeeded, so a failure leaves the caller's cells
    // as they were.
    if (!ReadConsoleOutputA(handle_, cells.data(), ImageSize, ::COORD{0, 0}, &region)) return false;
    for (int i = 0; i < ScreenCells; ++i)
        image[i] = CharInfo{static_cast<uint8_t>(cells[i].Char.AsciiChar), cells[i].Attributes};
    return true;
}

bool Win32ConsoleOutput::WriteScreen(const ScreenImage& image) {
    std::vector<CHAR_INFO> cells(ScreenCells);
    for (int i = 0; i < ScreenCells; ++i) {
        cells[i].Char.AsciiChar = static_cast<CHAR>(image[i].Char);
        cells[i].Attributes = image[i].Attributes;
    }
    SMALL_RECT region = ImageRegion();
    return WriteConsoleOutputA(handle_, cells.data(), ImageSize, ::COORD{0, 0}, &region) != 0;
}

void Win32ConsoleOutput::SetTextAttribute(uint16_t attribute) { SetConsoleTextAttribute(handle_, attribute); }

bool Win32ConsoleOutput::SetCursorPosition(COORD at) {
    // The range test comes first, so a position outside the area fails without moving the cursor.
    return Inside(at) && SetConsoleCursorPosition(handle_, Native(at)) != 0;
}

void Win32ConsoleOutput::Write(std::string_view bytes) {
    DWORD written = 0;
    WriteConsoleA(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Win32ConsoleOutput::WriteStdOut(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Without the flush the bytes could wait in the runtime's buffer while a later Write to the
    // console overtook them.
    std::fflush(stdout);
}

CursorInfo Win32ConsoleOutput::GetCursorInfo() {
    // These values are the answer when the console call fails: a visible cursor of size 25.
    CONSOLE_CURSOR_INFO info{25, TRUE};
    GetConsoleCursorInfo(handle_, &info);
    return CursorInfo{static_cast<uint32_t>(info.dwSize), info.bVisible != 0};
}

void Win32ConsoleOutput::SetCursorInfo(CursorInfo info) {
    CONSOLE_CURSOR_INFO native{static_cast<DWORD>(info.Size), info.Visible ? TRUE : FALSE};
    SetConsoleCursorInfo(handle_, &native);
}

bool Win32ConsoleOutput::SetFullScreen() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);  // asked afresh, as the switch always was
    if (output == INVALID_HANDLE_VALUE) return false;
    return SetConsoleDisplayMode(output, CONSOLE_FULLSCREEN_MODE, nullptr) != 0;
}

}  // namespace platform::win32
