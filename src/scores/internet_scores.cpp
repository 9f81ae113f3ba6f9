// The exchange of the table with the shared one on the FTP server: fetch
// "HS_NET", or upload the table under a fresh GUID name, wait for the
// server's merge to take it in, and fetch the merged table.
#include <string>

#include "console/console_screen.h"
#include "ftp/ftp_wininet.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "platform/system.h"
#include "scores/global.h"
#include "scores/high_score.h"
#include "scores/score_file.h"

namespace HighScore {
namespace {

const char* const SharedTable = "HS_NET";
constexpr int MergePolls = 6;
constexpr uint32_t MergePollMilliseconds = 500;

std::string PathIn(const std::string& directory, const std::string& name) {
    return directory + (directory.empty() || directory.back() == '/' || directory.back() == '\\' ? "" : "/") + name;
}

// Remove a temporary file beside the program, whatever became of it.
void RemoveIfThere(const std::string& path) {
    if (platform::system().FileExists(path)) platform::system().RemoveFile(path);
}

}  // namespace

std::string NewGuidName() {
    std::string name;
    if (!platform::guids().NewGuidString(name)) return {};
    return name;
}

void FetchInternetScores(const std::string& directory) {
    ConsoleScreen::SaveScreen();
    Global::InternetOnline = false;
    ConsoleScreen::PlaceLine({1, 1}, "Please wait...Try to get internet High Score...");
    if (FTPWininet::FtpFileExists(SharedTable)) {
        const std::string localPath = PathIn(directory, SharedTable);
        std::string bytes;
        if (FTPWininet::FtpDownload(SharedTable, localPath) &&
            platform::system().ReadFile(localPath, bytes) == platform::FileRead::Ok) {
            Global::ScoreTable = Global::ParseScoreLines(bytes);
            Global::InternetOnline = true;
        }
        RemoveIfThere(localPath);  // also what a failed download left
    }
    ConsoleScreen::RestoreScreen();
}

void PublishInternetScores() {
    ConsoleScreen::SaveScreen();
    ConsoleScreen::PlaceLine({1, 2}, "Please wait...Try to save internet High Score...");
    const std::string directory = Global::FilesDirectory();
    const std::string name = NewGuidName();
    bool merged = false;
    if (!name.empty()) {
        const std::string localPath = PathIn(directory, name);
        if (platform::system().ReplaceFile(localPath, Global::FormatScoreLines(Global::ScoreTable)) &&
            FTPWininet::FtpUpload(localPath)) {
            // The server's merge removes the upload once it has taken it in.
            for (int poll = 0; poll < MergePolls && !merged; ++poll) {
                platform::clock().Sleep(MergePollMilliseconds);
                merged = !FTPWininet::FtpFileExists(name);
            }
        }
        RemoveIfThere(localPath);
    }
    if (merged) FetchInternetScores(directory);
    ConsoleScreen::RestoreScreen();
}

}  // namespace HighScore
