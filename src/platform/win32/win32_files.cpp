/*
 * Splits paths, makes temporary files beside a target, writes whole buffers and puts system errors
 * into words. CreateTempBeside joins the results of ParentOf and NameOf, so the new file lands in
 * the target's own directory. The functions share only the thread's last-error value, so
 * LastErrorText must be called before another system call changes it.
 */
#include "platform/win32/win32_files.h"

#include <algorithm>

#include "platform/win32/owner_only_files.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash);
}

// Without a separator the search gives npos, and npos + 1 wraps to 0: a bare name comes back
// whole.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of("/\\:") + 1); }

bool WriteAll(void* file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        // Success with nothing written counts as failure, or the loop might never end.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// The process id and a count: a leftover of a killed run with the same id
// only moves the name on.
void* CreateTempBeside(const std::string& path, bool ownerOnly, std::string& temp) {
    // For saves/top.dat in process 42 the first name tried is saves/.top.dat.42-0.tmp.
    std::string stem = ParentOf(path) + "/." + NameOf(path) + "." + std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = stem + "-" + std::to_string(attempt) + ".tmp";
        HANDLE file = ownerOnly ? CreateOwnerOnlyFile(temp)
                                : CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another try; other errors end the search at once.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

std::string LastErrorText() {
    DWORD error = GetLastError();
    char* text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a full stop and CR LF.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words;
}

}  // namespace platform::win32
