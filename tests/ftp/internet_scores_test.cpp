// The exchange of the table with a real FTP server on the loopback: the fetch
// at start-up, and the publish that waits for a merge on the server side,
// which these tests play themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "console/boxes.h"
#include "console/console_screen.h"
#include "dialogs/info_dialogs.h"
#include "platform/linux/curl_inet.h"
#include "platform/linux/uuid_guids.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "scores/score_file.h"
#include "support/exchange_fixture.h"
#include "support/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Scores fall by one from 100, so the lines are already in rank order: Table(3, "net") gives
// net0=100, net1=99, net2=98.
Lines Table(int count, const std::string& prefix) {
    Lines lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i) + "=" + std::to_string(100 - i));
    return lines;
}

// The real FTP backend, with a hook that runs before each login: the server
// side of the test acts there, between the client's operations, and the
// screen can be read while the client waits.
class WatchedInet : public platform::Inet {
public:
    std::unique_ptr<platform::FtpConnection> Connect(const platform::FtpServer& server,
                                                     platform::FtpDeadline deadline) override {
        // Counted before curl tries anything, so an attempt that fails counts too; the test with
        // an unused port relies on that to see 1.
        ++connects;
        // The hook gets the count already raised, 1 at the first login. An empty std::function
        // throws when called, hence the test.
        if (beforeConnect) beforeConnect(connects);
        return curl_.Connect(server, deadline);
    }
    std::function<void(int)> beforeConnect;
    int connects = 0;

private:
    platform::linux_os::CurlInet curl_;
};

// GoogleTest builds a new fixture for each test, so the server's files, its command log and the
// login counter start afresh and no totals carry over between tests.
class ExchangeTest : public ExchangeFixture<WatchedInet> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test writes settings
        // that name port 0.
        ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
        UseServerAt(server.Port());
    }
    // Tests call this again halfway through to send the next exchange to another port; the server
    // itself keeps running.
    void UseServerAt(uint16_t port) {
        WriteFtpSettings("Host=127.0.0.1:" + std::to_string(port) + "\r\nUser=" + server.User +
                         "\r\nPassword=" + server.Password() + "\r\n");
    }
    // The uploads on the server: names of GUID form.
    Lines Uploads() const {
        Lines names;
        // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all, which
        // leaves out HS_NET.
        for (const std::string& name : server.Names())
            if (name.size() == 38 && name.front() == '{') names.push_back(name);
        return names;
    }
    bool LocalFileExists(const std::string& name) const { return fs::exists(Global::FilesDirectory() + name); }
    // The server's merge, played by the test: every upload goes into HS_NET and is removed.
    void MergeUploads() const {
        Lines shared = ScoreFile::ParseScoreLines(server.Contents("HS_NET"));
        // Uploads() returns a list of its own, so removing files inside the loop doesn't disturb
        // it. Each upload is read before it is removed.
        for (const std::string& name : Uploads()) {
            shared = Global::MergedTable(shared, ScoreFile::ParseScoreLines(server.Contents(name)));
            fs::remove(server.Home() / name);
        }
        server.Put("HS_NET", ScoreFile::FormatScoreLines(shared));
    }
    int CommandsNamed(const std::string& name) const {
        int count = 0;
        // Each match adds 1, as true converts to 1. The log covers the server's whole life, so
        // totals include the exchanges a test made while setting up.
        for (const std::string& command : server.Commands()) count += command.starts_with(name);
        return count;
    }

    ftp_test::FtpServer server;
};

