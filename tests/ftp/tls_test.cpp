// The shared table over FTP with TLS against vsftpd and a test CA: a fetch
// and a publish with the certificate and the name verified, the login only
// after AUTH TLS, and every server that cannot be trusted refused, with the
// reason kept for the user and the password never sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console_screen.h"
#include "ftp/ftp_wininet.h"
#include "platform/linux/curl_inet.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "scores/score_file.h"
#include "support/exchange_fixture.h"
#include "support/ftp_server.h"
#include "support/vsftpd_server.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The commands of each session the server logged, one list per connection.
std::vector<Lines> Sessions(const std::string& log) {
    std::vector<Lines> sessions;
    std::size_t start = 0;
    for (std::size_t end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find("CONNECT: Client") != std::string::npos) sessions.emplace_back();
        const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
        const std::size_t at = line.find(marker);
        if (at != std::string::npos && !sessions.empty())
            sessions.back().push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
    }
    return sessions;
}

bool AnyStartsWith(const Lines& commands, const std::string& prefix) {
    for (const std::string& command : commands)
        if (command.starts_with(prefix)) return true;
    return false;
}

// What the FTP operations get from the game: the settings file and a deadline
// well ahead.
FTPWininet::FtpContext Context() {
    return {Global::SettingsPath, std::chrono::steady_clock::now() + std::chrono::seconds(30), {}};
}

