// Test tool: runs a program in this console and keeps a text copy of the
// console's top 80 x 50 cells in a file, renewed ten times a second and once
// more when the program has ended, so that a test can read a console window
// (wineconsole) as it reads a terminal. Exits with the program's exit code.
//
//   console_recorder.exe SCREEN-FILE PROGRAM
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/win32/windows_api.h"

namespace {

using platform::ScreenHeight;
using platform::ScreenWidth;

// The code point each code page 437 byte shows as.
constexpr wchar_t Cp437Glyphs[256] = {
#include "platform/cp437_table.inc"
};

// A console that stores the bytes below 32 and 127 as control characters
// (Wine's) still shows their code page 437 glyphs.
wchar_t Shown(wchar_t c) { return c < 128 ? Cp437Glyphs[c] : c; }

// The screen as UTF-8 text, one line a row, without the blanks at line ends.
std::string ScreenText(HANDLE console) {
    std::vector<CHAR_INFO> cells(ScreenWidth * ScreenHeight);
    SMALL_RECT region{0, 0, ScreenWidth - 1, ScreenHeight - 1};
    if (!ReadConsoleOutputW(console, cells.data(), ::COORD{ScreenWidth, ScreenHeight}, ::COORD{0, 0}, &region))
        return {};
    std::string text;
    for (int y = 0; y < ScreenHeight; ++y) {
        std::wstring row;
        for (int x = 0; x < ScreenWidth; ++x) row.push_back(Shown(cells[y * ScreenWidth + x].Char.UnicodeChar));
        row.erase(row.find_last_not_of(L' ') + 1);
        int size =
            WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(row.size()), nullptr, 0, nullptr, nullptr);
        std::string line(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(row.size()), line.data(), size, nullptr, nullptr);
        text += line + "\n";
    }
    return text;
}

// Replaces the file whole, so a reader never sees half a screen.
void Publish(const std::string& path, const std::string& text) {
    std::string temp = path + ".part";
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    std::string commandLine = std::string("\"") + argv[2] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (console == INVALID_HANDLE_VALUE ||
        !CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 2;
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) Publish(argv[1], ScreenText(console));
    Publish(argv[1], ScreenText(console));
    DWORD exitCode = 2;
    GetExitCodeProcess(process.hProcess, &exitCode);
    return static_cast<int>(exitCode);
}
