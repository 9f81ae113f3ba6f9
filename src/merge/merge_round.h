// One round of the merge on the FTP login directory: the finished uploads
// with GUID names merged into "HS_NET" and removed, the bad ones moved aside
// into "rejected/", the ones still being written left for later.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace merge {

inline constexpr const char* SharedTableName = "HS_NET";
inline constexpr const char* RejectedFolderName = "rejected";

// What the directory's events told of an upload (in --watch).
enum class WriteState {
    Unknown,  // nothing seen: there before the watch began, or events lost
    Writing,  // made or written to, not closed since
    Closed,   // closed after writing, or moved in whole
};

struct RoundSettings {
    // Where no read lease tells whether a writer still has an upload open
    // (the tool runs as another account than the file's owner): an upload
    // not written to for this long, or closed after writing, counts as done.
    std::chrono::milliseconds quietPeriod{250};
    // An upload still empty, or whose last line still has no line end, after
    // this long since its last write is moved to rejected/.
    std::chrono::seconds giveUp{600};
    // The directory's events, asked where no lease is granted; none: Unknown.
    std::function<WriteState(const std::string& name)> writeState;
    // Brings writeState up to date; called before the pass that removes the
    // merged uploads, so that none written to since the first look goes.
    std::function<void()> refreshWriteStates;
    // How long a round waits for another merge's lock on the directory
    // (posix::NoLimit: as long as it takes), and, asked between tries,
    // whether to keep waiting; false from it ends the round untold.
    std::chrono::milliseconds lockWait = std::chrono::seconds(10);
    std::function<bool()> keepWaiting;
};

// What a round did, told as it goes (a round holds no list of uploads).
class RoundObserver {
public:
    virtual ~RoundObserver() = default;
    virtual void Merged(const std::string& name, std::chrono::duration<double> sinceLastWrite) = 0;
    // `movedTo` empty: it could not be moved, and an Error says why.
    virtual void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) = 0;
    virtual void Left(const std::string& name, const std::string& why) = 0;
    virtual void TableMade() = 0;                     // "HS_NET" was missing
    virtual void TemporariesRemoved(int count) = 0;   // left by a killed run
    virtual void Error(const std::string& what) = 0;  // a round with one may have stopped short
};

// A round's whole account, for tests and small directories.
struct RoundReport : RoundObserver {
    struct Merge {
        std::string name;
        std::chrono::duration<double> sinceLastWrite;
    };
    struct Reject {
        std::string name;
        std::string why;
        std::filesystem::path movedTo;
    };
    std::vector<Merge> merged;
    std::vector<Reject> rejected;
    std::vector<std::string> left;
    bool tableMade = false;
    int temporariesRemoved = 0;
    std::vector<std::string> errors;

    void Merged(const std::string& name, std::chrono::duration<double> since) override {
        merged.push_back({name, since});
    }
    void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        rejected.push_back({name, why, movedTo});
    }
    void Left(const std::string& name, const std::string&) override { left.push_back(name); }
    void TableMade() override { tableMade = true; }
    void TemporariesRemoved(int count) override { temporariesRemoved += count; }
    void Error(const std::string& what) override { errors.push_back(what); }
};

// One round on `directory`, under its lock, through one handle on it. First
// the temporary files a killed round left are removed. An upload is taken
// only when its writer is done: no process holds it open for writing (a
// read lease is granted; where leases are refused, the directory's events
// say it was closed, or without those the quiet period passed), it is not
// empty and its last line has its line end. Uploads and "HS_NET" are taken
// only as regular files with one link, opened without following links or
// blocking; anything else with a GUID name is rejected. The uploads are read
// one by one into a running merge; "HS_NET" is written with it (or with ten
// filler lines when missing), and only then does a second pass remove each
// finished upload that the new table holds whole: a crash in between merges
// them again next round, which the union rule makes harmless. An "HS_NET"
// that is not a score file stops the round with everything left as it is.
// False when something went wrong (the observer was told what).
bool MergeRound(const std::filesystem::path& directory, const RoundSettings& settings, RoundObserver& observer);

RoundReport MergeRound(const std::filesystem::path& directory, const RoundSettings& settings = {});

}  // namespace merge
