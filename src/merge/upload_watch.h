// What the login directory's events (inotify) tell of the uploads in it:
// which are still being written and which their writer closed, and when
// one was closed, so that a round can take it in at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "merge/merge_round.h"
#include "platform/posix/posix_files.h"

namespace merge {

class UploadWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit UploadWatch(const std::filesystem::path& directory);

    // False when the system gave no watch: then everything is Unknown.
    bool Active() const { return events_.IsOpen(); }
    // Readable when events wait, for poll.
    int Fd() const { return events_.Get(); }
    // Takes the events that wait, without blocking.
    void Drain();
    // A file stays Writing from its creation or a write until every process
    // that had it open has closed it, however long a writer stalls: the
    // system closes its files when it goes. A time set on a file nobody has
    // open (touch, FTP's MFMT) is a change, not a write. One renamed keeps
    // the state it had under its old name; one moved in from elsewhere is
    // Unknown until it is closed here.
    WriteState StateOf(const std::string& name) const;

    // When an upload was first closed, or changed once closed, since the
    // last round began; none when nothing happened.
    std::optional<Clock::time_point> FirstReady() const { return firstReady_; }
    // A round is about to look at the uploads: it takes what was closed so
    // far, but a close less than `settle` ago stays due for the round after.
    void RoundStarts(std::chrono::milliseconds settle);

private:
    struct Seen {
        WriteState state = WriteState::Unknown;
        int open = 0;  // opens seen and not yet closed
    };
    void Take(uint32_t mask, uint32_t cookie, const std::string& name);
    void Ready();

    posix::Fd events_;
    // Files with a state, until they go from the directory. Lost events (a
    // full queue) or too many files at once make them all Unknown again.
    std::unordered_map<std::string, Seen> states_;
    std::unordered_map<uint32_t, Seen> moving_;  // renames under way, by cookie
    std::optional<Clock::time_point> firstReady_, lastReady_;
};

}  // namespace merge
