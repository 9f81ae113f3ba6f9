/*
 * Finds the program's directories, reads and replaces whole files and confines the mouse pointer.
 * A failed change is reported through Failure, which takes its text from the thread's last error,
 * so helpers must leave that error untouched until it is read. ReplaceFile and CreatePrivateFile
 * make missing parent directories first. The only state kept between calls is whether the pointer
 * is confined.
 */
#include "platform/win32/win32_system.h"

#include <algorithm>

#include "platform/win32/owner_only_files.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A drive ("C:"), a share's root or the empty text: nothing to create.
bool IsRoot(const std::string& dir) {
    return dir.empty() || (dir.size() == 2 && dir[1] == ':') || dir == ParentOf(dir);
}

// The directory and its missing parents.
bool MakeDirectories(const std::string& dir) {
    // The recursion climbs until it meets a root or an existing directory, then creates downwards:
    // for "C:/a/b" with "C:/a" missing, "C:/a" is made before "C:/a/b".
    if (IsRoot(dir) || IsDirectory(dir)) return true;
    if (!MakeDirectories(ParentOf(dir))) return false;
    // Another process may create the directory after the check above, so finding the name taken is
    // no failure.
    return CreateDirectoryA(dir.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

FileChange Failure() { return {false, LastErrorText()}; }

std::string EnvironmentValue(const char* name) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // For a value that does not fit, the length is the size needed, so an overlong value comes
    // back empty, just like an unset one.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

void Win32System::ReleaseMouse() {
    // Confinement is lifted only if ParkMouse set it, and the flag makes a repeated call harmless:
    // the session's end and the destructor both come here.
    if (mouseParked_) ClipCursor(nullptr);
    mouseParked_ = false;
}

std::string Win32System::ExecutablePath() {
    std::string path(MAX_PATH, '\0');
    while (true) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit gives a length equal to the buffer's size, so only a smaller
        // one proves it whole. The buffer grows from 260 to 520, then 1040.
        if (length < path.size()) return WithSlashes(path.substr(0, length));
        path.resize(path.size() * 2);  // cut short: ask again with more room
    }
}

bool Win32System::FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileChange Win32System::RemoveFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0 ? FileChange{} : Failure();
}

void Win32System::ParkMouse() {
    RECT desktop{};
    GetClientRect(GetDesktopWindow(), &desktop);
    // A rectangle one pixel wide and high at the bottom right: a desktop of 1920 by 1080 gives
    // 1920, 1080, 1921, 1081.
    RECT corner{desktop.right, desktop.bottom, desktop.right + 1, desktop.bottom + 1};
    mouseParked_ = ClipCursor(&corner) != 0;
}

FileRead Win32System::ReadFile(const std::string& path, std::string& bytes, std::size_t limit) {
    bytes.clear();
    // Opening a directory this way would fail with an access error and be reported as Failed, so
    // it is sorted out beforehand.
    if (IsDirectory(path)) return FileRead::Missing;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::Missing;
        return {FileRead::Failed, LastErrorText()};
    }
    FileRead result = FileRead::Ok;
    if (GetFileType(file) != FILE_TYPE_DISK)  // a device or a pipe could block the program
        result = {FileRead::Failed, "not a regular file"};
    LARGE_INTEGER size{};
    if (result == FileRead::Ok && GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) > limit)
        result = FileRead::TooLarge;  // nothing of it read: a huge file costs no memory
    char buffer[65536];
    while (result == FileRead::Ok) {
        DWORD got = 0;
        // The leading colons pick the system's call; the member function of the same name would
        // hide it.
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            result = {FileRead::Failed, LastErrorText()};
        } else if (got == 0) {
            break;
        } else if (bytes.append(buffer, got).size() > limit) {
            result = FileRead::TooLarge;  // it grew meanwhile
        }
    }
    CloseHandle(file);
    // The caller gets either the whole content or none, never the part read before a failure.
    if (result != FileRead::Ok) bytes = std::string();
    return result;
}

std::vector<std::string> Win32System::FilesStartingWith(const std::string& pathPrefix) {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((pathPrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    const std::string dir = ParentOf(pathPrefix);
    const std::string start = NameOf(pathPrefix);
    do {
        // The pattern also matches the short 8.3 names: the full name is checked.
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.starts_with(start))
            files.push_back(dir + "/" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

FileChange Win32System::ReplaceFile(const std::string& path, std::string_view bytes) {
    if (!MakeDirectories(ParentOf(path))) return Failure();
    std::string temp;
    // The temporary file takes on the target's privacy now, because the rename brings its own
    // access rights along. Being beside the target keeps the rename on one volume.
    HANDLE file = CreateTempBeside(path, IsPrivateFile(path), temp);
    if (file == INVALID_HANDLE_VALUE) return Failure();
    // Flushed before the rename, so that the target's name does not come to stand for content not
    // yet on the disk.
    bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
    // Closing and deleting may overwrite the last error, so it is saved here, replaced if the move
    // is what failed, and put back for Failure.
    DWORD error = GetLastError();
    CloseHandle(file);
    if (written && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    if (written) error = GetLastError();
    DeleteFileA(temp.c_str());
    SetLastError(error);
    return Failure();
}

FileChange Win32System::CreatePrivateFile(const std::string& path) {
    if (!MakeDirectories(ParentOf(path))) return Failure();
    HANDLE file = CreateOwnerOnlyFile(path);
    if (file == INVALID_HANDLE_VALUE) return Failure();
    CloseHandle(file);
    return {};
}

FileChange Win32System::CreateDirectories(const std::string& dir) {
    return MakeDirectories(dir) ? FileChange{} : Failure();
}

bool Win32System::IsPrivateFile(const std::string& path) { return FileExists(path) && IsOwnerOnly(path); }

bool Win32System::IsWritableDirectory(const std::string& dir) {
    if (!IsDirectory(dir)) return false;
    std::string probe = dir + "/.vardelune-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    // CREATE_NEW keeps the probe from opening an existing file, and the system deletes it when the
    // handle closes, even if the process is killed.
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string Win32System::UserDataDirectory() {
    std::string appData = EnvironmentValue("APPDATA");
    // An unset or overlong APPDATA falls back to the program's own directory.
    if (appData.empty()) appData = ParentOf(ExecutablePath());
    return WithSlashes(appData) + "/Vardelune";
}

}  // namespace platform::win32
