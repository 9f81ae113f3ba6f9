// The exchange of the table with the shared one on the FTP server: fetch
// "HS_NET", or upload the table under a fresh GUID name, wait for the
// server's merge to take it in, and fetch the merged table.
#include "scores/internet_scores.h"

#include <algorithm>
#include <string>

#include "console/console_screen.h"
#include "ftp/ftp_wininet.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "platform/system.h"
#include "platform/text.h"
#include "scores/global.h"
#include "scores/score_file.h"
#include "scores/unconfirmed_publish.h"

namespace HighScore {
namespace {

using Clock = std::chrono::steady_clock;

const char* const SharedTable = "HS_NET";
constexpr int MergePolls = 6;
constexpr uint32_t MergePollMilliseconds = 500;

// Remove a temporary file beside the program, whatever became of it.
void RemoveIfThere(const std::string& path) {
    if (platform::system().FileExists(path)) platform::system().RemoveFile(path);
}

// The local copy of the table to upload, removed on every way out, a quit included.
class UploadCopy {
public:
    explicit UploadCopy(std::string path) : path_(std::move(path)) {}
    ~UploadCopy() { RemoveIfThere(path_); }
    UploadCopy(const UploadCopy&) = delete;
    UploadCopy& operator=(const UploadCopy&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Tell the user once at exit.
void Report(const std::string& problem) {
    auto& problems = Global::Problems;
    if (!problem.empty() && std::find(problems.begin(), problems.end(), problem) == problems.end())
        problems.push_back(problem);
}

// Said at exit while a publish waits to be confirmed.
const char* const Unconfirmed =
    "the shared table has not taken the new high score yet; it stays in HS.txt and is sent again at the next "
    "start that reaches the FTP server";

void Fetch(const std::string& directory, FTPWininet::FtpContext& context) {
    ConsoleScreen::SaveScreen();
    Global::InternetOnline = false;
    ConsoleScreen::PlaceLine({1, 1}, "Please wait...Try to get internet High Score...");
    if (FTPWininet::FtpFileExists(context, SharedTable)) {
        const std::string localPath = platform::text::JoinPath(directory, SharedTable);
        switch (FTPWininet::FtpDownload(context, SharedTable, localPath, MaxSharedTableBytes)) {
        case platform::FtpGet::Done: {
            std::string bytes;
            const bool read = platform::system().ReadFile(localPath, bytes) == platform::FileRead::Ok;
            RemoveIfThere(localPath);
            std::vector<std::string> table = ScoreFile::ParseScoreLines(bytes);
            if (read && table.empty()) Report("the shared table HS_NET on the FTP server is empty; it was not used");
            if (!read || table.empty()) break;
            Global::ScoreTable = std::move(table);
            Global::InternetOnline = true;
            break;
        }
        case platform::FtpGet::TooLarge:
            Report(
                "the shared table HS_NET on the FTP server is larger than 64 KiB; it was not used, and the "
                "game played offline");
            break;
        case platform::FtpGet::Failed: break;  // a local HS_NET the download did not write stays
        }
    }
    Report(context.problem);
    ConsoleScreen::RestoreScreen();
}

// Uploads the table, polls for the merge and fetches the merged table, all
// on the context's login. True when the publish is confirmed: the merge took
// the upload in and the merged table came back.
bool Publish(FTPWininet::FtpContext& context) {
    ConsoleScreen::SaveScreen();
    ConsoleScreen::PlaceLine({1, 2}, "Please wait...Try to save internet High Score...");
    // The upload and the polling leave the fetch its own full time.
    const platform::FtpDeadline deadline = Clock::now() + PublishTimeLimit;
    const platform::FtpDeadline pollingDeadline = deadline - FetchTimeLimit;
    const std::string directory = Global::FilesDirectory();
    const std::string name = NewGuidName();
    bool merged = false;
    if (!name.empty()) {
        UploadCopy copy(platform::text::JoinPath(directory, name));
        context.deadline = pollingDeadline;
        if (platform::system().ReplaceFile(copy.Path(), ScoreFile::FormatScoreLines(Global::ScoreTable)) &&
            FTPWininet::FtpUpload(context, copy.Path())) {
            // The server's merge removes the upload once it has taken it in.
            // A test cut short by the deadline tells nothing: no fetch then,
            // and the merged table comes with the next one.
            for (int poll = 0; poll < MergePolls && !merged; ++poll) {
                if (Clock::now() + std::chrono::milliseconds(MergePollMilliseconds) >= pollingDeadline) break;
                platform::clock().Sleep(MergePollMilliseconds);
                merged = !FTPWininet::FtpFileExists(context, name) && Clock::now() < pollingDeadline;
            }
        }
        Report(context.problem);
    }
    if (merged) {
        context.deadline = deadline;
        Fetch(directory, context);
    }
    ConsoleScreen::RestoreScreen();
    return merged && Global::InternetOnline;
}

// The publish, and what becomes of its table: forgotten once confirmed, else
// kept for the next start to send again, and the user told at exit.
void PublishAndKeepUnconfirmed(FTPWininet::FtpContext& context) {
    const std::vector<std::string> table = Global::ScoreTable;
    if (Publish(context)) {
        UnconfirmedPublish::Forget();
        std::erase(Global::Problems, Unconfirmed);
        return;
    }
    if (const platform::FileChange kept = UnconfirmedPublish::Keep(table); !kept)
        Report("cannot keep the unconfirmed high score in " + Global::ScorePath + ".unconfirmed: " + kept.reason);
    Report(Unconfirmed);
}

// The fetch, then a table that an earlier publish could not get confirmed
// merged into the table shown and, with `sendAgain` and the shared table
// loaded, published again over the same login.
void FetchAndMergeUnconfirmed(const std::string& directory, bool sendAgain) {
    FTPWininet::FtpContext context{Global::SettingsPath, Clock::now() + FetchTimeLimit};
    Fetch(directory, context);
    const std::vector<std::string> unconfirmed = UnconfirmedPublish::Load();
    if (unconfirmed.empty()) return;
    Global::ScoreTable = Global::MergedTable(Global::ScoreTable, unconfirmed);
    if (sendAgain && Global::InternetOnline) PublishAndKeepUnconfirmed(context);
    else Report(Unconfirmed);
}

}  // namespace

std::string NewGuidName() {
    std::string name;
    if (!platform::guids().NewGuidString(name)) return {};
    return name;
}

void FetchInternetScores(const std::string& directory) { FetchAndMergeUnconfirmed(directory, false); }

void FetchInternetScoresAndSendAgain(const std::string& directory) { FetchAndMergeUnconfirmed(directory, true); }

void PublishInternetScores() {
    FTPWininet::FtpContext context{Global::SettingsPath, Clock::now() + PublishTimeLimit};
    PublishAndKeepUnconfirmed(context);
}

}  // namespace HighScore
