// The program's path, its files and the mouse pointer on Windows. Paths are
// handed to the game with '/' between their parts, the form the game builds
// paths in; the system's file calls take them as they are.
#pragma once

#include "platform/system.h"

namespace platform::win32 {

class Win32System : public System {
public:
    ~Win32System() override { ReleaseMouse(); }

    std::string ExecutablePath() override;
    bool FileExists(const std::string& path) override;
    FileChange RemoveFile(const std::string& path) override;
    void ParkMouse() override;
    // Frees the pointer that ParkMouse confined, if it did.
    void ReleaseMouse();

    using System::ReadFile;
    FileRead ReadFile(const std::string& path, std::string& bytes, std::size_t limit) override;
    // A file only its owner may open stays so.
    FileChange ReplaceFile(const std::string& path, std::string_view bytes) override;
    // Private: an access list of the user alone, nothing inherited from the directory.
    FileChange CreatePrivateFile(const std::string& path) override;
    FileChange CreateDirectories(const std::string& dir) override;
    bool IsPrivateFile(const std::string& path) override;
    // True when a file can be created there (an attribute does not tell).
    bool IsWritableDirectory(const std::string& dir) override;
    std::vector<std::string> FilesStartingWith(const std::string& pathPrefix) override;
    // On Windows the program's own directory is where its files live; where
    // it is not writable, both are %APPDATA%/Vardelune.
    std::string UserDataDirectory() override;
    std::string UserConfigDirectory() override { return UserDataDirectory(); }

private:
    bool mouseParked_ = false;
};

}  // namespace platform::win32
