/*
 * Turns inotify events into a write state per file name and into the times that tell a round is
 * due. Drain reads the waiting events and passes named ones to Take, which counts opens and closes
 * and calls Ready when a file with a GUID name is closed, or changed once closed. RoundStarts then
 * clears that due time or carries it over. States are only as fresh as the last Drain, so it has
 * to run before StateOf is asked.
 */
#include "merge/upload_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "merge/guid_name.h"

namespace merge {
namespace {

constexpr std::size_t MaxTracked = 100000;
constexpr uint32_t Events = IN_CREATE | IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE |
                            IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

UploadWatch::UploadWatch(const std::filesystem::path& directory) : events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // IN_ONLYDIR refuses a path that is not a directory; the closed descriptor then makes Active
    // false.
    if (events_.IsOpen() && inotify_add_watch(events_.Get(), directory.c_str(), Events | IN_ONLYDIR) < 0)
        events_.Close();
}

void UploadWatch::Drain() {
    alignas(inotify_event) char buffer[16384];
    while (events_.IsOpen()) {
        const ssize_t got = read(events_.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: none left
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // len counts the name with its padding, so this lands on the next event.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                states_.clear();
                moving_.clear();
                Ready();                                        // some upload may have been closed unseen
                if (event->mask & IN_IGNORED) events_.Close();  // the directory went
                continue;
            }
            if (event->len > 0) Take(event->mask, event->cookie, event->name);
        }
        if (states_.size() > MaxTracked) states_.clear();
        if (moving_.size() > MaxTracked) moving_.clear();
    }
}

void UploadWatch::Take(uint32_t mask, uint32_t cookie, const std::string& name) {
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        const auto found = states_.find(name);
        if (found == states_.end()) return;
        if (mask & IN_MOVED_FROM) moving_[cookie] = found->second;
        states_.erase(found);
        return;
    }
    Seen& seen = states_[name];
    const WriteState was = seen.state;
    if (mask & IN_MOVED_TO) {
        const auto move = moving_.find(cookie);
        // Replaces whatever state the new name had, since a rename overwrites the file that stood
        // there.
        seen = move == moving_.end() ? Seen{} : move->second;
        if (move != moving_.end()) moving_.erase(move);
    }
    if (mask & IN_OPEN) ++seen.open;
    if (mask & IN_CREATE) seen.state = WriteState::Writing;
    // With nobody's file open, a modification is a time set (or a cut) by name.
    if (mask & IN_MODIFY) seen.state = seen.open > 0 ? WriteState::Writing : WriteState::Closed;
    if (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        // Stays at zero when the open was never counted, as for a file opened before the watch
        // began.
        seen.open = seen.open > 0 ? seen.open - 1 : 0;
        // Create, open, write and close take the count through 0, 1, 1, 0 and end in Closed; a
        // read-only close of an Unknown file leaves it Unknown.
        if (seen.open == 0 && (seen.state == WriteState::Writing || (mask & IN_CLOSE_WRITE)))
            seen.state = WriteState::Closed;
    }
    // Closed, or changed once closed: a round may take it. A close of a
    // file that was closed already (a round's own read) changes nothing.
    const bool changed = mask & (IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
    if (seen.state == WriteState::Closed && (changed || was != WriteState::Closed) && IsGuidName(name)) Ready();
}

void UploadWatch::Ready() {
    lastReady_ = Clock::now();
    if (!firstReady_) firstReady_ = lastReady_;
}

WriteState UploadWatch::StateOf(const std::string& name) const {
    const auto found = states_.find(name);
    return found == states_.end() ? WriteState::Unknown : found->second.state;
}

void UploadWatch::RoundStarts(std::chrono::milliseconds settle) {
    // With a settle of 500 ms, a close 200 ms ago stays due, counted from that last close and not
    // the first.
    const bool settled = !lastReady_ || *lastReady_ <= Clock::now() - settle;
    firstReady_ = settled ? std::nullopt : lastReady_;
}

}  // namespace merge
