/*
 * Remembers the table last shown and rewrites the views only when the file's bytes or modification
 * second differ from it. Update reads and checks the table, renders each wanted view and hands it
 * to Replace, which swaps the finished file in. The memory changes only after the wanted views are
 * written, so after a failure the next call tries again.
 */
#include "merge/table_views_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "merge/score_check.h"
#include "merge/table_views.h"
#include "platform/posix/posix_files.h"

namespace merge {
namespace {

// Puts `bytes` in place of the file at `path` in one step; an error
// message, or empty. A view is for anyone to read (a web server's account
// among them), whatever the tool's umask.
std::string Replace(const std::filesystem::path& path, const std::string& bytes) {
    const posix::Fd folder = posix::OpenDirectory(posix::ParentOf(path.string()));
    if (folder.IsOpen()) {
        posix::ReplacingFile file(folder.Get(), posix::NameOf(path.string()), 0644);
        // The order matters: mode and bytes are set and flushed before Place gives the file its
        // final name, so that a crash cannot leave that name on half-written data.
        if (file.IsOpen() && fchmod(file.Get(), 0644) == 0 && posix::WriteAll(file.Get(), bytes) &&
            fsync(file.Get()) == 0 && file.Place()) {
            posix::SyncDirectory(folder.Get());
            return {};
        }
    }
    return "cannot write " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

TableViewsWriter::TableViewsWriter(std::filesystem::path html, std::filesystem::path json)
    : html_(std::move(html)), json_(std::move(json)) {}

void TableViewsWriter::Update(const std::filesystem::path& directory, RoundObserver& observer) {
    if (!Wanted()) return;
    const std::string table = (directory / SharedTableName).string();
    const posix::Fd folder = posix::OpenDirectory(directory.string());
    const posix::Fd file = folder.IsOpen() ? posix::OpenRegularAt(folder.Get(), SharedTableName, true) : posix::Fd();
    Shown now{};
    struct stat status {};
    if (!file.IsOpen() || fstat(file.Get(), &status) != 0 ||
        !posix::ReadAtMost(file.Get(), MaxFileBytes + 1, now.bytes)) {
        observer.Error("cannot read " + table + " for its web page: " + std::strerror(errno));
        return;
    }
    now.mergedAt = status.st_mtim.tv_sec;
    // An empty `shown_` equals no table, so the first call goes on to write.
    if (shown_ == now) return;
    const TableCheck check = CheckScoreFile(now.bytes);
    if (!check.problem.empty()) {
        observer.Error(table + " is not shown on its web page: " + check.problem);
        return;
    }
    std::string problem;
    if (!html_.empty()) problem = Replace(html_, TableHtml(check.lines, now.mergedAt));
    // If only this view fails, the page is already new; the next call writes both again.
    if (problem.empty() && !json_.empty()) problem = Replace(json_, TableJson(check.lines, now.mergedAt));
    if (!problem.empty()) {
        observer.Error(problem);
        return;
    }
    shown_ = std::move(now);
}

}  // namespace merge
