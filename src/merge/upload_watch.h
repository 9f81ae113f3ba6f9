// What the login directory's events (inotify) tell of the uploads in it:
// which are still being written and which their writer closed.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "merge/merge_round.h"
#include "platform/posix/posix_files.h"

namespace merge {

class UploadWatch {
public:
    explicit UploadWatch(const std::filesystem::path& directory);

    // False when the system gave no watch: then everything is Unknown.
    bool Active() const { return events_.IsOpen(); }
    // Readable when events wait, for poll.
    int Fd() const { return events_.Get(); }
    // Takes the events that wait, without blocking.
    void Drain();
    // Writing turns Unknown after a minute without events: a writer that
    // sends nothing for so long has stalled, and a modification time set
    // after the close (touch -m, FTP's MFMT) reads as a write that no close
    // follows.
    WriteState StateOf(const std::string& name) const;

private:
    struct Seen {
        WriteState state;
        std::chrono::steady_clock::time_point at;
    };
    posix::Fd events_;
    // Uploads with a state, until they go from the directory. Lost events
    // (a full queue) or too many uploads at once make them all Unknown again,
    // which the read lease and the quiet period still guard.
    std::unordered_map<std::string, Seen> states_;
};

}  // namespace merge
