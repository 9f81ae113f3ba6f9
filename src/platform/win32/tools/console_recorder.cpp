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

// The glyphs a console font shows for the code page 437 bytes 0 to 31: a
// console that stores them as control characters (Wine's) still shows these.
constexpr wchar_t LowGlyphs[32] = {
    L' ',    L'\u263A', L'\u263B', L'\u2665', L'\u2666', L'\u2663', L'\u2660', L'\u2022',
    L'\u25D8', L'\u25CB', L'\u25D9', L'\u2642', L'\u2640', L'\u266A', L'\u266B', L'\u263C',
    L'\u25BA', L'\u25C4', L'\u2195', L'\u203C', L'\u00B6', L'\u00A7', L'\u25AC', L'\u21A8',
    L'\u2191', L'\u2193', L'\u2192', L'\u2190', L'\u221F', L'\u2194', L'\u25B2', L'\u25BC'};

wchar_t Shown(wchar_t c) { return c < 32 ? LowGlyphs[c] : c == 127 ? L'\u2302' : c; }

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
        int size = WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(row.size()), nullptr, 0, nullptr, nullptr);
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
