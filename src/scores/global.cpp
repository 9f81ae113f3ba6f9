#include "scores/global.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "console/console_screen.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/quit.h"
#include "platform/system.h"
#include "platform/text.h"
#include "scores/score_file.h"
#include "scores/table_union.h"
#include "scores/unsaved_tables.h"

namespace Global {

int32_t KeyboardP2 = 0;
bool InternetOnline = false;
std::vector<std::string> ScoreTable;
DirectionQueue DirectionQueueP1;
DirectionQueue DirectionQueueP2;
std::string SettingsPath;
std::string ScorePath;
std::vector<std::string> Problems;
bool WriteFailed = false;

namespace {

const char* const Section = "Config";
const char* const Key = "KeyboardP2";
// Paths use "/" here and "\\" on Windows.
const char* const PathSeparators = "/\\";

// "HS.txt" is there but could not be read: the table in memory is not its
// content, so it must not be written over.
bool scoreFileUnread = false;
// The same for a settings file too large to be one.
bool settingsUnread = false;
// The lines of "HS.txt" at start-up; none when it was not there.
std::optional<std::vector<std::string>> scoreFileAtStart;
// The table as the start-up left it, kept tables merged in.
std::vector<std::string> tableAtStart;

// How often a save waiting for another game's lock tries again.
constexpr uint32_t LockRetryMilliseconds = 100;

// A setting's text as a number: hexadecimal after "0x" or "0X", else
// decimal; 0 for anything that is not a whole number of 32 bits.
int32_t SettingValue(std::string_view text) {
    const char* end = text.data() + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t bits = 0;
        auto [stop, error] = std::from_chars(text.data() + 2, end, bits, 16);
        return error == std::errc() && stop == end ? static_cast<int32_t>(bits) : 0;
    }
    return platform::text::ParseInt32(text).value_or(0);
}

// The tables that earlier saves kept aside, merged into ScoreTable.
void MergeIntoTheTable(const std::vector<UnsavedTables::Kept>& kept) {
    for (const UnsavedTables::Kept& table : kept)
        if (!table.lines.empty()) ScoreTable = MergedTable(ScoreTable, table.lines);
}

// A file over its limit is left alone; the game plays with the defaults.
void ReportTooLarge(const std::string& path, std::size_t limit, const char* notDone) {
    const std::string size =
        limit >= 1024 * 1024 ? std::to_string(limit / (1024 * 1024)) + " MiB" : std::to_string(limit / 1024) + " KiB";
    Problems.push_back(path + " is larger than " + size + ": it was not " + notDone + ", and was left as it was");
}

// Takes over the file beside the program while the user's copy does not
// exist yet. A settings file may hold the password: the copy of a private one
// is private, and that of one that others may read is not, so that its
// password is refused and reported as it would be beside the program.
void CopyWhereMissing(const std::string& beside, const std::string& user, std::size_t limit) {
    platform::System& system = platform::system();
    std::string bytes;
    if (system.FileExists(user)) return;
    const platform::FileRead read = system.ReadFile(beside, bytes, limit);
    if (read == platform::FileRead::TooLarge) ReportTooLarge(beside, limit, "read or copied");
    if (read != platform::FileRead::Ok) return;
    const bool isPrivate = system.IsPrivateFile(beside);
    if (isPrivate && !system.CreatePrivateFile(user)) return;
    if (!system.ReplaceFile(user, bytes) && isPrivate) system.RemoveFile(user);
}

}  // namespace

