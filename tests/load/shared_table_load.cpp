// shared_table_load N [--passive] [--spread SECONDS] [--set KEY=VALUE]... [--hash METHOD[:ROUNDS]|default]
//
// The shared table under load: vsftpd as the hosting example configures it,
// the merge tool as the unit runs it (the account, its sandbox, --watch 1),
// and N copies of the built game in pseudo-terminals from one address,
// started evenly within SECONDS (10). Each fetches the table at start-up,
// dies at once, enters a unique name and publishes. Prints the entries lost,
// the logins per game, the publish and upload-to-merged times, and the
// processor time of vsftpd. --set tries a setting of the example otherwise,
// --hash another hashing of the account's password than the README's
// (chpasswd's -c and -s, or "default").
// Needs root (the account); exits 77 without it.
//
// Every game must reach a high score with a score of 0, so the shared table
// is kept at ten entries of -1: each time the merge writes it, this program
// writes it back at once (a game that fetched it in between carries the
// entries of 0 it had into its upload, and those that fetch the merge of
// such uploads may find no place left: they are counted apart). The uploads
// count, not what the table keeps.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "support/child_process.h"
#include "support/example_vsftpd.h"
#include "support/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::Now;
using e2e::Session;
using hosting_test::ExampleVsftpd;

bool IsUpload(std::string_view name) { return name.size() == 38 && name.front() == '{' && name.back() == '}'; }

constexpr const char* ResetName = "load-reset";

// HS_NET of ten entries of -1, written as the merge writes it: a new file
// of the account's, renamed into place.
void ResetTable(const ExampleVsftpd& server, uid_t uid, gid_t gid) {
    std::string table;
    for (int line = 0; line < 10; ++line) table += "Low=-1\r\n";
    const fs::path temporary = server.Table() / ResetName;
    ftp_test::WriteWhole(temporary, table);
    if (chown(temporary.c_str(), uid, gid) != 0) std::perror("chown");
    fs::rename(temporary, server.Table() / "HS_NET");
}

// When each upload was closed by its writer and when it left the folder,
// from the folder's events; and the shared table put back after each merge.
class FolderWatch {
public:
    FolderWatch(const ExampleVsftpd& server, uid_t uid, gid_t gid)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          thread_([this, &server, uid, gid](std::stop_token stop) { Run(stop, server, uid, gid); }) {
        inotify_add_watch(fd_, server.Table().c_str(), IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderWatch() {
        thread_.request_stop();
        thread_.join();
        close(fd_);
    }

    // Seconds from the writer's close to the upload's removal.
    std::vector<double> ClosedToGone() {
        std::lock_guard hold(mutex_);
        std::vector<double> seconds;
        for (const auto& [name, times] : times_)
            if (times.first > 0 && times.second > 0) seconds.push_back(times.second - times.first);
        return seconds;
    }
    std::size_t Uploads() {
        std::lock_guard hold(mutex_);
        return times_.size();
    }

private:
    void Run(std::stop_token stop, const ExampleVsftpd& server, uid_t uid, gid_t gid) {
        // Put back before the next fetch comes, however loaded the machine.
        sched_param priority{};
        priority.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        alignas(inotify_event) char buffer[64 * 1024];
        uint32_t ourCookie = 0;
        while (!stop.stop_requested()) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            const double now = Now();
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string_view name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_MOVED_FROM) && name == ResetName) ourCookie = event->cookie;
                if ((event->mask & IN_MOVED_TO) && name == "HS_NET" && event->cookie != ourCookie)
                    ResetTable(server, uid, gid);
                if (!IsUpload(name)) continue;
                std::lock_guard hold(mutex_);
                auto& times = times_[std::string(name)];
                if (event->mask & IN_CLOSE_WRITE) times.first = now;
                if (event->mask & (IN_DELETE | IN_MOVED_FROM)) times.second = now;
            }
        }
    }

    int fd_;
    std::mutex mutex_;
    std::map<std::string, std::pair<double, double>> times_;
    std::jthread thread_;  // last: runs once the rest is there
};

// What one game went through.
struct GameRun {
    bool started = false, offline = false, highScore = false, published = false, exited = false;
    double publishSeconds = 0;  // from the name's Enter to the table shown after the publish
    std::string atExit;         // what it printed after leaving the alternate screen
    std::string failure;
};

