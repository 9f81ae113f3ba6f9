// The exchange against servers that do not play fair: a shared table too
// large or empty, a server that drips its data or answers just inside each
// time limit, a thief on the data port, a download that fails over a local
// file. The real FTP backend runs on the in-memory twins; its waits are real.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "console/console_screen.h"
#include "platform/linux/curl_inet.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "support/exchange_fixture.h"
#include "support/hostile_ftp_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test points the game's settings at a server that misbehaves in one way, runs the fetch or
// the publish, and then checks what is left in Global: ScoreTable, InternetOnline and Problems. A
// refused or failed fetch must leave the table as it was and turn InternetOnline off. That state
// outlives a single pass of a loop, so the tests set or compare it again for each case. The files
// directory is checked too, since a download or an upload passes through a local file that must
// not stay behind.
const std::string SharedTable = "Net0=90\r\nNet1=80\r\n";

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls. A difference of two
// readings therefore shows only growth past the earlier peak: after a peak of 50,000, a step that
// reaches 40,000 adds 0.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class HostileServer : public ExchangeFixture<platform::linux_os::CurlInet> {
protected:
    // Settings for the server, a password that may be empty.
    void UseServer(const ftp_test::HostileFtpServer& server, const std::string& user = "player",
                   const std::string& password = "pw") {
        // ASSERT_NE returns from this helper only, so no settings are written for port 0 while the
        // calling test runs on.
        ASSERT_NE(server.Port(), 0) << "the hostile FTP server did not start";
        // The port goes into Host after a colon, and the User and Password lines are written even
        // when their values are empty.
        WriteFtpSettings("Host=127.0.0.1:" + std::to_string(server.Port()) + "\r\nUser=" + user +
                         "\r\nPassword=" + password + "\r\n");
    }
    // The two parts are joined without a separator, so FilesDirectory() has to end in one.
    std::string LocalPath(const std::string& name) const { return Global::FilesDirectory() + name; }
};

TEST_F(HostileServer, SharedTableTooLargeOrEmptyIsNotUsed) {
    // Kept outside the loop because the last case replaces the table, and the refused cases must
    // find it unchanged.
    const Lines local = Global::ScoreTable;
    struct Case {
        const char* what;
        ftp_test::Hostility how;
        std::string sharedTable;
        std::string problem;
    };
    const Case cases[] = {
        {"100 MB of line ends", ftp_test::Hostility::Huge(100'000'000), "",
         "the shared table HS_NET on the FTP server is larger than 64 KiB; it was not used, and the game played "
         "offline"},
        {"one byte above the cap", ftp_test::Hostility(), std::string(HighScore::MaxSharedTableBytes + 1, 'x'),
         "the shared table HS_NET on the FTP server is larger than 64 KiB; it was not used, and the game played "
         "offline"},
        {"an empty file", ftp_test::Hostility(), "",
         "the shared table HS_NET on the FTP server is empty; it was not used"},
        {"nothing but line ends", ftp_test::Hostility(), "\r\n\r\n", ""},  // two empty lines: a table, if an odd one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftp_test::HostileFtpServer server(c.how);
        // Only cases with huge at 0 store their sharedTable; in the 100 MB case that field is
        // unused.
        if (c.how.huge == 0) server.Put("HS_NET", c.sharedTable);
        UseServer(server);
        Global::ScoreTable = local;
        // Problems is compared as a whole list below, so a message left from the case before would
        // fail this one.
        Global::Problems.clear();
        // Read after the server and its file are set up, so that their memory is not charged to
        // the fetch.
        const long peakBefore = PeakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        HighScore::FetchInternetScores(Global::FilesDirectory());
        std::printf("%s: %.3f s, peak memory grew by %ld KiB\n", c.what, Seconds(start), PeakKilobytes() - peakBefore);
        // An empty problem marks the one case that is taken. Its "\r\n\r\n" gives two empty lines,
        // not three: nothing is added for the end of the text after the last line end.
        if (c.problem.empty()) {
            EXPECT_TRUE(Global::InternetOnline);
            EXPECT_EQ(Global::ScoreTable, (Lines{"", ""}));
            continue;
        }
        EXPECT_EQ(Global::ScoreTable, local);
        EXPECT_FALSE(Global::InternetOnline);
        EXPECT_EQ(Global::Problems, Lines{c.problem}) << "said at exit";
        EXPECT_FALSE(fs::exists(LocalPath("HS_NET")));
        // Holding the whole 100,000,000 bytes would add about 97,656 KiB, far above this bound of
        // 8,192 KiB.
        EXPECT_LT(PeakKilobytes() - peakBefore, 8 * 1024) << "the download is abandoned as it comes";
    }
}

// A server slow in one way; the reply, accept and connect limits are 3 s each.
struct SlowServer {
    const char* name;
    const char* what;
    ftp_test::Hostility how;

    friend void PrintTo(const SlowServer& server, std::ostream* out) { *out << server.what; }
};

// Each slow server takes seconds of real time: one case each, run side by side.
class HostileServerTiming : public HostileServer, public ::testing::WithParamInterface<SlowServer> {};

