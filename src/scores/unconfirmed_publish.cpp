/*
 * Keeps one waiting table in a file beside the score file: Keep merges what Load returns with the
 * new table and rewrites the whole file, and Forget deletes it.
 */
#include "scores/unconfirmed_publish.h"

#include "platform/system.h"
#include "scores/global.h"
#include "scores/score_file.h"

namespace UnconfirmedPublish {
namespace {

std::string Path() { return Global::ScorePath + ".unconfirmed"; }

}  // namespace

std::vector<std::string> Load() {
    platform::system().RemoveLeftovers(Path());  // what a write killed before its rename left behind
    std::string bytes;
    if (platform::system().ReadFile(Path(), bytes, ScoreFile::MaxFileBytes) != platform::FileRead::Ok) return {};
    return ScoreFile::ParseScoreLines(bytes);
}

platform::FileChange Keep(const std::vector<std::string>& table) {
    const std::vector<std::string> waiting = Load();
    // Two waiting ten-line tables merge into ten lines, best first, a line held once by both
    // standing once.
    const std::vector<std::string> kept = waiting.empty() ? table : Global::MergedTable(waiting, table);
    return platform::system().ReplaceFile(Path(), ScoreFile::FormatScoreLines(kept));
}

void Forget() {
    // Usually no publish was waiting, so there is no file to remove.
    if (platform::system().FileExists(Path())) platform::system().RemoveFile(Path());
}

}  // namespace UnconfirmedPublish