TEST_F(ExchangeTest, FetchTakesTheSharedTableLineForLine) {
    // Table lengths on both sides of ten: the fetch may neither pad a short table nor cut a long
    // one.
    for (int count : {3, 10, 12}) {
        const Lines shared = Table(count, "net");
        server.Put("HS_NET", ScoreFile::FormatScoreLines(shared));
        std::string message;
        // The message is gone once the fetch returns, so it has to be read from inside the login.
        // 47 is the exact length of the expected text.
        inet.beforeConnect = [&](int) { message = twins.console.Text(1, 1, 47); };
        const platform::ScreenImage before = twins.console.Cells();
        HighScore::FetchInternetScores(Global::FilesDirectory());
        EXPECT_EQ(Global::ScoreTable, shared);
        EXPECT_TRUE(Global::InternetOnline);
        EXPECT_FALSE(LocalFileExists("HS_NET")) << "the downloaded copy is deleted";
        EXPECT_EQ(message, "Please wait...Try to get internet High Score...");
        EXPECT_EQ(twins.console.Cells(), before) << "the screen comes back";
        EXPECT_EQ(ConsoleScreen::SavedScreens(), 0);
    }
    // The table's title says where it came from.
    std::string title;
    // Set up before the call below, which holds the thread. The title is read before Escape is
    // typed, while the table is still on the screen.
    twins.clock.At(0.1, [&] {
        title = twins.console.Text(10, 18, 60);
        twins.console.TypeKey(platform::vk::Escape, 27);
    });
    Menu::ShowHighScores();
    EXPECT_NE(title.find("internet Connection is ON!"), std::string::npos) << title;
}

// Its server is one that does not answer, given up on in time.
class ExchangeTiming : public ExchangeTest {};

TEST_F(ExchangeTiming, NoSharedTableOrNoServerKeepsTheLocalOne) {
    const Lines local = Global::ScoreTable;
    HighScore::FetchInternetScores(Global::FilesDirectory());  // the server has no HS_NET
    EXPECT_EQ(Global::ScoreTable, local);
    EXPECT_FALSE(Global::InternetOnline);

    ftp_test::SilentListener silent;
    for (uint16_t port : {ftp_test::UnusedPort(), silent.Port()}) {
        // Set again on each pass, so that the false expected below is the work of this fetch and
        // not left from the one before.
        Global::InternetOnline = true;
        UseServerAt(port);
        // Real time, not the twin's clock: the wait on a dead server happens inside curl.
        auto start = std::chrono::steady_clock::now();
        HighScore::FetchInternetScores(Global::FilesDirectory());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(Global::ScoreTable, local);
        EXPECT_FALSE(Global::InternetOnline);
        EXPECT_LT(seconds, 5.0) << "a dead server is given up within the time bound";
        std::printf("fetch against port %u: %.3f s\n", port, seconds);
    }
}

TEST_F(ExchangeTest, PublishWaitsForTheMergeThenFetchesTheMergedTable) {
    server.Put("HS_NET", ScoreFile::FormatScoreLines(Table(10, "old")));
    // This fetch leaves one NLST and one RETR in the server's log, which the totals at the end
    // include.
    HighScore::FetchInternetScores(Global::FilesDirectory());
    ASSERT_TRUE(Global::InternetOnline);
    Global::ScoreTable[0] = "Zed=500";
    // No name here occurs in the local table, so finding these lines in ScoreTable proves that
    // they were downloaded after the upload.
    const Lines merged = Table(10, "merged");
    // The server takes the upload in during the third wait, just before the third test.
    inet.connects = 0;
    // The server's login count can't be reset as inet.connects is, so the publish is measured by
    // the difference.
    const int loginsBefore = server.Logins();
    // Filled in the callback and kept outside it, since the names are checked after the files are
    // gone.
    Lines uploaded;
    // The tests come at 0.5, 1.0 and 1.5 s. At 1.25 s the first two have found the upload still
    // there, and the third finds it gone.
    twins.clock.After(1.25, [&] {
        uploaded = Uploads();
        for (const std::string& name : uploaded) fs::remove(server.Home() / name);
        server.Put("HS_NET", ScoreFile::FormatScoreLines(merged));
    });
    const double start = twins.clock.Now();
    HighScore::PublishInternetScores();
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0], platform::memory::FixedGuids::Nth(1));
    EXPECT_NEAR(twins.clock.Now() - start, 1.5, 0.01) << "three waits of 500 ms";
    EXPECT_EQ(inet.connects, 1) << "one login for the upload, three tests, then the fetch's test and download";
    EXPECT_EQ(server.Logins() - loginsBefore, 1);
    EXPECT_EQ(CommandsNamed("STOR"), 1);
    // One from the opening fetch, three while waiting for the merge, and one before the merged
    // table is downloaded.
    EXPECT_EQ(CommandsNamed("NLST"), 1 + 3 + 1);
    // The old table in the opening fetch, then the merged one.
    EXPECT_EQ(CommandsNamed("RETR"), 2);
    EXPECT_EQ(Global::ScoreTable, merged);
    EXPECT_TRUE(Global::InternetOnline);
    EXPECT_FALSE(LocalFileExists(uploaded[0])) << "the local copy is deleted";
    EXPECT_EQ(ConsoleScreen::SavedScreens(), 0);
}

