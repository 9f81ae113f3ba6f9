// The system service over a temporary directory that stands in for the
// program's own, with switches that make file operations fail.
#pragma once

#include <set>
#include <string>

#include "platform/system.h"

namespace platform::memory {

class TempSystem : public System {
public:
    TempSystem();   // makes a fresh directory
    ~TempSystem() override;  // removes it

    std::string ExecutablePath() override { return executable_; }
    bool FileExists(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    void ParkMouse() override { ++mouseParks; }

    FileRead ReadFile(const std::string& path, std::string& bytes) override;
    // Keeps the mode of the file it replaces.
    bool ReplaceFile(const std::string& path, std::string_view bytes) override;
    bool CreatePrivateFile(const std::string& path) override;
    bool IsPrivateFile(const std::string& path) override;
    bool IsWritableDirectory(const std::string& dir) override;
    std::string LastFileError() override { return lastError_; }
    std::string UserDataDirectory() override { return dataHome + "/vardelune"; }
    std::string UserConfigDirectory() override { return configHome + "/vardelune"; }

    const std::string& Directory() const { return directory_; }
    // The path of a file beside the program.
    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }
    int mouseParks = 0;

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
    bool MayWrite(const std::string& path);
    bool Fail(const std::string& error);

    std::string directory_;
    std::string executable_;
    std::string lastError_;
};

}  // namespace platform::memory