template <typename Operation>
double SecondsOf(Operation operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game's modules on the in-memory twins with the curl backend, and a
// settings file naming a server over TLS.
class TlsExchange : public ExchangeFixture<platform::linux_os::CurlInet> {
protected:
    void UseServer(const std::string& host, const std::string& user, const std::string& password,
                   const std::string& caFile) {
        WriteFtpSettings("Host=" + host + "\r\nUser=" + user + "\r\nPassword=" + password + "\r\nTls=1\r\n" +
                         (caFile.empty() ? "" : "CaFile=" + caFile + "\r\n"));
    }

    // Every operation fails and gives why, the table stays the local one, and
    // the user is told once why, in words that hold `reason`.
    void ExpectRefused(const std::string& reason) {
        const Lines local = Global::ScoreTable;
        const std::string mine = Global::FilesDirectory() + "mine";
        std::ofstream(mine) << "Bob=1\r\n";
        const auto expectReason = [&](const FTPWininet::FtpContext& context) {
            EXPECT_TRUE(context.problem.starts_with("the shared table stays off: no secure FTP connection to "))
                << context.problem;
            EXPECT_NE(context.problem.find(reason), std::string::npos) << context.problem;
        };
        FTPWininet::FtpContext exists = Context(), download = Context(), upload = Context();
        EXPECT_FALSE(FTPWininet::FtpFileExists(exists, "HS_NET"));
        expectReason(exists);
        EXPECT_EQ(FTPWininet::FtpDownload(download, "HS_NET", Global::FilesDirectory() + "copy", 1 << 16),
                  platform::FtpGet::Failed);
        expectReason(download);
        EXPECT_FALSE(FTPWininet::FtpUpload(upload, mine));
        expectReason(upload);
        EXPECT_TRUE(Global::Problems.empty()) << "the FTP operations only return it";

        HighScore::FetchInternetScores(Global::FilesDirectory());
        EXPECT_FALSE(Global::InternetOnline);
        EXPECT_EQ(Global::ScoreTable, local);
        HighScore::PublishInternetScores();
        ASSERT_EQ(Global::Problems.size(), 2u) << "told once, however many exchanges failed, and the entry kept";
        EXPECT_TRUE(Global::Problems[1].starts_with("the shared table has not taken the new high score yet"))
            << Global::Problems[1];
        EXPECT_TRUE(Global::Problems[0].starts_with("the shared table stays off: no secure FTP connection to "))
            << Global::Problems[0];
        EXPECT_NE(Global::Problems[0].find(reason), std::string::npos) << Global::Problems[0];
        std::printf("told at exit: %s\n", Global::Problems[0].c_str());
    }
};

class VsftpdExchange : public TlsExchange {
protected:
    void SetUp() override {
        if (server.NeedsRoot()) GTEST_SKIP() << "no vsftpd for the TLS tests: " << server.Problem();
        ASSERT_EQ(server.Problem(), "") << "vsftpd for the TLS tests";
    }
    void UseServer(const std::string& host, const std::string& caFile) {
        TlsExchange::UseServer(host + ":" + std::to_string(server.Port()), server.User(), server.Password(), caFile);
    }

    tls_test::VsftpdServer server;
};

TEST_F(VsftpdExchange, VerifiedFetchAndPublish) {
    Lines shared;
    for (int i = 0; i < 9; ++i) shared.push_back("Net" + std::to_string(i) + "=" + std::to_string(90 - i));
    shared.push_back("Low=-1");
    server.Put("HS_NET", ScoreFile::FormatScoreLines(shared));
    UseServer(tls_test::VsftpdServer::HostName, server.CaFile().string());

    const double fetch = SecondsOf([] { HighScore::FetchInternetScores(Global::FilesDirectory()); });
    ASSERT_TRUE(Global::InternetOnline) << server.Log();
    EXPECT_EQ(Global::ScoreTable, shared);

    Global::ScoreTable.back() = "Eve=0";  // a new high score, published; no merge on this server
    const double publish = SecondsOf([] { HighScore::PublishInternetScores(); });
    Lines uploads;
    for (const std::string& name : server.Names())
        if (name.size() == 38 && name.front() == '{') uploads.push_back(name);
    ASSERT_EQ(uploads.size(), 1u) << server.Log();
    EXPECT_EQ(server.Contents(uploads[0]), ScoreFile::FormatScoreLines(Global::ScoreTable));
    EXPECT_TRUE(Global::InternetOnline);
    ASSERT_EQ(Global::Problems.size(), 1u) << "no merge on this server: the publish is not confirmed";
    std::printf("over TLS: fetch %.3f s, publish with 6 polls %.3f s\n", fetch, publish);

    // One login for the fetch, one for the publish, each over TLS in passive
    // mode, its data protected.
    std::vector<Lines> sessions = Sessions(server.Log());
    std::erase_if(sessions, [](const Lines& commands) { return commands.empty(); });  // the fixture's probe of the port
    ASSERT_EQ(sessions.size(), 2u) << server.Log();
    for (const Lines& commands : sessions) {
        EXPECT_TRUE(AnyStartsWith(commands, "PROT P"));
        EXPECT_FALSE(AnyStartsWith(commands, "PORT") || AnyStartsWith(commands, "EPRT"));
    }
}

TEST_F(VsftpdExchange, PasswordOnlyAfterTheConnectionIsProtected) {
    server.Put("HS_NET", "Ann=3\r\n");
    UseServer(tls_test::VsftpdServer::HostName, server.CaFile().string());
    FTPWininet::FtpContext context = Context();
    ASSERT_TRUE(FTPWininet::FtpFileExists(context, "HS_NET")) << server.Log();
    ASSERT_EQ(FTPWininet::FtpDownload(context, "HS_NET", Global::FilesDirectory() + "copy", 1 << 16),
              platform::FtpGet::Done);
    EXPECT_EQ(context.problem, "");

    int logins = 0;
    for (const Lines& commands : Sessions(server.Log())) {
        if (commands.empty()) continue;
        EXPECT_EQ(commands.front(), "AUTH TLS") << "the first command of every session";
        logins += AnyStartsWith(commands, "PASS");
    }
    EXPECT_EQ(logins, 1) << "the test and the download share one login";
}

TEST_F(VsftpdExchange, ServersThatCannotBeTrustedAreRefused) {
    const struct {
        const char* what;
        std::string host;
        std::string caFile;
        const char* reason;
    } cases[] = {
        {"a CA that did not sign the certificate", tls_test::VsftpdServer::HostName, server.OtherCaFile().string(),
         "certificate"},
        {"the system's CAs only", tls_test::VsftpdServer::HostName, "", "certificate"},
        {"a host name the certificate is not for", "127.0.0.1", server.CaFile().string(), "127.0.0.1"},
        {"a CA file that is not there", tls_test::VsftpdServer::HostName, (server.Home() / "none.pem").string(),
         "none.pem"},
    };
    server.Put("HS_NET", "Ann=3\r\n");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Global::Problems.clear();
        UseServer(each.host, each.caFile);
        ExpectRefused(each.reason);
    }
    for (const Lines& commands : Sessions(server.Log()))
        EXPECT_FALSE(AnyStartsWith(commands, "USER") || AnyStartsWith(commands, "PASS")) << "no login was tried";
}

// A plain FTP server asked for TLS: AUTH TLS is refused, and the client stops
// there rather than log in without it.
TEST_F(TlsExchange, ServerWithoutTlsIsRefused) {
    ftp_test::FtpServer plain;
    ASSERT_NE(plain.Port(), 0) << "the test FTP server did not start";
    plain.Put("HS_NET", "Ann=3\r\n");
    UseServer("localhost:" + std::to_string(plain.Port()), ftp_test::FtpServer::User, plain.Password(), "");
    ExpectRefused("Requested SSL level failed");
    const Lines commands = plain.Commands();
    EXPECT_TRUE(AnyStartsWith(commands, "AUTH TLS"));
    EXPECT_FALSE(AnyStartsWith(commands, "USER") || AnyStartsWith(commands, "PASS")) << "no login was tried";
    EXPECT_EQ(plain.Logins(), 0);
}

