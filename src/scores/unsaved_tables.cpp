#include "scores/unsaved_tables.h"

#include "platform/system.h"
#include "scores/score_file.h"

namespace UnsavedTables {
namespace {

std::string Prefix(const std::string& scorePath) { return scorePath + ".unsaved-"; }

// Numbers already taken only move the next try on; more than this many
// files beside one table means something else is wrong.
constexpr int MaxKept = 1000;

}  // namespace

std::string Keep(const std::string& scorePath, const std::vector<std::string>& table) {
    platform::System& system = platform::system();
    for (int number = 1; number <= MaxKept; ++number) {
        const std::string path = Prefix(scorePath) + std::to_string(number);
        if (!system.CreatePrivateFile(path)) {
            if (system.FileExists(path)) continue;  // another game's
            return {};
        }
        if (system.ReplaceFile(path, ScoreFile::FormatScoreLines(table))) return path;
        system.RemoveFile(path);
        return {};
    }
    return {};
}

std::vector<Kept> Find(const std::string& scorePath) {
    platform::System& system = platform::system();
    std::vector<Kept> found;
    for (const std::string& path : system.FilesStartingWith(Prefix(scorePath))) {
        std::string bytes;
        if (system.ReadFile(path, bytes, ScoreFile::MaxFileBytes) == platform::FileRead::Ok)
            found.push_back({path, ScoreFile::ParseScoreLines(bytes)});
    }
    return found;
}

}  // namespace UnsavedTables
