// The built program behind a simulated home router (source NAT, no FTP
// helper) with the FTP server on the far side: active mode cannot get its
// data connections through, so the game gives up in time and plays with its
// own table; passive mode fetches the shared table and publishes to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "support/ftp_server.h"
#include "support/home_router.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;
using netns_test::HomeRouter;

class BehindAHomeRouter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!router.Problem().empty())
            GTEST_SKIP() << "network namespaces are not allowed here, so no home router to test behind: "
                         << router.Problem();
        ASSERT_TRUE(router.In(HomeRouter::Server,
                              [&] { server = std::make_unique<ftp_test::FtpServer>(HomeRouter::ServerAddress); }));
        ASSERT_NE(server->Port(), 0) << "the test FTP server did not start";
        std::string shared;
        for (int i = 0; i < 9; ++i) shared += "Net" + std::to_string(i) + "=" + std::to_string(90 - i) + "\r\n";
        shared += "Low=-1\r\n";
        server->Put("HS_NET", shared);
    }

    // The game on the player's machine, its settings naming the server.
    void StartGame(const std::string& keys) {
        const std::string settings =
            "[Config]\r\nKeyboardP2=0\r\n[Ftp]\r\nHost=" + std::string(HomeRouter::ServerAddress) + ":" +
            std::to_string(server->Port()) + "\r\nUser=" + ftp_test::FtpServer::User +
            "\r\nPassword=" + server->Password() + "\r\n" + keys;
        ASSERT_TRUE(router.In(HomeRouter::Player, [&] {
            session = std::make_unique<Session>(80, 50, false,
                                                std::map<std::string, std::string>{{"vardelune.ini", settings}});
        }));
        ASSERT_TRUE(session->Started()) << session->Error();
    }

    int CommandsStartingWith(const std::string& prefix) const {
        int count = 0;
        for (const std::string& command : server->Commands()) count += command.starts_with(prefix);
        return count;
    }

    HomeRouter router;
    std::unique_ptr<ftp_test::FtpServer> server;  // on the server's machine
    std::unique_ptr<Session> session;             // on the player's machine
};

TEST_F(BehindAHomeRouter, ActiveModeFailsInTimeAndTheGamePlaysOffline) {
    StartGame("");
    const double start = Now();
    ASSERT_TRUE(session->StartOnePlayer(false)) << session->Dump();
    const double seconds = Now() - start;
    std::printf("active mode through the router: offline table after %.3f s\n", seconds);
    EXPECT_EQ(session->TableAtStart().find("Net0=90"), std::string::npos) << "the local table, not the shared one";
    // The login got through; the data connection it offered could not.
    EXPECT_GE(server->Logins(), 1);
    EXPECT_GE(CommandsStartingWith("EPRT") + CommandsStartingWith("PORT"), 1);
    EXPECT_EQ(CommandsStartingWith("NLST"), 0) << "no listing was ever sent";
    session->Send("\x1b");  // Esc during play ends the program
    ASSERT_TRUE(session->WaitForExit());
    EXPECT_EQ(session->ExitCode(), 0);
}

TEST_F(BehindAHomeRouter, PassiveModeFetchesAndPublishes) {
    StartGame("Passive=1\r\n");
    const double start = Now();
    ASSERT_TRUE(session->StartOnePlayer(true)) << session->Dump();
    const double fetch = Now() - start;
    EXPECT_NE(session->TableAtStart().find("Net0=90"), std::string::npos) << session->TableAtStart();

    // No merge on this server: the client polls six times, then shows the table.
    const double played = Now();
    ASSERT_TRUE(PlayToHighScore(*session, "Eve", true, [&] { return session->Text(38, 31, 5) == "Eve=0"; }));
    std::printf("passive mode through the router: shared table after %.3f s, game, publish and exit %.3f s\n", fetch,
                Now() - played);
    std::vector<std::string> uploads;
    for (const std::string& name : server->Names())
        if (name.size() == 38 && name.front() == '{' && name.back() == '}') uploads.push_back(name);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(server->Contents(uploads[0]).find("Net8=82\r\nEve=0\r\n"), std::string::npos);
    EXPECT_EQ(CommandsStartingWith("EPRT") + CommandsStartingWith("PORT"), 0);
}

}  // namespace
