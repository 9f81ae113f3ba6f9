// Two players on two machines sharing one table: a real FTP server on the
// loopback, the merge tool watching its login directory every second, and
// two copies of the built game in two pseudo-terminals, each reaching a new
// high score and publishing it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/ftp_server.h"
#include "support/score_tables.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// When each upload showed in the login directory and when it went, looked
// at every few milliseconds.
class UploadWatch {
public:
    explicit UploadWatch(fs::path directory)
        : thread_([this, directory](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  Look(directory);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}

    // Seconds from first sight to removal, of each upload removed.
    std::vector<double> Lifetimes() {
        std::lock_guard hold(mutex_);
        std::vector<double> seconds;
        for (const auto& [name, times] : times_)
            if (times.second) seconds.push_back(*times.second - times.first);
        return seconds;
    }

private:
    void Look(const fs::path& directory) {
        std::vector<std::string> present;
        std::error_code ignored;
        for (fs::directory_iterator it(directory, ignored), end; !ignored && it != end; it.increment(ignored))
            if (IsUpload(it->path().filename().string())) present.push_back(it->path().filename().string());
        std::lock_guard hold(mutex_);
        const double now = Now();
        for (const std::string& name : present) times_.try_emplace(name, now, std::nullopt);
        for (auto& [name, times] : times_)
            if (!times.second && std::find(present.begin(), present.end(), name) == present.end()) times.second = now;
    }

    std::mutex mutex_;
    std::map<std::string, std::pair<double, std::optional<double>>> times_;
    std::jthread thread_;  // last: stops before the rest goes
};

TEST(SharedTable, TwoPlayersPublishThroughTheMergeTool) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    // "Low=-1" lets a score of 0 rank.
    server.Put("HS_NET", Table({"Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0",
                                "Empty=0", "Low=-1"}));
    child_test::ChildProcess merger({VARDELUNE_MERGE_BINARY, server.Home().string(), "--watch", "1"},
                                    server.Home().parent_path() / "merge.log");
    ASSERT_TRUE(merger.Started());
    UploadWatch watch(server.Home());

    const std::string settings = "[Ftp]\r\nHost=127.0.0.1:" + std::to_string(server.Port()) +
                                 "\r\nUser=" + ftp_test::FtpServer::User + "\r\nPassword=" + server.Password() + "\r\n";
    Session ann(80, 50, false, {{"vardelune.ini", settings}});
    Session bob(80, 50, false, {{"vardelune.ini", settings}});
    ASSERT_TRUE(ann.Started()) << ann.Error();
    ASSERT_TRUE(bob.Started()) << bob.Error();
    // Both fetch the shared table before either publishes.
    ASSERT_TRUE(ann.StartOnePlayer(true)) << ann.Dump();
    ASSERT_TRUE(bob.StartOnePlayer(true)) << bob.Dump();

    // Ann's own table has her at rank 10; the merged one at rank 1.
    ASSERT_TRUE(PlayToHighScore(ann, "Ann", true, [&] { return ann.Text(38, 22, 5) == "Ann=0"; }));
    // Bob publishes a table without Ann's entry; the merged one he gets back has both.
    ASSERT_TRUE(PlayToHighScore(bob, "Bob", true,
                                [&] { return bob.Text(38, 22, 5) == "Ann=0" && bob.Text(38, 23, 5) == "Bob=0"; }));

    EXPECT_EQ(Slurp(ann.Directory() / "HS.txt"), Table({"Ann=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0",
                                                        "Empty=0", "Empty=0", "Empty=0", "Empty=0"}));
    const std::string both = Table(
        {"Ann=0", "Bob=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0"});
    EXPECT_EQ(Slurp(bob.Directory() / "HS.txt"), both);
    EXPECT_EQ(server.Contents("HS_NET"), both) << "each entry once";
    for (const std::string& name : server.Names()) EXPECT_FALSE(IsUpload(name)) << name << " left behind";
    EXPECT_FALSE(fs::exists(server.Home() / "rejected"));
    EXPECT_EQ(server.Logins(), 2 * 2) << "each game logs in once to fetch, once to publish, poll and fetch again";
    for (const Session* game : {&ann, &bob})
        EXPECT_FALSE(fs::exists(game->Directory() / "HS.txt.unconfirmed")) << "both publishes confirmed";

    merger.Signal(SIGTERM);
    EXPECT_EQ(merger.Wait(5), 0);
    const std::string log = merger.Output();
    EXPECT_EQ(Occurrences(log, "merged {"), 2u) << log;
    const std::vector<double> lifetimes = watch.Lifetimes();
    EXPECT_EQ(lifetimes.size(), 2u);
    for (double seconds : lifetimes) std::printf("upload on the server until merged and removed: %.3f s\n", seconds);
    std::printf("merge tool's log:\n%s", log.c_str());
}

}  // namespace