TEST_F(ExchangeTest, UploadLeftOnTheServerMeansNoFetch) {
    server.Put("HS_NET", ScoreFile::FormatScoreLines(Table(10, "old")));
    HighScore::FetchInternetScores(Global::FilesDirectory());
    Global::ScoreTable[0] = "Zed=500";
    // Copied before the publish, to show that an unconfirmed one leaves the local table as it was.
    const Lines mine = Global::ScoreTable;
    std::string message;
    // Reset after the opening fetch, and the hook is set only now, so both the count and the
    // message belong to the publish.
    inet.connects = 0;
    inet.beforeConnect = [&](int) { message = twins.console.Text(1, 2, 48); };
    const double start = twins.clock.Now();
    HighScore::PublishInternetScores();
    EXPECT_NEAR(twins.clock.Now() - start, 3.0, 0.01) << "six waits of 500 ms";
    EXPECT_EQ(inet.connects, 1) << "the upload and its six tests over one login";
    EXPECT_EQ(message, "Please wait...Try to save internet High Score...");
    const Lines uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u) << "left for a later merge";
    EXPECT_EQ(server.Contents(uploads[0]), ScoreFile::FormatScoreLines(mine));
    EXPECT_EQ(Global::ScoreTable, mine);
    // An upload nobody merges doesn't end the online state, whereas a failed fetch after a merge
    // does.
    EXPECT_TRUE(Global::InternetOnline);
    EXPECT_FALSE(LocalFileExists(uploads[0]));
}

// A publish whose upload stays on the server is kept beside HS.txt and said at
// exit; a later confirmed one leaves nothing kept and nothing to say.
TEST_F(ExchangeTest, UnconfirmedPublishIsKeptUntilOneIsConfirmed) {
    server.Put("HS_NET", "Net=50\r\n");
    HighScore::FetchInternetScores(Global::FilesDirectory());
    ASSERT_TRUE(Global::InternetOnline);
    const std::string kept = Global::ScorePath + ".unconfirmed";
    Global::ScoreTable = {"Ann=60", "Net=50"};
    HighScore::PublishInternetScores();
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(ScoreFile::ParseScoreLines(ftp_test::ReadWhole(kept)), (Lines{"Ann=60", "Net=50"}));
    ASSERT_EQ(Global::Problems.size(), 1u);
    EXPECT_TRUE(Global::Problems[0].starts_with("the shared table has not taken the new high score yet"));

    Global::ScoreTable = {"Bob=70", "Ann=60", "Net=50"};
    // 0.25 s falls in the first wait, so the first test at 0.5 s finds the uploads gone. The merge
    // takes in the earlier publish's upload as well; Ann=60 and Net=50 are in both, yet come out
    // once.
    twins.clock.After(0.25, [&] { MergeUploads(); });
    HighScore::PublishInternetScores();
    EXPECT_TRUE(Global::InternetOnline);
    EXPECT_EQ(Global::ScoreTable, (Lines{"Bob=70", "Ann=60", "Net=50"}));
    EXPECT_FALSE(fs::exists(kept));
    // The notice from the first publish is withdrawn, not just left unrepeated.
    EXPECT_TRUE(Global::Problems.empty());
}

