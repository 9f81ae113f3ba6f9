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
    using WallClock = std::chrono::system_clock;
    // Where no read lease tells whether a writer still has an upload open
    // (the tool runs as another account than the file's owner), an upload is
    // taken once its writer's close was seen and its change time (ctime,
    // which no client can set) has been quiet for this long since.
    std::chrono::milliseconds quietPeriod{100};
    // An upload unchanged for this long is taken as one its writer has left:
    // no FTP server keeps a stalled transfer open so long (vsftpd ends one
    // after 5 minutes). Then one still empty, or whose last line still has
    // no line end, is moved to rejected/; and where no lease is granted and
    // its writer's close was not seen (it was there before the watch began,
    // or there is no watch), it is taken.
    std::chrono::seconds giveUp{600};
    // The directory's events, asked where no lease is granted; none: Unknown.
    std::function<WriteState(const std::string& name)> writeState;
    // Brings writeState up to date; called before the merged uploads are
    // removed, so that none written to since it was read goes.
    std::function<void()> refreshWriteStates;
    // How long a round waits for another merge's lock on the directory
    // (posix::NoLimit: as long as it takes), and, asked between tries,
    // whether to keep waiting; false from it ends the round untold.
    std::chrono::milliseconds lockWait = std::chrono::seconds(10);
    std::function<bool()> keepWaiting;
    // The time now, against which the uploads' change times are measured.
    std::function<WallClock::time_point()> now = [] { return WallClock::now(); };
};

// What a round did, told as it goes (a round holds no list of uploads).
class RoundObserver {
public:
    virtual ~RoundObserver() = default;
    virtual void Merged(const std::string& name, std::chrono::duration<double> sinceLastWrite) = 0;
    // `movedTo` empty: it could not be moved, and an Error says why.
    virtual void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) = 0;
    virtual void Left(const std::string& name, const std::string& why) = 0;
    // `name` ("HS_NET" or "rejected") was not what it must be and was moved
    // aside, as it was, to `movedTo`; a new one is made.
    virtual void SetAside(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) = 0;
    virtual void TableMade() = 0;  // "HS_NET" was missing, or set aside
    // "HS_NET" was written anew with `table`, which differs from what it held.
    virtual void TableChanged(const std::vector<std::string>& table) = 0;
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
    std::vector<Reject> setAside;
    bool tableMade = false;
    int tableChanges = 0;
    int temporariesRemoved = 0;
    std::vector<std::string> errors;

    void Merged(const std::string& name, std::chrono::duration<double> since) override {
        merged.push_back({name, since});
    }
    void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        rejected.push_back({name, why, movedTo});
    }
    void Left(const std::string& name, const std::string&) override { left.push_back(name); }
    void SetAside(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        setAside.push_back({name, why, movedTo});
    }
    void TableMade() override { tableMade = true; }
    void TableChanged(const std::vector<std::string>&) override { ++tableChanges; }
    void TemporariesRemoved(int count) override { temporariesRemoved += count; }
    void Error(const std::string& what) override { errors.push_back(what); }
};

// How a round ended.
struct RoundOutcome {
    bool succeeded = true;      // false: something went wrong (the observer was told what)
    bool tableChanged = false;  // "HS_NET" was written with a table other than it held
};

// One round on `directory`, under its lock, through one handle on it. First
// the temporary files a killed round left are removed. An upload is taken
// only when its writer is done: no process holds it open for writing (a
// read lease is granted; where leases are refused, see RoundSettings), it
// is not empty and its last line has its line end. Uploads are taken only
// as regular files with one link, opened without following links or
// blocking; anything else with a GUID name is rejected. An "HS_NET" that is
// no such file, or no score file, is moved aside into "rejected/" (a link
// as the link, never followed) and made anew, as is a "rejected/" that is
// no folder. The uploads are read a batch at a time into a running merge,
// each kept open under its lease; "HS_NET" is written with the merge (or
// with ten filler lines when missing), and only then are the batch's
// uploads removed: a crash in between merges them again next round, which
// the union rule makes harmless.
RoundOutcome MergeRound(const std::filesystem::path& directory, const RoundSettings& settings, RoundObserver& observer);

RoundReport MergeRound(const std::filesystem::path& directory, const RoundSettings& settings = {});

}  // namespace merge