TEST_P(HostileServerTiming, SlowServersAreGivenUpWithinTheWholeOperationsBound) {
    const SlowServer& c = GetParam();
    ftp_test::HostileFtpServer server(c.how);
    server.Put("HS_NET", SharedTable + std::string(200, '#'));
    UseServer(server);
    const Lines local = Global::ScoreTable;
    auto start = std::chrono::steady_clock::now();
    HighScore::FetchInternetScores(Global::FilesDirectory());
    const double fetch = Seconds(start);
    EXPECT_EQ(Global::ScoreTable, local);
    EXPECT_FALSE(Global::InternetOnline);
    EXPECT_LT(fetch, 6.5);

    Global::InternetOnline = true;
    start = std::chrono::steady_clock::now();
    HighScore::PublishInternetScores();
    const double publish = Seconds(start);
    EXPECT_LT(publish, 12.5);
    for (const auto& entry : fs::directory_iterator(Global::FilesDirectory()))
        EXPECT_NE(entry.path().filename().string().front(), '{') << "no local GUID copy is left";
    std::printf("%s: start-up fetch %.2f s (bound 6 s), publish %.2f s (bound 12 s)\n", c.what, fetch, publish);
}

INSTANTIATE_TEST_SUITE_P(
    EachSlowness, HostileServerTiming,
    ::testing::Values(SlowServer{"Late2800ms", "each reply and data connection 2.8 s late",
                                 ftp_test::Hostility::Delayed(2.8)},
                      SlowServer{"Late600msLoginJustInside", "each reply 0.6 s late, a login just inside 3 s",
                                 ftp_test::Hostility::Delayed(0.6)},
                      SlowServer{"OneByteEvery200ms", "one byte every 0.2 s", ftp_test::Hostility::Dripping(0.2)}),
    [](const ::testing::TestParamInfo<SlowServer>& slow) { return std::string(slow.param.name); });

TEST_F(HostileServer, DataConnectionIsTakenOnlyFromTheServer) {
    // The pass without the thief comes first as a control: the same table and settings must work
    // there, so the second failure is due to the thief.
    for (bool thief : {false, true}) {
        SCOPED_TRACE(thief ? "a thief on the data port" : "the server alone");
        ftp_test::HostileFtpServer server(ftp_test::Hostility::Thief(thief));
        server.Put("HS_NET", SharedTable);
        UseServer(server);
        Global::ScoreTable = Lines(10, "Empty=0");
        HighScore::FetchInternetScores(Global::FilesDirectory());
        EXPECT_EQ(Global::InternetOnline, !thief);
        EXPECT_EQ(Global::ScoreTable, thief ? Lines(10, "Empty=0") : (Lines{"Net0=90", "Net1=80"}));

        // Straight on the connection: the thief's table never lands in the file.
        const platform::FtpServer account{.host = "127.0.0.1",
                                          .port = server.Port(),
                                          .user = "p",
                                          .password = "",
                                          .passive = false,
                                          .tls = false,
                                          .caFile = ""};
        // Active mode matters here: the client listens for the data connection, so one from
        // elsewhere can reach the port first.
        auto connection =
            platform::inet().Connect(account, std::chrono::steady_clock::now() + std::chrono::seconds(10));
        // The login succeeds in both passes, since the thief touches the data connection and not
        // the control connection.
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->GetFile("HS_NET", LocalPath("copy"), 1 << 16),
                  thief ? platform::FtpGet::Failed : platform::FtpGet::Done);
        std::ifstream copy(LocalPath("copy"), std::ios::binary);
        // A missing file reads as an empty string too, so the thief's pass accepts either no copy
        // or an empty one.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), thief ? "" : SharedTable);
        fs::remove(LocalPath("copy"));
    }
}

TEST_F(HostileServer, FailedDownloadLeavesALocalSharedTableItDidNotWrite) {
    ftp_test::HostileFtpServer server({});
    // The directory entry lets the existence test pass, so the fetch gets as far as the download
    // and fails there.
    fs::create_directory(server.Home() / "HS_NET");  // listed, but no file to get
    UseServer(server);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // fetch starts.
    std::ofstream(LocalPath("HS_NET"), std::ios::binary) << "someone's own file\r\n";
    const Lines local = Global::ScoreTable;
    HighScore::FetchInternetScores(Global::FilesDirectory());
    EXPECT_FALSE(Global::InternetOnline);
    EXPECT_EQ(Global::ScoreTable, local);
    std::ifstream kept(LocalPath("HS_NET"), std::ios::binary);
    // The failed download may neither truncate nor delete this file. Only a copy that the fetch
    // itself wrote is removed, as in the oversized cases above.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's own file\r\n");
}

TEST_F(HostileServer, EmptyPasswordAndAnonymousLoginsAreUsed) {
    ftp_test::HostileFtpServer server({});
    server.Put("HS_NET", SharedTable);
    for (const char* user : {"player", ""}) {
        SCOPED_TRACE(*user ? "an empty password" : "no user name");
        UseServer(server, user, "");
        HighScore::FetchInternetScores(Global::FilesDirectory());
        // A failed fetch turns this off, so the value left by the first pass cannot hide a failure
        // in the second.
        EXPECT_TRUE(Global::InternetOnline);
        EXPECT_EQ(Global::ScoreTable, (Lines{"Net0=90", "Net1=80"}));
    }
}

}  // namespace
