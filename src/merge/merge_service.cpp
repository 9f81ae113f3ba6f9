#include "merge/merge_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "merge/merge_round.h"
#include "merge/upload_watch.h"

namespace merge {
namespace {

class PrintedRound : public RoundObserver {
public:
    void Merged(const std::string& name, std::chrono::duration<double> sinceLastWrite) override {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", sinceLastWrite.count());
        std::cout << "merged " << name << " into HS_NET, " << seconds << " s after its last write" << std::endl;
    }
    void Rejected(const std::string& name, const std::string& why, const std::filesystem::path& movedTo) override {
        std::cerr << "rejected " << name << ": " << why;
        if (!movedTo.empty()) std::cerr << "; moved to " << movedTo.string();
        std::cerr << std::endl;
    }
    void Left(const std::string& name, const std::string& why) override {
        std::cout << "left " << name << " for the next round: " << why << std::endl;
    }
    void TableMade() override { std::cout << "made HS_NET" << std::endl; }
    void TemporariesRemoved(int count) override {
        std::cout << "removed " << count << " temporary file" << (count == 1 ? "" : "s") << " of a killed run"
                  << std::endl;
    }
    void Error(const std::string& what) override { std::cerr << "vardelune-merge: " << what << std::endl; }
};

bool PrintRound(const std::filesystem::path& directory, const RoundSettings& settings, TableViewsWriter& views) {
    PrintedRound printed;
    const bool done = MergeRound(directory, settings, printed);
    views.Update(directory, printed);
    return done;
}

}  // namespace

bool RunRound(const std::filesystem::path& directory, TableViewsWriter& views) {
    return PrintRound(directory, {}, views);
}

int Watch(const std::filesystem::path& directory, int seconds, TableViewsWriter& views) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const posix::Fd signals(signalfd(-1, &stop, SFD_CLOEXEC));
    if (!signals.IsOpen()) {
        std::cerr << "vardelune-merge: cannot wait for signals" << std::endl;
        return 1;
    }
    UploadWatch watch(directory);  // before the first round looks, so that no write goes unseen
    if (!watch.Active())
        std::cerr << "vardelune-merge: no events of " << directory.string()
                  << ": uploads are taken by their read lease or quiet period only" << std::endl;
    RoundSettings settings;
    settings.writeState = [&watch](const std::string& name) { return watch.StateOf(name); };
    settings.refreshWriteStates = [&watch] { watch.Drain(); };
    // Waiting for another run's lock as long as it takes, but not past SIGTERM or SIGINT.
    settings.lockWait = posix::NoLimit;
    settings.keepWaiting = [&signals] {
        pollfd wait{signals.Get(), POLLIN, 0};
        return poll(&wait, 1, 0) <= 0;
    };

    using Clock = std::chrono::steady_clock;
    while (true) {
        watch.Drain();
        PrintRound(directory, settings, views);
        const Clock::time_point next = Clock::now() + std::chrono::seconds(seconds);
        for (Clock::time_point now = Clock::now(); now < next; now = Clock::now()) {
            pollfd waits[2] = {{signals.Get(), POLLIN, 0}, {watch.Fd(), POLLIN, 0}};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            if (poll(waits, watch.Active() ? 2 : 1, static_cast<int>(left)) <= 0) continue;
            if (waits[0].revents & POLLIN) return 0;  // SIGTERM or SIGINT
            watch.Drain();                            // between rounds too, so that the queue never fills
        }
    }
}

}  // namespace merge
