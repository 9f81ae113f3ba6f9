#include "merge/merge_round.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "merge/directory_lock.h"
#include "merge/guid_name.h"
#include "merge/safe_files.h"
#include "merge/score_check.h"
#include "merge/table_merge.h"
#include "scores/score_file.h"

namespace merge {
namespace fs = std::filesystem;
namespace {

struct Look {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    bool operator==(const Look&) const = default;
};

std::optional<Look> LookAt(const fs::path& path) {
    std::error_code failure;
    if (!fs::is_regular_file(fs::symlink_status(path, failure))) return std::nullopt;
    Look look{fs::file_size(path, failure), fs::last_write_time(path, failure)};
    if (failure) return std::nullopt;
    return look;
}

// The uploads in the directory: regular files with GUID names.
std::map<std::string, Look> LookAtUploads(const fs::path& directory, std::vector<std::string>& errors) {
    std::map<std::string, Look> uploads;
    std::error_code failure;
    for (fs::directory_iterator it(directory, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (!IsGuidName(name)) continue;
        if (auto look = LookAt(it->path())) uploads.emplace(name, *look);
    }
    if (failure) errors.push_back("cannot list " + directory.string() + ": " + failure.message());
    return uploads;
}

// The bytes of a file, up to one more than a score file may hold.
std::optional<std::string> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(MaxFileBytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad() || (file.fail() && !file.eof())) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// The check of an upload; none when it cannot be read now: gone meanwhile,
// or not readable, which `errors` tells.
std::optional<TableCheck> CheckUpload(const fs::path& path, std::vector<std::string>& errors) {
    if (const std::optional<std::string> bytes = ReadBytes(path)) return CheckScoreFile(*bytes);
    std::error_code gone;
    if (fs::exists(path, gone)) errors.push_back("cannot read " + path.string());
    return std::nullopt;
}

}  // namespace

RoundReport MergeRound(const fs::path& directory, const std::function<void()>& betweenLooks) {
    RoundReport report;
    const DirectoryLock lock(directory);
    if (!lock.Held()) {
        report.errors.push_back("cannot lock " + directory.string());
        return report;
    }

    const fs::path tablePath = directory / SharedTableName;
    std::optional<std::string> tableBytes;
    std::vector<std::string> shared;
    std::error_code missing;
    if (fs::exists(tablePath, missing)) {
        tableBytes = ReadBytes(tablePath);
        TableCheck check = tableBytes ? CheckScoreFile(*tableBytes) : TableCheck{{}, "it cannot be read"};
        if (!check.problem.empty()) {
            report.errors.push_back(tablePath.string() + " is not a score file: " + check.problem);
            return report;
        }
        shared = std::move(check.lines);
    }

    std::map<std::string, Look> first = LookAtUploads(directory, report.errors);
    if (!report.errors.empty()) return report;
    if (!first.empty()) betweenLooks();
    std::vector<std::pair<fs::file_time_type, std::string>> settled;
    for (const auto& [name, look] : first) {
        const std::optional<Look> again = LookAt(directory / name);
        if (!again) continue;  // gone meanwhile
        if (*again == look)
            settled.emplace_back(look.modified, name);
        else
            report.left.push_back(name);
    }
    std::sort(settled.begin(), settled.end());  // oldest first, then by name

    std::vector<std::vector<std::string>> uploads;
    std::vector<std::pair<std::string, fs::file_time_type>> taken;
    for (const auto& [modified, name] : settled) {
        const fs::path path = directory / name;
        std::optional<TableCheck> check = CheckUpload(path, report.errors);
        if (!check) continue;  // tried again next round
        if (check->problem.empty()) {
            uploads.push_back(std::move(check->lines));
            taken.emplace_back(name, modified);
            continue;
        }
        std::string moveError;
        fs::path movedTo = MoveAside(path, directory / RejectedFolderName, moveError);
        if (movedTo.empty()) report.errors.push_back(moveError);  // stays, and comes up again next round
        report.rejected.push_back({name, check->problem, movedTo});
    }

    if (uploads.empty() && tableBytes) return report;
    const std::string merged = Global::FormatScoreLines(MergeTables(shared, uploads));
    if (merged != tableBytes) {
        std::string error;
        if (!ReplaceFileSafely(tablePath, merged, error)) {
            report.errors.push_back(error);
            return report;
        }
        report.tableMade = !tableBytes;
    }
    for (const auto& [name, modified] : taken) {
        std::error_code failure;
        fs::remove(directory / name, failure);
        if (failure) report.errors.push_back("cannot remove " + name + " (merged again next round): " + failure.message());
        report.merged.push_back({name, fs::file_time_type::clock::now() - modified});
    }
    SyncDirectory(directory);
    return report;
}

}  // namespace merge
