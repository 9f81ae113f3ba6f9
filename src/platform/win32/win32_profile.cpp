/*
 * Reads and writes single settings in an INI file through the system's private-profile calls. Both
 * methods make the path a full one, then check the file's size, and only then let the system open
 * it. Nothing is kept between calls, so each of them goes back to the file.
 */
#include "platform/win32/win32_profile.h"

#include <cstdint>

#include "platform/win32/win32_files.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

std::string FullPath(const std::string& path) {
    std::string full(MAX_PATH, '\0');
    DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, terminator included. So a length of at least the buffer's size means a second call.
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    return length > 0 && length < full.size() ? full.substr(0, length) : path;
}

// The system's calls read the whole file: a huge one is not given to them.
bool IsTooLarge(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A file that is not there counts as small enough: reading it then yields the fallback, and
    // writing may create it.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) > MaxSettingsFileBytes;
}

}  // namespace

std::string Win32Profile::GetString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& fallback) {
    std::string file = FullPath(path);
    if (IsTooLarge(file)) return fallback;
    std::string value(256, '\0');
    while (true) {
        DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), value.data(),
                                                static_cast<DWORD>(value.size()), file.c_str());
        // A value that fills the buffer up to its terminator may have been cut short.
        if (length + 1 < value.size() || value.size() >= 65536) return value.substr(0, length);
        // The buffer grows from 256 to 1024, 4096, 16384 and 65536 bytes; at the last size the
        // value is returned even if it was cut.
        value.resize(value.size() * 4);
    }
}

FileChange Win32Profile::WriteString(const std::string& path, const std::string& section, const std::string& key,
                                     const std::string& value) {
    const std::string file = FullPath(path);
    if (IsTooLarge(file)) return {false, SettingsFileTooLarge};
    if (WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0) return {};
    return {false, LastErrorText()};
}

}  // namespace platform::win32