// A server that agrees to protect the data connections (PROT P) and then
// sends the listing unprotected: after a good login, the game plays offline
// and says why at exit, without logging in again.
TEST_F(TlsExchange, UnprotectedDataConnectionIsTold) {
    const fs::path keys = ftp_test::NewTempDirectory("vardelune-plain-data-");
    tls_test::TestCa ca(keys, "plain-data");
    ASSERT_EQ(ca.Problem(), "");
    ASSERT_TRUE(ca.Issue("localhost", keys / "server.key", keys / "server.pem"));
    ftp_test::FtpServer server(
        "127.0.0.1", {"--tls", (keys / "server.pem").string(), (keys / "server.key").string(), "--plain-data"});
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    server.Put("HS_NET", "Ann=3\r\n");
    UseServer("localhost:" + std::to_string(server.Port()), ftp_test::FtpServer::User, server.Password(),
              ca.Certificate().string());
    const Lines local = Global::ScoreTable;
    HighScore::FetchInternetScores(Global::FilesDirectory());
    EXPECT_FALSE(Global::InternetOnline);
    EXPECT_EQ(Global::ScoreTable, local);
    EXPECT_EQ(server.Logins(), 1);
    EXPECT_TRUE(AnyStartsWith(server.Commands(), "PROT P"));
    ASSERT_EQ(Global::Problems.size(), 1u);
    EXPECT_TRUE(
        Global::Problems[0].starts_with("the shared table stays off: no secure data connection with localhost ("))
        << Global::Problems[0];
    std::printf("told at exit: %s\n", Global::Problems[0].c_str());
    fs::remove_all(keys);
}

// Passive mode against a real server on the loopback: the client opens the
// data connections and never offers a port.
class PassiveMode : public ::testing::Test {
protected:
    PassiveMode() {
        Global::Startup();
        platform::Services services = platform::InstalledServices();
        services.inet = &inet;
        platform::InstallServices(services);
    }
    ~PassiveMode() override { platform::InstallServices(twins.All()); }
    void UseServer(const std::string& keys) {
        std::ofstream(Global::SettingsPath, std::ios::binary)
            << "[Ftp]\r\nHost=127.0.0.1:" << server.Port() << "\r\nUser=" << ftp_test::FtpServer::User
            << "\r\nPassword=" << server.Password() << "\r\n"
            << keys;
        fs::permissions(Global::SettingsPath, fs::perms::owner_read | fs::perms::owner_write);
    }
    int CommandsStartingWith(const std::string& prefix) const {
        int count = 0;
        for (const std::string& command : server.Commands()) count += command.starts_with(prefix);
        return count;
    }

    platform::memory::Twins twins;
    platform::linux_os::CurlInet inet;
    ftp_test::FtpServer server;
};

TEST_F(PassiveMode, TheClientOpensEveryDataConnection) {
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    server.Put("HS_NET", "Ann=3\r\n");
    const std::string mine = Global::FilesDirectory() + "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
    std::ofstream(mine, std::ios::binary) << "Bob=1\r\n";

    UseServer("Passive=1\r\n");
    FTPWininet::FtpContext context = Context();
    EXPECT_TRUE(FTPWininet::FtpFileExists(context, "HS_NET"));
    EXPECT_EQ(FTPWininet::FtpDownload(context, "HS_NET", Global::FilesDirectory() + "copy", 1 << 16),
              platform::FtpGet::Done);
    EXPECT_TRUE(FTPWininet::FtpUpload(context, mine));
    EXPECT_EQ(server.Contents("{0F8FAD5B-D9CB-469F-A165-70867728950E}"), "Bob=1\r\n");
    EXPECT_EQ(CommandsStartingWith("EPSV"), 3);
    EXPECT_EQ(CommandsStartingWith("PORT") + CommandsStartingWith("EPRT"), 0);

    UseServer("");  // and without the key, active mode as before
    FTPWininet::FtpContext active = Context();
    EXPECT_TRUE(FTPWininet::FtpFileExists(active, "HS_NET"));
    EXPECT_EQ(CommandsStartingWith("EPSV") + CommandsStartingWith("PASV"), 3);
    EXPECT_EQ(CommandsStartingWith("PORT") + CommandsStartingWith("EPRT"), 1);
}

}  // namespace