void PlayOne(int index, const std::string& settings, GameRun& run) {
    Session game(80, 50, false, {{"vardelune.ini", settings}});
    if (!game.Started()) return void(run.failure = game.Error());
    run.started = true;
    if (!game.StartOnePlayer(true)) {
        run.offline = game.TableShown(false);
        return void(run.failure = "no shared table at start-up" + game.Dump());
    }
    // Up runs into the top frame, unless the frog lies on that way: then left.
    constexpr char32_t Frog = U'\u03A9';
    if (!game.WaitFor([&] { return game.Count(Frog) == 1; })) return void(run.failure = "no frog");
    bool frogAbove = false;
    for (int row = 1; row < 24; ++row) frogAbove = frogAbove || game.At(36, row).ch == Frog;
    game.Send(frogAbove ? "\x1b[D" : "\x1b[A");
    // The shared table always holds entries of -1, which a score of 0 beats.
    if (!game.WaitFor([&] { return game.Text(6, 26, 23) == "Please enter your name:"; }))
        return void(run.failure = "no name prompt" + game.Dump() + "\nthe table at start-up:" + game.TableAtStart());
    run.highScore = true;
    game.Send("P" + std::to_string(index) + "\r");
    const double entered = Now();
    if (!game.WaitFor([&] { return game.TableShown(true) || game.TableShown(false); }))
        return void(run.failure = "no table after the publish" + game.Dump());
    run.publishSeconds = Now() - entered;
    run.published = true;
    game.Send("\x1b");
    if (!game.WaitFor([&] { return game.Text(34, 24, 10) == "Game Over!"; }))
        return void(run.failure = "no play-again question" + game.Dump());
    game.Send("n");
    run.exited = game.WaitForExit();
    const std::string& output = game.Output();
    const std::size_t left = output.rfind(e2e::LeaveAlternateScreen);
    if (left != std::string::npos) run.atExit = output.substr(left + e2e::LeaveAlternateScreen.size());
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Processor seconds of a process and of all its children it waited for.
double CpuWithChildren(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 17 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime stime cutime cstime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The sessions of a vsftpd listener: its child processes.
int Sessions(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int count = 0;
    for (std::string child; children >> child;) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int games = 0;
    double spread = 10;
    bool passive = false;
    ExampleVsftpd::Options options;
    options.protocolLog = false;
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at];
        if (argument == "--passive") passive = true;
        else if (argument == "--set" && at + 1 < argc && std::strchr(argv[at + 1], '=') != nullptr) {
            const std::string setting = argv[++at];
            options.changes[setting.substr(0, setting.find('='))] = setting.substr(setting.find('=') + 1);
        } else if (argument == "--hash" && at + 1 < argc) {
            // METHOD[:ROUNDS], as chpasswd -c METHOD -s ROUNDS takes them;
            // "default": the system's own.
            const std::string hash = argv[++at];
            options.hashing.clear();
            if (hash != "default") options.hashing = {"-c", hash.substr(0, hash.find(':'))};
            if (hash.find(':') != std::string::npos)
                options.hashing.insert(options.hashing.end(), {"-s", hash.substr(hash.find(':') + 1)});
        } else if (argument == "--spread" && at + 1 < argc) spread = std::stod(argv[++at]);
        else games = std::atoi(argv[at]);
    }
    if (games < 1) {
        std::fprintf(stderr,
                     "usage: %s N [--passive] [--spread SECONDS] [--set KEY=VALUE]... [--hash METHOD[:ROUNDS]]\n",
                     argv[0]);
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    ExampleVsftpd server(HOSTING_EXAMPLES, options);
    if (server.NeedsRoot()) {
        std::printf("skipped: %s\n", server.Problem().c_str());
        return 77;
    }
    if (server.Port() == 0) {
        std::fprintf(stderr, "%s\n", server.Problem().c_str());
        return 1;
    }
    const passwd* account = getpwnam(server.User().c_str());
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    ResetTable(server, uid, gid);
    FolderWatch watch(server, uid, gid);
    child_test::ChildProcess merger({MERGE_SANDBOX_SCRIPT, server.User(), server.Table().string(),
                                     VARDELUNE_MERGE_BINARY, server.Table().string(), "--watch", "1"},
                                    server.Root() / "merge.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpuBefore = CpuWithChildren(server.Pid());
    const std::size_t loginsBefore = e2e::Occurrences(server.Log(), "OK LOGIN");  // the server's own check

    const std::string settings = "[Ftp]\r\nHost=127.0.0.1:" + std::to_string(server.Port()) +
                                 "\r\nUser=" + server.User() + "\r\nPassword=" + server.Password() + "\r\n" +
                                 (passive ? "Passive=1\r\n" : "");
    std::vector<GameRun> runs(static_cast<std::size_t>(games));
    std::atomic<int> peakSessions = 0;
    std::jthread sessionCount([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            peakSessions = std::max(peakSessions.load(), Sessions(server.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const double start = Now();
    {
        std::vector<std::jthread> players;
        for (int index = 0; index < games; ++index) {
            const double at = start + spread * index / games;
            players.emplace_back([&, index, at] {
                std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, at - Now())));
                PlayOne(index, settings, runs[static_cast<std::size_t>(index)]);
            });
        }
    }
    const double wall = Now() - start;
    sessionCount.request_stop();
    // The last uploads merged, the last sessions gone.
    for (double until = Now() + 5; Now() < until && Sessions(server.Pid()) > 0;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double vsftpdCpu = CpuWithChildren(server.Pid()) - cpuBefore;
    merger.Signal(SIGTERM);
    merger.Wait(5);

    const std::string mergeLog = merger.Output();
    const std::size_t merged = e2e::Occurrences(mergeLog, "merged {");
    const std::size_t rejected = e2e::Occurrences(mergeLog, "rejected");
    const std::string log = server.Log();
    const std::size_t logins = e2e::Occurrences(log, "OK LOGIN") - loginsBefore;
    const std::size_t failedLogins = e2e::Occurrences(log, "FAIL LOGIN");
    std::size_t highScores = 0, published = 0, failed = 0, offline = 0, toldAtExit = 0;
    std::vector<double> publishTimes;
    std::map<std::string, int> messages, failures;
    for (const GameRun& run : runs) {
        highScores += run.highScore;
        published += run.published;
        failed += !run.failure.empty();
        offline += run.offline;
        if (!run.failure.empty()) ++failures[run.failure.substr(0, run.failure.find('\n'))];
        if (run.published) publishTimes.push_back(run.publishSeconds);
        if (run.atExit.find("vardelune:") != std::string::npos) {
            ++toldAtExit;
            ++messages[run.atExit.substr(0, run.atExit.find('\n'))];
        }
    }
    const std::vector<double> closedToGone = watch.ClosedToGone();

    std::printf("shared table load: %d games within %.0f s from one address, %s mode, %.1f s in all\n", games, spread,
                passive ? "passive" : "active", wall);
    std::printf(
        "  games that reached a high score and published: %zu; failed: %zu, of which offline at start-up: %zu\n",
        published, failed, offline);
    std::printf("  uploads merged: %zu, rejected: %zu, seen in the folder: %zu\n", merged, rejected, watch.Uploads());
    std::printf("  entries lost (published, not merged, not kept): %zd\n", static_cast<std::ptrdiff_t>(published) -
                                                                               static_cast<std::ptrdiff_t>(merged) -
                                                                               static_cast<std::ptrdiff_t>(toldAtExit));
    std::printf("  games that said at exit the shared table had not taken their entry: %zu\n", toldAtExit);
    for (const auto& [message, count] : messages) std::printf("    %d x %s\n", count, message.c_str());
    std::printf("  logins per game: %.2f (%zu, %zu refused)\n", static_cast<double>(logins) / games, logins,
                failedLogins);
    std::printf("  publish, name entered to table shown: p50 %.3f s, p99 %.3f s (goal p99 <= 1.0 s)\n",
                Percentile(publishTimes, 0.5), Percentile(publishTimes, 0.99));
    std::printf("  upload closed to merged: p50 %.3f s, p99 %.3f s of %zu (goal p99 <= 0.2 s)\n",
                Percentile(closedToGone, 0.5), Percentile(closedToGone, 0.99), closedToGone.size());
    std::printf("  vsftpd processor time: %.2f s, %.1f ms per game; sessions at once: at most %d\n", vsftpdCpu,
                1000 * vsftpdCpu / games, peakSessions.load());
    for (const auto& [failure, count] : failures) std::printf("  %d x %s\n", count, failure.c_str());
    for (const GameRun& run : runs)
        if (!run.failure.empty() && getenv("LOAD_TEST_VERBOSE") != nullptr &&
            run.failure.starts_with(getenv("LOAD_TEST_VERBOSE"))) {
            std::printf("  first failure: %s\n", run.failure.substr(0, 9000).c_str());
            break;
        }
    return 0;
}
