// The built program against a real FTP server on the loopback: the shared
// table fetched at start-up, and a new high score uploaded under a GUID name.
#include <gtest/gtest.h>

#include "support/ftp_server.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;

TEST(InternetExchange, SharedTableAtStartUpAndAnUploadAfterANewHighScore) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    std::string shared;
    for (int i = 0; i < 9; ++i) shared += "Net" + std::to_string(i) + "=" + std::to_string(90 - i) + "\r\n";
    shared += "Low=-1\r\n";
    server.Put("HS_NET", shared);
    const std::string settings = "[Config]\r\nKeyboardP2=0\r\n[Ftp]\r\nHost=127.0.0.1:" + std::to_string(server.Port()) +
                                 "\r\nUser=" + ftp_test::FtpServer::User + "\r\nPassword=" + server.Password() + "\r\n";
    Session session(80, 50, false, {{"vardelune.ini", settings}});
    ASSERT_TRUE(session.Started()) << session.Error();

    ASSERT_TRUE(session.StartOnePlayer(true)) << session.Dump();
    EXPECT_NE(session.TableAtStart().find("Net0=90"), std::string::npos) << session.TableAtStart();
    EXPECT_FALSE(std::filesystem::exists(session.Directory() / "HS_NET")) << "the downloaded copy is deleted";

    // A score of 0 beats "Low=-1". No merge on this server: the client polls
    // six times, then shows the table.
    ASSERT_TRUE(PlayToHighScore(session, "Eve", true, [&] { return session.Text(38, 31, 5) == "Eve=0"; }));

    std::vector<std::string> uploads;
    for (const std::string& name : server.Names())
        if (name.size() == 38 && name.front() == '{' && name.back() == '}') uploads.push_back(name);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string uploaded = server.Contents(uploads[0]);
    EXPECT_NE(uploaded.find("Net8=82\r\nEve=0\r\n"), std::string::npos) << uploaded;
    EXPECT_EQ(uploaded.find("Low=-1"), std::string::npos) << "pushed out of the ten lines";
    for (const auto& entry : std::filesystem::directory_iterator(session.Directory()))
        EXPECT_NE(entry.path().filename().string().front(), '{') << "no local GUID copy is left";
    EXPECT_EQ(Slurp(session.Directory() / "HS.txt"), uploaded) << "the table in use is kept";
}

}  // namespace
