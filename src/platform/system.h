// System service: the program's own path, its files, the mouse pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// How a read went; a failure carries its reason, as the system words it.
struct FileRead {
    enum Status {
        Ok,
        Missing,   // nothing at the path, or a directory
        Failed,    // something is there but could not be read
        TooLarge,  // a file larger than the reader's limit: nothing of it was read
    };
    FileRead(Status result, std::string why = {}) : status(result), reason(std::move(why)) {}
    // Compared and switched on as its status: `read == FileRead::Ok`.
    operator Status() const { return status; }

    Status status;
    std::string reason;  // why it failed; empty otherwise
};

// How an operation that changes files went: true when done; a failure
// carries its reason, as the system words it.
struct FileChange {
    bool done = true;
    std::string reason;  // why it failed; empty when done

    explicit operator bool() const { return done; }
};

// Held while it lives: see System::TryLockFile.
class FileLock {
public:
    virtual ~FileLock() = default;
};

struct FileLockAttempt {
    std::unique_ptr<FileLock> lock;  // null when it was not taken
    bool busy = false;               // another program holds it now
};

class System {
public:
    virtual ~System() = default;
    // Full path of the running executable, as the system names it.
    virtual std::string ExecutablePath() = 0;
    // True when a regular file (not a directory) is at the path.
    virtual bool FileExists(const std::string& path) = 0;
    virtual FileChange RemoveFile(const std::string& path) = 0;
    // Confine the mouse pointer to the bottom-right corner of the screen.
    virtual void ParkMouse() = 0;

    // The whole content of the file at the path; TooLarge, with nothing read
    // and no more memory taken than `limit`, for a file of more bytes.
    virtual FileRead ReadFile(const std::string& path, std::string& bytes, std::size_t limit) = 0;
    FileRead ReadFile(const std::string& path, std::string& bytes) { return ReadFile(path, bytes, SIZE_MAX); }
    // Put `bytes` in place of the file at the path, all or nothing: they are
    // written to a temporary file beside it, flushed to disk and renamed over
    // it, so a crash or a full disk never leaves a truncated file. Missing
    // directories on the way are created. On failure the old file is untouched.
    virtual FileChange ReplaceFile(const std::string& path, std::string_view bytes) = 0;
    // Create an empty file at the path that only its owner may read or write,
    // for secrets such as a password; ReplaceFile then keeps that mode. Missing
    // directories on the way are created. Fails when anything is already at
    // the path or the file cannot be made.
    virtual FileChange CreatePrivateFile(const std::string& path) = 0;
    // The directory and its missing parents, made where missing (for the user
    // alone where the system has such a mode); done when it exists after.
    virtual FileChange CreateDirectories(const std::string& dir) = 0;
    // True when a regular file is at the path and neither its group nor others
    // may read, write or run it.
    virtual bool IsPrivateFile(const std::string& path) = 0;
    // True when files can be created in the existing directory.
    virtual bool IsWritableDirectory(const std::string& dir) = 0;
    // Whether the program keeps its files beside itself, as a copy run from
    // its build folder or an unpacked archive does; otherwise they live in
    // the user's directories below. Here: when its own directory is writable.
    virtual bool KeepsFilesBesideProgram() {
        const std::string path = ExecutablePath();
        const std::size_t slash = path.find_last_of("/\\");
        return IsWritableDirectory(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash));
    }
    // The program's directories below the user's data and configuration homes;
    // they may not exist yet (ReplaceFile creates them).
    virtual std::string UserDataDirectory() = 0;
    virtual std::string UserConfigDirectory() = 0;

    // One try, without waiting, at an exclusive lock on the file at the path
    // among all programs that ask for it, held until the lock goes. Busy while
    // another program holds it (the system gives it back when that program
    // ends, however it ends); neither taken nor busy on systems without such
    // locks or when the file's folder cannot be opened.
    virtual FileLockAttempt TryLockFile(const std::string&) { return {}; }
    // The regular files whose full path begins with `pathPrefix` (a folder,
    // a separator and the start of a name), by full path, in no set order.
    virtual std::vector<std::string> FilesStartingWith(const std::string& pathPrefix) = 0;
    // Removes the temporary files that writers of the file at the path left
    // beside it when they were killed before their rename.
    virtual void RemoveLeftovers(const std::string&) {}
};

System& system();

}  // namespace platform