// Every way a publish goes unconfirmed keeps its table: no GUID, a server out
// of reach, and an upload taken in whose merged table could not be fetched.
TEST_F(ExchangeTest, FailedPublishesKeepTheirTable) {
    const std::string kept = Global::ScorePath + ".unconfirmed";
    // No fetch runs in this test, so the online state is set by hand.
    Global::InternetOnline = true;
    Global::ScoreTable = {"Ann=60"};
    twins.guids.failing = true;
    HighScore::PublishInternetScores();
    twins.guids.failing = false;
    EXPECT_EQ(ScoreFile::ParseScoreLines(ftp_test::ReadWhole(kept)), Lines{"Ann=60"});

    UseServerAt(ftp_test::UnusedPort());
    Global::ScoreTable = {"Bob=70", "Ann=60"};
    HighScore::PublishInternetScores();
    // Ann=60 was kept by the first failure and is in this table too, but is held once.
    EXPECT_EQ(ScoreFile::ParseScoreLines(ftp_test::ReadWhole(kept)), (Lines{"Bob=70", "Ann=60"}));

    UseServerAt(server.Port());  // taken in, but the server has no HS_NET to fetch
    Global::ScoreTable = {"Cy=80", "Ann=60", "Dee=10"};
    // The upload vanishes during the first wait with no HS_NET written, so the wait ends well and
    // the fetch after it fails.
    twins.clock.After(0.25, [&] {
        for (const std::string& name : Uploads()) fs::remove(server.Home() / name);
    });
    HighScore::PublishInternetScores();
    EXPECT_FALSE(Global::InternetOnline);
    // Together the kept and the new table rank Cy=80, Bob=70, Ann=60, Dee=10. Three lines are
    // expected, as many as were published, so Dee=10 drops out.
    EXPECT_EQ(ScoreFile::ParseScoreLines(ftp_test::ReadWhole(kept)), (Lines{"Cy=80", "Bob=70", "Ann=60"}))
        << "what waits already is kept with it";
    // Three publishes failed for three different reasons, yet they share one notice.
    EXPECT_EQ(Global::Problems.size(), 1u) << "said once";
}

TEST_F(ExchangeTest, FailedUploadOrNoGuidPublishesNothing) {
    Global::InternetOnline = true;
    twins.guids.failing = true;
    HighScore::PublishInternetScores();
    // The GUID names the upload, so without one the publish stops before any login.
    EXPECT_EQ(inet.connects, 0) << "no GUID: nothing uploaded";
    twins.guids.failing = false;
    UseServerAt(ftp_test::UnusedPort());
    HighScore::PublishInternetScores();
    EXPECT_EQ(inet.connects, 1) << "the upload failed: no polling, no fetch";
    EXPECT_TRUE(Global::InternetOnline);
    EXPECT_FALSE(LocalFileExists(platform::memory::FixedGuids::Nth(1)));
}

TEST_F(ExchangeTest, EveryPublishHasANameOfItsOwn) {
    platform::linux_os::UuidGuids guids;
    // A copy of the installed services with only the GUID source changed, so the watched FTP
    // backend stays in use.
    platform::Services services = platform::InstalledServices();
    services.guids = &guids;
    platform::InstallServices(services);
    Global::InternetOnline = true;
    HighScore::PublishInternetScores();
    HighScore::PublishInternetScores();
    // The services hold a pointer to the local guids, so the twins go back before it leaves scope,
    // and before an ASSERT can end the test early.
    platform::InstallServices(twins.All());
    const Lines uploads = Uploads();
    // Nothing merges here, so both uploads stay on the server; under a shared name the second
    // would have replaced the first and left one file.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0], uploads[1]);
}

}  // namespace
