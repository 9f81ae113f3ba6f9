#include "platform/linux/linux_system.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_files.h"

namespace platform::linux_os {
namespace {

// The failure that errno tells, in its words.
FileChange Failure() { return {false, std::strerror(errno)}; }

// The directory and its missing parents, created for the user alone.
bool MakeDirectories(const std::string& dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    std::string parent = posix::ParentOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The path with its final symbolic links followed, as long as each one is
// the user's own: a link that another account planted (root's too) is not
// followed, as fs.protected_symlinks refuses them in shared directories.
// EACCES for a link of another account, ELOOP for too many.
bool FollowOwnLinks(std::string& path) {
    for (int hops = 0; hops < 8; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;  // a new file: the path stands
        if (!S_ISLNK(info.st_mode)) return true;
        if (info.st_uid != geteuid()) {
            errno = EACCES;
            return false;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0) return false;
        if (length == static_cast<ssize_t>(sizeof target)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(target, static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : posix::ParentOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// The lock of a directory, held as long as its descriptor is open.
class DirectoryLock : public FileLock {
public:
    explicit DirectoryLock(posix::Fd directory) : directory_(std::move(directory)) {}

private:
    posix::Fd directory_;
};

std::string Home() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// An XDG base directory: the variable's value when it is an absolute path
// (others are to be ignored), else the default below the home directory.
std::string ProgramDirectoryBelow(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    std::string base = value != nullptr && value[0] == '/' ? std::string(value) : Home() + belowHome;
    return base + "/vardelune";
}

}  // namespace

std::string LinuxSystem::ExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

bool LinuxSystem::FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileChange LinuxSystem::RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 ? FileChange{} : Failure();
}

FileRead LinuxSystem::ReadFile(const std::string& path, std::string& bytes, std::size_t limit) {
    bytes.clear();
    std::string target = path;
    if (!FollowOwnLinks(target)) return {FileRead::Failed, Failure().reason};
    posix::Fd directory = posix::OpenDirectory(posix::ParentOf(target));
    const std::string name = posix::NameOf(target);
    struct stat info {};
    if (!directory.IsOpen() || fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return FileRead::Missing;
        return {FileRead::Failed, Failure().reason};
    }
    if (S_ISDIR(info.st_mode)) return FileRead::Missing;
    // Not through a link put in its place meanwhile, and not blocking on a pipe.
    posix::Fd file = posix::OpenRegularAt(directory.Get(), name, false);
    if (!file.IsOpen()) return {FileRead::Failed, errno == EINVAL ? "not a regular file" : Failure().reason};
    // The size first, so that a huge file costs no memory; then one byte
    // beyond the limit, for a file that grows meanwhile.
    if (fstat(file.Get(), &info) == 0 && static_cast<std::size_t>(info.st_size) > limit) return FileRead::TooLarge;
    if (!posix::ReadAtMost(file.Get(), limit == SIZE_MAX ? limit : limit + 1, bytes)) {
        const FileChange failure = Failure();
        bytes.clear();
        return {FileRead::Failed, failure.reason};
    }
    if (bytes.size() <= limit) return FileRead::Ok;
    bytes.clear();
    bytes.shrink_to_fit();
    return FileRead::TooLarge;
}

FileChange LinuxSystem::ReplaceFile(const std::string& path, std::string_view bytes) {
    std::string target = path;
    if (!FollowOwnLinks(target)) return Failure();
    const std::string dir = posix::ParentOf(target);
    const std::string name = posix::NameOf(target);
    if (!MakeDirectories(dir)) return Failure();
    posix::Fd directory = posix::OpenDirectory(dir);
    if (!directory.IsOpen()) return Failure();

    struct stat old {};
    if (fstatat(directory.Get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode)) {
            errno = EISDIR;
            return Failure();
        }
        // A file the user may not write stays as it is, as an in-place write would.
        if (faccessat(directory.Get(), name.c_str(), W_OK, AT_EACCESS) != 0) return Failure();
    }
    return posix::ReplaceAt(directory.Get(), name, bytes) ? FileChange{} : Failure();
}

FileChange LinuxSystem::CreatePrivateFile(const std::string& path) {
    if (!MakeDirectories(posix::ParentOf(path))) return Failure();
    posix::Fd directory = posix::OpenDirectory(posix::ParentOf(path));
    if (!directory.IsOpen()) return Failure();
    // Exclusive: never through a link at the name.
    posix::Fd file = posix::CreateNewAt(directory.Get(), posix::NameOf(path), 0600);
    if (!file.IsOpen()) return Failure();
    return file.Close() ? FileChange{} : Failure();
}

FileChange LinuxSystem::CreateDirectories(const std::string& dir) {
    return MakeDirectories(dir) ? FileChange{} : Failure();
}

bool LinuxSystem::IsPrivateFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool LinuxSystem::IsWritableDirectory(const std::string& dir) {
    struct stat info {};
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

bool IsInstalledCopy(const std::string& programDirectory) {
    struct stat info {};
    const std::string marker = programDirectory + "/" VARDELUNE_INSTALL_MARKER;
    return stat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool LinuxSystem::KeepsFilesBesideProgram() {
    const std::string directory = posix::ParentOf(ExecutablePath());
    return !IsInstalledCopy(directory) && IsWritableDirectory(directory);
}

FileLockAttempt LinuxSystem::TryLockFile(const std::string& path) {
    std::string target = path;
    if (!FollowOwnLinks(target)) return {};
    // The directory, not the file: a replaced file is a new one, the
    // directory stays the same for every writer.
    posix::Fd directory = posix::OpenDirectory(posix::ParentOf(target));
    if (!directory.IsOpen()) return {};
    if (!posix::LockDirectory(directory.Get(), std::chrono::milliseconds(0))) return {nullptr, errno == EWOULDBLOCK};
    return {std::make_unique<DirectoryLock>(std::move(directory))};
}

std::vector<std::string> LinuxSystem::FilesStartingWith(const std::string& pathPrefix) {
    const std::string dir = posix::ParentOf(pathPrefix);
    const std::string start = posix::NameOf(pathPrefix);
    std::vector<std::string> files;
    posix::Fd directory = posix::OpenDirectory(dir);
    if (!directory.IsOpen()) return files;
    posix::ForEachName(directory.Get(), [&](const std::string& name) {
        struct stat info {};
        if (name.starts_with(start) && fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            files.push_back(dir + "/" + name);
    });
    return files;
}

void LinuxSystem::RemoveLeftovers(const std::string& path) {
    std::string target = path;
    if (!FollowOwnLinks(target)) return;
    posix::Fd directory = posix::OpenDirectory(posix::ParentOf(target));
    if (directory.IsOpen()) posix::RemoveStaleTemporaries(directory.Get(), posix::NameOf(target));
}

std::string LinuxSystem::UserDataDirectory() { return ProgramDirectoryBelow("XDG_DATA_HOME", "/.local/share"); }

std::string LinuxSystem::UserConfigDirectory() { return ProgramDirectoryBelow("XDG_CONFIG_HOME", "/.config"); }

}  // namespace platform::linux_os
