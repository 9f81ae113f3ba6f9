/*
 * Turns the directory's inotify events into a last known state for each upload. Drain reads the
 * waiting events in order, so the latest one for a name decides; StateOf only looks up the result
 * and is as fresh as the last Drain. Once the descriptor is closed, Drain does nothing.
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
constexpr auto StallTime = std::chrono::minutes(1);
constexpr uint32_t Events = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

UploadWatch::UploadWatch(const std::filesystem::path& directory) : events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (events_.IsOpen() && inotify_add_watch(events_.Get(), directory.c_str(), Events | IN_ONLYDIR) < 0)
        events_.Close();
}

void UploadWatch::Drain() {
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buffer[16384];
    while (events_.IsOpen()) {
        const ssize_t got = read(events_.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: none left
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Records vary in length, as len counts the name and its padding. Stepping on before
            // the tests lets each continue below reach the next record.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                // After an overflow a close may have been missed, so no state held can be relied
                // on.
                states_.clear();
                if (event->mask & IN_IGNORED) events_.Close();  // the directory went
                continue;
            }
            // An event on the directory itself carries no name.
            if (event->len == 0 || !IsGuidName(event->name)) continue;
            const std::string name = event->name;
            const auto now = std::chrono::steady_clock::now();
            // A name moved in counts as closed, since no write through this directory need follow;
            // a later IN_MODIFY makes it Writing again.
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) states_.erase(name);
            else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) states_[name] = {WriteState::Closed, now};
            else if (event->mask & (IN_CREATE | IN_MODIFY)) states_[name] = {WriteState::Writing, now};
        }
        if (states_.size() > MaxTracked) states_.clear();
    }
}

WriteState UploadWatch::StateOf(const std::string& name) const {
    const auto found = states_.find(name);
    if (found == states_.end()) return WriteState::Unknown;
    const Seen& seen = found->second;
    // Only Writing ages: at exactly 60 seconds it still holds, after that it is Unknown. Closed
    // stays until another event.
    if (seen.state == WriteState::Writing && std::chrono::steady_clock::now() - seen.at > StallTime)
        return WriteState::Unknown;
    return seen.state;
}

}  // namespace merge
