#include "merge/merge_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <unordered_map>

#include "merge/merge_round.h"
#include "merge/upload_watch.h"

namespace merge {
namespace {

// How long a watching tool waits after a close before its round, so that
// uploads closed together are taken in one round.
constexpr std::chrono::milliseconds Debounce{10};
// Uploads told left, at most: a flood of them is told again rather than held.
constexpr std::size_t MaxToldLeft = 100000;

// The round's account on the tool's outputs, a line per event, flushed at
// the end of each round. An upload left for the same reason as in the
// round before is not told again.
class PrintedRound : public RoundObserver {
public:
    void Merged(const std::string& name, std::chrono::duration<double> sinceChange) override {
        const long hundredths = std::lround(sinceChange.count() * 100);
        std::cout << "merged " << name << " into HS_NET, " << hundredths / 100 << '.' << hundredths / 10 % 10
                  << hundredths % 10 << " s after its last change\n";
        if (!toldLeft_.empty()) toldLeft_.erase(name);
    }
    void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        std::cerr << "rejected " << name << ": " << why;
        if (!movedTo.empty()) std::cerr << "; moved to " << movedTo.string();
        std::cerr << '\n';
        if (!toldLeft_.empty()) toldLeft_.erase(name);
    }
    void Left(const std::string& name, const std::string& why) override {
        if (toldLeft_.size() >= MaxToldLeft) toldLeft_.clear();
        auto [told, isNew] = toldLeft_.try_emplace(name, why);
        if (!isNew && told->second == why) return;
        told->second = why;
        std::cout << "left " << name << " for a later round: " << why << '\n';
    }
    void SetAside(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        std::cerr << "set aside " << name << " (" << why << "): moved to " << movedTo.string() << "; made anew\n";
    }
    void TableMade() override { std::cout << "made HS_NET\n"; }
    void TableChanged(const std::vector<std::string>&) override {}
    void TemporariesRemoved(int count) override {
        std::cout << "removed " << count << " temporary file" << (count == 1 ? "" : "s") << " of a killed run\n";
    }
    void Error(const std::string& what) override { std::cerr << "vardelune-merge: " << what << '\n'; }

    void Flush() {
        std::cout.flush();
        std::cerr.flush();
    }

private:
    std::unordered_map<std::string, std::string> toldLeft_;
};

// Whether the system will grant this process read leases on the uploads:
// only to their owner (or with CAP_LEASE, as root). The uploads belong to
// the FTP account, which owns the directory. Without leases, says once what
// that costs.
bool LeasesGranted(const std::filesystem::path& directory, const RoundSettings& settings) {
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || geteuid() == 0 || geteuid() == info.st_uid) return true;
    const auto quiet = std::chrono::duration<double>(settings.quietPeriod).count();
    const auto unseen = std::chrono::duration_cast<std::chrono::minutes>(settings.giveUp).count();
    std::cerr << "vardelune-merge: runs without leases: " << directory.string() << " belongs to uid " << info.st_uid
              << " and the tool runs as uid " << geteuid()
              << ", so the system refuses it read leases on the uploads (EACCES) and it cannot tell whether a "
                 "writer still holds one open. An upload is taken only once its writer's close was seen under "
                 "--watch and it has not changed for "
              << quiet
              << " s since; one whose close was not seen (there before the tool started, or a run without "
                 "--watch) waits until it has not changed for "
              << unseen << " minutes. Run the tool as the account that owns the uploads, as the packaged unit does.\n";
    return false;
}

bool PrintRound(const std::filesystem::path& directory, const RoundSettings& settings, PrintedRound& printed,
                TableViewsWriter& views) {
    const bool succeeded = MergeRound(directory, settings, printed).succeeded;
    views.Update(directory, printed);
    printed.Flush();
    return succeeded;
}

}  // namespace

bool RunRound(const std::filesystem::path& directory, TableViewsWriter& views) {
    const RoundSettings settings;
    LeasesGranted(directory, settings);
    PrintedRound printed;
    return PrintRound(directory, settings, printed, views);
}

int Watch(const std::filesystem::path& directory, int seconds, TableViewsWriter& views) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const posix::Fd signals(signalfd(-1, &stop, SFD_CLOEXEC));
    if (!signals.IsOpen()) {
        std::cerr << "vardelune-merge: cannot wait for signals\n";
        return 1;
    }
    UploadWatch watch(directory);  // before the first round looks, so that no write goes unseen
    if (!watch.Active())
        std::cerr << "vardelune-merge: no events of " << directory.string() << ": uploads are taken every " << seconds
                  << " s only\n";
    RoundSettings settings;
    settings.writeState = [&watch](const std::string& name) { return watch.StateOf(name); };
    settings.refreshWriteStates = [&watch] { watch.Drain(); };
    // Waiting for another run's lock as long as it takes, but not past SIGTERM or SIGINT.
    settings.lockWait = posix::NoLimit;
    settings.keepWaiting = [&signals] {
        pollfd wait{signals.Get(), POLLIN, 0};
        return poll(&wait, 1, 0) <= 0;
    };
    // With leases a closed upload is taken at once; without, once quiet.
    const std::chrono::milliseconds settle =
        LeasesGranted(directory, settings) ? std::chrono::milliseconds(0) : settings.quietPeriod + Debounce;
    PrintedRound printed;

    using Clock = UploadWatch::Clock;
    while (true) {
        watch.Drain();
        watch.RoundStarts(settle);
        PrintRound(directory, settings, printed, views);
        const Clock::time_point periodic = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Clock::time_point due = periodic;
            if (const auto ready = watch.FirstReady()) due = std::min(due, *ready + std::max(Debounce, settle));
            const Clock::time_point now = Clock::now();
            if (now >= due) break;
            pollfd waits[2] = {{signals.Get(), POLLIN, 0}, {watch.Fd(), POLLIN, 0}};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            if (poll(waits, watch.Active() ? 2 : 1, static_cast<int>(left)) <= 0) continue;
            if (waits[0].revents & POLLIN) return 0;  // SIGTERM or SIGINT
            watch.Drain();
        }
    }
}

}  // namespace merge
