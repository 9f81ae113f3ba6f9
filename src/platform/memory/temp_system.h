// The system service over a temporary directory that stands in for the
// program's own, with switches that make file operations fail.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/system.h"

namespace platform::memory {

class TempSystem : public System {
public:
    TempSystem();            // makes a fresh directory
    ~TempSystem() override;  // removes it

    std::string ExecutablePath() override { return executable_; }
    bool FileExists(const std::string& path) override;
    FileChange RemoveFile(const std::string& path) override;
    void ParkMouse() override { ++mouseParks; }

    using System::ReadFile;
    FileRead ReadFile(const std::string& path, std::string& bytes, std::size_t limit) override;
    // Keeps the mode of the file it replaces.
    FileChange ReplaceFile(const std::string& path, std::string_view bytes) override;
    FileChange CreatePrivateFile(const std::string& path) override;
    FileChange CreateDirectories(const std::string& dir) override;
    bool IsPrivateFile(const std::string& path) override;
    bool IsWritableDirectory(const std::string& dir) override;
    std::string UserDataDirectory() override { return dataHome + "/vardelune"; }
    std::string UserConfigDirectory() override { return configHome + "/vardelune"; }
    // Counts the locks taken and those held; `lockRefused` makes them fail,
    // `busyLockTries` makes that many tries find another holder.
    FileLockAttempt TryLockFile(const std::string& path) override;
    std::vector<std::string> FilesStartingWith(const std::string& pathPrefix) override;
    // Removes the temporary file that ReplaceFile writes first.
    void RemoveLeftovers(const std::string& path) override;

    const std::string& Directory() const { return directory_; }
    // The path of a file beside the program.
    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }
    int mouseParks = 0;
    int locksTaken = 0;
    int locksHeld = 0;
    bool lockRefused = false;
    int busyLockTries = 0;
    // Run with the lock held, before the file is read again: another game's
    // save at the same time.
    std::function<void()> whileLocked;
    // Run once, as a private file is about to be created: another game in
    // the folder creating the same file first.
    std::function<void()> beforeCreate;

    // Files that exist but cannot be read ("Permission denied").
    std::set<std::string> unreadableFiles;
    // Files whose replacement fails as on a full disk ("No space left on device").
    std::set<std::string> failingWrites;
    // Directories where nothing can be created ("Permission denied").
    std::set<std::string> readOnlyDirectories;
    // The user's data and configuration homes; "xdg-data" and "xdg-config"
    // inside the temporary directory to begin with.
    std::string dataHome;
    std::string configHome;

private:
    FileChange MayWrite(const std::string& path);

    std::string directory_;
    std::string executable_;
};

}  // namespace platform::memory
