#include "platform/linux/linux_system.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::linux_term {
namespace {

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory and its missing parents, created for the user alone.
bool MakeDirectories(const std::string& dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    std::string parent = ParentOf(dir);
    if (parent != dir && !MakeDirectories(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes a rename in the directory last through a crash; best effort.
void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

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

bool LinuxSystem::RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool LinuxSystem::Fail() {
    lastError_ = std::strerror(errno);
    return false;
}

FileRead LinuxSystem::ReadFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Not blocking, so a pipe at the path cannot hang the program.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        bool missing = errno == ENOENT;
        Fail();
        return missing ? FileRead::Missing : FileRead::Failed;
    }
    struct stat info {};
    FileRead result = FileRead::Ok;
    if (fstat(fd, &info) != 0) {
        result = FileRead::Failed;
        Fail();
    } else if (S_ISDIR(info.st_mode)) {
        result = FileRead::Missing;
    } else if (!S_ISREG(info.st_mode)) {
        result = FileRead::Failed;
        lastError_ = "not a regular file";
    }
    char buffer[65536];
    while (result == FileRead::Ok) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = FileRead::Failed;
            Fail();
        } else {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    if (result != FileRead::Ok) bytes.clear();
    return result;
}

bool LinuxSystem::ReplaceFile(const std::string& path, std::string_view bytes) {
    char resolved[PATH_MAX];
    std::string target = realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    std::string dir = ParentOf(target);
    if (!MakeDirectories(dir)) return Fail();

    struct stat old {};
    bool replacing = stat(target.c_str(), &old) == 0;
    // A file the user may not write stays as it is, as an in-place write would.
    if (replacing && !S_ISDIR(old.st_mode) && access(target.c_str(), W_OK) != 0) return Fail();
    std::string temp;
    int fd = -1;
    std::string stem = dir + "/." + target.substr(target.find_last_of('/') + 1) + "." + std::to_string(getpid());
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = stem + "-" + std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail();

    // The owner is kept where the system allows it (for root); otherwise the
    // new file is the writer's, as after any editor's save.
    if (replacing && fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    bool written = (!replacing || fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temp.c_str(), target.c_str()) == 0) {
        SyncDirectory(dir);
        return true;
    }
    if (written) error = errno;
    unlink(temp.c_str());
    errno = error;
    return Fail();
}

bool LinuxSystem::CreatePrivateFile(const std::string& path) {
    if (!MakeDirectories(ParentOf(path))) return Fail();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail();
    close(fd);
    return true;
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
    const std::string directory = ParentOf(ExecutablePath());
    return !IsInstalledCopy(directory) && IsWritableDirectory(directory);
}

std::string LinuxSystem::UserDataDirectory() { return ProgramDirectoryBelow("XDG_DATA_HOME", "/.local/share"); }

std::string LinuxSystem::UserConfigDirectory() { return ProgramDirectoryBelow("XDG_CONFIG_HOME", "/.config"); }

}  // namespace platform::linux_term
