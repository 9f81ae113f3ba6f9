/*
 * Changes files by renaming, so that a name leads to either the old content or the new.
 * ReplaceFileSafely fills a temporary file through WriteAll and renames it over the target;
 * MoveAside looks for a free name and renames the file to it. Both end with SyncDirectory, because
 * a rename outlasts a crash only once the directory's entries are on disk.
 */
#include "merge/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace merge {
namespace fs = std::filesystem;
namespace {

// write may take fewer bytes than it was given: of 10 bytes with 4 written, the next pass sends
// the other 6.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool ReplaceFileSafely(const fs::path& path, std::string_view bytes, std::string& error) {
    // Hidden, so that FTP listings leave it out; one per process.
    const std::string name =
        std::string(".").append(path.filename().string()).append(".").append(std::to_string(getpid())).append(".tmp");
    const fs::path temp = path.parent_path() / name;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat old {};
    if (stat(path.c_str(), &old) == 0) {
        // Owner before mode: a change of owner can clear the set-user-ID and set-group-ID bits,
        // which fchmod then puts back.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;  // allowed to root only; otherwise ours
        if (fchmod(fd, old.st_mode & 07777) != 0) errno = 0;
    }
    // Flushed before the rename, or a crash could leave the name on an empty or partial file.
    bool done = WriteAll(fd, bytes) && fsync(fd) == 0;
    // Kept now, since close and unlink may change errno.
    int failure = errno;
    if (close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && rename(temp.c_str(), path.c_str()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        unlink(temp.c_str());
        error = "cannot write " + path.string() + ": " + std::strerror(failure);
        return false;
    }
    SyncDirectory(path.parent_path());
    return true;
}

fs::path MoveAside(const fs::path& file, const fs::path& folder, std::string& error) {
    std::error_code failure;
    fs::create_directory(folder, failure);
    fs::path target = folder / file.filename();
    std::error_code unknown;
    // symlink_status does not follow links, so a dangling link also counts as taken. With "a" and
    // "a.1" there, the target becomes "a.2".
    for (int suffix = 1; !failure && fs::exists(fs::symlink_status(target, unknown)); ++suffix)
        target = folder / (file.filename().string() + "." + std::to_string(suffix));
    if (!failure) fs::rename(file, target, failure);
    if (failure) {
        error = "cannot move " + file.string() + " into " + folder.string() + ": " + failure.message();
        return {};
    }
    SyncDirectory(folder);
    SyncDirectory(file.parent_path());
    return target;
}

void SyncDirectory(const fs::path& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace merge
