/*
 * Does file work for real in a fresh directory under the system's temporary one, while public
 * sets, counters and callbacks decide which operations are made to fail. A write first passes
 * MayWrite, which consults those sets and creates the parent directories, and only then touches
 * the disk. Failures come back as a FileChange with a reason in the system's wording, and a
 * default FileChange means success. Locks are only counted: no file is locked.
 */
#include "platform/memory/temp_system.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <utility>

namespace platform::memory {

namespace fs = std::filesystem;

namespace {

// create_directory returns false when the directory is already there, so a number in use just
// leads to another draw. Other failures throw instead of looping.
std::string MakeDirectory() {
    std::random_device random;
    fs::path dir;
    do dir = fs::temp_directory_path() / ("vardelune-test-" + std::to_string(random()));
    while (!fs::create_directory(dir));
    return dir.string();
}

// The temporary file ReplaceFile writes before its rename.
fs::path TemporaryOf(const fs::path& target) {
    std::string name = ".";  // appended, not added up: GCC 12 warns falsely on the sum
    name.append(target.filename().string()).append(".tmp");
    // Beside the target, so that the rename stays within one file system: "/d/a.ini" gives
    // "/d/.a.ini.tmp".
    return target.parent_path() / name;
}

FileChange Failure(const std::string& reason) { return {false, reason}; }

// Holds a reference to the owner's counter, so a lock must be released before its TempSystem is
// destroyed.
class CountedLock : public FileLock {
public:
    explicit CountedLock(int& held) : held_(held) { ++held_; }
    ~CountedLock() override { --held_; }

private:
    int& held_;
};

}  // namespace

// PathOf reads directory_, so that member has to stay declared before executable_.
TempSystem::TempSystem() : directory_(MakeDirectory()), executable_(PathOf("vardelune")) {
    dataHome = PathOf("xdg-data");
    configHome = PathOf("xdg-config");
}

TempSystem::~TempSystem() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

bool TempSystem::FileExists(const std::string& path) { return fs::is_regular_file(path); }

FileChange TempSystem::RemoveFile(const std::string& path) {
    std::error_code error;
    if (fs::remove(path, error)) return {};
    // Removing a name that isn't there returns false without setting an error, so the reason is
    // supplied here.
    return Failure(error ? error.message() : "No such file or directory");
}

// Any result but Ok leaves `bytes` empty. A path listed in unreadableFiles still has to exist, or
// it counts as Missing; a file of exactly `limit` bytes is read.
FileRead TempSystem::ReadFile(const std::string& path, std::string& bytes, std::size_t limit) {
    bytes.clear();
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (!fs::exists(status) || fs::is_directory(status)) return FileRead::Missing;
    if (unreadableFiles.count(path) != 0) return {FileRead::Failed, "Permission denied"};
    if (fs::file_size(path, error) > limit) return FileRead::TooLarge;
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad() || !file.is_open()) {
        bytes.clear();
        return {FileRead::Failed, "Input/output error"};
    }
    return FileRead::Ok;
}

// The test knobs and the directories on the way, for a file about to be written.
FileChange TempSystem::MayWrite(const std::string& path) {
    fs::path target(path);
    // The sets are matched as text, so a test must spell a path as the caller does, and a
    // directory without a trailing slash.
    if (readOnlyDirectories.count(target.parent_path().string()) != 0) return Failure("Permission denied");
    if (failingWrites.count(path) != 0) return Failure("No space left on device");
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    return error ? Failure(error.message()) : FileChange{};
}

FileChange TempSystem::ReplaceFile(const std::string& path, std::string_view bytes) {
    if (FileChange may = MayWrite(path); !may) return may;
    fs::path target(path);
    std::error_code error;

    std::error_code missing;
    const fs::file_status old = fs::status(target, missing);  // not_found for a new file
    fs::path temp = TemporaryOf(target);
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the stream is tested, because buffered bytes may fail to reach the disk only
    // now.
    file.close();
    if (!file) error = std::make_error_code(std::errc::io_error);
    else if (fs::is_regular_file(old)) fs::permissions(temp, old.permissions(), error);
    if (!error) fs::rename(temp, target, error);
    if (!error) return {};
    // A separate code, so that the clean-up can't overwrite the reason reported below.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Failure(error.message());
}

FileChange TempSystem::CreatePrivateFile(const std::string& path) {
    // Emptied before it runs, so the action happens once even if it creates a private file itself.
    // A file it makes at `path` is then found by the check below.
    if (beforeCreate) std::exchange(beforeCreate, nullptr)();
    if (FileChange may = MayWrite(path); !may) return may;
    fs::path target(path);
    std::error_code error;
    // Looks at the name itself, so a link pointing nowhere also counts as existing.
    if (fs::exists(fs::symlink_status(target, error))) return Failure("File exists");
    if (!std::ofstream(target, std::ios::binary)) return Failure("Input/output error");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
    return error ? Failure(error.message()) : FileChange{};
}

// MayWrite creates the parent of the path it is given; "x" only makes `dir` that parent and is
// never created.
FileChange TempSystem::CreateDirectories(const std::string& dir) { return MayWrite(dir + "/x"); }

bool TempSystem::IsPrivateFile(const std::string& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    // Mode 0600 shares no bit with this mask and passes; 0640 keeps the group's read bit and does
    // not.
    const fs::perms shared = fs::perms::group_all | fs::perms::others_all;
    return fs::is_regular_file(status) && (status.permissions() & shared) == fs::perms::none;
}

bool TempSystem::IsWritableDirectory(const std::string& dir) {
    return fs::is_directory(dir) && readOnlyDirectories.count(dir) == 0;
}

// A refusal uses up no busy try. With busyLockTries at 2, two calls report another holder and the
// third gets the lock.
FileLockAttempt TempSystem::TryLockFile(const std::string&) {
    if (lockRefused) return {};
    if (busyLockTries > 0) {
        --busyLockTries;
        return {nullptr, true};
    }
    ++locksTaken;
    FileLockAttempt attempt{std::make_unique<CountedLock>(locksHeld)};
    if (whileLocked) whileLocked();
    return attempt;
}

// For "/d/save" this finds "/d/save" and "/d/save.1", in no particular order; a directory that
// can't be listed gives an empty list.
std::vector<std::string> TempSystem::FilesStartingWith(const std::string& pathPrefix) {
    const fs::path prefix(pathPrefix);
    const std::string start = prefix.filename().string();
    std::vector<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(prefix.parent_path(), error))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with(start))
            files.push_back(entry.path().string());
    return files;
}

void TempSystem::RemoveLeftovers(const std::string& path) {
    std::error_code ignored;
    fs::remove(TemporaryOf(path), ignored);
}

}  // namespace platform::memory