void LocateFiles(bool takeOver) {
    platform::System& system = platform::system();
    std::string executable = system.ExecutablePath();
    std::size_t slash = executable.find_last_of(PathSeparators);
    std::string directory = slash == std::string::npos ? "." : executable.substr(0, slash == 0 ? 1 : slash);
    SettingsPath = SettingsPathOf(executable);
    ScorePath = platform::text::JoinPath(directory, "HS.txt");
    if (!system.KeepsFilesBesideProgram()) {
        const std::string besideSettings = SettingsPath;
        const std::string besideScores = ScorePath;
        SettingsPath =
            SettingsPathOf(platform::text::JoinPath(system.UserConfigDirectory(), executable.substr(slash + 1)));
        ScorePath = platform::text::JoinPath(system.UserDataDirectory(), "HS.txt");
        if (!takeOver) {
            if (!system.FileExists(SettingsPath)) SettingsPath = besideSettings;
            if (!system.FileExists(ScorePath)) ScorePath = besideScores;
            return;
        }
        CopyWhereMissing(besideSettings, SettingsPath, platform::MaxSettingsFileBytes);
        CopyWhereMissing(besideScores, ScorePath, ScoreFile::MaxFileBytes);
        // The shared table is downloaded there at start-up, before any save.
        system.CreateDirectories(system.UserDataDirectory());
    }
}

namespace {

void ReportWriteFailure(const std::string& path, const std::string& reason) {
    Problems.push_back("cannot write " + path + ": " + reason);
    WriteFailed = true;
}

}  // namespace

std::string FilesDirectory() { return ScorePath.substr(0, ScorePath.find_last_of(PathSeparators) + 1); }

std::string SettingsPathOf(std::string_view executablePath) {
    std::size_t nameStart = executablePath.find_last_of(PathSeparators) + 1;  // 0 when there is none
    std::size_t dot = executablePath.find_last_of('.');
    if (dot != std::string_view::npos && dot >= nameStart) executablePath = executablePath.substr(0, dot);
    return std::string(executablePath) + ".ini";
}

void LoadSettings() {
    KeyboardP2 = 0;
    settingsUnread = false;
    platform::System& system = platform::system();
    if (!system.FileExists(SettingsPath)) return;
    std::string bytes;
    if (system.ReadFile(SettingsPath, bytes, platform::MaxSettingsFileBytes) == platform::FileRead::TooLarge) {
        settingsUnread = true;
        ReportTooLarge(SettingsPath, platform::MaxSettingsFileBytes, "read");
        return;
    }
    KeyboardP2 = SettingValue(platform::profile().GetString(SettingsPath, Section, Key, ""));
}

void SaveSettings() {
    if (settingsUnread) return;
    platform::System& system = platform::system();
    // The file may be given the FTP password: a new one is its owner's alone
    // from the start, and rewriting keeps the mode of an existing one.
    // Another game in the folder may create it at the same moment: then it is
    // that game's new file, private too, and written like an existing one.
    const bool existed = system.FileExists(SettingsPath);
    const platform::FileChange creation = existed ? platform::FileChange{} : system.CreatePrivateFile(SettingsPath);
    const bool created = !existed && creation;
    if (!created && !system.FileExists(SettingsPath)) {
        ReportWriteFailure(SettingsPath, creation.reason);
    } else if (platform::FileChange written =
                   platform::profile().WriteString(SettingsPath, Section, Key, std::to_string(KeyboardP2));
               !written) {
        ReportWriteFailure(SettingsPath, written.reason);
        if (created) system.RemoveFile(SettingsPath);  // no empty file left behind
    }
}

void LoadScoreTable() {
    ScoreTable.clear();
    scoreFileUnread = false;
    scoreFileAtStart.reset();
    std::string bytes;
    const platform::FileRead read = platform::system().ReadFile(ScorePath, bytes, ScoreFile::MaxFileBytes);
    switch (read) {
    case platform::FileRead::Ok:
        ScoreTable = ScoreFile::ParseScoreLines(bytes);
        scoreFileAtStart = ScoreTable;
        break;
    case platform::FileRead::Failed:
        scoreFileUnread = true;
        Problems.push_back("cannot read " + ScorePath + ": " + read.reason + "; it was left as it was");
        break;
    case platform::FileRead::TooLarge:
        scoreFileUnread = true;
        ReportTooLarge(ScorePath, ScoreFile::MaxFileBytes, "read");
        break;
    case platform::FileRead::Missing: break;
    }
    if (!scoreFileAtStart) ScoreTable.assign(10, "Empty=0");
    MergeIntoTheTable(UnsavedTables::Find(ScorePath));
    tableAtStart = ScoreTable;
}

