// The Windows session of a command that prints and ends: the console is not
// set up, Ctrl+C ends a wait on the server as in the game, and the text goes
// to the standard output in the console's code page, lines ending in CR LF.
#include <memory>
#include <string>

#include "platform/screen_buffer.h"
#include "platform/services.h"
#include "platform/session.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_guids.h"
#include "platform/win32/win32_inet.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using namespace win32;

// Removes the folder and the files directly in it.
void RemoveFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

class Win32PrintingSession : public PrintingSession {
public:
    explicit Win32PrintingSession(std::string scratch) : scratch_(std::move(scratch)), clock_(nullptr) {
        InstallServices({&screen_, nullptr, nullptr, &clock_, nullptr, &system_, &profile_, &inet_, &guids_});
    }
    ~Win32PrintingSession() override {
        InstallServices();
        RemoveFolder(scratch_);
        StopListening();
    }

    void Print(std::string_view text) override {
        std::string lines;
        for (const char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    }
    const std::string& ScratchDirectory() const override { return scratch_; }

private:
    std::string scratch_;
    ScreenBuffer screen_;
    Win32Clock clock_;
    Win32System system_;
    Win32Profile profile_;
    Win32Guids guids_;
    Win32Inet inet_;
};

}  // namespace

std::unique_ptr<PrintingSession> StartPrintingSession(std::string& error) {
    char temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length > MAX_PATH) {
        error = "no folder for temporary files";
        return nullptr;
    }
    // A fresh folder of the process's own: its id and a counter make the name.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string scratch = std::string(temporary) + "vardelune-" + std::to_string(GetCurrentProcessId()) +
                                    "-" + std::to_string(attempt);
        if (CreateDirectoryA(scratch.c_str(), nullptr)) {
            ListenForQuit();
            return std::make_unique<Win32PrintingSession>(scratch);
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = std::string("cannot make a temporary folder in ") + temporary;
    return nullptr;
}

}  // namespace platform
