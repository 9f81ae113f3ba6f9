// The exchange against vsftpd in plain FTP: a publish refused by the limit
// of sessions per address is kept and sent again by the next start, a
// session the server drops between operations is logged in again, and a
// server that takes no login without TLS says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ftp_wininet.h"
#include "platform/linux/curl_inet.h"
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "scores/score_file.h"
#include "support/exchange_fixture.h"
#include "support/vsftpd_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const char* const Unconfirmed = "the shared table has not taken the new high score yet";

bool Holds(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyStartsWith(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

// An FTP session that has had its greeting and says nothing more: it holds one
// of the server's sessions for its address while it is open.
class IdleSession {
public:
    explicit IdleSession(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char greeting[256] = {};
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            greeting_.assign(greeting, std::max<ssize_t>(read(fd_, greeting, sizeof greeting - 1), 0));
    }
    ~IdleSession() { close(fd_); }
    IdleSession(const IdleSession&) = delete;
    IdleSession& operator=(const IdleSession&) = delete;
    const std::string& Greeting() const { return greeting_; }

private:
    int fd_;
    std::string greeting_;
};

class VsftpdPlain : public ExchangeFixture<platform::linux_os::CurlInet> {
protected:
    void Start(tls_test::VsftpdOptions options) {
        options.tls = false;
        server = std::make_unique<tls_test::VsftpdServer>(options);
        if (server->NeedsRoot()) GTEST_SKIP() << server->Problem();
        ASSERT_EQ(server->Problem(), "");
        WriteFtpSettings("Host=127.0.0.1:" + std::to_string(server->Port()) + "\r\nUser=" + server->User() +
                         "\r\nPassword=" + server->Password() + "\r\n");
    }
    int CommandsNamed(const std::string& name) const {
        int count = 0;
        for (const std::string& command : server->Commands()) count += command.starts_with(name);
        return count;
    }
    int Logins() const { return CommandsNamed("PASS"); }
    Lines Uploads() const {
        Lines names;
        for (const std::string& name : server->Names())
            if (name.size() == 38 && name.front() == '{') names.push_back(name);
        return names;
    }
    // The server's merge, played by the test: every upload goes into HS_NET and is removed.
    void MergeUploads() const {
        Lines shared = ScoreFile::ParseScoreLines(server->Contents("HS_NET"));
        for (const std::string& name : Uploads()) {
            shared = Global::MergedTable(shared, ScoreFile::ParseScoreLines(server->Contents(name)));
            fs::remove(server->Home() / name);
        }
        server->Put("HS_NET", ScoreFile::FormatScoreLines(shared));
    }
    // Once a closed session's process has gone, the server counts it no longer.
    void WaitForFreeSessions() const {
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
            if (IdleSession(server->Port()).Greeting().starts_with("220")) break;
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(300ms);
    }

    std::unique_ptr<tls_test::VsftpdServer> server;
};

TEST_F(VsftpdPlain, PublishRefusedForTooManySessionsIsSentAgainAtTheNextStart) {
    Start({.maxPerIp = 2});
    Lines shared;
    for (int i = 0; i < 10; ++i) shared.push_back("Net" + std::to_string(i) + "=" + std::to_string(100 - 10 * i));
    server->Put("HS_NET", ScoreFile::FormatScoreLines(shared));
    HighScore::FetchInternetScores(Global::FilesDirectory());
    ASSERT_TRUE(Global::InternetOnline) << server->Log();

    // Two players behind the same address hold the server's two sessions.
    Global::ScoreTable.insert(Global::ScoreTable.begin() + 3, "Lost1=75");
    Global::ScoreTable.pop_back();
    {
        IdleSession first(server->Port()), second(server->Port());
        ASSERT_TRUE(first.Greeting().starts_with("220") && second.Greeting().starts_with("220"));
        HighScore::PublishInternetScores();
    }
    EXPECT_NE(server->Log().find("421 There are too many connections"), std::string::npos) << server->Log();
    EXPECT_TRUE(Uploads().empty());
    EXPECT_TRUE(Holds(Global::ScoreTable, "Lost1=75"));
    ASSERT_EQ(Global::Problems.size(), 1u);
    EXPECT_TRUE(Global::Problems[0].starts_with(Unconfirmed)) << Global::Problems[0];

    // The game ends; the next start reaches the server, and the merge takes the upload in at once.
    Global::Shutdown();
    WaitForFreeSessions();
    Global::Startup();
    // Looked up only (vardelune --scores): shown, but neither sent nor forgotten.
    const int uploadsBefore = CommandsNamed("STOR");
    HighScore::FetchInternetScores(Global::FilesDirectory());
    EXPECT_TRUE(Holds(Global::ScoreTable, "Lost1=75"));
    EXPECT_EQ(CommandsNamed("STOR"), uploadsBefore);
    EXPECT_TRUE(fs::exists(Global::ScorePath + ".unconfirmed"));
    Global::Problems.clear();

    const int loginsBefore = Logins();
    twins.clock.After(0.25, [&] { MergeUploads(); });
    HighScore::FetchInternetScoresAndSendAgain(Global::FilesDirectory());
    EXPECT_TRUE(Global::InternetOnline);
    EXPECT_TRUE(Holds(Global::ScoreTable, "Lost1=75"));
    EXPECT_TRUE(Holds(ScoreFile::ParseScoreLines(server->Contents("HS_NET")), "Lost1=75"));
    EXPECT_EQ(Logins() - loginsBefore, 1) << "the fetch and the publish sent again share one login";
    EXPECT_TRUE(Global::Problems.empty()) << Global::Problems[0];
    EXPECT_FALSE(fs::exists(Global::ScorePath + ".unconfirmed")) << "nothing is left pending";

    // And later starts find nothing left to send.
    Global::Shutdown();
    Global::Startup();
    const int loginsLater = Logins(), uploadsLater = CommandsNamed("STOR");
    HighScore::FetchInternetScoresAndSendAgain(Global::FilesDirectory());
    EXPECT_TRUE(Holds(Global::ScoreTable, "Lost1=75"));
    EXPECT_EQ(Logins() - loginsLater, 1);
    EXPECT_EQ(CommandsNamed("STOR"), uploadsLater);
}

// The server drops an idle session between two operations: the next logs in again.
TEST_F(VsftpdPlain, ASessionDroppedBetweenOperationsLogsInAgain) {
    Start({.idleSessionTimeout = 1});
    server->Put("HS_NET", "Net=50\r\n");
    FTPWininet::FtpContext context{Global::SettingsPath, std::chrono::steady_clock::now() + 10s};
    EXPECT_TRUE(FTPWininet::FtpFileExists(context, "HS_NET"));
    EXPECT_TRUE(FTPWininet::FtpFileExists(context, "HS_NET")) << "the same login";
    EXPECT_EQ(Logins(), 1);
    std::this_thread::sleep_for(2500ms);
    EXPECT_NE(server->Log().find("421 Timeout"), std::string::npos) << server->Log();
    EXPECT_TRUE(FTPWininet::FtpFileExists(context, "HS_NET"));
    EXPECT_EQ(Logins(), 2);
    EXPECT_EQ(context.problem, "");
}

// A client without Tls=1 at a server that takes no login without TLS: the
// game plays offline and says what to set.
TEST_F(VsftpdPlain, AServerThatRequiresTlsSaysSo) {
    server = std::make_unique<tls_test::VsftpdServer>();
    if (server->NeedsRoot()) GTEST_SKIP() << server->Problem();
    ASSERT_EQ(server->Problem(), "");
    server->Put("HS_NET", "Net=50\r\n");
    WriteFtpSettings("Host=127.0.0.1:" + std::to_string(server->Port()) + "\r\nUser=" + server->User() +
                     "\r\nPassword=" + server->Password() + "\r\n");
    const Lines local = Global::ScoreTable;
    HighScore::FetchInternetScores(Global::FilesDirectory());
    EXPECT_FALSE(Global::InternetOnline);
    EXPECT_EQ(Global::ScoreTable, local);
    ASSERT_EQ(Global::Problems.size(), 1u);
    EXPECT_EQ(Global::Problems[0],
              "the shared table stays off: 127.0.0.1 takes no login without TLS: set Tls=1 in [Ftp]");
    EXPECT_FALSE(AnyStartsWith(server->Commands(), "PASS")) << "the password is never sent in plain";
}

}  // namespace