namespace {

// Another game is saving: this one waits for as long as that game lives,
// and says so. Meanwhile the table is kept beside "HS.txt", so that a quit
// (Ctrl+C, a signal) or a kill during the wait loses nothing: the next start
// finds it there. False after a quit.
bool WaitForTheLock(platform::FileLockAttempt& attempt) {
    const std::string kept = ScoreTable != tableAtStart ? UnsavedTables::Keep(ScorePath, ScoreTable) : "";
    ConsoleScreen::PlaceLine({1, 1}, "waiting for another copy of Vardelune to finish saving HS.txt");
    ConsoleScreen::PlaceLine({1, 2}, "(Ctrl+C quits now: the new entries are then kept for the next start)");
    try {
        do platform::clock().Sleep(LockRetryMilliseconds);
        while ((attempt = platform::system().TryLockFile(ScorePath)).busy);
    } catch (const platform::QuitRequest&) {
        std::string problem = ScorePath + " was not saved while another copy of Vardelune was saving it";
        if (!kept.empty()) problem += "; the new entries were kept in " + kept + " and go into it at the next start";
        else if (ScoreTable != tableAtStart) problem += "; the new entries could not be kept either";
        Problems.push_back(problem);
        WriteFailed = true;
        return false;
    }
    return true;
}

// The save with the lock held (or none to be had): a table that another
// game saved since start-up, and every kept one, merged in first.
void SaveLocked() {
    platform::System& system = platform::system();
    std::string bytes;
    const platform::FileRead read = system.ReadFile(ScorePath, bytes, ScoreFile::MaxFileBytes);
    switch (read) {
    case platform::FileRead::Ok: {
        std::vector<std::string> onDisk = ScoreFile::ParseScoreLines(bytes);
        if (onDisk != scoreFileAtStart) ScoreTable = MergedTable(onDisk, ScoreTable);
        [[fallthrough]];
    }
    case platform::FileRead::Missing: {
        const std::vector<UnsavedTables::Kept> kept = UnsavedTables::Find(ScorePath);
        MergeIntoTheTable(kept);
        if (platform::FileChange written = system.ReplaceFile(ScorePath, ScoreFile::FormatScoreLines(ScoreTable));
            !written) {
            ReportWriteFailure(ScorePath, written.reason);
            break;
        }
        for (const UnsavedTables::Kept& table : kept) system.RemoveFile(table.path);
        break;
    }
    case platform::FileRead::Failed:
        // Whatever is there now is not written over unseen.
        Problems.push_back("cannot read " + ScorePath + ": " + read.reason + "; it was left as it was");
        WriteFailed = true;
        break;
    case platform::FileRead::TooLarge:
        ReportTooLarge(ScorePath, ScoreFile::MaxFileBytes, "read");
        WriteFailed = true;
        break;
    }
}

}  // namespace

std::vector<std::string> MergedTable(const std::vector<std::string>& onDisk, const std::vector<std::string>& ours) {
    ScoreFile::TableUnion merged;
    merged.Take(onDisk);
    merged.Take(ours);
    std::vector<std::string> lines = merged.Entries();
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return ScoreFile::RanksAbove(a, b); });
    lines.resize(std::min(lines.size(), std::max(onDisk.size(), ours.size())));
    return lines;
}

void SaveScoreTable() {
    if (!scoreFileUnread) {
        platform::FileLockAttempt attempt = platform::system().TryLockFile(ScorePath);
        // Without locks on the system the save goes ahead alone.
        if (!attempt.busy || WaitForTheLock(attempt)) SaveLocked();
    }
    ScoreTable.clear();
}

void Startup() {
    Problems.clear();
    WriteFailed = false;
    InternetOnline = false;
    LocateFiles(true);
    // What saves killed before their rename left behind.
    platform::system().RemoveLeftovers(SettingsPath);
    platform::system().RemoveLeftovers(ScorePath);
    LoadSettings();
    DirectionQueueP1.Clear();
    DirectionQueueP2.Clear();
    LoadScoreTable();
}

void Shutdown() {
    SaveSettings();
    DirectionQueueP1.Clear();
    DirectionQueueP2.Clear();
    SaveScoreTable();
}

}  // namespace Global
