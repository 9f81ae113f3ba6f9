// The program's path and its files on Linux.
#pragma once

#include "platform/system.h"

namespace platform::linux_os {

class LinuxSystem : public System {
public:
    std::string ExecutablePath() override;
    bool FileExists(const std::string& path) override;
    FileChange RemoveFile(const std::string& path) override;
    // A terminal has no pointer to confine: the game does not ask for mouse reports.
    void ParkMouse() override {}

    using System::ReadFile;
    FileRead ReadFile(const std::string& path, std::string& bytes, std::size_t limit) override;
    // Reading and replacing follow a symbolic link only when it is the user's
    // own; another account's link is refused (EACCES).
    // Keeps the mode (and, where allowed, the owner) of the file it replaces,
    // and refuses one the user may not write; a symbolic link keeps leading to
    // the file, which is the one replaced. New directories are the user's alone.
    FileChange ReplaceFile(const std::string& path, std::string_view bytes) override;
    FileChange CreatePrivateFile(const std::string& path) override;
    FileChange CreateDirectories(const std::string& dir) override;
    bool IsPrivateFile(const std::string& path) override;
    bool IsWritableDirectory(const std::string& dir) override;
    // Never for an installed copy, even one that root runs from a folder it
    // may write; else when the program's own directory is writable.
    bool KeepsFilesBesideProgram() override;
    // flock on the file's directory, which every writer of it shares.
    FileLockAttempt TryLockFile(const std::string& path) override;
    std::vector<std::string> FilesStartingWith(const std::string& pathPrefix) override;
    void RemoveLeftovers(const std::string& path) override;
    // $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config, each with "/vardelune".
    std::string UserDataDirectory() override;
    std::string UserConfigDirectory() override;
};

// Whether the program in `programDirectory` runs from where it was installed:
// the install puts a marker at a known path from that folder.
bool IsInstalledCopy(const std::string& programDirectory);

}  // namespace platform::linux_os
