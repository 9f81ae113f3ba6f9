/*
 * Reads the shared table and sorts what it finds into three outcomes: a table with its lines, an
 * empty one with `exists` false, or none. A file that passes CheckScoreFile gives the first; a
 * missing one, or one moved away through RejectedFolder, gives the second. None is left for
 * failures that say nothing against the file itself, and for a move that failed.
 */
#include "merge/shared_table.h"

#include <cerrno>
#include <cstring>

#include "merge/score_check.h"
#include "platform/posix/posix_files.h"

namespace merge {
namespace {

// Why a failed open of "HS_NET" means that what is there is no table of
// its own; empty when the failure says nothing of the file.
std::string Broken(int error) {
    switch (error) {
    case ELOOP: return "a symbolic link";
    case EINVAL: return "not a regular file";
    case EMLINK: return "a file with more than one link";
    case EACCES: return "not readable by this account";
    default: return "";
    }
}

}  // namespace

std::optional<SharedTable> ReadSharedTable(const std::filesystem::path& path, int directory, RejectedFolder& rejected,
                                           RoundObserver& observer) {
    const std::filesystem::path tablePath = path / SharedTableName;
    SharedTable table;
    struct stat info {};
    const posix::Fd file = posix::OpenRegularAt(directory, SharedTableName, true, info);
    std::string problem;
    if (!file.IsOpen()) {
        // No table yet is a normal start, not an error.
        if (errno == ENOENT) return table;
        const int error = errno;
        problem = Broken(error);
        if (problem.empty()) {
            observer.Error("cannot open " + tablePath.string() + ": " + std::strerror(error));
            return std::nullopt;
        }
    } else {
        // The limit is one byte past MaxFileBytes, so that an oversized file still shows as too
        // large in CheckScoreFile.
        if (!posix::ReadSized(file.Get(), static_cast<std::size_t>(info.st_size), MaxFileBytes + 1, table.bytes)) {
            observer.Error(tablePath.string() + " cannot be read: " + std::strerror(errno));
            return std::nullopt;
        }
        TableCheck check = CheckScoreFile(table.bytes);
        if (check.problem.empty()) {
            table.exists = true;
            table.lines = std::move(check.lines);
            return table;
        }
        problem = "not a score file: " + check.problem;
    }
    const std::filesystem::path movedTo = rejected.Move(SharedTableName);
    if (movedTo.empty()) return std::nullopt;
    observer.SetAside(SharedTableName, problem, movedTo);
    // A fresh object, since `table` may still hold the bytes of the file just moved away.
    return SharedTable{};
}

}  // namespace merge
